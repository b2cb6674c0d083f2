/*
 * Scrolls by moving its bounds origin. A private pan recognizer turns one finger's motion since
 * touch-down into dragBegan, dragMoved and dragEnded calls on its owner. The view keeps the drag's
 * start offset between these calls and clamps each new offset on any axis that may not bounce.
 * Every offset change passes through setContentOffset, which tells the delegate.
 */
#include "platform/ui/BasicScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewAnimation.h"

namespace ui {

namespace {

// Follows one finger once it has moved a few points, while its scroll view scrolls.
class ScrollPan : public GestureRecognizer {
public:
    // Touch cancelling is off, so the view's own touch methods can still receive these touches;
    // BasicTableView's tap detection relies on that.
    explicit ScrollPan(BasicScrollView* owner) : owner_(owner) { setCancelsTouchesInView(false); }

protected:
    void began(const TouchSet& touches, const Event&) override {
        if (!touches.empty()) start_ = touches.front()->locationInWindow();
    }
    void moved(const TouchSet& touches, const Event&) override {
        if (touches.empty()) return;
        auto p = touches.front()->locationInWindow();
        // The motion is measured from touch-down, not from the last move, so the first dragMoved
        // carries the whole slop. For example, a 3,3 move (4.24 points) starts the drag and shifts
        // the offset by -3,-3.
        double dx = p.x - start_.x, dy = p.y - start_.y;
        if (!owner_->isDragging()) {
            if (!owner_->isScrollEnabled() || std::hypot(dx, dy) < kSlop) return;
            owner_->dragBegan();
        }
        owner_->dragMoved(dx, dy);
    }
    void ended(const TouchSet&, const Event&) override {
        if (owner_->isDragging()) owner_->dragEnded();
    }
    void cancelled(const TouchSet&, const Event&) override {
        if (owner_->isDragging()) owner_->dragEnded();
    }

private:
    static constexpr double kSlop = 4;
    BasicScrollView* owner_;
    graphics::Point start_;
};

}  // namespace

BasicScrollView::BasicScrollView(const graphics::Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollPan>(this);
    addGestureRecognizer(pan_);
}

BasicScrollView::~BasicScrollView() = default;

void BasicScrollView::setContentOffset(graphics::Point offset, bool animated) {
    graphics::Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    if (animated) ViewAnimation::animate(0.3, [&] { setBounds(b); });
    else setBounds(b);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

graphics::Point BasicScrollView::clamped(graphics::Point p) const {
    double maxX = std::max(0.0, contentSize_.width - bounds().width());
    double maxY = std::max(0.0, contentSize_.height - bounds().height());
    // An axis rubber-bands only when bounces is on and either its always-bounce flag is set or the
    // content is larger than the bounds. For example, 200 points of content in a 460-point-high
    // view without alwaysBounceVertical pins y to 0.
    bool canBounceX = bounces_ && (bounceHorizontal_ || contentSize_.width > bounds().width());
    bool canBounceY = bounces_ && (bounceVertical_ || contentSize_.height > bounds().height());
    if (!canBounceX) p.x = std::clamp(p.x, 0.0, maxX);
    if (!canBounceY) p.y = std::clamp(p.y, 0.0, maxY);
    return p;
}

void BasicScrollView::dragBegan() {
    dragging_ = true;
    dragStart_ = contentOffset();
}

void BasicScrollView::dragMoved(double dx, double dy) {
    if (!dragging_) return;
    setContentOffset(clamped({dragStart_.x - dx, dragStart_.y - dy}));
}

void BasicScrollView::dragEnded() {
    if (!dragging_) return;
    dragging_ = false;
    // Holds the view alive while the delegate calls run, in case one of them drops the last
    // reference.
    auto keep = std::static_pointer_cast<BasicScrollView>(shared_from_this());
    graphics::Point o = contentOffset();
    double maxX = std::max(0.0, contentSize_.width - bounds().width());
    double maxY = std::max(0.0, contentSize_.height - bounds().height());
    bool outside = o.x < 0 || o.y < 0 || o.x > maxX || o.y > maxY;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, outside);
    if (!outside) return;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    // The spring back, unless the delegate has already put the offset in place.
    o = contentOffset();
    graphics::Point inside{std::clamp(o.x, 0.0, maxX), std::clamp(o.y, 0.0, maxY)};
    // Example: 1000 points of content in 460-point bounds give maxY 540, so a drag left at y 600
    // springs back to 540, animated.
    if (!(inside == o)) setContentOffset(inside, true);
}

}  // namespace ui
