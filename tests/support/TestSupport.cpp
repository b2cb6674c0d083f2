/*
 * Test helpers: unique temporary folders from mkdtemp, the choice of which build's program a test
 * starts, and TempHome, which overrides ORNIVO_HOME for its lifetime and then restores or unsets
 * it. Also here are the ManualClockTest fixture, which runs the main run loop on a manual clock
 * from 0 and afterwards waits for workers and returns the loop to the real clock, and whole-file
 * reading.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"

namespace testsupport {

std::string makeTempDir(const std::string& prefix) {
    // mkdtemp replaces the six trailing X's in place and creates the folder with owner-only
    // access, so the buffer must be writable. A failure throws instead of returning a path that
    // does not exist.
    std::string base = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    return base;
}

std::string programOfBuild(const std::string& builtPath, const std::string& relativePath) {
    const char* other = std::getenv("ORNIVO_TEST_PROGRAM_BUILD");
    // Unset or empty falls back to this build's path. Otherwise the relative path joins that
    // build's folder: /b and src/ornivo give /b/src/ornivo.
    if (!other || !*other) return builtPath;
    return std::string(other) + "/" + relativePath;
}

std::string programUnderTest(const std::string& builtPath) { return programOfBuild(builtPath, "src/ornivo"); }

TempHome::TempHome() : path_(makeTempDir("ornivo-home")) {
    if (const char* p = std::getenv("ORNIVO_HOME")) {
        hadPrevious_ = true;
        previous_ = p;
    }
    setenv("ORNIVO_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_)
        setenv("ORNIVO_HOME", previous_.c_str(), 1);
    else
        unsetenv("ORNIVO_HOME");
    // The error_code overload ignores a failed removal instead of throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ManualClockTest::SetUp() {
    // The loop is reset first, so no work from an earlier test runs on the new clock.
    foundation::RunLoop::main().reset();
    foundation::RunLoop::main().useManualClock(0);
}

void ManualClockTest::TearDown() {
    // A worker whose hand-back the reset below dropped would wait for it forever, and the
    // next test of the process would find it still running.
    EXPECT_TRUE(foundation::waitForWorkers(60)) << foundation::liveWorkers() << " workers left running";
    // The reset comes only after the wait, so workers can still hand back their results before it.
    foundation::RunLoop::main().reset();
    foundation::RunLoop::main().useRealClock();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testsupport
