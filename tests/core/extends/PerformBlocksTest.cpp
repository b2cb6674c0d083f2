// The hand-back to the main thread in both forms: with and without an object, waiting and not.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/extends/PerformBlocks.h"
#include "platform/foundation/RunLoop.h"

namespace {

using foundation::RunLoop;

struct Seen {
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    Value object;
};

// On the main thread a waiting call runs the block at once; one that does not wait leaves it
// to the next turn of the run loop, as the platform's perform does.
TEST(PerformBlocks, OnTheMainThreadOnlyAWaitingCallRunsAtOnce) {
    for (bool wait : {true, false}) {
        Seen seen;
        performSelectorOnMainThreadWithBlocks([&](const Value& o) {
            seen.object = o;
            seen.ran = true;
        }, Value::dict({{"title", "t"}}), wait);
        EXPECT_EQ(seen.ran, wait);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return seen.ran.load(); }, 10));
        EXPECT_EQ(seen.object["title"].str(), "t");
    }
}

TEST(PerformBlocks, FromAWorkerTheBlockRunsOnTheMainThread) {
    struct Case {
        bool withObject;
        bool wait;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(std::to_string(c.withObject) + std::to_string(c.wait));
        Seen seen;
        std::atomic<bool> workerDone{false};
        std::atomic<bool> ranBeforeWorkerWentOn{false};
        auto block = [&](const Value& o) {
            seen.object = o;
            seen.onMain = RunLoop::main().isMainThread();
            seen.ran = true;
        };
        std::thread worker([&] {
            if (c.withObject)
                performSelectorOnMainThreadWithBlocks(block, Value(7), c.wait);
            else
                performSelectorOnMainThreadWithBlocks(block, c.wait);
            ranBeforeWorkerWentOn = seen.ran.load();
            workerDone = true;
        });
        if (!c.wait) {
            // The worker goes on without the main thread running anything.
            while (!workerDone) std::this_thread::yield();
            EXPECT_FALSE(seen.ran);
        }
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return seen.ran && workerDone; }, 10));
        worker.join();
        EXPECT_TRUE(seen.onMain);
        EXPECT_EQ(ranBeforeWorkerWentOn, c.wait);
        EXPECT_EQ(seen.object, c.withObject ? Value(7) : Value());
    }
}

}  // namespace
