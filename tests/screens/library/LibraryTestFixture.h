/*
 * Points the app at the one shared fake service and its CA file, then empties the service's
 * recorded requests, faults and state before each launch, so no test sees another test's traffic
 * or faults.
 */
#pragma once
// The application launched against one local service for the whole test program.

#include <cstdlib>

#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/ServiceForTests.h"
#include "tests/screens/shell/ShellTestFixture.h"

inline fakeservice::FakeService& libraryService() {
    return fakeservice::serviceForTests();
}

class ServiceLaunchFixture : public LaunchFixture {
protected:
    void SetUp() override {
        libraryService().exportEnvironment();
        setenv("ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile().c_str(), 1);
        libraryService().clearRequests();
        libraryService().clearFaults();
        libraryService().resetState();
        LaunchFixture::SetUp();
    }
};
