#include "core/extends/PerformBlocks.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/foundation/MainThread.h"

void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, bool waitUntilDone) {
    performSelectorOnMainThreadWithBlocks(std::move(block), Value(), waitUntilDone);
}

void performSelectorOnMainThreadWithBlocks(std::function<void(const Value&)> block, const Value& object,
                                           bool waitUntilDone) {
    if (!block) return;
    foundation::performOnMainThread([block = std::move(block), object] { block(object); }, waitUntilDone);
}

std::size_t performInMainThreadPieces(std::size_t count, std::size_t step,
                                      const std::function<bool(std::size_t from, std::size_t to)>& make) {
    // A hand-off's slice is a third of a 60 Hz frame: two hand-offs that one busy pass runs
    // together still leave the window its frame. Timed rather than counted, so that a slow
    // or busy machine gets shorter pieces, not longer holds.
    constexpr auto kHandOffTime = std::chrono::microseconds(5000);
    step = std::max<std::size_t>(step, 1);
    std::size_t at = 0;
    bool stopped = false;
    while (at < count && !stopped) {
        performSelectorOnMainThreadWithBlocks([&](const Value&) {
            const auto until = std::chrono::steady_clock::now() + kHandOffTime;
            do {
                const std::size_t to = std::min(count, at + step);
                if (!make(at, to)) {
                    stopped = true;
                    return;
                }
                at = to;
            } while (at < count && std::chrono::steady_clock::now() < until);
        }, true);
        if (at < count && !stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return at;
}
