/*
 * Runs posted closures and timers on one thread, with a clock that is either real monotonic
 * seconds since the loop was made or a manual value that tests move. One mutex guards the queues,
 * the timer list and the clock. Every closure and timer callback runs with it released, so
 * callbacks may post, add or invalidate timers. Work queued with postToNextPass waits until a pass
 * ends: drain runs it first, runUntil takes it when idle. advance steps a manual clock through
 * every due timer.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace foundation {

namespace {
double monotonicSeconds() {
    using namespace std::chrono;
    // Steady time, so changes to the wall clock never move timers.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats,
                                        std::function<void(Timer&)> fire) {
    return RunLoop::main().addTimer(interval, repeats, std::move(fire));
}

void Timer::invalidate() {
    // A timer that was never added to a loop has no loop and stays invalid.
    if (!loop_) return;
    std::lock_guard<std::mutex> lock(loop_->mutex_);
    // After the first call, or after the timer fired once or the loop was reset, this is a no-op.
    if (!valid_) return;
    valid_ = false;
    loop_->removeTimerLocked(*this);
}

bool Timer::isValid() const {
    if (!loop_) return false;
    std::lock_guard<std::mutex> lock(loop_->mutex_);
    return valid_;
}

double Timer::fireTime() const {
    if (!loop_) return 0;
    std::lock_guard<std::mutex> lock(loop_->mutex_);
    return fireTime_;
}

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop();  // never destroyed: workers may post during exit
    return *loop;
}

RunLoop::RunLoop() : mainThread_(std::this_thread::get_id()), realOrigin_(monotonicSeconds()) {}

void RunLoop::bindToCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the thread recorded at construction, which is whichever thread first asked for the
    // loop.
    mainThread_ = std::this_thread::get_id();
}

bool RunLoop::isMainThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

double RunLoop::realNow() const { return monotonicSeconds() - realOrigin_; }

double RunLoop::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return manual_ ? manualNow_ : realNow();
}

void RunLoop::post(std::function<void()> fn) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
        wake = wakeup_;
    }
    cv_.notify_all();
    // The wakeup is copied under the lock and called after unlocking, so it may call back into the
    // loop.
    if (wake) wake();
}

void RunLoop::postToNextPass(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The deadline is set only by the first closure of a batch, so later additions do not push it
    // back.
    if (nextPass_.empty()) nextPassAt_ = monotonicSeconds() + kPassGap;
    nextPass_.push_back(std::move(fn));
}

// Work left for the next pass joins the posted closures; answers whether there was any.
bool RunLoop::takeNextPass() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nextPass_.empty()) return false;
    for (auto& fn : nextPass_) posted_.push_back(std::move(fn));
    nextPass_.clear();
    return true;
}

std::optional<double> RunLoop::secondsUntilNextPass() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nextPass_.empty()) return std::nullopt;
    return std::max(0.0, nextPassAt_ - monotonicSeconds());
}

std::shared_ptr<Timer> RunLoop::addTimer(double interval, bool repeats,
                                         std::function<void(Timer&)> fire) {
    // A negative interval is treated as zero.
    std::shared_ptr<Timer> t(new Timer(std::max(0.0, interval), repeats, std::move(fire)));
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        t->loop_ = this;
        t->fireTime_ = (manual_ ? manualNow_ : realNow()) + t->interval_;
        // The sequence breaks ties between equal fire times in scheduling order; index_ allows
        // constant-time removal.
        t->sequence_ = nextSequence_++;
        t->index_ = timers_.size();
        timers_.push_back(t);
        wake = wakeup_;
    }
    cv_.notify_all();
    if (wake) wake();
    return t;
}

bool RunLoop::runOnePosted() {
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.empty()) return false;
        fn = std::move(posted_.front());
        posted_.pop_front();
    }
    // Run outside the lock, so the closure may post more; those go to the back and run in later
    // calls.
    if (fn) fn();
    return true;
}

// Fires the earliest timer due at or before upTo. Ties fire in the order the timers
// were scheduled. A repeating timer that fell behind skips its missed firings.
bool RunLoop::fireOneDueTimer(double upTo, bool moveClock) {
    std::shared_ptr<Timer> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& t : timers_) {
            if (t->fireTime_ > upTo) continue;
            if (!due || t->fireTime_ < due->fireTime_ ||
                (t->fireTime_ == due->fireTime_ && t->sequence_ < due->sequence_))
                due = t;
        }
        if (!due) return false;
        double firedAt = due->fireTime_;
        // Only advance passes moveClock, so a manual clock jumps forward to the firing time and
        // callbacks see now() equal to it.
        if (moveClock && manual_ && firedAt > manualNow_) manualNow_ = firedAt;
        double current = manual_ ? manualNow_ : realNow();
        if (due->repeats_ && due->interval_ > 0) {
            double next = firedAt + due->interval_;
            if (next <= current) {
                // Catch-up example: interval 1, fired at 10, current 13.5. Then next 11 ≤ 13.5,
                // missed = floor(3.5) = 3, and next = 10 + 4 × 1 = 14.
                double missed = std::floor((current - firedAt) / due->interval_);
                next = firedAt + (missed + 1) * due->interval_;
            }
            due->fireTime_ = next;
            // A fresh sequence puts a rescheduled timer after others already due at the same time.
            due->sequence_ = nextSequence_++;
        } else {
            due->valid_ = false;
            // A one-shot timer, or a repeating one with zero interval, is invalid and removed
            // before its callback runs; due still holds it alive.
            removeTimerLocked(*due);
        }
    }
    if (due->fire_) due->fire_(*due);
    return true;
}

void RunLoop::removeTimerLocked(Timer& t) {
    size_t i = t.index_;
    // The index check ignores a timer that is no longer at its recorded slot, such as one already
    // removed.
    if (i >= timers_.size() || timers_[i].get() != &t) return;
    if (i + 1 != timers_.size()) {
        // The last timer moves into the gap, so the list order changes; fireOneDueTimer scans it
        // all and does not depend on order.
        timers_[i] = std::move(timers_.back());
        timers_[i]->index_ = i;
    }
    timers_.pop_back();
}

void RunLoop::drain() {
    // One pass: what was left for it runs, what it leaves waits for the next.
    takeNextPass();
    // Runs all posted work, then at most one timer, and repeats while anything happened. The cap
    // stops work that keeps reposting itself from spinning forever.
    for (int guard = 0; guard < 100000; ++guard) {
        bool did = false;
        while (runOnePosted()) did = true;
        double current = now();
        if (fireOneDueTimer(current, false)) did = true;
        if (!did) break;
    }
}

void RunLoop::processDue() { drain(); }

void RunLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A negative step counts as zero.
        target = (manual_ ? manualNow_ : realNow()) + std::max(0.0, seconds);
    }
    while (true) {
        // Posted work and next-pass work both run before each timer, so each timer sees everything
        // its predecessors queued.
        while (runOnePosted() || takeNextPass()) {
        }
        // In manual mode this fires each timer due up to the target in order, including repeats.
        // For example, from 0 with a repeating one-second timer, advance(3) fires at 1, 2 and 3.
        // With the real clock, timers due within the step fire early and the clock is not moved.
        if (!fireOneDueTimer(target, true)) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // max keeps the clock from moving back when a timer already carried it to the target.
        if (manual_) manualNow_ = std::max(manualNow_, target);
    }
    drain();
}

std::optional<double> RunLoop::secondsUntilNextTimer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    double earliest = timers_.front()->fireTime_;
    // Scans every timer because the list is unordered; the result is never negative.
    for (auto& t : timers_) earliest = std::min(earliest, t->fireTime_);
    double current = manual_ ? manualNow_ : realNow();
    return std::max(0.0, earliest - current);
}

void RunLoop::setWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeup_ = std::move(wakeup);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    // The deadline is in real seconds even when the clock is manual.
    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (true) {
        if (done && done()) return true;
        bool did = false;
        if (runOnePosted()) did = true;
        // With a manual clock, timers never fire here; only advance and drain fire them.
        if (!did && !isManualClock() && fireOneDueTimer(now(), false)) did = true;
        // Nothing else to do: the next pass begins.
        if (!did && takeNextPass()) did = true;
        if (did) continue;
        if (done && done()) return true;
        double left = deadline - monotonicSeconds();
        // With no predicate, a timeout answers false; otherwise it answers the predicate's last
        // value.
        if (left <= 0) return done ? done() : false;
        std::unique_lock<std::mutex> lock(mutex_);
        // The stop flag is consumed here only for runFor; run watches it through its predicate
        // instead.
        if (stopRequested_ && !done) {
            stopRequested_ = false;
            return false;
        }
        // Sleeps at most 5 ms, or less when a real-clock timer is due sooner, and not at all if
        // work was posted meanwhile.
        double wait = std::min(left, 0.005);
        if (!manual_ && !timers_.empty()) {
            double earliest = timers_.front()->fireTime_;
            for (auto& t : timers_) earliest = std::min(earliest, t->fireTime_);
            wait = std::min(wait, std::max(0.0, earliest - realNow()));
        }
        if (posted_.empty())
            cv_.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

void RunLoop::runFor(double seconds) { runUntil(nullptr, seconds); }

void RunLoop::run() {
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopRequested_) {
                // Cleared so that the next run starts without a stale stop.
                stopRequested_ = false;
                return;
            }
        }
        runUntil(
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                return stopRequested_;
            },
            3600);
    }
}

void RunLoop::stop() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        wake = wakeup_;
    }
    cv_.notify_all();
    if (wake) wake();
}

void RunLoop::useManualClock(double start) {
    std::lock_guard<std::mutex> lock(mutex_);
    manual_ = true;
    manualNow_ = start;
    // Each timer restarts its full interval from the new start; progress already made is dropped.
    for (auto& t : timers_) t->fireTime_ = start + t->interval_;
}

void RunLoop::useRealClock() {
    std::lock_guard<std::mutex> lock(mutex_);
    manual_ = false;
    double current = realNow();
    for (auto& t : timers_) t->fireTime_ = current + t->interval_;
}

bool RunLoop::isManualClock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return manual_;
}

void RunLoop::reset() {
    std::vector<std::shared_ptr<Timer>> timers;
    std::deque<std::function<void()>> posted, nextPass;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Marking them invalid makes later invalidate calls on the dropped timers return before
        // touching the list.
        for (auto& t : timers_) t->valid_ = false;
        timers.swap(timers_);
        posted.swap(posted_);
        nextPass.swap(nextPass_);
        // The swapped-out timers and closures are destroyed after the lock is released, so
        // anything their destruction sets off can take the loop's lock.
        stopRequested_ = false;
    }
}

}  // namespace foundation
