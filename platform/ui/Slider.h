#pragma once
// The slider: a value between a minimum and a maximum, set by dragging the thumb along the
// track (ValueChanged while it moves when continuous, else once at the end).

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
    graphics::Rect thumbRect() const;

    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;
    static constexpr double kThumbSide = 23;

private:
    void track(const TouchSet& t, bool final);
    double value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
};

}  // namespace ui
