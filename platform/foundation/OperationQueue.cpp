/*
 * Runs each added operation once, on a detached thread of its own. Operations and queue share a
 * reference-counted State holding the live list, a condition variable and the removal handler, so
 * threads can finish after the queue is gone. An operation moves Ready → Executing → Finished
 * under its own mutex. It then leaves the list, which wakes waiters and calls the handler. The
 * queue's lock and an operation's lock are never held at the same time.
 */
#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/foundation/Workers.h"

namespace foundation {

void Operation::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first cancel calls didCancel. The hook runs after the lock is released, so it
        // may call isCancelled or take other locks without deadlocking on the non-recursive mutex.
        if (cancelled_) return;
        cancelled_ = true;
    }
    didCancel();
}

bool Operation::isCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ == Phase::Executing;
}

bool Operation::isFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ == Phase::Finished;
}

// Shared with the operations' threads, so that a queue may go while they still run.
struct OperationQueue::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Operation>> operations;
    std::function<void()> removedHandler;
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() { cancelAllOperations(); }

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    {
        std::lock_guard<std::mutex> opLock(operation->mutex_);
        // A running or finished operation is refused. This includes one cancelled before it began,
        // because its thread still marks it Finished.
        if (operation->phase_ != Operation::Phase::Ready) return;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Duplicates are found by pointer identity. Adding the same Ready operation twice would
        // otherwise start two threads for it.
        if (std::find(state_->operations.begin(), state_->operations.end(), operation) != state_->operations.end())
            return;
        state_->operations.push_back(operation);
    }
    // Brackets the life of each detached thread; the matching end call follows the run on that
    // thread.
    detail::operationThreadStarted();
    std::thread([state = state_, operation] {
        run(state, operation);
        detail::operationThreadEnded();
    }).detach();
}

void OperationQueue::run(const std::shared_ptr<State>& state, const std::shared_ptr<Operation>& operation) {
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(operation->mutex_);
        // Once the process is ending an operation that has not begun never runs.
        if (operation->phase_ == Operation::Phase::Ready && !operation->cancelled_ && !isStoppingWork()) {
            operation->phase_ = Operation::Phase::Executing;
            start = true;
        }
    }
    // runGuarded wraps the call; the phase below is still set whatever main() does.
    if (start) runGuarded([&] { operation->main(); }, "an operation");
    {
        std::lock_guard<std::mutex> lock(operation->mutex_);
        // Set before the operation leaves the list, so a waiter woken by an empty list already
        // sees isFinished() true.
        operation->phase_ = Operation::Phase::Finished;
    }
    remove(state, operation.get());
}

void OperationQueue::remove(const std::shared_ptr<State>& state, const Operation* operation) {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto& ops = state->operations;
        // Matched by address; if the operation is not in the list, nothing changes.
        ops.erase(std::remove_if(ops.begin(), ops.end(), [&](const auto& o) { return o.get() == operation; }), ops.end());
        handler = state->removedHandler;
    }
    state->changed.notify_all();
    // The handler is copied under the lock but called after unlocking, so it may call operations()
    // or operationCount() without deadlock.
    if (handler) handler();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->operations;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->operations.size();
}

void OperationQueue::cancelAllOperations() {
    // Cancels a snapshot of the list, so each cancel and its didCancel run without the queue's
    // lock held.
    for (auto& op : operations()) op->cancel();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Answers the predicate's final value: true once the list is empty, false if the timeout ends
    // first.
    return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return state_->operations.empty(); });
}

void OperationQueue::setOperationRemovedHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->removedHandler = std::move(handler);
}

}  // namespace foundation
