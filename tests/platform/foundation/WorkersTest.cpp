// The end of the process and the workers: once nothing new may start, work handed to
// startWorker is dropped unrun, and what it holds is let go while it still counts, so that an
// end waiting for no work cannot be past its wait while a starting worker still holds
// anything (a start racing the stop is counted before it reads the stop). A worker pool runs
// its jobs on no more threads than it has, holds none when idle, and drops what has not begun
// once the end has started, its captures let go on the main thread while still counted.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"

namespace {

// Notes how many workers were counted when the work's captures went.
struct Held {
    explicit Held(std::atomic<int>& seen, std::atomic<bool>* onMain = nullptr) : countWhenReleased(seen), releasedOnMain(onMain) {}
    ~Held() {
        countWhenReleased.store(foundation::liveWorkers());
        if (releasedOnMain) releasedOnMain->store(foundation::RunLoop::main().isMainThread());
    }
    std::atomic<int>& countWhenReleased;
    std::atomic<bool>* releasedOnMain;
};

// The stop is for the whole process, so it runs in a fresh one.
TEST(Workers, WorkStartedAfterTheStopIsDroppedWhileCounted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            foundation::stopStartingWork();
            std::atomic<bool> ran{false};
            std::atomic<int> countWhenReleased{-1};
            std::thread([&] {
                auto held = std::make_shared<Held>(countWhenReleased);
                foundation::startWorker([held = std::move(held), &ran] { ran = true; });
            }).join();
            const bool drained = foundation::waitUntilNoWorkRuns(10);
            std::fprintf(stderr, "ran=%d released-while-counted=%d left=%d drained=%d\n", ran.load() ? 1 : 0,
                         countWhenReleased.load(), foundation::liveWorkers(), drained ? 1 : 0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ran=0 released-while-counted=1 left=0 drained=1");
}

TEST(WorkerPool, RunsItsJobsOnNoMoreThreadsThanItHasAndHoldsNoneWhenIdle) {
    foundation::WorkerPool pool(2, "a test pool");
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int running = 0, most = 0;
    std::vector<int> started;
    const int kJobs = 6;
    for (int i = 0; i < kJobs; ++i)
        pool.add([&, i] {
            std::unique_lock<std::mutex> lock(mutex);
            started.push_back(i);
            most = std::max(most, ++running);
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
            --running;
        });
    {
        // Two are held at the gate: no third may start beside them.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return running == 2; }));
        EXPECT_EQ(std::set<int>(started.begin(), started.end()), (std::set<int>{0, 1})) << "the first ones added run first";
        EXPECT_EQ(pool.runningThreads(), 2);
        open = true;
        cv.notify_all();
    }
    ASSERT_TRUE(foundation::waitForWorkers(20));
    EXPECT_EQ(started.size(), std::size_t(kJobs));
    EXPECT_EQ(most, 2);
    EXPECT_EQ(pool.runningThreads(), 0);
}

TEST(WorkerPool, JobsNotBegunWhenTheEndStartsAreDroppedAndLetGoOnTheMainThreadWhileCounted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            foundation::RunLoop::main();
            foundation::WorkerPool pool(1, "a test pool");
            std::mutex mutex;
            std::condition_variable cv;
            bool inFirst = false;
            bool open = false;
            std::atomic<bool> ran{false};
            std::atomic<bool> onMain{false};
            std::atomic<int> countWhenReleased{-1};
            pool.add([&] {
                std::unique_lock<std::mutex> lock(mutex);
                inFirst = true;
                cv.notify_all();
                cv.wait(lock, [&] { return open; });
            });
            {
                auto held = std::make_shared<Held>(countWhenReleased, &onMain);
                pool.add([held = std::move(held), &ran] { ran = true; });
            }
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return inFirst; });
                foundation::stopStartingWork();
                open = true;
                cv.notify_all();
            }
            const bool drained = foundation::waitUntilNoWorkRuns(20);
            std::fprintf(stderr, "ran=%d released-while-counted=%d on-main=%d left=%d drained=%d\n", ran.load() ? 1 : 0,
                         countWhenReleased.load() > 0 ? 1 : 0, onMain.load() ? 1 : 0, foundation::liveWorkers(),
                         drained ? 1 : 0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ran=0 released-while-counted=1 on-main=1 left=0 drained=1");
}

}  // namespace
