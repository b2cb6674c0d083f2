/*
 * Implements the view tree on top of the layer tree. Each geometry setter reads the layer's
 * presentation value, writes the layer, and then reports the old shown value to ViewAnimation.
 * Frame and bounds changes that alter the size autoresize the children, lay out at once, and
 * redisplay. attach is the one path that adds or reorders subviews; it keeps subviews_ and the
 * sublayers in the same back-to-front order and sends the move notifications. Conversions pass
 * through the topmost view's coordinates, and hit testing walks the subviews from front to back.
 */
#include "platform/ui/View.h"

#include <algorithm>


#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

using graphics::Point;
using graphics::Rect;
using graphics::Size;

// The frame goes straight to the layer, so construction triggers neither autoresizing nor
// animation reports.
View::View(const Rect& frame) : layer_(Layer::create()) {
    layer_->view_ = this;
    layer_->setFrame(frame);
}

// The back-pointers in the layer, the recognizers and the subviews are cleared, because any of
// them may outlive this view through other references.
View::~View() {
    forgetFirstResponder();
    layer_->view_ = nullptr;
    for (auto& r : recognizers_) r->view_ = nullptr;
    for (auto& s : subviews_) s->superview_ = nullptr;
}

void View::setFrame(const Rect& frame) {
    Size old = bounds().size;
    // Presentation values are read before the change, so an animation in flight can start from
    // what is on screen; a move that keeps the size never lays out again.
    auto fromPosition = layer_->presentationValue("position");
    auto fromBounds = layer_->presentationValue("bounds");
    layer_->setFrame(frame);
    ViewAnimation::propertyChanged(*layer_, "position", fromPosition);
    ViewAnimation::propertyChanged(*layer_, "bounds", fromBounds);
    if (old != frame.size) sizeChanged(old);
}

void View::setBounds(const Rect& b) {
    Size old = bounds().size;
    auto from = layer_->presentationValue("bounds");
    layer_->setBounds(b);
    ViewAnimation::propertyChanged(*layer_, "bounds", from);
    if (old != b.size) sizeChanged(old);
}

void View::setCenter(Point c) {
    auto from = layer_->presentationValue("position");
    layer_->setPosition(c);
    ViewAnimation::propertyChanged(*layer_, "position", from);
}

void View::setAlpha(double a) {
    auto from = layer_->presentationValue("opacity");
    layer_->setOpacity(a);
    ViewAnimation::propertyChanged(*layer_, "opacity", from);
}

void View::setBackgroundColor(std::optional<graphics::Color> c) {
    auto from = layer_->presentationValue("backgroundColor");
    layer_->setBackgroundColor(c);
    // Clearing the colour (nullopt) is not reported, so it never animates.
    if (c) ViewAnimation::propertyChanged(*layer_, "backgroundColor", from);
}

void View::sizeChanged(Size oldSize) {
    if (autoresizesSubviews_) {
        // Children are resized from a copy, because their frame changes run code that can edit
        // subviews_.
        auto children = subviews_;
        for (auto& child : children) child->resizeWithOldSuperviewSize(oldSize);
    }
    // Layout runs at once rather than later, so frames are settled by the time the size setter
    // returns.
    needsLayout_ = true;
    layoutIfNeeded();
    setNeedsDisplay();
}

