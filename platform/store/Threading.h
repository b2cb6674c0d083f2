#pragma once
// The store belongs to the main thread: each entry point checks it and stops the program
// on a call from another thread, in every build, since such a call would corrupt state.

namespace store {

void assertMainThread(const char* where);

}  // namespace store
