#pragma once
// A popover: a controller's view shown over the window next to an anchor, in a dark frame
// whose arrow points at the anchor. The arrow takes the first of the permitted directions
// (up, down, left, right) for which the popover fits beside the anchor, else the one with
// the most room; the popover is slid along the anchor's edge to stay inside the window.
// While it is shown, a clear backdrop covers the window; a tap on the backdrop (outside
// the popover) dismisses it and then tells the delegate. Dismissing it in code tells no one.

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace ui {

class BarButtonItem;
class PopoverController;
class View;
class ViewController;
class Window;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1, PopoverArrowDown = 2, PopoverArrowLeft = 4, PopoverArrowRight = 8,
    PopoverArrowAny = 15, PopoverArrowUnknown = ~0u,
};

// The frame around a popover's content, with its arrow; the content is its subview.
class PopoverBackgroundView : public View {
public:
    PopoverBackgroundView(const graphics::Rect& frame, PopoverArrowDirection direction, graphics::Point tip);
    PopoverArrowDirection arrowDirection() const { return direction_; }
    // The arrow's tip (on the anchor's edge) in this view's coordinates.
    graphics::Point arrowTip() const { return tip_; }
    // The rounded body without the arrow, in this view's coordinates.
    graphics::Rect bodyRect() const;
    // The arrow's three corners: the two ends of its base on the body's edge, then its tip.
    std::vector<graphics::Point> arrowPoints() const;
    // Headless: the body filled and the arrow outlined; the renderer paints both filled.
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

    // The frame's width around the content, and the arrow's height and half its base.
    static constexpr double kBorder = 6;
    static constexpr double kArrowHeight = 13;
    static constexpr double kArrowHalfBase = 13;
    static constexpr double kCornerRadius = 8;

private:
    PopoverArrowDirection direction_;
    graphics::Point tip_;
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static std::shared_ptr<PopoverController> make(std::shared_ptr<ViewController> content);
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    graphics::Size popoverContentSize() const { return size_; }
    void setPopoverContentSize(graphics::Size s) { size_ = s; }

    // Shows the popover next to a rectangle of a view (in that view's coordinates), with
    // the arrow in one of the permitted directions (PopoverArrow... bits; none means any).
    void presentFromRect(const graphics::Rect& rect, View* inView, unsigned arrows, bool animated);
    // Shows it at the view that shows the item in its navigation bar or toolbar, pointing
    // at the bar's edge beside the item. An item that no bar in a window shows has no
    // place: the popover then hangs below the top of the key window.
    void presentFromBarButtonItem(const BarButtonItem& item, unsigned arrows, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    // The anchor, in window coordinates, and the content's frame in the window.
    graphics::Rect anchorRect() const { return anchor_; }
    graphics::Rect popoverFrame() const;
    // The direction the arrow points in while shown (PopoverArrowUnknown when hidden).
    PopoverArrowDirection popoverArrowDirection() const { return visible_ ? direction_ : PopoverArrowUnknown; }
    std::shared_ptr<View> backdropView() const { return backdrop_; }
    // The frame with the arrow that holds the content (its frame in the window's coordinates).
    std::shared_ptr<PopoverBackgroundView> backgroundView() const { return background_; }
    // Kept between the popover's frame and the window's edges.
    static constexpr double kWindowMargin = 5;
    // Places the shown popover again beside its anchor, as the anchor lies now in the window
    // as it is now (the application does so for every shown popover once the window turned).
    void placeAgain();

    // A tap outside the popover: dismissal when the delegate allows it, then the delegate
    // is told. Answers whether it was dismissed.
    bool tapOutside();

    // The popovers on screen, oldest first; a shown popover stays alive while it is shown.
    static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();

private:
    void place(Window& window);
    std::shared_ptr<ViewController> content_;
    std::weak_ptr<View> anchorView_;  // the view the anchor rectangle is in (none: the window)
    graphics::Rect anchorInView_;
    unsigned arrows_ = PopoverArrowAny;
    std::weak_ptr<PopoverControllerDelegate> delegate_;
    graphics::Size size_{320, 480};
    graphics::Rect anchor_;
    PopoverArrowDirection direction_ = PopoverArrowUnknown;
    bool visible_ = false;
    std::shared_ptr<View> backdrop_;
    std::shared_ptr<PopoverBackgroundView> background_;
};

}  // namespace ui
