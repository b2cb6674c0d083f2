/*
 * Tests an operation queue that starts each added operation at once on a thread of its own instead
 * of holding it for a free slot. The Gated operation blocks inside main on a condition variable
 * until it is released or cancelled, so a test can keep many operations running together and
 * inspect the queue while they are live. The tests check that the live list keeps the order of
 * adding and drops each operation once it finishes, that an operation cancelled before adding
 * never runs, and that adding the same one twice runs it once. They also check that destroying the
 * queue cancels whatever still runs. Removal happens on the operation's thread after it finishes,
 * so bounded polling loops of short sleeps cover that gap.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/OperationQueue.h"

namespace {

using foundation::Operation;
using foundation::OperationQueue;

// An operation that waits until it is released or cancelled, and records what happened.
class Gated : public Operation {
public:
    // ran and thread are set before the lock is taken, so waitStarted returning true shows both
    // are already written. started is then set under the lock and announced, and main blocks until
    // release or didCancel sets its flag.
    void main() override {
        ran = true;
        thread = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        // The predicate is checked before the first wait, so a release or cancel that arrived
        // before main got here is not lost and main returns at once.
        changed.wait(lock, [&] { return released || cancelledSeen; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns false after 5 seconds if main never started, so the caller's ASSERT fails instead of
    // the test hanging.
    bool waitStarted() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return started; });
    }

    std::atomic<bool> ran{false};
    std::thread::id thread;

protected:
    // Cancelling an operation that is running reaches this override, which wakes the wait in main;
    // without it a cancelled Gated would block until released.
    void didCancel() override {
        std::lock_guard<std::mutex> lock(mutex);
        cancelledSeen = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    // All three flags are read and written only under mutex, which is what lets the wait
    // predicates see them.
    bool started = false, released = false, cancelledSeen = false;
};

TEST(OperationQueue, EveryOperationRunsAtOnceOnItsOwnThread) {
    OperationQueue queue;
    std::vector<std::shared_ptr<Gated>> ops;
    // Twelve operations are added, and none is released yet.
    for (int i = 0; i < 12; ++i) {
        ops.push_back(std::make_shared<Gated>());
        queue.addOperation(ops.back());
    }
    // All of them are running together: none is released until every one has started.
    std::set<std::thread::id> threads;
    // Each wait can only succeed if all twelve are in main at the same moment, because none of
    // them can finish before it is released.
    for (auto& op : ops) {
        ASSERT_TRUE(op->waitStarted());
        EXPECT_TRUE(op->isExecuting());
        threads.insert(op->thread);
    }
    EXPECT_EQ(threads.size(), ops.size());
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    EXPECT_EQ(queue.operationCount(), ops.size());
    // The live list keeps the order of adding.
    auto listed = queue.operations();
    for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(listed[i], ops[i]);

    ops[3]->release();
    // Eleven operations are still blocked, so a 0.05 wait must time out and return false; it also
    // gives ops[3] a moment to end.
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(0.05) == false);
    // Polls at most 500 times at 2 ms for the count to drop to eleven, because the queue removes
    // ops[3] on its own thread after it finishes.
    for (int tries = 0; tries < 500 && queue.operationCount() != ops.size() - 1; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    listed = queue.operations();
    EXPECT_EQ(listed.size(), ops.size() - 1);
    EXPECT_EQ(std::find(listed.begin(), listed.end(), ops[3]), listed.end());
    EXPECT_TRUE(ops[3]->isFinished());

    // Releasing ops[3] a second time only sets its flag again; every other operation now returns
    // from main.
    for (auto& op : ops) op->release();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, CancelledBeforeItsRunItNeverRuns) {
    OperationQueue queue;
    auto op = std::make_shared<Gated>();
    // The cancelled flag is set before the queue sees the operation, so the queue finishes it
    // without calling main and ran stays false.
    op->cancel();
    queue.addOperation(op);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
    EXPECT_FALSE(op->ran);
    EXPECT_TRUE(op->isCancelled());
    EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueue, CancelWakesARunningOperationAndItLeavesTheList) {
    OperationQueue queue;
    std::atomic<int> removed{0};
    // The handler is called once per operation that leaves the list, on the queue's threads, which
    // is why the counter is atomic.
    queue.setOperationRemovedHandler([&] { ++removed; });
    auto a = std::make_shared<Gated>();
    auto b = std::make_shared<Gated>();
    queue.addOperation(a);
    queue.addOperation(b);
    ASSERT_TRUE(a->waitStarted());
    ASSERT_TRUE(b->waitStarted());
    // Both operations are blocked in main, so only didCancel can wake them.
    queue.cancelAllOperations();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
    EXPECT_TRUE(a->isCancelled() && b->isCancelled());
    // The removal handler can run after waitUntilAllOperationsAreFinished has returned, so the
    // count is polled until it reaches two.
    for (int tries = 0; tries < 500 && removed < 2; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(removed.load(), 2);
}

TEST(OperationQueue, AnOperationRunsOnceEvenWhenAddedTwice) {
    OperationQueue queue;
    struct Counting : Operation {
        std::atomic<int> runs{0};
        void main() override { ++runs; }
    };
    auto op = std::make_shared<Counting>();
    // The second add of an operation that is already queued or running is ignored, and main runs
    // once.
    queue.addOperation(op);
    queue.addOperation(op);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
    queue.addOperation(op);  // finished: ignored
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
    EXPECT_EQ(op->runs.load(), 1);
    // A null operation is ignored and never counted.
    queue.addOperation(nullptr);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, OperationsOutliveTheirQueue) {
    // The shared_ptr held here keeps the operation alive after the queue is gone.
    auto op = std::make_shared<Gated>();
    {
        OperationQueue queue;
        queue.addOperation(op);
        ASSERT_TRUE(op->waitStarted());
    }  // the queue goes; the running operation is cancelled and ends on its own thread
    // The operation ends on its own thread after the queue's destructor cancels it, so isFinished
    // is polled for up to 1000 tries of 2 ms.
    for (int tries = 0; tries < 1000 && !op->isFinished(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(op->isCancelled());
    EXPECT_TRUE(op->isFinished());
}

}  // namespace
