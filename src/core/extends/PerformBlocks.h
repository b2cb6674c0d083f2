#pragma once
// The hand-back from worker threads to the main thread, used by every screen's request
// thread, the thumbnail threads and the task engine; also the only way into the store
// from a worker.

#include <cstddef>
#include <functional>

#include "platform/foundation/Value.h"

using foundation::Value;

// Runs the closure on the main thread with a null argument; with wait, blocks until it ran.
void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, bool waitUntilDone);
// The same, handing the closure one object (null stays null).
void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, const Value& object,
                                           bool waitUntilDone);

// From a worker: make(from, to) over [0, count) on the main thread, a piece of `step` at a
// time, in hand-offs that each go on until their time slice is up, with a turn of the main
// loop between hand-offs for the window to draw. The slice only decides how the work is
// split, never what is made: every piece is made, in order, unless make answers false (what
// it makes into went away), which ends it there. Answers how far it got.
std::size_t performInMainThreadPieces(std::size_t count, std::size_t step,
                                      const std::function<bool(std::size_t from, std::size_t to)>& make);
