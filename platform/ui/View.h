#pragma once
// The view: a rectangle in its superview with a layer, subviews in drawing order (last on
// top), the platform's autoresizing rules, coordinate conversion, hit testing and what it
// draws (recorded, so that tests and the window host can read it).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/DrawingContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace ui {

class Window;
class ViewController;
class GestureRecognizer;

// The platform's autoresizing flags and values.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
    FlexibleMargins = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
    FlexibleSize = FlexibleWidth | FlexibleHeight,
};

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    explicit View(const graphics::Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. Changing the size lays the subviews out by their autoresizing masks.
    graphics::Rect frame() const { return layer_->frame(); }
    void setFrame(const graphics::Rect& frame);
    graphics::Rect bounds() const { return layer_->bounds(); }
    void setBounds(const graphics::Rect& bounds);
    graphics::Point center() const { return layer_->position(); }
    void setCenter(graphics::Point center);
    // Scales (or turns) the view about its centre; the bounds stay, the frame encloses the
    // result. Drawing, touches and conversions follow it.
    const AffineTransform& transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& t) { layer_->setTransform(t); }
    // As drawn now (in-flight animations included).
    graphics::Rect presentationFrame() const { return layer_->presentationFrame(); }
    double presentationAlpha() const { return layer_->presentationOpacity(); }

    // Tree.
    // Null while the superview is still being constructed (it has no owner yet).
    std::shared_ptr<View> superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top; a view that already is a subview here moves to the top.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // The window this view is in, or null.
    Window* window() const;
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view when it has the tag, else the first match depth-first among the subviews.
    std::shared_ptr<View> viewWithTag(int tag);

    // Look and behaviour.
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden) { layer_->setHidden(hidden); }
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    std::optional<graphics::Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<graphics::Color> color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPointer() const { return layer_; }

    // Layout.
    virtual void layoutSubviews() {}
    void setNeedsLayout() { needsLayout_ = true; }
    void layoutIfNeeded();
    virtual graphics::Size sizeThatFits(graphics::Size size) const { return size; }
    void sizeToFit();

    // Drawing: drawRect draws into a recording context; draw() answers the operations of
    // a fresh drawing of the bounds.
    virtual void drawRect(graphics::DrawingContext& /*context*/, const graphics::Rect& /*rect*/) {}
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    std::vector<graphics::DrawOp> draw();

    // Coordinates. A null view means the window's (the root of the tree's) coordinates.
    graphics::Point convertPointToView(graphics::Point p, const View* to) const;
    graphics::Point convertPointFromView(graphics::Point p, const View* from) const;
    graphics::Rect convertRectToView(const graphics::Rect& r, const View* to) const;
    graphics::Rect convertRectFromView(const graphics::Rect& r, const View* from) const;

    // Hit testing as the platform does it: hidden views, views that take no touches and
    // views with alpha below 0.01 are skipped, then the point must be inside the bounds,
    // then the subviews are asked from the top (last) down.
    virtual std::shared_ptr<View> hitTest(graphics::Point point, const Event* event);
    virtual bool pointInside(graphics::Point point, const Event* event) const;

    // Gesture recognizers see the touches of this view (and its subviews) first.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // The controller whose view this is, when there is one (not owned).
    ViewController* viewController() const { return controller_; }
    Responder* nextResponder() const override;

protected:
    // Tree notifications for subclasses.
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

private:
    friend class ViewController;
    friend class Window;
    void sizeChanged(graphics::Size oldSize);
    void resizeWithOldSuperviewSize(graphics::Size oldSize);
    void attach(const std::shared_ptr<View>& view, size_t index);
    void notifyWindowChanged();
    graphics::Point toRoot(graphics::Point p) const;
    graphics::Point fromRoot(graphics::Point p) const;

    std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;  // not owned; the superview clears it when it goes
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    ViewController* controller_ = nullptr;
    int tag_ = 0;
    bool opaque_ = true;
    bool interaction_ = true;
    bool multipleTouch_ = false;
    unsigned autoresizing_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool needsLayout_ = false;
    bool needsDisplay_ = true;
    bool touchesCancelledSent_ = false;  // a recognizer took this view's touches
};

}  // namespace ui