namespace {

// Shares the change of the superview's extent among the flexible parts of one axis, in
// proportion to their present lengths (equally when they are all zero).
void resizeAxis(double& origin, double& length, double oldSuper, double newSuper, bool flexStart,
                bool flexLength, bool flexEnd) {
    double delta = newSuper - oldSuper;
    if (delta == 0 || !(flexStart || flexLength || flexEnd)) return;
    // end is the far margin in the old superview; it is never written back, so a flexible end
    // margin simply takes whatever origin and length leave.
    double start = origin, end = oldSuper - origin - length;
    double sum = (flexStart ? start : 0) + (flexLength ? length : 0) + (flexEnd ? end : 0);
    int count = int(flexStart) + int(flexLength) + int(flexEnd);
    auto share = [&](bool flex, double part) {
        if (!flex) return 0.0;
        // Example: old 320, new 400, origin 20, length 100, with flexible length and end margin:
        // start 20, end 200, sum 300, delta 80; the length gets 80 * 100 / 300 ≈ 26.7, the origin
        // stays, and the end margin grows by the other 53.3.
        return sum != 0 ? delta * part / sum : delta / count;
    };
    double dStart = share(flexStart, start);
    double dLength = share(flexLength, length);
    origin += dStart;
    // A shrinking superview can push the length below zero; it stops at zero while the origin
    // keeps its own share.
    length = std::max(0.0, length + dLength);
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize) {
    View* parent = superview_;
    if (!parent || autoresizing_ == AutoresizingNone) return;
    Size newSize = parent->bounds().size;
    Rect f = frame();
    double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    resizeAxis(x, w, oldSize.width, newSize.width, autoresizing_ & FlexibleLeftMargin,
               autoresizing_ & FlexibleWidth, autoresizing_ & FlexibleRightMargin);
    resizeAxis(y, h, oldSize.height, newSize.height, autoresizing_ & FlexibleTopMargin,
               autoresizing_ & FlexibleHeight, autoresizing_ & FlexibleBottomMargin);
    Rect nf(x, y, w, h);
    // setFrame runs only on a real change, and that in turn autoresizes this view's children when
    // its size changed.
    if (nf != f) setFrame(nf);
}

void View::layoutIfNeeded() {
    if (!needsLayout_) return;
    // The flag drops before layoutSubviews, so a re-entrant layoutIfNeeded on this view during
    // layout returns at once.
    needsLayout_ = false;
    layoutSubviews();
}

void View::sizeToFit() {
    Rect f = frame();
    f.size = sizeThatFits(f.size);
    setFrame(f);
}

std::vector<graphics::DrawOp> View::draw() {
    graphics::DrawingContext context;
    // The whole bounds are drawn every time, and needsDisplay_ is cleared only afterwards.
    drawRect(context, bounds());
    needsDisplay_ = false;
    return context.ops();
}

void View::attach(const std::shared_ptr<View>& viewRef, size_t index) {
    auto view = viewRef;  // the caller's reference may live in a vector this changes
    // Adding this view or any of its ancestors is ignored, since that would make a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto keep = view;
    Window* oldWindow = view->window();
    View* old = view->superview_;
    if (old == this) {
        // Moving within this view: no tree notifications, only the order changes.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t from = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Example: in [A, B, C], A (from 0) is sent to index 3: erasing gives [B, C], the index
        // drops to 2, and A lands last.
        if (index > from) --index;
    } else {
        // Notification order: willMoveToSuperview and the old parent's willRemoveSubview come
        // before the change; didMoveToSuperview, didAddSubview and any window change come after
        // it.
        view->willMoveToSuperview(this);
        if (old) {
            old->willRemoveSubview(view.get());
            auto& subs = old->subviews_;
            subs.erase(std::find(subs.begin(), subs.end(), view));
        }
        view->superview_ = this;
    }
    index = std::min(index, subviews_.size());
    // The layer goes just below the layer of the view that will be above it.
    if (index < subviews_.size()) {
        auto& above = subviews_[index]->layer_;
        const auto& subs = layer_->sublayers();
        // The position is looked up among the sublayers rather than taken from the subview index,
        // which need not match it one for one.
        auto it = std::find(subs.begin(), subs.end(), above);
        layer_->insertSublayer(view->layer_, static_cast<size_t>(it - subs.begin()));
    } else {
        layer_->addSublayer(view->layer_);
    }
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (old != this) {
        view->didMoveToSuperview();
        didAddSubview(view.get());
        // Only a changed window is announced, and notifyWindowChanged passes it down through the
        // whole moved subtree.
        if (oldWindow != view->window()) view->notifyWindowChanged();
    }
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, subviews_.size()); }
void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { attach(view, index); }

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    // An unknown sibling puts the view on top; insertSubviewAbove does the same.
    attach(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    attach(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it != subviews_.end()) {
        auto keep = *it;  // attach erases the slot it came from
        attach(keep, subviews_.size());
    }
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it != subviews_.end()) {
        auto keep = *it;
        attach(keep, 0);
    }
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // keep holds this view alive through the erase, because the parent's list may own the last
    // reference; descendants hear of a window change only if there was a window.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(this);
    auto& subs = parent->subviews_;
    subs.erase(std::find(subs.begin(), subs.end(), keep));
    superview_ = nullptr;
    layer_->removeFromSuperlayer();
    didMoveToSuperview();
    if (oldWindow) notifyWindowChanged();
}

