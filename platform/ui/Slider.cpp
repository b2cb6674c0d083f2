#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/Touch.h"

namespace ui {

Slider::Slider(const graphics::Rect& frame) : Control(frame) { setBackgroundColor(std::nullopt); setOpaque(false); }

void Slider::setValue(double v, bool) {
    value_ = std::clamp(v, min_, std::max(min_, max_));
    setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

double Slider::valueForX(double x) const {
    double track = bounds().width() - kThumbSide;
    if (track <= 0) return min_;
    double f = std::clamp((x - kThumbSide / 2) / track, 0.0, 1.0);
    return min_ + (max_ - min_) * f;
}

graphics::Rect Slider::thumbRect() const {
    double track = bounds().width() - kThumbSide;
    double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    return graphics::Rect(track * f, (bounds().height() - kThumbSide) / 2, kThumbSide, kThumbSide);
}

void Slider::track(const TouchSet& t, bool final) {
    if (t.empty() || !isEnabled()) return;
    double before = value_;
    setValue(valueForX(t.front()->locationInView(this).x));
    if (value_ != before) changedWhileTracking_ = true;
    if (continuous_ && value_ != before) sendActionsForControlEvents(ValueChanged);
    if (final && !continuous_ && changedWhileTracking_) sendActionsForControlEvents(ValueChanged);
}

void Slider::touchesBegan(const TouchSet& t, const Event& e) {
    Control::touchesBegan(t, e);
    changedWhileTracking_ = false;
    track(t, false);
}

void Slider::touchesMoved(const TouchSet& t, const Event& e) {
    Control::touchesMoved(t, e);
    track(t, false);
}

void Slider::touchesEnded(const TouchSet& t, const Event& e) {
    track(t, true);
    Control::touchesEnded(t, e);
}

void Slider::drawRect(graphics::DrawingContext& ctx, const graphics::Rect& r) {
    graphics::Rect thumb = thumbRect();
    double y = r.midY() - 4.5;
    ctx.setFillColor(graphics::Color::rgba(0.2, 0.45, 0.9));
    ctx.fillRect(graphics::Rect(0, y, thumb.midX(), 9));
    ctx.setFillColor(graphics::Color::gray(0.85));
    ctx.fillRect(graphics::Rect(thumb.midX(), y, r.width() - thumb.midX(), 9));
    ctx.setFillColor(graphics::Color::whiteColor());
    ctx.fillRect(thumb);
}

}  // namespace ui
