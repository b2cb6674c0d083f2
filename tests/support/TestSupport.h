#pragma once
// Shared test helpers: a fresh home folder per test, and the main loop on a manual clock.

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// Points ORNIVO_HOME at a new empty folder for the test and removes it afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A fixture whose main loop runs on a manual clock that starts at 0 and is reset after.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

std::string makeTempDir(const std::string& prefix = "ornivo-test");

}  // namespace testsupport
