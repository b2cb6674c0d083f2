/*
 * Turns touch events into gesture states for one view. handleTouches sorts the event's touches
 * under that view into began, moved, ended and cancelled sets, calls the matching subclass hooks
 * in that order, and then forgets lifted touches. Subclasses change state through setState, which
 * runs the actions on Began, Changed, Ended and Cancelled. The tap recognizer counts lifts against
 * the required touches and taps; the pinch recognizer reports the change in two fingers' distance
 * as a scale and its rate.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (e) return;
    // A disabled recognizer lets go of its touches; it starts again with new ones.
    if (state_ == GestureState::Began || state_ == GestureState::Changed) {
        // Cancelling an in-progress gesture lets its actions see Cancelled before the state is
        // reset.
        TouchSet none;
        Event ev;
        cancelled(none, ev);
    }
    touches_.clear();
    state_ = GestureState::Possible;
    recognizedInSequence_ = false;
    reset();
}

graphics::Point GestureRecognizer::locationInView(const View* view) const {
    if (touches_.empty()) return {};
    double x = 0, y = 0;
    for (const auto& t : touches_) {
        auto p = t->locationInView(view);
        x += p.x;
        y += p.y;
    }
    // This is the centroid of the tracked touches: for example, (0,0) and (10,20) give (5,10).
    return {x / touches_.size(), y / touches_.size()};
}

void GestureRecognizer::setState(GestureState s) {
    state_ = s;
    if (s == GestureState::Began || s == GestureState::Ended) recognizedInSequence_ = true;
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
        s == GestureState::Cancelled) {
        // Keeps the recognizer and the action list fixed while the actions run, so an action may
        // change either one.
        auto keep = shared_from_this();
        auto actions = actions_;
        for (auto& a : actions) a(*this);
    }
}

void GestureRecognizer::cancelled(const TouchSet&, const Event&) {
    if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
    else state_ = GestureState::Failed;
}

void GestureRecognizer::handleTouches(const Event& event) {
    if (!enabled_ || !view_) return;
    auto keep = shared_from_this();
    // A fresh sequence starts when no touch is tracked.
    bool anyBegan = std::any_of(event.allTouches().begin(), event.allTouches().end(),
                                [](const auto& t) { return t->phase() == TouchPhase::Began; });
    // A new finger starts a sequence only when no touch is tracked; a finger joining later belongs
    // to the current sequence. A recognizer in any other state returns to Possible and is reset
    // here.
    if (touches_.empty() && anyBegan) {
        if (state_ != GestureState::Possible) {
            state_ = GestureState::Possible;
            reset();
        }
        recognizedInSequence_ = false;
    }
    TouchSet beganSet, movedSet, endedSet, cancelledSet;
    for (const auto& t : event.allTouches()) {
        auto v = t->view();
        if (!v || !v->isDescendantOfView(view_)) continue;
        bool tracked = std::find(touches_.begin(), touches_.end(), t) != touches_.end();
        switch (t->phase()) {
            case TouchPhase::Began:
                // A touch the filter rejects is never tracked, so its later phases are ignored
                // too.
                if (shouldReceive_ && !shouldReceive_(*t)) break;
                if (!tracked) touches_.push_back(t);
                beganSet.push_back(t);
                break;
            case TouchPhase::Moved:
                if (tracked) movedSet.push_back(t);
                break;
            case TouchPhase::Ended:
                if (tracked) endedSet.push_back(t);
                break;
            case TouchPhase::Cancelled:
                if (tracked) cancelledSet.push_back(t);
                break;
            case TouchPhase::Stationary: break;
        }
    }
    // After Failed or Cancelled, the hooks stay silent until the next sequence, though touches are
    // still tracked and released.
    bool done = state_ == GestureState::Failed || state_ == GestureState::Cancelled;
    if (!done && !beganSet.empty()) began(beganSet, event);
    if (!done && !movedSet.empty()) moved(movedSet, event);
    if (!done && !endedSet.empty()) ended(endedSet, event);
    if (!done && !cancelledSet.empty()) cancelled(cancelledSet, event);
    auto lifted = [&](const auto& t) {
        return std::find(endedSet.begin(), endedSet.end(), t) != endedSet.end() ||
               std::find(cancelledSet.begin(), cancelledSet.end(), t) != cancelledSet.end();
    };
    // Removal comes after the hooks, so ended still sees the lifted touches among trackedTouches.
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(), lifted), touches_.end());
}

// Tap ---------------------------------------------------------------------------------

void TapGestureRecognizer::reset() {
    tapsSeen_ = 0;
    maxTouches_ = 0;
    lastTapEnd_ = -1;
}

void TapGestureRecognizer::began(const TouchSet&, const Event& event) {
    // Too late for the next tap of a multiple tap: this one starts afresh.
    if (tapsSeen_ > 0 && event.timestamp() - lastTapEnd_ > kMaximumTapInterval) reset();
    maxTouches_ = std::max(maxTouches_, trackedTouches().size());
    // Having more fingers down at once than required fails the tap.
    if (maxTouches_ > static_cast<size_t>(touchesRequired_)) {
        setState(GestureState::Failed);
        return;
    }
    start_ = locationInView(nullptr);
}

void TapGestureRecognizer::moved(const TouchSet&, const Event&) {
    auto p = locationInView(nullptr);
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kMaximumMovement) setState(GestureState::Failed);
}

void TapGestureRecognizer::ended(const TouchSet& touches, const Event& event) {
    // Example: with two fingers tracked and one lifting, 1 < 2, so the tap waits for the other
    // finger.
    if (touches.size() < trackedTouches().size()) return;  // fingers still down
    if (maxTouches_ != static_cast<size_t>(touchesRequired_)) {
        setState(GestureState::Failed);
        return;
    }
    ++tapsSeen_;
    lastTapEnd_ = event.timestamp();
    maxTouches_ = 0;
    // With taps_ at 2, the first lift counts 1 and reports nothing; a second tap in time reaches 2
    // and ends the gesture.
    if (tapsSeen_ >= taps_) setState(GestureState::Ended);
}

// Pinch -------------------------------------------------------------------------------

void PinchGestureRecognizer::reset() {
    startDistance_ = 0;
    scale_ = 1;
    velocity_ = 0;
}

double PinchGestureRecognizer::distance() const {
    const auto& t = trackedTouches();
    if (t.size() < 2) return 0;
    auto a = t[0]->locationInWindow(), b = t[1]->locationInWindow();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::began(const TouchSet&, const Event& event) {
    // The start distance is taken only when the second finger arrives; until then, moved stays
    // silent.
    if (trackedTouches().size() == 2) {
        startDistance_ = distance();
        lastTime_ = event.timestamp();
    }
}

void PinchGestureRecognizer::moved(const TouchSet&, const Event& event) {
    if (trackedTouches().size() < 2 || startDistance_ <= 0) return;
    double d = distance();
    // Example: a start distance of 100 and a current one of 150 give scale 1.5. Moving from 1.0
    // over a dt of 0.25 gives velocity 2.
    double newScale = d / startDistance_;
    double dt = event.timestamp() - lastTime_;
    if (state() == GestureState::Possible) {
        if (std::fabs(d - startDistance_) < kMinimumChange) return;
        velocity_ = dt > 0 ? (newScale - scale_) / dt : 0;
        scale_ = newScale;
        lastTime_ = event.timestamp();
        setState(GestureState::Began);
        return;
    }
    velocity_ = dt > 0 ? (newScale - scale_) / dt : 0;
    scale_ = newScale;
    lastTime_ = event.timestamp();
    setState(GestureState::Changed);
}

void PinchGestureRecognizer::ended(const TouchSet&, const Event&) {
    // Lifting any tracked finger ends a pinch that has started; a pinch that never began fails.
    if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
    else setState(GestureState::Failed);
}

}  // namespace ui
