// The end of the process and the workers: once nothing new may start, work handed to
// startWorker is dropped unrun, and what it holds is let go while it still counts, so that an
// end waiting for no work cannot be past its wait while a starting worker still holds
// anything (a start racing the stop is counted before it reads the stop).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Workers.h"

namespace {

// Notes how many workers were counted when the work's captures went.
struct Held {
    explicit Held(std::atomic<int>& seen) : countWhenReleased(seen) {}
    ~Held() { countWhenReleased.store(foundation::liveWorkers()); }
    std::atomic<int>& countWhenReleased;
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

}  // namespace
