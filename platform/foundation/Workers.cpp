#include "platform/foundation/Workers.h"

#include <atomic>
#include <deque>
#include <mutex>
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

struct WorkerPool::State {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    int running = 0;
    const char* name = "a pool worker";
};

namespace {
// Captures of work that is not done go on the main thread, as a finished job's do, and count
// as a worker until they are gone, so that an end waiting for no work waits for them too.
void dropOnMainThread(std::deque<std::function<void()>> jobs) {
    if (jobs.empty()) return;
    g_live.fetch_add(1);
    auto held = std::make_shared<std::deque<std::function<void()>>>(std::move(jobs));
    RunLoop::main().post([held] {
        held->clear();
        g_live.fetch_sub(1);
    });
}
}  // namespace

WorkerPool::WorkerPool(int threads, const char* name)
    : threads_(threads < 1 ? 1 : threads), state_(std::make_shared<State>()) {
    state_->name = name;
}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        left.swap(state_->jobs);
    }
    dropOnMainThread(std::move(left));
}

int WorkerPool::runningThreads() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

void WorkerPool::add(std::function<void()> job) {
    if (!job) return;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (state_->running < threads_) {
            ++state_->running;
            start = true;
        }
    }
    if (!start) return;
    // Counted as a worker before the thread exists, as startWorker does.
    g_live.fetch_add(1);
    std::thread([state = state_] {
        serve(state);
        g_live.fetch_sub(1);
        RunLoop::main().post([] {});
    }).detach();
}

void WorkerPool::serve(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->jobs.empty() || g_stopping.load()) {
                std::deque<std::function<void()>> left;
                left.swap(state->jobs);
                --state->running;
                dropOnMainThread(std::move(left));
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        runGuarded(job, state->name);
        job = nullptr;  // release captures before the next job
    }
}

namespace detail {
void operationThreadStarted() { g_operationThreads.fetch_add(1); }
void operationThreadEnded() {
    g_operationThreads.fetch_sub(1);
    RunLoop::main().post([] {});
}
}  // namespace detail

}  // namespace foundation
