// The program ends on SIGTERM even when its main thread is stuck: here the font library waits
// to read its configuration from a file that never answers (a FIFO with no writer, as a hung
// network folder would), when the start first measures text. A second signal ends it at once; one signal alone ends it after a deadline
// of a few seconds. Headless (--snapshot), so no display is needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Started {
    pid_t pid = -1;
    std::string log;
};

Started startStuck(const std::string& dir) {
    std::filesystem::create_directories(dir + "/home/Documents");
    EXPECT_EQ(mkfifo((dir + "/fonts.conf").c_str(), 0600), 0);
    Started run;
    run.log = dir + "/log";
    const std::string program = testsupport::programUnderTest(ORNIVO_PROGRAM), shot = dir + "/shot.png";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ORNIVO_HOME=", 0) != 0 && std::string(*e).rfind("FONTCONFIG_FILE=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("ORNIVO_HOME=" + dir + "/home");
    env.push_back("FONTCONFIG_FILE=" + dir + "/fonts.conf");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program, "--snapshot", shot};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    EXPECT_EQ(posix_spawn(&run.pid, program.c_str(), &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    return run;
}

// The program is in its start-up, blocked on the font configuration: its threads are up.
bool waitUntilBlocked(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Threads:", 0) == 0 && std::stoi(line.substr(8)) >= 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well into the wait
                return true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The exit status within the limit, or -1 (the program is then killed).
int waitForExit(pid_t pid, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TerminationSignalTest, AStuckMainThreadEndsAtOnceOnASecondSignalAndAfterTheDeadlineOnOne) {
    struct Case {
        const char* name;
        int signals;
        double within;   // seconds from the first signal
        double atLeast;  // a single signal waits for the main thread first
    };
    for (const Case& c : {Case{"two signals", 2, 3.0, 0.0}, Case{"one signal", 1, 20.0, 2.0}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = testsupport::makeTempDir("ornivo-stuck");
        Started run = startStuck(dir);
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(waitUntilBlocked(run.pid)) << readAll(run.log);
        const auto sent = Clock::now();
        ASSERT_EQ(kill(run.pid, SIGTERM), 0);
        if (c.signals == 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(run.pid, SIGTERM);
        }
        const int status = waitForExit(run.pid, c.within + 10);
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        ASSERT_NE(status, -1) << "still running " << c.within + 10 << " s after the signal; output:\n" << readAll(run.log);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself rather than by the program";
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << readAll(run.log);
        EXPECT_LT(took, c.within);
        EXPECT_GE(took, c.atLeast);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
