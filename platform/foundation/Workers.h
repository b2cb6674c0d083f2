#pragma once
// Detached worker threads (one per service request, one per thumbnail), counted so that
// tests and shutdown can wait until none is left.

#include <functional>

namespace foundation {

void startWorker(std::function<void()> fn);
int liveWorkers();
// Runs the main loop (workers may be waiting on it) until no worker is left or the
// timeout passes; answers whether none is left. Call on the main thread.
bool waitForWorkers(double timeoutSeconds);

}  // namespace foundation
