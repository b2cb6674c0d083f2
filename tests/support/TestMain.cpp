// Every test process: the main thread owns the main run loop, the program's folders live
// in a private temporary home unless the caller chose one, and text draws with the fonts
// the program installs only (the processes a test starts inherit them), so that stored
// pictures do not depend on the other fonts a machine has.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
    setenv("FONTCONFIG_FILE", ORNIVO_TEST_FONTS, 1);
    foundation::RunLoop::main().bindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    // The program's resources lie beside it; a test binary lies elsewhere, so ctest names the
    // build's folder in ORNIVO_RESOURCES. Without them each test of the store would fail on
    // a missing model: one clear line instead (listing the tests needs none).
    if (!GTEST_FLAG_GET(list_tests) && !foundation::bundle::pathForResource("MovieManage", "model.json")) {
        std::fprintf(stderr,
                     "test process: no store model in %s; run it through ctest, or set ORNIVO_RESOURCES to the "
                     "build's share/ornivo/resources\n",
                     foundation::bundle::resourcesDirectory().c_str());
        return 1;
    }
    std::string home;
    if (!std::getenv("ORNIVO_HOME")) {
        home = testsupport::makeTempDir("ornivo-run");
        setenv("ORNIVO_HOME", home.c_str(), 1);
    }
    int rc = RUN_ALL_TESTS();
    // No worker may begin inside a library while the exit handlers tear it down; one that
    // is still running then is left to the process's end rather than to them.
    foundation::stopStartingWork();
    if (!foundation::waitUntilNoWorkRuns(20)) {
        std::fprintf(stderr, "test process: work still running after every test; ending without exit handlers\n");
        std::fflush(nullptr);
        _exit(rc);
    }
    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return rc;
}
