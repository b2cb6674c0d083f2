// The engine as its own process against the local service: killed in the middle of a
// download or a conversion and started again, and writing into a full disk.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/WebRequest.h"
#include "engine/FFmpeg/FFmpegWrapper.h"
#include "engine/TaskFiles.h"
#include "platform/net/HttpClient.h"
#include "tests/engine/ffmpeg/MediaFixtures.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/TestSupport.h"

// Declared by hand because POSIX gives environ no header declaration; start() copies it to build
// each runner's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using fakeservice::Fault;

// One local service for the whole test process, built on first call. Its environment and the extra
// CA variable are set in this process before any runner is spawned, so every child inherits them
// through the environ copy in start().
fakeservice::FakeService& service() {
    static std::unique_ptr<fakeservice::FakeService> s = [] {
        auto fake = std::make_unique<fakeservice::FakeService>();
        fake->exportEnvironment();
        setenv("ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile().c_str(), 1);
        return fake;
    }();
    return *s;
}

// Reads a whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A spawned runner: its pid and the read end of the pipe that carries its standard output; -1
// means unset.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Each test gets its own home folder, so the runner's store, caches and tmp stay apart and are
// removed in TearDown. The service is reset in SetUp so that faults and served movies of one test
// do not reach the next.
class KillAndRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service().running());
        service().clearFaults();
        service().resetState();
        service().stopServingMovies();
        home_ = testsupport::makeTempDir("ornivo-engine-home");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Starts the runner with ORNIVO_HOME at this test's home and the extra variables.
    Child start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        // Any ORNIVO_HOME or ORNIVO_RUNNER_ variable of this process is dropped, so only this
        // test's home and the extraEnv given here reach the runner.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ORNIVO_HOME=", 0) != 0 && std::string(*e).rfind("ORNIVO_RUNNER_", 0) != 0) env.push_back(*e);
        env.push_back("ORNIVO_HOME=" + home_);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // posix_spawn (not posix_spawnp) takes this as an exact path and does not search PATH.
        std::vector<std::string> argv = {ORNIVO_ENGINE_RUNNER};
        argv.insert(argv.end(), args.begin(), args.end());
        // The char* arrays point into argv and env, which must outlive posix_spawn; both end with
        // the null pointer that the exec interface requires.
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard output becomes the pipe's write end and the read end is closed,
        // so the child holds no copy of it.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        Child child;
        // EXPECT rather than ASSERT, because this method returns a value; a failed spawn is
        // reported and the test goes on.
        EXPECT_EQ(posix_spawn(&child.pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write end, or finish() would never see end of file while a
        // writer stays open.
        close(fds[1]);
        child.out = fds[0];
        return child;
    }

    // Waits for the runner's end; answers its exit code (or -signal) and fills *output.
    int finish(Child& child, std::string* output = nullptr) {
        // The pipe is read to end of file before waitpid, so a runner that fills the pipe buffer
        // is not left blocked while the parent waits for it.
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(child.out, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        close(child.out);
        int status = 0;
        waitpid(child.pid, &status, 0);
        if (output) *output = text;
        // A runner ended by a signal gives the negated signal number, for example -9 for SIGKILL,
        // as killDuring checks.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    int run(const std::vector<std::string>& args, std::string* output, const std::vector<std::string>& extraEnv = {}) {
        Child child = start(args, extraEnv);
        return finish(child, output);
    }

    // Starts the runner, waits until it reaches the step, and kills it there.
    void killDuring(const std::string& movieId, int step) {
        // The runner writes this marker at the first progress report of the given step and then
        // sleeps forever, so the kill lands while that step is under way.
        const std::string marker = home_ + "/reached";
        Child child = start({"add", movieId}, {"ORNIVO_RUNNER_HOLD=" + std::to_string(step) + ":" + marker});
        // Polls every 5 ms for at most 60 s, so a runner that never reaches the step fails the
        // test instead of hanging it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(marker)) << "the runner never reached step " << step;
        // SIGKILL cannot be caught, so the runner gets no chance to clean up or save anything.
        kill(child.pid, SIGKILL);
        EXPECT_EQ(finish(child), -SIGKILL);
    }

    std::string caches(const std::string& relative) const { return home_ + "/Caches/" + relative; }

    // Runs SQLite's integrity_check on the store, read-only, and answers its first result row,
    // which is "ok" for a sound database, or "cannot open".
    std::string integrity() const {
        sqlite3* db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2((home_ + "/Documents/MovieManage.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        // Closing stays outside the if, since sqlite3_open_v2 can hand back a handle even when it
        // fails, and closing a null handle does nothing.
        sqlite3_close(db);
        return result;
    }

    // Collects names of staging files and .part files anywhere under Caches. The error_code
    // overloads make a missing Caches or tmp folder give no entries instead of throwing.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home_ + "/Caches", ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (TaskFiles::isStagingName(name) || name.ends_with(".part")) out.push_back(name);
        }
        // A conversion's private folder, with the half-written movie of a killed run.
        for (auto it = fs::directory_iterator(home_ + "/tmp", ec); it != fs::directory_iterator(); it.increment(ec))
            if (it->path().filename().string().rfind("ornivo-encode-", 0) == 0) out.push_back(it->path().filename().string());
        return out;
    }

    // True only when FFmpegWrapper loads an input and reports it as MP4.
    static bool opensAsMp4(const std::string& path) {
        FFmpegWrapper wrapper;
        auto input = wrapper.inputFormatWithLoadFile(path);
        return input && input->fileFormat() == MOVIE_TYPE_MP4;
    }

    std::string home_;
};

// Matches the text followed by a newline, so "task sm9 1" does not match the line "task sm9 11".
bool contains(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST_F(KillAndRestartTest, KilledDuringTheDownloadItResumesAndFinishes) {
    const std::string flv = readFile(mediatest::fixture("flv1_mp3.flv"));
    service().serveMovie("sm9", flv);
    // The slow fault keeps the download in progress long enough for the step-1 hold to fire once
    // bytes have arrived.
    service().injectFault("/smile/sm9", Fault::slow(5.0, 1));
    killDuring("sm9", 1);

    // The partial bytes were never given the movie's name, and the store is whole.
    EXPECT_FALSE(fs::exists(caches("Movies/Downloaded/sm9")));
    // The partial bytes must sit in a staging or .part file, not under the movie's own name.
    EXPECT_FALSE(leftovers().empty());
    EXPECT_EQ(integrity(), "ok");
    std::string out;
    // dump only prints the store, so this shows the task row exactly as the killed run left it.
    ASSERT_EQ(run({"dump"}, &out), 0);
    EXPECT_TRUE(contains(out, "task sm9 1")) << out;

    // resume must end in the same state a normal add reaches, with the converted movie, no raw
    // file and no staging files.
    ASSERT_EQ(run({"resume"}, &out), 0);
    EXPECT_TRUE(contains(out, "task sm9 3")) << out;
    EXPECT_TRUE(contains(out, "movie sm9 Movies/Encoded/sm9.mp4 comments=3 tags=3")) << out;
    EXPECT_TRUE(opensAsMp4(caches("Movies/Encoded/sm9.mp4")));
    EXPECT_FALSE(fs::exists(caches("Movies/Downloaded/sm9")));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(KillAndRestartTest, KilledDuringTheConversionItConvertsTheKeptRawFileAgain) {
    const std::string flv = readFile(mediatest::fixture("flv1_mp3.flv"));
    service().serveMovie("sm9", flv);
    killDuring("sm9", 2);

    // The download finished before the kill at step 2, so the raw file under its final name holds
    // exactly the served bytes.
    EXPECT_EQ(readFile(caches("Movies/Downloaded/sm9")), flv);
    EXPECT_FALSE(fs::exists(caches("Movies/Encoded/sm9.mp4")));
    // The only leftover is the ornivo-encode- folder in tmp.
    EXPECT_EQ(leftovers().size(), 1u) << "the cut-off conversion's folder";
    EXPECT_EQ(integrity(), "ok");
    std::string out;
    ASSERT_EQ(run({"dump"}, &out), 0);
    EXPECT_TRUE(contains(out, "task sm9 2")) << out;
    EXPECT_TRUE(contains(out, "movie sm9 Movies/Downloaded/sm9 comments=0 tags=3")) << out;

    // Cleared so the check after resume sees only requests that the resume made.
    service().clearRequests();
    ASSERT_EQ(run({"resume"}, &out), 0);
    EXPECT_TRUE(contains(out, "task sm9 3")) << out;
    EXPECT_TRUE(contains(out, "movie sm9 Movies/Encoded/sm9.mp4 comments=3 tags=3")) << out;
    EXPECT_TRUE(service().requests("/smile/").empty());  // converted from the kept file, not downloaded again
    EXPECT_TRUE(opensAsMp4(caches("Movies/Encoded/sm9.mp4")));
    EXPECT_FALSE(fs::exists(caches("Movies/Downloaded/sm9")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(KillAndRestartTest, AFullDiskIsADownloadErrorAndWhatWasStoredStays) {
    service().serveMovie("sm9", readFile(mediatest::fixture("flv1_mp3.flv")));
    std::string out;
    // A normal add first, so a finished movie exists whose bytes must survive the later failure.
    ASSERT_EQ(run({"add", "sm9"}, &out), 0);
    ASSERT_TRUE(contains(out, "task sm9 3")) << out;
    const std::string converted = readFile(caches("Movies/Encoded/sm9.mp4"));
    ASSERT_FALSE(converted.empty());

    // A movie larger than the process may write.
    service().serveMovie("sm20", std::string(3 << 20, 'x'));
    // 3 << 20 is 3,145,728 bytes against a limit of 1 << 20, which is 1,048,576, so writing the
    // download fails; the runner ignores SIGXFSZ, so the write fails with EFBIG instead of killing
    // it, and the run still exits 0.
    ASSERT_EQ(run({"add", "sm20"}, &out, {"ORNIVO_RUNNER_FSIZE=" + std::to_string(1 << 20)}), 0);
    EXPECT_TRUE(contains(out, "task sm20 11")) << out;
    EXPECT_TRUE(contains(out, "task sm9 3")) << out;
    EXPECT_TRUE(contains(out, "movie sm9 Movies/Encoded/sm9.mp4 comments=3 tags=3")) << out;
    EXPECT_FALSE(fs::exists(caches("Movies/Downloaded/sm20")));
    EXPECT_EQ(readFile(caches("Movies/Encoded/sm9.mp4")), converted);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(integrity(), "ok");

    // A restart leaves the failed task for the user to retry.
    service().clearRequests();
    // resume does not retry the failed task: no request reaches /smile/ and the state stays 11.
    ASSERT_EQ(run({"resume"}, &out), 0);
    EXPECT_TRUE(contains(out, "task sm20 11")) << out;
    EXPECT_TRUE(service().requests("/smile/").empty());
}

}  // namespace
