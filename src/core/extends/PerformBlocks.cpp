#include "core/extends/PerformBlocks.h"

#include "platform/foundation/MainThread.h"

void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, bool waitUntilDone) {
    performSelectorOnMainThreadWithBlocks(std::move(block), Value(), waitUntilDone);
}

void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, const Value& object,
                                           bool waitUntilDone) {
    if (!block) return;
    foundation::performOnMainThread([block = std::move(block), object] { block(object); }, waitUntilDone);
}
