/*
 * Shows a controller's view as a popover over a window. The chosen direction picks where the frame
 * and arrow go, and the content sits inside that frame. Presenting adds a full-window backdrop
 * that owns the frame, which in turn owns the content view. It also records the popover in a
 * shared list, which keeps it alive until dismissal removes it. placeAgain repeats the placement
 * from the stored anchor, and taps that land on the backdrop itself go through tapOutside and the
 * delegate.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>
#include <optional>

#include "platform/graphics/DrawingContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Strong references to the shown popovers, oldest first; an entry is added on present and erased
// on dismiss.
std::vector<std::shared_ptr<PopoverController>>& shown() {
    static std::vector<std::shared_ptr<PopoverController>> s;
    return s;
}

// The clear view over the window that takes the taps outside the popover.
class PopoverBackdrop : public View {
public:
    PopoverBackdrop(const graphics::Rect& frame, std::weak_ptr<PopoverController> owner)
        : View(frame), owner_(std::move(owner)) {}
    void touchesEnded(const TouchSet& touches, const Event&) override {
        // Touches of the content come up the responder chain too; only our own count.
        for (const auto& t : touches)
            if (t->view().get() != this) return;
        // The weak owner keeps the backdrop from holding its controller alive; a gone controller
        // makes the tap do nothing.
        if (auto o = owner_.lock()) o->tapOutside();
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}

private:
    std::weak_ptr<PopoverController> owner_;
};

using graphics::Point;
using graphics::Rect;
using B = PopoverBackgroundView;

bool vertical(PopoverArrowDirection d) { return d == PopoverArrowUp || d == PopoverArrowDown; }

// When the range is inverted because the popover is larger than the window, the low end wins. For
// example, a window 300 wide with a margin of 5 and a width of 400 gives lo 5 and hi -105, so x is
// 5.
double clampTo(double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); }

// Where the popover goes for one arrow direction: its whole frame (body and arrow), the
// arrow's tip on that frame's edge, whether it fits beside the anchor without covering
// it, and the room on that side.
struct Placement {
    PopoverArrowDirection direction;
    Rect outer;
    Point tip;
    bool fits;
    double room;
};

// Example, arrow up with content 320 by 480: w is 332 and h is 505. With the anchor's bottom at
// 100 in a window 768 high, room is 768-5-100 = 663, which is at least 505, so it fits at y 100.
Placement place(PopoverArrowDirection d, const Rect& anchor, graphics::Size content, const Rect& window) {
    const double m = PopoverController::kWindowMargin;
    // 8 + 13 = 21, so the tip stays at least 21 from either end of the edge it sits on.
    const double along = B::kCornerRadius + B::kArrowHalfBase;  // the arrow keeps off the corners
    Placement p{d, {}, {}, false, 0};
    if (vertical(d)) {
        double w = content.width + 2 * B::kBorder, h = content.height + 2 * B::kBorder + B::kArrowHeight;
        double x = clampTo(anchor.midX() - w / 2, window.minX() + m, window.maxX() - m - w);
        double y;
        if (d == PopoverArrowUp) {
            p.room = window.maxY() - m - anchor.maxY();
            y = anchor.maxY();
        } else {
            p.room = anchor.minY() - window.minY() - m;
            y = anchor.minY() - h;
        }
        p.fits = p.room >= h;
        // Clamping happens after fits is decided, so a popover that does not fit may end up
        // covering the anchor.
        y = clampTo(y, window.minY() + m, window.maxY() - m - h);
        p.outer = Rect(x, y, w, h);
        p.tip = {clampTo(anchor.midX(), x + along, x + w - along), d == PopoverArrowUp ? y : y + h};
    } else {
        double w = content.width + 2 * B::kBorder + B::kArrowHeight, h = content.height + 2 * B::kBorder;
        double y = clampTo(anchor.midY() - h / 2, window.minY() + m, window.maxY() - m - h);
        double x;
        if (d == PopoverArrowLeft) {
            p.room = window.maxX() - m - anchor.maxX();
            x = anchor.maxX();
        } else {
            p.room = anchor.minX() - window.minX() - m;
            x = anchor.minX() - w;
        }
        p.fits = p.room >= w;
        x = clampTo(x, window.minX() + m, window.maxX() - m - w);
        p.outer = Rect(x, y, w, h);
        p.tip = {d == PopoverArrowLeft ? x : x + w, clampTo(anchor.midY(), y + along, y + h - along)};
    }
    return p;
}

// The first permitted direction that fits, else the permitted one with the most room.
Placement choose(unsigned arrows, const Rect& anchor, graphics::Size content, const Rect& window) {
    // After this, at least one of the four bits is set, so the loop below sets best even when
    // nothing fits.
    if (!(arrows & PopoverArrowAny)) arrows = PopoverArrowAny;
    std::optional<Placement> best;
    for (auto d : {PopoverArrowUp, PopoverArrowDown, PopoverArrowLeft, PopoverArrowRight}) {
        if (!(arrows & d)) continue;
        Placement p = place(d, anchor, content, window);
        if (p.fits) return p;
        // Ties keep the earlier direction, in the order up, down, left, right.
        if (!best || p.room > best->room) best = p;
    }
    return *best;
}

}  // namespace

PopoverBackgroundView::PopoverBackgroundView(const Rect& frame, PopoverArrowDirection direction, Point tip)
    : View(frame), direction_(direction), tip_(tip) {
    // Clear and non-opaque, so only the body and arrow that drawRect paints are seen.
    setBackgroundColor(graphics::Color::clearColor());
    setOpaque(false);
}

// The arrow's strip of kArrowHeight is cut from the side the arrow points to. For example, bounds
// of 332 by 505 pointing up give a body of (0, 13, 332, 492).
Rect PopoverBackgroundView::bodyRect() const {
    Rect b = bounds();
    const double a = kArrowHeight;
    switch (direction_) {
        case PopoverArrowUp: return Rect(0, a, b.width(), b.height() - a);
        case PopoverArrowDown: return Rect(0, 0, b.width(), b.height() - a);
        case PopoverArrowLeft: return Rect(a, 0, b.width() - a, b.height());
        case PopoverArrowRight: return Rect(0, 0, b.width() - a, b.height());
        default: return b;
    }
}

std::vector<Point> PopoverBackgroundView::arrowPoints() const {
    Rect body = bodyRect();
    const double h = kArrowHalfBase;
    switch (direction_) {
        case PopoverArrowUp: return {{tip_.x - h, body.minY()}, {tip_.x + h, body.minY()}, tip_};
        case PopoverArrowDown: return {{tip_.x - h, body.maxY()}, {tip_.x + h, body.maxY()}, tip_};
        case PopoverArrowLeft: return {{body.minX(), tip_.y - h}, {body.minX(), tip_.y + h}, tip_};
        case PopoverArrowRight: return {{body.maxX(), tip_.y - h}, {body.maxX(), tip_.y + h}, tip_};
        default: return {};
    }
}

void PopoverBackgroundView::drawRect(graphics::DrawingContext& ctx, const Rect&) {
    const auto color = graphics::Color::rgba(0.09, 0.12, 0.2);
    ctx.setFillColor(color);
    ctx.fillRect(bodyRect());
    auto arrow = arrowPoints();
    // Any other direction yields no points, and then only the body is painted.
    if (arrow.size() != 3) return;
    ctx.setStrokeColor(color);
    ctx.moveTo(arrow[0]);
    ctx.addLineTo(arrow[2]);
    ctx.addLineTo(arrow[1]);
    ctx.strokePath();
}

std::shared_ptr<PopoverController> PopoverController::make(std::shared_ptr<ViewController> content) {
    // The constructor is private, so every controller is held by a shared_ptr, which
    // shared_from_this in present and dismiss relies on.
    auto p = std::shared_ptr<PopoverController>(new PopoverController());
    p->content_ = std::move(content);
    if (p->content_) {
        auto s = p->content_->contentSizeForViewInPopover();
        // A content size with a zero or negative side leaves the default of 320 by 480.
        if (s.width > 0 && s.height > 0 && s != graphics::Size{320, 1100}) p->size_ = s;
    }
    return p;
}

PopoverController::~PopoverController() {
    if (backdrop_) backdrop_->removeFromSuperview();
}

graphics::Rect PopoverController::popoverFrame() const {
    if (!visible_ || !content_ || !content_->isViewLoaded() || !backdrop_) return {};
    auto v = content_->view();
    return v->convertRectToView(v->bounds(), backdrop_.get());
}

void PopoverController::presentFromRect(const Rect& rect, View* inView, unsigned arrows, bool) {
    Window* window = inView ? inView->window() : nullptr;
    if (!window) window = Application::shared().keyWindow();
    if (!window || !content_) return;
    // Showing again first takes down the current popover, without asking or telling the delegate.
    if (visible_) dismissPopoverAnimated(false);
    anchorView_ = inView ? inView->weak_from_this() : std::weak_ptr<View>();
    // A view that nothing owns cannot be followed: its rectangle is kept where it is now.
    anchorInView_ = anchorView_.expired() && inView ? inView->convertRectToView(rect, window) : rect;
    arrows_ = arrows;
    backdrop_ = std::make_shared<PopoverBackdrop>(window->bounds(), weak_from_this());
    // The backdrop follows the window's size; the frame inside it keeps its own frame.
    backdrop_->setAutoresizingMask(FlexibleSize);
    place(*window);
    window->addSubview(backdrop_);
    visible_ = true;
    // From here on the list holds the controller alive until dismissal.
    shown().push_back(shared_from_this());
    content_->viewWillAppear(false);
    content_->viewDidAppear(false);
}

void PopoverController::placeAgain() {
    if (!visible_ || !backdrop_ || !content_) return;
    if (Window* window = backdrop_->window()) place(*window);
}

void PopoverController::place(Window& window) {
    auto view = anchorView_.lock();
    // The anchor is read again from its view each time, so placeAgain follows a view that moved.
    anchor_ = view ? view->convertRectToView(anchorInView_, &window) : anchorInView_;
    Rect wb = window.bounds();
    Placement p = choose(arrows_, anchor_, size_, wb);
    direction_ = p.direction;
    const double bd = PopoverBackgroundView::kBorder, a = PopoverBackgroundView::kArrowHeight;
    // In the frame's coordinates: the frame holds the content, so that a window that turns
    // and resizes the backdrop leaves the popover whole.
    Rect content(bd + (direction_ == PopoverArrowLeft ? a : 0), bd + (direction_ == PopoverArrowUp ? a : 0),
                 size_.width, size_.height);
    // Each placement builds a new frame view, and the content view moves into it.
    if (background_) background_->removeFromSuperview();
    background_ = View::make<PopoverBackgroundView>(
        p.outer, direction_, Point{p.tip.x - p.outer.x(), p.tip.y - p.outer.y()});
    backdrop_->addSubview(background_);
    auto v = content_->view();
    v->setFrame(content);
    background_->addSubview(v);
}

void PopoverController::presentFromBarButtonItem(const BarButtonItem& item, unsigned arrows, bool animated) {
    auto view = item.view();
    if (view && view->window()) {
        // In a bar the arrow points at the bar's edge beside the item, not into the bar.
        auto bar = view->superview();
        if (bar && (dynamic_cast<NavigationBar*>(bar.get()) || dynamic_cast<Toolbar*>(bar.get()))) {
            Rect f = view->frame();
            // The rectangle spans the bar's full height at the item's x, so the arrow meets the
            // bar's edge.
            presentFromRect(Rect(f.x(), 0, f.width(), bar->bounds().height()), bar.get(), arrows, animated);
        } else {
            presentFromRect(view->bounds(), view.get(), arrows, animated);
        }
        return;
    }
    Window* window = Application::shared().keyWindow();
    if (!window) return;
    // The fallback is a 1-wide, bar-high rectangle at the top centre of the key window.
    presentFromRect({window->bounds().width() / 2, 0, 1, NavigationBar::kHeight}, window, arrows, animated);
}

void PopoverController::dismissPopoverAnimated(bool) {
    if (!visible_) return;
    // Erasing the last entry from the shown list could free this controller while it is still
    // running, and keep prevents that.
    auto keep = shared_from_this();
    visible_ = false;
    // The order is viewWillDisappear, then the views are removed, then viewDidDisappear, and the
    // list entry is dropped last.
    if (content_) content_->viewWillDisappear(false);
    if (backdrop_) {
        if (content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
        backdrop_->removeFromSuperview();
        backdrop_.reset();
    }
    background_.reset();
    if (content_) content_->viewDidDisappear(false);
    auto& s = shown();
    s.erase(std::remove(s.begin(), s.end(), keep), s.end());
}

bool PopoverController::tapOutside() {
    if (!visible_) return false;
    // Held across the delegate calls, because dismissal drops the list's reference.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    // A veto leaves the popover shown and answers false without telling the delegate anything
    // more.
    if (d && !d->popoverControllerShouldDismissPopover(*this)) return false;
    dismissPopoverAnimated(true);
    if (d) d->popoverControllerDidDismissPopover(*this);
    return true;
}

// Returns a copy, so callers can dismiss popovers while iterating over it.
std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() { return shown(); }

}  // namespace ui
