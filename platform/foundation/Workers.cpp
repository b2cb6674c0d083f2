#include "platform/foundation/Workers.h"

#include <atomic>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

namespace {
std::atomic<int> g_live{0};
std::atomic<int> g_operationThreads{0};
std::atomic<bool> g_stopping{false};
}  // namespace

void runGuarded(const std::function<void()>& fn, const char* what) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        logf("%s ended with an exception (%s)", what, e.what());
    } catch (...) {
        logf("%s ended with an exception", what);
    }
}

void startWorker(std::function<void()> fn) {
    // Counted before the flag is read: an end that set the flag and then found no worker
    // cannot miss one that is starting on another thread at that moment (it either sees the
    // count, or the start sees the flag). Dropped work lets its captures go while counted.
    g_live.fetch_add(1);
    if (g_stopping.load()) {
        fn = nullptr;
        g_live.fetch_sub(1);
        RunLoop::main().post([] {});
        return;
    }
    std::thread([fn = std::move(fn)]() mutable {
        runGuarded(fn, "a worker");
        fn = nullptr;  // release captures before the count drops
        g_live.fetch_sub(1);
        RunLoop::main().post([] {});  // wakes a main thread waiting for the count
    }).detach();
}

int liveWorkers() { return g_live.load(); }

bool waitForWorkers(double timeoutSeconds) {
    return RunLoop::main().runUntil([] { return g_live.load() == 0; }, timeoutSeconds);
}

void stopStartingWork() { g_stopping.store(true); }

bool isStoppingWork() { return g_stopping.load(); }

bool waitUntilNoWorkRuns(double timeoutSeconds) {
    return RunLoop::main().runUntil([] { return g_live.load() == 0 && g_operationThreads.load() == 0; },
                                    timeoutSeconds);
}

namespace detail {
void operationThreadStarted() { g_operationThreads.fetch_add(1); }
void operationThreadEnded() {
    g_operationThreads.fetch_sub(1);
    RunLoop::main().post([] {});
}
}  // namespace detail

}  // namespace foundation
