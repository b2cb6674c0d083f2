#include "platform/foundation/Workers.h"

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace foundation {

namespace {
std::atomic<int> g_live{0};
}

void startWorker(std::function<void()> fn) {
    g_live.fetch_add(1);
    std::thread([fn = std::move(fn)]() mutable {
        fn();
        fn = nullptr;  // release captures before the count drops
        g_live.fetch_sub(1);
        RunLoop::main().post([] {});  // wakes a main thread waiting for the count
    }).detach();
}

int liveWorkers() { return g_live.load(); }

bool waitForWorkers(double timeoutSeconds) {
    return RunLoop::main().runUntil([] { return g_live.load() == 0; }, timeoutSeconds);
}

}  // namespace foundation
