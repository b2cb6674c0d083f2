#pragma once
// Detached worker threads (one per service request) and fixed pools of them (the pictures),
// counted so that tests and shutdown can wait until none is left.

#include <functional>
#include <memory>

namespace foundation {

void startWorker(std::function<void()> fn);
// Runs fn on a thread of its own making: an exception that leaves fn would end the process,
// so it ends here with a log line naming what ran.
void runGuarded(const std::function<void()>& fn, const char* what) noexcept;
int liveWorkers();
// Runs the main loop (workers may be waiting on it) until no worker is left or the
// timeout passes; answers whether none is left. Call on the main thread.
bool waitForWorkers(double timeoutSeconds);

// The process is ending: from now on a worker or a queued operation is not started (its work
// is dropped), so that none begins inside a library that the exit handlers tear down.
void stopStartingWork();
bool isStoppingWork();
// Runs the main loop until no worker and no operation's thread is left, or the timeout
// passes; answers whether none is left. Call on the main thread.
bool waitUntilNoWorkRuns(double timeoutSeconds);

// A fixed number of worker threads that share one queue of jobs, taken in the order they were
// added. Threads start as jobs arrive and end when the queue is empty, so an idle pool holds
// no thread; they count as workers (liveWorkers, waitForWorkers). A job not begun when the
// process starts to end is dropped, and its captures go on the main thread.
class WorkerPool {
public:
    WorkerPool(int threads, const char* name);
    // Jobs still queued are dropped (on the main thread); running ones finish on their own.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void add(std::function<void()> job);
    int threads() const { return threads_; }
    // Threads running now (a diagnostic; never more than threads()).
    int runningThreads() const;

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);
    int threads_;
    std::shared_ptr<State> state_;
};

namespace detail {
// The operation queue's threads, counted for waitUntilNoWorkRuns.
void operationThreadStarted();
void operationThreadEnded();
}  // namespace detail

}  // namespace foundation
