#pragma once
// One local service for a whole test program, ended when the tests end: its server threads
// must not outlive the statics of the program and of the HTTP library, which go at exit.

#include <memory>

#include <gtest/gtest.h>

#include "tests/fake_service/FakeService.h"

namespace fakeservice {

inline FakeService& serviceForTests() {
    struct Ender : ::testing::Environment {
        std::unique_ptr<FakeService>* service;
        explicit Ender(std::unique_ptr<FakeService>* s) : service(s) {}
        void TearDown() override { service->reset(); }
    };
    static std::unique_ptr<FakeService> service = [] {
        auto s = std::make_unique<FakeService>();
        return s;
    }();
    static const bool registered = (::testing::AddGlobalTestEnvironment(new Ender(&service)), true);
    (void)registered;
    return *service;
}

}  // namespace fakeservice
