#pragma once
// A queue of operations, each run once on a thread of its own. Concurrency is unbounded:
// every operation added starts at once, so operations that must not overlap coordinate
// among themselves. The queue keeps a live list of its queued and running operations; an
// operation leaves the list when its run ends; one cancelled before its run began never
// runs and leaves the list as soon as its thread sees it, as does one whose thread starts
// after the process began to end (stopStartingWork).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation {

class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The work, on the operation's own thread. It should look at isCancelled() now and then.
    virtual void main() = 0;

    // Any thread. Sticky; an operation that has not started will not run at all.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;

protected:
    // Called on the cancelling thread right after the flag is set (wake what the run waits on).
    virtual void didCancel() {}

private:
    friend class OperationQueue;
    enum class Phase { Ready, Executing, Finished };
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    Phase phase_ = Phase::Ready;
};

class OperationQueue {
public:
    OperationQueue();
    // Cancels what is left; running operations end on their own threads (they keep what
    // they need alive), the destructor does not wait for them.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Starts the operation on a new thread. An operation runs once: adding it again, or
    // adding a finished one, is ignored.
    void addOperation(const std::shared_ptr<Operation>& operation);

    // The queued and running operations, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    void cancelAllOperations();
    // Blocks until the list is empty or the timeout passes; answers whether it is empty.
    // Not for the main thread while operations wait for it (use the run loop there).
    bool waitUntilAllOperationsAreFinished(double timeoutSeconds);

    // Called (on the thread where it happens) each time an operation leaves the list.
    void setOperationRemovedHandler(std::function<void()> handler);

private:
    struct State;
    static void run(const std::shared_ptr<State>& state, const std::shared_ptr<Operation>& operation);
    static void remove(const std::shared_ptr<State>& state, const Operation* operation);
    std::shared_ptr<State> state_;
};

}  // namespace foundation