void View::notifyWindowChanged() {
    didMoveToWindow();
    auto children = subviews_;
    for (auto& c : children) c->notifyWindowChanged();
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // The topmost view counts as the window only if it is a Window; otherwise the answer is null.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Searches depth first in subview order, checking this view first; the first match wins.
    if (tag_ == tag) return shared_from_this();
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

Point View::toRoot(Point p) const {
    for (const View* v = this;;) {
        const View* parent = v->superview_;
        if (!parent) return p;
        // Each layer's conversion is applied up to, but not including, the topmost view, whose
        // coordinates are the common frame.
        p = v->layer_->convertToSuperlayer(p);
        v = parent;
    }
}

Point View::fromRoot(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->layer_->convertFromSuperlayer(p);
    return p;
}

Point View::convertPointToView(Point p, const View* to) const {
    Point root = toRoot(p);
    return to ? to->fromRoot(root) : root;
}

Point View::convertPointFromView(Point p, const View* from) const {
    Point root = from ? from->toRoot(p) : p;
    return fromRoot(root);
}

namespace {

// The rectangle that encloses the four converted corners (the same rectangle where no
// transform lies between).
bool transformedUpTo(const View* v) {
    // True when this view or any of its ancestors carries a non-identity transform.
    for (; v; v = v->superview().get())
        if (!v->transform().isIdentity()) return true;
    return false;
}

template <class Convert>
Rect enclosingConverted(const Rect& r, bool transformed, Convert convert) {
    // Without transforms only the origin moves and the size is kept; otherwise all four corners
    // are converted, because a rotation can put any of them at the extremes.
    if (!transformed) return {convert(r.origin), r.size};
    Point a = convert(r.origin), b = convert(Point{r.maxX(), r.maxY()});
    Point c = convert(Point{r.maxX(), r.minY()}), d = convert(Point{r.minX(), r.maxY()});
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

Rect View::convertRectToView(const Rect& r, const View* to) const {
    return enclosingConverted(r, transformedUpTo(this) || transformedUpTo(to),
                              [&](Point p) { return convertPointToView(p, to); });
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    return enclosingConverted(r, transformedUpTo(this) || transformedUpTo(from),
                              [&](Point p) { return convertPointFromView(p, from); });
}

// Only the bounds count, so the parts of subviews that lie outside their parent's bounds cannot be
// hit.
bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    // A view that is hidden, non-interactive, nearly transparent (alpha below 0.01) or in a
    // blocking animation hides its whole subtree from hit testing.
    if (isHidden() || !interaction_ || alpha() < 0.01 || layer_->hasInteractionBlockingAnimation()) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    auto children = subviews_;
    // Children are tried frontmost first, each with the point converted into its own coordinates;
    // when no child is hit, this view is the answer.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto& c = *it;
        if (auto hit = c->hitTest(c->layer_->convertFromSuperlayer(p), event)) return hit;
    }
    return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    if (!r) return;
    // A recognizer belongs to one view at a time: it leaves its old view first, and it is never
    // listed twice here.
    if (r->view_ && r->view_ != this) r->view_->removeGestureRecognizer(r.get());
    if (std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end()) recognizers_.push_back(r);
    r->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
    // An unknown recognizer is ignored; a found one loses its view pointer before it leaves the
    // list.
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& g) { return g.get() == r; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

Responder* View::nextResponder() const {
    // The controller, when there is one, answers before the superview.
    if (controller_) return controller_;
    return superview_;
}

}  // namespace ui
