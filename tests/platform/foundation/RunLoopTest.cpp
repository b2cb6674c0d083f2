/*
 * Drives the main RunLoop with a manually advanced clock. One-shot and repeating timers fire in
 * due order, and invalidated timers neither fire nor set the next wait. Closures posted to the
 * loop run before timers due in the same pass, and postToNextPass work waits for a later
 * processDue pass. runUntil and advance keep going until their condition or time is reached. Two
 * tests reset the loop and use the real clock: one shows a late repeating timer fires once, the
 * other that performOnMainThread runs inline, posts or waits depending on the caller's thread and
 * the flag.
 */
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "tests/support/TestSupport.h"

using foundation::RunLoop;
using foundation::Timer;

class RunLoopTest : public testsupport::ManualClockTest {};

TEST_F(RunLoopTest, TimersFireInTimeOrderAsTheClockAdvances) {
    std::vector<std::string> fired;
    auto a = Timer::scheduled(0.3, false, [&](Timer&) { fired.push_back("a@" + std::to_string(RunLoop::main().now())); });
    auto b = Timer::scheduled(0.1, false, [&](Timer&) { fired.push_back("b@" + std::to_string(RunLoop::main().now())); });
    auto c = Timer::scheduled(0.1, false, [&](Timer&) { fired.push_back("c"); });
    RunLoop::main().advance(0.05);
    EXPECT_TRUE(fired.empty());
    RunLoop::main().advance(0.5);
    ASSERT_EQ(fired.size(), 3u);
    // now() reads the timer's due time during its callback, so b sees 0.1 while the clock is
    // moving on to 0.55.
    EXPECT_EQ(fired[0], "b@0.100000");
    EXPECT_EQ(fired[1], "c");  // same due time: scheduling order
    EXPECT_EQ(fired[2], "a@0.300000");
    EXPECT_FALSE(a->isValid());
    // The two advances add up: 0.05 + 0.5.
    EXPECT_DOUBLE_EQ(RunLoop::main().now(), 0.55);
}

