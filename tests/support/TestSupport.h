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

// A file's whole bytes ("" when it cannot be read).
std::string readFile(const std::string& path);

// A program of this build (its path), or the same program of the build that
// $ORNIVO_TEST_PROGRAM_BUILD names (relative to that build's folder), so that the tests that
// start the real program also run against the build users run (scripts/run's).
std::string programOfBuild(const std::string& builtPath, const std::string& relativePath);
// The program itself: ornivo of this build or of that one.
std::string programUnderTest(const std::string& builtPath);

}  // namespace testsupport
