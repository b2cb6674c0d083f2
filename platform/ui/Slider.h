#pragma once
// The slider: a value between a minimum and a maximum, set by dragging the thumb along the
// track (ValueChanged while it moves when continuous, else once at the end). Its look can
// be images per state: each track image spans the whole track, the minimum one shown left
// of the thumb's centre and the maximum one right of it, both centred vertically at their
// own height; the thumb image at its size. Without images it draws its plain look.

#include <map>
#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"

namespace ui {

class Slider : public Control {
public:
    explicit Slider(const graphics::Rect& frame = {});
    double value() const { return value_; }
    // Clamped to the range.
    void setValue(double v, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    // The value for a point on the track (in the slider's coordinates).
    double valueForX(double x) const;
    // Where the thumb is: the thumb image's size (else a 23-point square), centred
    // vertically, moving along the track by the value.
    graphics::Rect thumbRect() const;

    // Images for a state (ControlState), falling back to the normal one.
    void setMinimumTrackImage(std::shared_ptr<graphics::Image> image, unsigned state = StateNormal);
    void setMaximumTrackImage(std::shared_ptr<graphics::Image> image, unsigned state = StateNormal);
    void setThumbImage(std::shared_ptr<graphics::Image> image, unsigned state = StateNormal);
    std::shared_ptr<graphics::Image> minimumTrackImageForState(unsigned state) const;
    std::shared_ptr<graphics::Image> maximumTrackImageForState(unsigned state) const;
    std::shared_ptr<graphics::Image> thumbImageForState(unsigned state) const;
    // The images of the state the slider is in now.
    std::shared_ptr<graphics::Image> currentMinimumTrackImage() const;
    std::shared_ptr<graphics::Image> currentMaximumTrackImage() const;
    std::shared_ptr<graphics::Image> currentThumbImage() const;

    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;
    static constexpr double kThumbSide = 23;

private:
    using Images = std::map<unsigned, std::shared_ptr<graphics::Image>>;
    static std::shared_ptr<graphics::Image> lookUp(const Images& images, unsigned state);
    unsigned currentState() const;
    graphics::Size thumbSize() const;
    void track(const TouchSet& t, bool final);
    Images minimumTrack_, maximumTrack_, thumb_;
    double value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
};

}  // namespace ui
