#pragma once
// A popover: a controller's view shown over the window next to an anchor. While it is
// shown, a clear backdrop covers the window; a tap on the backdrop (outside the popover)
// dismisses it and then tells the delegate. Dismissing it in code tells no one.

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace ui {

class BarButtonItem;
class PopoverController;
class View;
class ViewController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1, PopoverArrowDown = 2, PopoverArrowLeft = 4, PopoverArrowRight = 8,
    PopoverArrowAny = 15,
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

    // Shows the popover next to a rectangle of a view (in that view's coordinates).
    void presentFromRect(const graphics::Rect& rect, View* inView, unsigned arrows, bool animated);
    void presentFromBarButtonItem(const BarButtonItem& item, unsigned arrows, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    // The anchor, in window coordinates, and the popover's frame in the window.
    graphics::Rect anchorRect() const { return anchor_; }
    graphics::Rect popoverFrame() const;
    std::shared_ptr<View> backdropView() const { return backdrop_; }

    // A tap outside the popover: dismissal when the delegate allows it, then the delegate
    // is told. Answers whether it was dismissed.
    bool tapOutside();

    // The popovers on screen, oldest first; a shown popover stays alive while it is shown.
    static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();

private:
    std::shared_ptr<ViewController> content_;
    std::weak_ptr<PopoverControllerDelegate> delegate_;
    graphics::Size size_{320, 480};
    graphics::Rect anchor_;
    bool visible_ = false;
    std::shared_ptr<View> backdrop_;
};

}  // namespace ui