// Timers invalidated between others (a burst of comments leaving) neither fire nor set the
// wait for the next one, and the others still fire in time order.
TEST_F(RunLoopTest, InvalidatedTimersLeaveTheOthersInTimeOrder) {
    std::vector<int> fired;
    std::vector<std::shared_ptr<Timer>> timers;
    for (int i = 0; i < 10; ++i)
        timers.push_back(Timer::scheduled(0.1 * (i + 1), false, [&fired, i](Timer&) { fired.push_back(i); }));
    for (int i : {0, 1, 2, 4, 8}) timers[size_t(i)]->invalidate();
    ASSERT_TRUE(RunLoop::main().secondsUntilNextTimer());
    // Timers 0, 1 and 2 are invalidated, so the earliest valid due time is timer 3's: 0.1 × 4 =
    // 0.4.
    EXPECT_NEAR(*RunLoop::main().secondsUntilNextTimer(), 0.4, 1e-9) << "the first valid timer";
    // At 0.85, timers 3, 5, 6 and 7 fire, 4 and 8 stay silent, and 9 (due at 1.0) is still
    // pending.
    RunLoop::main().advance(0.85);
    timers[9]->invalidate();
    // Timer 9 was the last pending one, so there is no next wait at all.
    EXPECT_FALSE(RunLoop::main().secondsUntilNextTimer()) << "every timer fired or was invalidated";
    RunLoop::main().advance(2);
    EXPECT_EQ(fired, (std::vector<int>{3, 5, 6, 7}));
    // Fired one-shot timers end up invalid just as invalidated ones do.
    for (auto& t : timers) EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerCanInvalidateItselfFromItsCallback) {
    int count = 0;
    auto t = Timer::scheduled(1.0, true, [&](Timer& self) {
        // Invalidating inside its own callback stops the repeat: with a 1 s interval, the clock
        // reaches 10 but there is no fourth firing at 4 s.
        if (++count == 3) self.invalidate();
    });
    RunLoop::main().advance(10);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, ATimerDoesNotOwnWhatItsClosureWatches) {
    auto target = std::make_shared<int>(0);
    std::weak_ptr<int> weak = target;
    auto t = Timer::scheduled(1.0, true, [weak](Timer& self) {
        if (auto p = weak.lock()) ++*p; else self.invalidate();
    });
    RunLoop::main().advance(2);
    // It fired at 1 and 2; the closure holds only a weak_ptr, so resetting target below really
    // frees it.
    EXPECT_EQ(*target, 2);
    target.reset();
    EXPECT_TRUE(weak.expired());
    // The third firing finds the target gone and invalidates the timer.
    RunLoop::main().advance(1);
    EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, PostedClosuresRunInOrderBeforeTimers) {
    std::vector<int> order;
    Timer::scheduled(0, false, [&](Timer&) { order.push_back(3); });
    RunLoop::main().post([&] { order.push_back(1); RunLoop::main().post([&] { order.push_back(2); }); });
    // advance(0) runs both closures, including the one posted from inside the first, before the
    // zero-delay timer.
    RunLoop::main().advance(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Work left for the next pass waits for it: a pass of the host's loop runs what was left
// before it, and what that leaves runs in the pass after; the loops that run until a
// condition, or as a test advances the clock, go on with it.
TEST_F(RunLoopTest, WorkLeftForTheNextPassRunsInALaterPass) {
    std::vector<int> ran;
    std::function<void(int)> piece = [&](int i) {
        ran.push_back(i);
        if (i < 3) RunLoop::main().postToNextPass([&, i] { piece(i + 1); });
    };
    EXPECT_FALSE(RunLoop::main().secondsUntilNextPass());
    RunLoop::main().post([&] { piece(0); });
    // One pass runs piece(0), which only queues piece(1) for the next pass.
    RunLoop::main().processDue();
    EXPECT_EQ(ran, (std::vector<int>{0}));
    auto wait = RunLoop::main().secondsUntilNextPass();
    ASSERT_TRUE(wait);
    // The wait until the next pass is bounded by kPassGap.
    EXPECT_LE(*wait, RunLoop::kPassGap);
    RunLoop::main().processDue();
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    // runUntil keeps making passes until the condition holds within the 5-second limit; it stops
    // after piece(2), leaving piece(3) queued for advance to run.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.size() == 3; }, 5));
    RunLoop::main().advance(0);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(RunLoop::main().secondsUntilNextPass());
}

TEST(RunLoopRealClock, MissedFiringsOfARepeatingTimerAreSkippedNotBurst) {
    RunLoop::main().reset();
    int count = 0;
    auto t = Timer::scheduled(0.01, true, [&](Timer&) { ++count; });
    // Ten periods pass with no loop pass, yet the drain fires the timer only once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop is "blocked"
    RunLoop::main().drain();
    EXPECT_EQ(count, 1);
    // Invalidated so the repeating timer does not keep firing on the shared main loop.
    t->invalidate();
}

TEST(MainThreadHelper, RunsInlineOnTheMainThreadAndWaitsFromAWorker) {
    RunLoop::main().reset();
    bool ranInline = false;
    // With wait set and the caller already on the main thread, the closure runs before the call
    // returns.
    foundation::performOnMainThread([&] { ranInline = true; }, true);
    EXPECT_TRUE(ranInline);

    std::atomic<bool> workerSawResult{false};
    std::atomic<bool> ranOnMain{false};
    foundation::startWorker([&] {
        int value = 0;
        // value lives on the worker's stack; only the wait keeps that reference valid until the
        // main loop has run the closure.
        foundation::performOnMainThread([&] {
            ranOnMain = RunLoop::main().isMainThread();
            value = 42;
        }, true);
        workerSawResult = (value == 42);  // waited: the closure has run
    });
    EXPECT_TRUE(foundation::waitForWorkers(10));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerSawResult);
    // No worker is still counted once the wait has succeeded.
    EXPECT_EQ(foundation::liveWorkers(), 0);
}

TEST(MainThreadHelper, WithoutWaitOnTheMainThreadItIsPosted) {
    RunLoop::main().reset();
    bool ran = false;
    // Without wait, even a call from the main thread queues the closure, which runs only on the
    // next drain.
    foundation::performOnMainThread([&] { ran = true; }, false);
    EXPECT_FALSE(ran);
    RunLoop::main().drain();
    EXPECT_TRUE(ran);
}
