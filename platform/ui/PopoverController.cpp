#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

std::vector<std::shared_ptr<PopoverController>>& shown() {
    static std::vector<std::shared_ptr<PopoverController>> s;
    return s;
}

constexpr double kArrow = 13;

// The clear view over the window that takes the taps outside the popover.
class PopoverBackdrop : public View {
public:
    PopoverBackdrop(const graphics::Rect& frame, std::weak_ptr<PopoverController> owner)
        : View(frame), owner_(std::move(owner)) {}
    void touchesEnded(const TouchSet& touches, const Event&) override {
        // Touches of the content come up the responder chain too; only our own count.
        for (const auto& t : touches)
            if (t->view().get() != this) return;
        if (auto o = owner_.lock()) o->tapOutside();
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}

private:
    std::weak_ptr<PopoverController> owner_;
};

}  // namespace

std::shared_ptr<PopoverController> PopoverController::make(std::shared_ptr<ViewController> content) {
    auto p = std::shared_ptr<PopoverController>(new PopoverController());
    p->content_ = std::move(content);
    if (p->content_) {
        auto s = p->content_->contentSizeForViewInPopover();
        if (s.width > 0 && s.height > 0 && s != graphics::Size{320, 1100}) p->size_ = s;
    }
    return p;
}

PopoverController::~PopoverController() {
    if (backdrop_) backdrop_->removeFromSuperview();
}

graphics::Rect PopoverController::popoverFrame() const {
    if (!backdrop_ || backdrop_->subviews().empty()) return {};
    return backdrop_->subviews().front()->frame();
}

void PopoverController::presentFromRect(const graphics::Rect& rect, View* inView, unsigned, bool) {
    Window* window = inView ? inView->window() : nullptr;
    if (!window) window = Application::shared().keyWindow();
    if (!window || !content_) return;
    anchor_ = inView ? inView->convertRectToView(rect, window) : rect;
    if (visible_) dismissPopoverAnimated(false);
    graphics::Rect wb = window->bounds();
    double w = size_.width, h = size_.height;
    double x = std::clamp(anchor_.midX() - w / 2, 0.0, std::max(0.0, wb.width() - w));
    double y;
    if (anchor_.maxY() + kArrow + h <= wb.height()) {
        y = anchor_.maxY() + kArrow;
    } else if (anchor_.y() - kArrow - h >= 0) {
        y = anchor_.y() - kArrow - h;
    } else {
        // Beside the anchor, to the right when there is room.
        x = anchor_.maxX() + kArrow + w <= wb.width() ? anchor_.maxX() + kArrow : std::max(0.0, anchor_.x() - kArrow - w);
        y = std::clamp(anchor_.midY() - h / 2, 0.0, std::max(0.0, wb.height() - h));
    }
    backdrop_ = std::make_shared<PopoverBackdrop>(wb, weak_from_this());
    backdrop_->setAutoresizingMask(FlexibleSize);
    auto v = content_->view();
    v->setFrame({x, y, w, h});
    backdrop_->addSubview(v);
    window->addSubview(backdrop_);
    visible_ = true;
    shown().push_back(shared_from_this());
    content_->viewWillAppear(false);
    content_->viewDidAppear(false);
}

void PopoverController::presentFromBarButtonItem(const BarButtonItem&, unsigned arrows, bool animated) {
    Window* window = Application::shared().keyWindow();
    if (!window) return;
    // Bar items sit in the bars at the top; the popover hangs below the top bar.
    presentFromRect({window->bounds().width() / 2, 0, 1, 64}, window, arrows, animated);
}

void PopoverController::dismissPopoverAnimated(bool) {
    if (!visible_) return;
    auto keep = shared_from_this();
    visible_ = false;
    if (content_) content_->viewWillDisappear(false);
    if (backdrop_) {
        if (content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
        backdrop_->removeFromSuperview();
        backdrop_.reset();
    }
    if (content_) content_->viewDidDisappear(false);
    auto& s = shown();
    s.erase(std::remove(s.begin(), s.end(), keep), s.end());
}

bool PopoverController::tapOutside() {
    if (!visible_) return false;
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (d && !d->popoverControllerShouldDismissPopover(*this)) return false;
    dismissPopoverAnimated(true);
    if (d) d->popoverControllerDidDismissPopover(*this);
    return true;
}

std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() { return shown(); }

}  // namespace ui
