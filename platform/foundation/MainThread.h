#pragma once
// Hands work to the main thread. On the main thread the closure runs at once; from any
// other thread it is posted to the main run loop and, when wait is true, the caller blocks
// until it has run. The main thread never waits for a worker.

#include <functional>

namespace foundation {

void performOnMainThread(std::function<void()> fn, bool waitUntilDone);

}  // namespace foundation
