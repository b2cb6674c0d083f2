/*
 * Raises glibc's trim threshold so freed heap stays mapped for reuse.
 */
#include "platform/foundation/Allocator.h"

#include <malloc.h>

namespace foundation {

// Passing the threshold to mallopt also turns off glibc's dynamic adjustment of it.
void tuneAllocatorForLargeAnswers() {
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace foundation
