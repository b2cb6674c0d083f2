// The main run loop inside the GLib main context: closures posted from other threads run
// on the main thread, and timers fire while GLib sleeps until them instead of spinning.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/host/GLibRunLoop.h"

namespace {

class GLibRunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        foundation::RunLoop::main().useRealClock();
    }
    void TearDown() override { foundation::RunLoop::main().reset(); }
    // Iterates the GLib main context (blocking) until done or a few seconds pass;
    // answers the number of iterations.
    static int iterateUntil(const std::function<bool()>& done) {
        int n = 0;
        double deadline = foundation::RunLoop::main().now() + 5;
        while (!done() && foundation::RunLoop::main().now() < deadline) {
            g_main_context_iteration(nullptr, TRUE);
            ++n;
        }
        return n;
    }
};

TEST_F(GLibRunLoopTest, PostedClosuresRunOnTheMainThreadAndTimersWakeTheSleepingLoop) {
    int afterWork = 0;
    host::GLibRunLoop loop([&] { ++afterWork; });
    iterateUntil([&] { return loop.passes() > 0; });  // the first pass
    int before = afterWork;

    std::atomic<bool> ran{false}, onMain{false};
    std::thread([&] {
        foundation::RunLoop::main().post([&] {
            onMain = foundation::RunLoop::main().isMainThread();
            ran = true;
        });
    }).join();
    iterateUntil([&] { return ran.load(); });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
    EXPECT_GT(afterWork, before) << "the host hears of each pass of work";

    bool fired = false;
    double start = foundation::RunLoop::main().now();
    auto timer = foundation::Timer::scheduled(0.08, false, [&](foundation::Timer&) { fired = true; });
    int iterations = iterateUntil([&] { return fired; });
    EXPECT_TRUE(fired);
    EXPECT_GE(foundation::RunLoop::main().now() - start, 0.07);
    EXPECT_LE(iterations, 6) << "GLib slept until the timer instead of spinning";
}

TEST_F(GLibRunLoopTest, WithNothingDueTheLoopSleepsUntilWoken) {
    host::GLibRunLoop loop;
    iterateUntil([&] { return loop.passes() > 0; });
    unsigned long passes = loop.passes();
    // Nothing posted and no timer: a non-blocking iteration does no pass.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(loop.passes(), passes);
    std::thread([&] { loop.wake(); }).join();
    iterateUntil([&] { return loop.passes() > passes; });
    EXPECT_EQ(loop.passes(), passes + 1);
}

}  // namespace
