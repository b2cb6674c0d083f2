#pragma once
// Detached worker threads (one per service request, one per thumbnail), counted so that
// tests and shutdown can wait until none is left.

#include <functional>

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

namespace detail {
// The operation queue's threads, counted for waitUntilNoWorkRuns.
void operationThreadStarted();
void operationThreadEnded();
}  // namespace detail

}  // namespace foundation
