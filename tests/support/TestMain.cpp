// Every test process: the main thread owns the main run loop, the program's folders live
// in a private temporary home unless the caller chose one, and text draws with the fonts
// the program installs only (the processes a test starts inherit them), so that stored
// pictures do not depend on the other fonts a machine has.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
    setenv("FONTCONFIG_FILE", ORNIVO_TEST_FONTS, 1);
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
