/*
 * Gives the scroll view a pan recognizer that turns touches into panBegan, panMoved and panEnded.
 * The drag moves the bounds origin, which is the offset, through applyOffset, the only place the
 * delegate hears scrollViewDidScroll. On lift-off panEnded picks a rest point: the nearest
 * in-range offset, or a glide target for a fast flick. It then runs a repeating timer through
 * animateOffset, which setContentOffset uses too. The flags dragging_, decelerating_ and
 * animationIsDeceleration_ are shared by these paths, and the delegate callbacks in between may
 * change insets or start scrolls of their own.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextEditor.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {

using graphics::Point;

namespace {

// A touch that begins on a control inside the scroll view is the control's: a slider's
// thumb follows the finger instead of the content scrolling under it. So is one on the text
// being edited: its drag selects.
bool beganOnControl(const TouchSet& touches, const View* scrollView) {
    // Walks from each touch's view up through superviews until it reaches the scroll view; any
    // enabled Control or first-responder TextEditingView on the way claims the touch.
    for (const auto& t : touches)
        for (auto v = t->view(); v && v.get() != scrollView; v = v->superview()) {
            if (auto* control = dynamic_cast<Control*>(v.get()); control && control->isEnabled()) return true;
            if (dynamic_cast<TextEditingView*>(v.get()) && v->isFirstResponder()) return true;
        }
    return false;
}

// The scroll view's drag: starts at the first move, reports the translation from the
// touch-down point and the finger's speed. Nested in another scroll view, it waits until
// the finger has gone a few points, to know the drag's main direction.
class ScrollPanRecognizer : public GestureRecognizer {
public:
    explicit ScrollPanRecognizer(ScrollView* owner) : owner_(owner) {}

protected:
    void began(const TouchSet& touches, const Event& e) override {
        if (beganOnControl(touches, owner_)) {
            // Failing at touch-down leaves every move of this touch to the control.
            setState(GestureState::Failed);
            return;
        }
        // Only the first finger sets the start point; later fingers do not reset the translation.
        if (trackedTouches().size() != 1) return;
        start_ = last_ = locationInView(nullptr);
        lastTime_ = e.timestamp();
        velocity_ = {};
    }
    void moved(const TouchSet&, const Event& e) override {
        Point p = locationInView(nullptr);
        double dt = e.timestamp() - lastTime_;
        // Speed comes from the last two samples only: 12 points in 1/60 s is 720 points per
        // second. A zero time step keeps the previous speed instead of dividing by zero.
        if (dt > 0) velocity_ = {(p.x - last_.x) / dt, (p.y - last_.y) / dt};
        last_ = p;
        lastTime_ = e.timestamp();
        if (state() == GestureState::Possible) {
            // With no movement there is no direction to judge yet.
            if (p == start_) return;
            Point d{p.x - start_.x, p.y - start_.y};
            const View* from = trackedTouches().empty() ? nullptr : trackedTouches().front()->view().get();
            switch (owner_->takesDrag(d, from)) {
                case ScrollView::DragClaim::Undecided: return;
                // Failing here gives up the whole touch, so this view never scrolls for it.
                case ScrollView::DragClaim::Leaves: setState(GestureState::Failed); return;
                case ScrollView::DragClaim::Takes: break;
            }
            // panBegan records the start offset before the first panMoved applies a translation.
            owner_->panBegan();
            setState(GestureState::Began);
        } else {
            setState(GestureState::Changed);
        }
        // The translation is measured from touch-down, so distance moved while undecided is not
        // lost: a drag taken after 5 points moves the content 5 points at once.
        owner_->panMoved({p.x - start_.x, p.y - start_.y}, velocity_);
    }
    void ended(const TouchSet&, const Event&) override {
        // A touch lifted before the drag began just fails; the offset was never moved.
        if (state() == GestureState::Began || state() == GestureState::Changed) {
            setState(GestureState::Ended);
            owner_->panEnded(velocity_);
        } else {
            setState(GestureState::Failed);
        }
    }
    void cancelled(const TouchSet&, const Event&) override {
        if (state() == GestureState::Began || state() == GestureState::Changed) {
            setState(GestureState::Cancelled);
            // A zero speed means no glide, only a spring back if the content sits past an edge.
            owner_->panEnded({});
        } else {
            setState(GestureState::Failed);
        }
    }

private:
    ScrollView* owner_;
    Point start_, last_;
    Point velocity_;
    double lastTime_ = 0;
};

}  // namespace

ScrollView::ScrollView(const graphics::Rect& frame) : View(frame) {
    setClipsToBounds(true);
    // The recognizer sits on the scroll view itself, so touches on any subview reach it.
    pan_ = std::make_shared<ScrollPanRecognizer>(this);
    addGestureRecognizer(pan_);
}

// Stopping the timer keeps its callback from running for a view being destroyed.
ScrollView::~ScrollView() { stopAnimation(); }

// A top inset of 60 gives a minimum y of -60, letting the content rest below the top.
Point ScrollView::minimumOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maximumOffset() const {
    auto b = bounds();
    // Content 1000 high in bounds 400 high with no insets gives a maximum y of 600; content only
    // 300 high gives the minimum, so there is no range.
    return {std::max(-inset_.left, contentSize_.width + inset_.right - b.width()),
            std::max(-inset_.top, contentSize_.height + inset_.bottom - b.height())};
}

bool ScrollView::canScrollHorizontally() const {
    // Scrollable when content plus insets overflow the bounds, or when bounces and the
    // always-bounce flag are both set.
    return contentSize_.width + inset_.left + inset_.right > bounds().width() || (bounces_ && bounceH_);
}

bool ScrollView::canScrollVertically() const {
    return contentSize_.height + inset_.top + inset_.bottom > bounds().height() || (bounces_ && bounceV_);
}

ScrollView::DragClaim ScrollView::takesDrag(Point d, const View* from) const {
    // A tie, such as (3, 3), counts as vertical.
    bool horizontal = std::abs(d.x) > std::abs(d.y);
    auto scrollsAlong = [horizontal](const ScrollView& s) {
        return s.isScrollEnabled() && (horizontal ? s.canScrollHorizontally() : s.canScrollVertically());
    };
    std::vector<const ScrollView*> inner, outer;
    // inner holds scroll views between the touched view and this one, innermost first; outer holds
    // this one's ancestors, nearest first.
    for (auto v = from ? from->weak_from_this().lock() : nullptr; v && v.get() != this; v = v->superview())
        if (auto* s = dynamic_cast<const ScrollView*>(v.get())) inner.push_back(s);
    for (auto v = superview(); v; v = v->superview())
        if (auto* s = dynamic_cast<const ScrollView*>(v.get())) outer.push_back(s);
    // Alone, a scroll view follows every drag as it always did.
    if (inner.empty() && outer.empty()) return DragClaim::Takes;
    // A drag of (3, 2) is 3.6 points, below 4, so undecided; (3, 3) is 4.24, so it is decided.
    if (std::hypot(d.x, d.y) < kDirectionLockDistance) return DragClaim::Undecided;
    // The innermost scroll view that scrolls along the main direction takes the drag.
    for (const auto* s : inner)
        if (scrollsAlong(*s)) return DragClaim::Leaves;
    // This view is checked after the inner ones and before the outer ones.
    if (scrollsAlong(*this)) return DragClaim::Takes;
    for (const auto* s : outer)
        if (scrollsAlong(*s)) return DragClaim::Leaves;
    // If no scroll view moves along the main direction, this one takes the drag anyway.
    return DragClaim::Takes;
}

void ScrollView::setScrollEnabled(bool e) {
    if (scrollEnabled_ == e) return;
    scrollEnabled_ = e;
    // The recognizer follows the flag, so a disabled view gets no drag callbacks.
    pan_->setEnabled(e);
}

void ScrollView::applyOffset(Point p) {
    auto b = bounds();
    // An unchanged offset calls neither the layout hook nor the delegate.
    if (b.origin == p) return;
    b.origin = p;
    setBounds(b);
    // The layout hook runs before the delegate, so the delegate sees the subviews laid out for the
    // new offset.
    didChangeContentOffset();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        // A running glide or animation is stopped first so its next tick does not overwrite this
        // offset.
        stopAnimation();
        applyOffset(offset);
        return;
    }
    animateOffset(offset, false);
}

void ScrollView::stopAnimation() {
    if (animation_) animation_->invalidate();
    animation_.reset();
}

void ScrollView::animateOffset(Point target, bool deceleration) {
    // A programmatic scroll during deceleration ends the deceleration.
    bool wasDecelerating = decelerating_ && !deceleration;
    stopAnimation();
    if (wasDecelerating) {
        decelerating_ = false;
        if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
    }
    Point from = contentOffset();
    double start = foundation::RunLoop::main().now();
    animationIsDeceleration_ = deceleration;
    std::weak_ptr<View> weak = weak_from_this();
    // Each tick measures progress by elapsed time, not by tick count, so late ticks catch up: 0.15
    // s after start, p is 0.5.
    animation_ = foundation::Timer::scheduled(kFrameInterval, true, [weak, from, target, start, this](foundation::Timer& t) {
        auto self = weak.lock();
        // If the view is gone, the timer stops itself instead of touching freed members.
        if (!self) {
            t.invalidate();
            return;
        }
        double p = (foundation::RunLoop::main().now() - start) / kDecelerationDuration;
        // The tolerance lets a tick that lands a hair before 0.3 s finish exactly on the target.
        if (p >= 1 - 1e-9) {
            t.invalidate();
            // animation_ is cleared before the delegate hears of the end, so an animation the
            // delegate starts then is not wiped.
            animation_.reset();
            applyOffset(target);
            if (animationIsDeceleration_) {
                decelerating_ = false;
                if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
            } else if (auto d = delegate_.lock()) {
                d->scrollViewDidEndScrollingAnimation(*this);
            }
            return;
        }
        // Ease-out progress makes the offset move fast at first and slow toward the target.
        double e = easedProgress(AnimationCurve::EaseOut, p);
        applyOffset({from.x + (target.x - from.x) * e, from.y + (target.y - from.y) * e});
    });
}

void ScrollView::panBegan() {
    stopAnimation();
    // Catching a glide mid-way ends it without scrollViewDidEndDecelerating.
    decelerating_ = false;
    dragging_ = true;
    tracking_ = true;
    // panMoved applies each translation to this start offset.
    dragStart_ = contentOffset();
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::panMoved(Point translation, Point) {
    if (!dragging_) return;
    Point lo = minimumOffset(), hi = maximumOffset();
    Point p = dragStart_;
    // An axis that cannot scroll stays at its start offset.
    if (canScrollHorizontally()) {
        p.x = dragStart_.x - translation.x;
        // With bounces on, the offset goes past the edge: a downward drag of 100 from y 0 gives
        // -100.
        if (!bounces_) p.x = std::clamp(p.x, lo.x, hi.x);
    }
    if (canScrollVertically()) {
        p.y = dragStart_.y - translation.y;
        if (!bounces_) p.y = std::clamp(p.y, lo.y, hi.y);
    }
    applyOffset(p);
}

void ScrollView::panEnded(Point velocity) {
    if (!dragging_) return;
    // A strong reference keeps the view alive through the delegate calls below; the view must be
    // owned by a shared_ptr.
    auto keep = shared_from_this();
    dragging_ = false;
    tracking_ = false;
    Point lo = minimumOffset(), hi = maximumOffset();
    Point now = contentOffset();
    // Rest is the nearest in-range offset: y -100 with a minimum of 0 rests at 0.
    Point rest{std::clamp(now.x, lo.x, hi.x), std::clamp(now.y, lo.y, hi.y)};
    bool outside = rest != now;
    // Only scrollable axes count toward speed: a velocity of (0, -600) is 600, above 250, so the
    // content glides.
    bool fast = std::hypot(canScrollHorizontally() ? velocity.x : 0, canScrollVertically() ? velocity.y : 0) > kGlideSpeed;
    Point target = rest;
    if (!outside && fast) {
        // Glide on for the distance the lift-off speed covers in the deceleration time.
        double dx = canScrollHorizontally() ? -velocity.x * kDecelerationDuration / 2 : 0;
        double dy = canScrollVertically() ? -velocity.y * kDecelerationDuration / 2 : 0;
        // A y velocity of -600 goes on 90 points: y 200 aims for 290, clamped to the maximum.
        target = {std::clamp(now.x + dx, lo.x, hi.x), std::clamp(now.y + dy, lo.y, hi.y)};
    }
    bool decelerate = target != now;
    // willDecelerate is true whenever the content will still move, by gliding or by springing
    // back.
    if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, decelerate);
    // The delegate may have changed the insets (a refresh header holding itself in view):
    // the content comes to rest within the new ones.
    if (minimumOffset() != lo || maximumOffset() != hi) {
        lo = minimumOffset(), hi = maximumOffset();
        // Content that was past an edge is clamped again from where it is now; otherwise the
        // planned glide target is clamped. At -80 with a new top inset of 60 it rests at -60
        // instead of 0.
        Point from = outside ? contentOffset() : target;
        target = {std::clamp(from.x, lo.x, hi.x), std::clamp(from.y, lo.y, hi.y)};
        now = contentOffset();
        decelerate = target != now;
    }
    if (!decelerate) return;
    decelerating_ = true;
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
    // The delegate may have scrolled elsewhere meanwhile (an animated offset of its own).
    if (animation_ && !animationIsDeceleration_) {
        decelerating_ = false;
        return;
    }
    // If decelerating_ was cleared during the delegate's call, no glide starts.
    if (!decelerating_) return;
    animateOffset(target, true);
}

}  // namespace ui
