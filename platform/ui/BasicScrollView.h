#pragma once
// A small scroll view: a content offset (the bounds' origin), a content size, rubber-band
// bounce and the delegate calls the shell needs (every change of offset, programmatic ones
// too; the end of a drag; the start of deceleration). A one-finger pan drives it; tests may
// drive the same drag steps directly.

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class BasicScrollView;

class BasicScrollViewDelegate {
public:
    virtual ~BasicScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(BasicScrollView&) {}
    virtual void scrollViewDidEndDragging(BasicScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(BasicScrollView&) {}
};

class BasicScrollView : public View {
public:
    explicit BasicScrollView(const graphics::Rect& frame = {});
    ~BasicScrollView() override;

    graphics::Point contentOffset() const { return bounds().origin; }
    // Tells the delegate scrollViewDidScroll whenever the offset changes. Animated: the
    // offset is set at once and the move is drawn over 0.3 s.
    void setContentOffset(graphics::Point offset, bool animated = false);
    graphics::Size contentSize() const { return contentSize_; }
    void setContentSize(graphics::Size s) { contentSize_ = s; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceHorizontal() const { return bounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { bounceHorizontal_ = b; }
    bool alwaysBounceVertical() const { return bounceVertical_; }
    void setAlwaysBounceVertical(bool b) { bounceVertical_ = b; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    void setDelegate(std::weak_ptr<BasicScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<BasicScrollViewDelegate> delegate() const { return delegate_.lock(); }

    // The drag, as the pan drives it: a finger moved by (dx, dy) since the drag began
    // moves the offset the other way (beyond the content only where it may bounce); the
    // end tells the delegate and, when the offset lies outside the content, starts the
    // deceleration that springs it back.
    bool isDragging() const { return dragging_; }
    void dragBegan();
    void dragMoved(double dx, double dy);
    void dragEnded();

private:
    graphics::Point clamped(graphics::Point p) const;
    graphics::Size contentSize_;
    bool bounces_ = true;
    bool bounceHorizontal_ = false;
    bool bounceVertical_ = false;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    graphics::Point dragStart_;
    std::weak_ptr<BasicScrollViewDelegate> delegate_;
    std::shared_ptr<GestureRecognizer> pan_;
};

}  // namespace ui
