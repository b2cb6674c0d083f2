#pragma once
// The hand-back from worker threads to the main thread, used by every screen's request
// thread, the thumbnail threads and the task engine; also the only way into the store
// from a worker.

#include <functional>

#include "platform/foundation/Value.h"

using foundation::Value;

// Runs the closure on the main thread with a null argument; with wait, blocks until it ran.
void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, bool waitUntilDone);
// The same, handing the closure one object (null stays null).
void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, const Value& object,
                                           bool waitUntilDone);
