// The runner that gives each test of a program a process of its own (the suite's .alone-
// entries): an entry passes only when it ran the tests it stands for. Each case starts this
// program as such an entry, in an environment of the case's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

// The one test that the cases let their entries run: it leaves a mark where it is asked to,
// so that a case sees that a test really ran.
TEST(EachAloneRunnerTarget, LeavesItsMarkWhereAsked) {
    const char* mark = std::getenv("ORNIVO_TEST_RUNNER_MARK");
    if (!mark) GTEST_SKIP() << "only the runner's cases ask for a mark";
    std::ofstream(mark) << "ran\n";
    EXPECT_TRUE(std::filesystem::exists(mark));
}

struct Entry {
    bool exitedZero = false;
    std::string output;
};

// This program as an entry of the suite: the runner's own settings and the framework's are
// the case's only, the rest of the environment (the resources) as this process has it.
Entry runAsEntry(const std::vector<std::string>& settings, const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ORNIVO_TEST_", 12) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
    env.push_back("ORNIVO_TEST_EACH_ALONE=1");
    env.push_back("ORNIVO_TEST_RUNNER_MARK=" + dir + "/mark");
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), nullptr};
    const std::string log = dir + "/output";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Entry entry;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        entry.output = "could not start the entry";
        return entry;
    }
    // A trivial test under the sanitizers, on a loaded machine: well within this.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            entry.output = "the entry did not end\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    entry.output += text.str();
    entry.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return entry;
}

struct EntryCase {
    const char* what;
    std::vector<std::string> settings;
    bool passes;
    const char* says;
    bool testRan;
};

TEST(EachAloneRunner, AnEntryPassesOnlyWhenItRanWhatItStandsFor) {
    const EntryCase cases[] = {
        // The framework refuses a shard index without a shard count before it lists anything.
        {"a listing that fails", {"GTEST_FILTER=EachAloneRunnerTarget.*", "GTEST_SHARD_INDEX=0"}, false,
         "FAILED: the listing ended with status", false},
        {"a part of the whole program that lists no test", {"ORNIVO_TEST_PARTS=1000", "ORNIVO_TEST_PART=1000"}, false,
         "FAILED: part 1000 of 1000 holds none of the program's", false},
        {"a part past the last", {"ORNIVO_TEST_PARTS=1", "ORNIVO_TEST_PART=2"}, false, "FAILED: part 2 of 1 holds none", false},
        {"the test that a filter selects", {"GTEST_FILTER=EachAloneRunnerTarget.*"}, true, "1 of 1 tests passed", true},
        // A caller that narrows the tests (a filter over several programs) may leave a part
        // with none of them.
        {"a filter that selects none of the program's tests", {"GTEST_FILTER=NoSuchSuite.*"}, true,
         "part 1 of 1 holds none of the 0 tests that the filter selects", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testsupport::makeTempDir("ornivo-runner");
        const Entry entry = runAsEntry(c.settings, dir);
        EXPECT_EQ(entry.exitedZero, c.passes) << entry.output;
        EXPECT_NE(entry.output.find(c.says), std::string::npos) << entry.output;
        EXPECT_EQ(std::filesystem::exists(dir + "/mark"), c.testRan) << entry.output;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

}  // namespace
