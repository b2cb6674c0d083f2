// Every test process: the main thread owns the main run loop, the program's folders live
// in a private temporary home unless the caller chose one, and text draws with the fonts
// the program installs only (the processes a test starts inherit them), so that stored
// pictures do not depend on the other fonts a machine has.
//
// With ORNIVO_TEST_EACH_ALONE=1 (the suite's per-test runs) every selected test runs alone in
// a process of its own, forked from this one before any test has run: the same fresh state as
// a new start of the program, without paying each time for loading some 300 shared libraries.
// ORNIVO_TEST_PARTS=K and ORNIVO_TEST_PART=i (1..K) take every K-th of them, so that the
// tests of one program can run side by side.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "tests/support/TestSupport.h"

namespace {

// Whether LeakSanitizer looks for leaks when this process ends. A test program's whole run
// looks for the leaks of all its tests at once; its tests run alone then skip a scan that
// takes a second or two each (ORNIVO_TEST_LEAKS_IN_WHOLE_RUN, set where a whole run exists).
// The runner itself runs no test.
bool g_leakScanAtExit = true;

}  // namespace

extern "C" int __lsan_is_turned_off() { return g_leakScanAtExit ? 0 : 1; }

namespace {

// The tests as one process runs them: a fresh home, then no work left behind at the end.
int runSelectedTests() {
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

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The full names of the tests that the filter selects, in order, as the framework itself
// lists them (in a child, so that this process runs nothing). None when the listing could
// not be made or its child failed: what it printed then is no list of the tests.
std::optional<std::vector<std::string>> listedTests(std::string& why) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe for the listing";
        return std::nullopt;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        why = "the listing's process could not be started";
        return std::nullopt;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        g_leakScanAtExit = false;  // it runs no test
        GTEST_FLAG_SET(list_tests, true);
        const int rc = RUN_ALL_TESTS();
        std::fflush(nullptr);
        _exit(rc);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        why = "the listing's process was lost";
        return std::nullopt;
    }
    if (WIFSIGNALED(status)) {
        why = "the listing ended by signal " + std::to_string(WTERMSIG(status));
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the listing ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return std::nullopt;
    }

    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string suite;
    const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        // "Suite.  # TypeParam = ..." then "  Test  # GetParam() = ..."
        const bool isTest = line[0] == ' ';
        const size_t begin = line.find_first_not_of(' ');
        std::string word = line.substr(begin, line.find(' ', begin) - begin);
        if (!isTest) {
            suite = word;  // ends with '.'
            continue;
        }
        const std::string name = suite + word;
        if (!disabledToo && (suite.rfind("DISABLED_", 0) == 0 || word.rfind("DISABLED_", 0) == 0)) continue;
        names.push_back(name);
    }
    return names;
}

// Runs each test in a child of its own, one after another; a child that outlives the time
// limit is killed and counts as failed. An entry that runs nothing passes only where its
// caller's filter chose so: a failed listing, or an empty part of the whole program (whose
// parts are sized to hold about a dozen tests each), fails it.
int runEachAlone() {
    const int parts = std::max(1, envInt("ORNIVO_TEST_PARTS", 1));
    const int part = envInt("ORNIVO_TEST_PART", 1);
    const double limit = envInt("ORNIVO_TEST_TIMEOUT", 600);
    std::string why;
    const std::optional<std::vector<std::string>> listed = listedTests(why);
    if (!listed) {
        std::printf("[  ALONE   ] FAILED: %s, so no test ran\n", why.c_str());
        std::fflush(nullptr);
        return 1;
    }
    std::vector<std::string> tests;
    for (size_t i = 0; i < listed->size(); ++i)
        if (static_cast<int>(i % static_cast<size_t>(parts)) == part - 1) tests.push_back((*listed)[i]);
    if (tests.empty()) {
        const bool narrowed = GTEST_FLAG_GET(filter) != "*";
        if (narrowed)
            std::printf("[  ALONE   ] part %d of %d holds none of the %zu tests that the filter selects\n", part, parts,
                        listed->size());
        else
            std::printf("[  ALONE   ] FAILED: part %d of %d holds none of the program's %zu tests, so none ran\n", part,
                        parts, listed->size());
        std::fflush(nullptr);
        return narrowed ? 0 : 1;
    }
    // The processes a test starts are not runners themselves.
    unsetenv("ORNIVO_TEST_EACH_ALONE");
    const bool leaksInWholeRun = envInt("ORNIVO_TEST_LEAKS_IN_WHOLE_RUN", 0) == 1;
    unsetenv("ORNIVO_TEST_LEAKS_IN_WHOLE_RUN");
    g_leakScanAtExit = false;

    std::vector<std::string> failed;
    const auto allStart = std::chrono::steady_clock::now();
    for (const std::string& name : tests) {
        std::fflush(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // A runner that is killed takes its running test with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            g_leakScanAtExit = !leaksInWholeRun;
            GTEST_FLAG_SET(filter, name);
            const int rc = runSelectedTests();
            std::fflush(nullptr);
            std::exit(rc);
        }
        int status = 0;
        bool timedOut = false;
        if (pid < 0) {
            status = -1;
        } else {
            while (waitpid(pid, &status, WNOHANG) == 0) {
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (elapsed > limit) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    timedOut = true;
                    break;
                }
                poll(nullptr, 0, 20);
            }
        }
        const bool passed = pid > 0 && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (passed) {
            std::printf("[  ALONE   ] %s passed in its own process (%.1f s)\n", name.c_str(), seconds);
        } else {
            failed.push_back(name);
            if (timedOut)
                std::printf("[  ALONE   ] %s FAILED: killed after %.0f s\n", name.c_str(), limit);
            else if (pid > 0 && WIFSIGNALED(status))
                std::printf("[  ALONE   ] %s FAILED: ended by signal %d\n", name.c_str(), WTERMSIG(status));
            else
                std::printf("[  ALONE   ] %s FAILED (%.1f s)\n", name.c_str(), seconds);
        }
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - allStart).count();
    std::printf("[  ALONE   ] %zu of %zu tests passed, each in its own process (%.1f s)\n", tests.size() - failed.size(),
                tests.size(), total);
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    std::fflush(nullptr);
    return failed.empty() ? 0 : 1;
}

}  // namespace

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
    const char* alone = std::getenv("ORNIVO_TEST_EACH_ALONE");
    if (alone && std::string(alone) == "1" && !GTEST_FLAG_GET(list_tests)) return runEachAlone();
    return runSelectedTests();
}
