#pragma once
// The main run loop and the one clock that drives timers, posted closures, animation
// completions and layer time. Tests switch the loop to a manual clock and move it with
// advance(seconds); the program runs it on the real monotonic clock.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace foundation {

class RunLoop;

// A timer on the main run loop. The loop holds the timer while it is valid; the timer
// holds only its closure, so it never keeps a target alive (callers capture weak refs).
class Timer : public std::enable_shared_from_this<Timer> {
public:
    // Schedules a timer on the main run loop.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats,
                                            std::function<void(Timer&)> fire);
    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    double fireTime() const;

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, std::function<void(Timer&)> fire)
        : interval_(interval), repeats_(repeats), fire_(std::move(fire)) {}
    double interval_;
    bool repeats_;
    std::function<void(Timer&)> fire_;
    double fireTime_ = 0;  // guarded by the loop's mutex
    bool valid_ = true;    // guarded by the loop's mutex
    std::uint64_t sequence_ = 0;
    size_t index_ = 0;  // its place in the loop's timers, guarded by the loop's mutex
    RunLoop* loop_ = nullptr;
};

class RunLoop {
public:
    static RunLoop& main();

    // Makes the calling thread the main thread. The program's entry and the test main
    // call it once, first.
    void bindToCurrentThread();
    bool isMainThread() const;

    // Thread-safe: the closure runs on the main thread, after the closures posted before it.
    void post(std::function<void()> fn);
    // Main thread: the closure runs in a later pass than this one, after the window's input
    // and drawing had their turn (kPassGap seconds at least, when nothing else wakes the
    // loop). Long work cut into pieces goes on this way while the program stays responsive.
    void postToNextPass(std::function<void()> fn);
    static constexpr double kPassGap = 0.001;

    std::shared_ptr<Timer> addTimer(double interval, bool repeats, std::function<void(Timer&)> fire);

    // The clock, in seconds. Real mode: monotonic seconds since the loop was created.
    double now() const;

    // Real-clock running.
    void run();   // until stop()
    void stop();  // thread-safe
    // Runs until done() is true (checked after every closure or timer) or timeout seconds
    // of real time pass; answers done(). Works with either clock: with the manual clock
    // posted closures run but the clock does not move.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    void runFor(double seconds);

    // Manual clock, for tests.
    void useManualClock(double start = 0);
    void useRealClock();
    bool isManualClock() const;
    // Runs posted closures, then fires every timer due up to now + seconds in time order,
    // setting the clock to each firing time; ends with the clock at now + seconds.
    void advance(double seconds);
    // Runs posted closures and timers already due, without moving the clock.
    void drain();

    // For an outer event loop (the window host): one pass of due work, the time until the
    // next timer, and a wake-up called from any thread when something is posted.
    void processDue();
    std::optional<double> secondsUntilNextTimer() const;
    // The time until work left for the next pass wants its pass; nullopt without any.
    std::optional<double> secondsUntilNextPass() const;
    void setWakeup(std::function<void()> wakeup);

    // Drops every posted closure and timer (test isolation).
    void reset();

private:
    RunLoop();
    friend class Timer;
    bool runOnePosted();
    bool takeNextPass();
    bool fireOneDueTimer(double upTo, bool moveClock);
    double realNow() const;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::deque<std::function<void()>> nextPass_;
    double nextPassAt_ = 0;  // real monotonic seconds
    // In no order (the earliest is searched for): a timer leaves by trading places with the
    // last, so that thousands invalidated in one pass cost no scan each.
    std::vector<std::shared_ptr<Timer>> timers_;
    void removeTimerLocked(Timer& t);
    std::thread::id mainThread_;
    bool manual_ = false;
    double manualNow_ = 0;
    bool stopRequested_ = false;
    std::uint64_t nextSequence_ = 0;
    std::function<void()> wakeup_;
    double realOrigin_;
};

}  // namespace foundation
