#pragma once
// One local service for the whole test program; each test starts with no recorded requests,
// no faults, no sessions and an empty cookie store.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ServiceRecords.h"
#include "core/WebRequest.h"
#include "tests/fake_service/FakeService.h"

namespace servicetest {

using foundation::Value;
using fakeservice::Fault;
using fakeservice::FaultKind;
using fakeservice::RecordedRequest;

fakeservice::FakeService& service();

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static Value account(const std::string& user = fakeservice::kUser, const std::string& password = fakeservice::kPassword);
    // The account record with more entries.
    static Value params(std::initializer_list<std::pair<const std::string, Value>> entries, bool withAccount = true);
    static std::vector<RecordedRequest> requests(const std::string& prefix = "") { return service().requests(prefix); }
    // The login form posts (not the login form page they may redirect to).
    static std::vector<RecordedRequest> loginPosts();
    static std::string site() { return service().httpBase(); }
    // Sets an environment override for this test only.
    void overrideSetting(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The time-outs of the tests: 60 s rows become 2.4 s, the watch page 1.2 s (loose enough
// for a loaded machine running sanitised builds).
inline constexpr double kTimeoutScale = 0.04;

}  // namespace servicetest
