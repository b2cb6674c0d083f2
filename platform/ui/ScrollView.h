#pragma once
// The scroll view: its bounds origin is the content offset. A drag (a pan recognizer on
// the scroll view, so that it sees touches on its subviews too) moves the offset with the
// finger along the axes that scroll; beyond the content's edges only when it bounces.
// When the finger lifts past an edge, or fast, the view decelerates: it glides or springs
// back on the run loop's clock. The delegate hears every change of the offset, programmatic
// ones too. A touch that begins on an enabled control is left to the control (a slider's
// thumb follows the finger), and nested scroll views share drags by direction (takesDrag).

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class ScrollView;
class GestureRecognizer;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
public:
    explicit ScrollView(const graphics::Rect& frame = {});
    ~ScrollView() override;

    graphics::Size contentSize() const { return contentSize_; }
    void setContentSize(graphics::Size s) { contentSize_ = s; }
    graphics::Point contentOffset() const { return bounds().origin; }
    // Any offset is taken as given (code may place the content past its edges); the
    // delegate hears scrollViewDidScroll when it changes. Animated: in 0.3 s steps, then
    // scrollViewDidEndScrollingAnimation.
    void setContentOffset(graphics::Point offset, bool animated = false);
    graphics::EdgeInsets contentInset() const { return inset_; }
    void setContentInset(graphics::EdgeInsets i) { inset_ = i; }

    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceHorizontal() const { return bounceH_; }
    void setAlwaysBounceHorizontal(bool b) { bounceH_ = b; }
    bool alwaysBounceVertical() const { return bounceV_; }
    void setAlwaysBounceVertical(bool b) { bounceV_ = b; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    // Switching scrolling off ends a drag in progress; switching it on again takes effect
    // with the next touch.
    void setScrollEnabled(bool e);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return tracking_; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    GestureRecognizer& panGestureRecognizer() const { return *pan_; }

    // The offsets a drag may reach without bouncing.
    graphics::Point minimumOffset() const;
    graphics::Point maximumOffset() const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    static constexpr double kDecelerationDuration = 0.3;
    static constexpr double kFrameInterval = 1.0 / 60;
    // Lift-off speed (points per second) above which the content glides on.
    static constexpr double kGlideSpeed = 250;

    // Nested scroll views lock to a drag's main direction: a mostly horizontal drag on a
    // vertical list inside a horizontally scrolling view moves the outer one, a mostly
    // vertical drag the list. Whether this one takes a drag that has gone d so far from a
    // touch on `from` (a subview, or itself), leaves it to another, or cannot tell yet.
    enum class DragClaim { Takes, Leaves, Undecided };
    DragClaim takesDrag(graphics::Point d, const View* from) const;
    static constexpr double kDirectionLockDistance = 4;  // points

    // Called by the pan recognizer.
    void panBegan();
    void panMoved(graphics::Point translation, graphics::Point velocity);
    void panEnded(graphics::Point velocity);

protected:
    // Subclasses that lay out by the offset (the table view) hook here.
    virtual void didChangeContentOffset() {}

private:
    void applyOffset(graphics::Point p);
    void animateOffset(graphics::Point target, bool deceleration);
    void stopAnimation();

    graphics::Size contentSize_;
    graphics::EdgeInsets inset_;
    bool bounces_ = true;
    bool bounceH_ = false;
    bool bounceV_ = false;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    bool showsH_ = true;
    bool showsV_ = true;
    bool paging_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool tracking_ = false;
    graphics::Point dragStart_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<GestureRecognizer> pan_;
    std::shared_ptr<foundation::Timer> animation_;
    bool animationIsDeceleration_ = false;
};

}  // namespace ui
