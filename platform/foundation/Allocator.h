#pragma once
// Process-wide allocator settings. The program parses large answers (ten thousand comments
// at a time) again and again; glibc's default returns freed heap to the system after every
// parse and then faults it back in on the next, which costs more than the parse itself.

namespace foundation {

// Keeps up to 64 MB of freed heap for reuse. Call once, first thing in main().
void tuneAllocatorForLargeAnswers();

}  // namespace foundation
