#pragma once
// The layer under every view, and standalone layers (comment text): geometry, look
// (corner radius, border, shadow), sublayers, layer time and explicit animations.
//
// Layer time: a layer's local time is (parent time − beginTime) × speed + timeOffset,
// the parent time of a root layer being the media time (the main run loop's clock).
// Animations run in local time, so a layer with speed 0 holds its animations still.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Animation.h"

namespace ui {

class View;

// An affine transform, (x, y) → (a x + c y + tx, b x + d y + ty). A layer applies its
// transform about its anchor point.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    bool isIdentity() const { return *this == AffineTransform{}; }
    graphics::Point apply(graphics::Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // None for a transform that flattens the plane.
    std::optional<AffineTransform> inverted() const;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The media time: seconds on the main run loop's clock, or the frame's while a
    // FrameTime is alive.
    static double mediaTime();

    // Holds the media time at one instant (now, or the one given) for as long as it lives
    // (main thread), so that every step of a frame (noting what changed, drawing it) sees
    // the animations at the same moment. Inside another, the outer one's instant holds.
    class FrameTime {
    public:
        FrameTime();
        explicit FrameTime(double at);
        ~FrameTime();
        FrameTime(const FrameTime&) = delete;
        FrameTime& operator=(const FrameTime&) = delete;

    private:
        bool outer_;
    };

    // Geometry (model values).
    graphics::Rect bounds() const { return bounds_; }
    void setBounds(const graphics::Rect& b) { bounds_ = b; }
    graphics::Point position() const { return position_; }
    void setPosition(graphics::Point p) { position_ = p; }
    graphics::Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(graphics::Point a) { anchor_ = a; }
    // The frame encloses the transformed bounds. Setting it under a scale keeps the scale
    // (the bounds take the frame's size divided by it); under a rotation it only moves.
    graphics::Rect frame() const;
    void setFrame(const graphics::Rect& f);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t) { transform_ = t; }
    // A point of the superlayer's bounds coordinates in this layer's bounds coordinates,
    // and back (model values).
    graphics::Point convertFromSuperlayer(graphics::Point p) const;
    graphics::Point convertToSuperlayer(graphics::Point p) const;

    // Look.
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    std::optional<graphics::Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<graphics::Color> c) { background_ = c; }
    bool masksToBounds() const { return masks_; }
    void setMasksToBounds(bool m) { masks_ = m; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    graphics::Color borderColor() const { return borderColor_; }
    void setBorderColor(const graphics::Color& c) { borderColor_ = c; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    graphics::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(graphics::Size s) { shadowOffset_ = s; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }
    graphics::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const graphics::Color& c) { shadowColor_ = c; }
    // The shadow's outline; the layers here only ever use rectangles. None: the shadow
    // follows the layer's content.
    std::optional<graphics::Rect> shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<graphics::Rect> p) { shadowPath_ = p; }
    bool shouldRasterize() const { return rasterize_; }
    void setShouldRasterize(bool r) { rasterize_ = r; }

    // Tree. A view's layer is the sublayer of its superview's layer.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void removeFromSuperlayer();
    // Takes every sublayer that `leaves` picks off this layer in one pass over them, as
    // removeFromSuperlayer does for each: many leaving at once cost no more than one walk.
    void removeSublayersIf(const std::function<bool(const Layer&)>& leaves);
    // The view this layer backs, or null for a standalone layer.
    View* view() const { return view_; }

    // Layer time.
    double speed() const { return speed_; }
    void setSpeed(double s);
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t);
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t);
    // Converts a time from another layer's time (null: the media time) to this layer's.
    double convertTime(double t, const Layer* from) const;
    double localTime() const { return convertTime(mediaTime(), nullptr); }
    // This layer's local time when its superlayer's local time (for a root layer: the media
    // time) is `superlayerTime`: a walk down a tree carries the time with it.
    double localTimeFrom(double superlayerTime) const { return (superlayerTime - beginTime_) * speed_ + timeOffset_; }
    // The chain's product of speeds: how fast local time moves against media time (0 while
    // this layer or one above it is paused).
    double effectiveSpeed() const;

    // Explicit animations. An empty key gets a generated one. Adding under a key that is
    // in use replaces that animation (it stops unfinished).
    void addAnimation(BasicAnimation animation, const std::string& key = "");
    std::optional<BasicAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;  // running (not yet ended) ones
    bool hasAnimations() const { return !animations_.empty(); }
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    bool hasInteractionBlockingAnimation() const;

    // The value of a key path as drawn now: the newest running animation's value, else
    // the model value.
    AnimatableValue modelValue(const std::string& keyPath) const;
    AnimatableValue presentationValue(const std::string& keyPath) const;
    graphics::Point presentationPosition() const { return presentationValue("position").asPoint(); }
    graphics::Rect presentationBounds() const { return presentationValue("bounds").asRect(); }
    graphics::Rect presentationFrame() const;
    double presentationOpacity() const { return presentationValue("opacity").asNumber(); }

    // Every value a drawing reads, as drawn at the layer's local time `local`, from one walk
    // of its animations (the model values when it has none).
    struct Presentation {
        graphics::Point position;
        graphics::Rect bounds;
        double opacity = 1;
        graphics::Color backgroundColor;  // clear when the layer has no background
        double cornerRadius = 0;
        double shadowOpacity = 0;
    };
    Presentation presentationAt(double local) const;

private:
    friend class View;
    double fromMediaTime(double t) const;  // down the superlayer chain, without a list of it
    // What a running animation's key path drives, decided once when it is added.
    enum class Target : unsigned char { None, Position, PositionX, PositionY, Bounds, Opacity, Background, ShadowOpacity, CornerRadius };
    static Target targetOf(const std::string& keyPath);
    struct Running {
        std::string key;
        BasicAnimation animation;
        Target target = Target::None;
        std::shared_ptr<foundation::Timer> timer;
        bool ended = false;
        unsigned long serial = 0;
    };
    double endLocalTime(const Running& r) const;
    void scheduleEnd(Running& r);
    void checkEnd(unsigned long serial);
    AnimatableValue valueOf(const Running& r, double local, bool& active) const;
    void retimeAnimations();  // this layer's and its sublayers' end timers
    void stop(unsigned long serial, bool finished);

    graphics::Rect bounds_;
    graphics::Point position_;
    graphics::Point anchor_{0.5, 0.5};
    AffineTransform transform_;
    bool hidden_ = false;
    double opacity_ = 1.0;
    std::optional<graphics::Color> background_;
    bool masks_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    graphics::Color borderColor_ = graphics::Color::blackColor();
    double shadowOpacity_ = 0;
    graphics::Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    graphics::Color shadowColor_ = graphics::Color::blackColor();
    std::optional<graphics::Rect> shadowPath_;
    bool rasterize_ = false;

    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    View* view_ = nullptr;

    double speed_ = 1.0;
    double timeOffset_ = 0;
    double beginTime_ = 0;

    std::vector<Running> animations_;
    unsigned long nextKey_ = 0;
    unsigned long nextSerial_ = 0;
};

}  // namespace ui
