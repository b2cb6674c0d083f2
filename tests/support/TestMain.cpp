// Every test process: the main thread owns the main run loop, and the program's folders
// live in a private temporary home unless the caller chose one.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
    foundation::RunLoop::main().bindToCurrentThread();
    std::string home;
    if (!std::getenv("ORNIVO_HOME")) {
        home = testsupport::makeTempDir("ornivo-run");
        setenv("ORNIVO_HOME", home.c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return rc;
}
