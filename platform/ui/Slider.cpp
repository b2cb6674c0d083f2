/*
 * Holds a value kept within the minimum and maximum and maps it to and from a thumb position. The
 * track length is the bounds width less the thumb width, and the thumb's left edge moves from 0 to
 * that length. Touch began, moved and ended each call track, which turns the first touch's x into
 * a value and sends ValueChanged on each change when continuous, else once on release. Images are
 * kept per control state, and lookUp falls back to the normal-state one.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/Touch.h"

namespace ui {

Slider::Slider(const graphics::Rect& frame) : Control(frame) { setBackgroundColor(std::nullopt); setOpaque(false); }

void Slider::setValue(double v, bool) {
    // The upper bound is at least min_, so the clamp's bounds are never reversed.
    value_ = std::clamp(v, min_, std::max(min_, max_));
    setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
    min_ = v;
    // Raising the minimum above the maximum raises the maximum with it and then re-clamps the
    // value: a range of 0 to 1 with value 0.5, after setMinimumValue(2), becomes 2 to 2 with value
    // 2.
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

std::shared_ptr<graphics::Image> Slider::lookUp(const Images& images, unsigned state) {
    // A state entry that is present but null falls through to the normal image.
    if (auto it = images.find(state); it != images.end() && it->second) return it->second;
    if (auto it = images.find(StateNormal); it != images.end()) return it->second;
    return nullptr;
}

unsigned Slider::currentState() const {
    // Disabled takes precedence over highlighted.
    if (!isEnabled()) return StateDisabled;
    if (isHighlighted()) return StateHighlighted;
    return StateNormal;
}

void Slider::setMinimumTrackImage(std::shared_ptr<graphics::Image> image, unsigned state) {
    minimumTrack_[state] = std::move(image);
    setNeedsDisplay();
}

void Slider::setMaximumTrackImage(std::shared_ptr<graphics::Image> image, unsigned state) {
    maximumTrack_[state] = std::move(image);
    setNeedsDisplay();
}

void Slider::setThumbImage(std::shared_ptr<graphics::Image> image, unsigned state) {
    thumb_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<graphics::Image> Slider::minimumTrackImageForState(unsigned state) const {
    return lookUp(minimumTrack_, state);
}
std::shared_ptr<graphics::Image> Slider::maximumTrackImageForState(unsigned state) const {
    return lookUp(maximumTrack_, state);
}
std::shared_ptr<graphics::Image> Slider::thumbImageForState(unsigned state) const { return lookUp(thumb_, state); }
std::shared_ptr<graphics::Image> Slider::currentMinimumTrackImage() const {
    return minimumTrackImageForState(currentState());
}
std::shared_ptr<graphics::Image> Slider::currentMaximumTrackImage() const {
    return maximumTrackImageForState(currentState());
}
std::shared_ptr<graphics::Image> Slider::currentThumbImage() const { return thumbImageForState(currentState()); }

graphics::Size Slider::thumbSize() const {
    if (auto image = currentThumbImage()) return image->size();
    return {kThumbSide, kThumbSide};
}

double Slider::valueForX(double x) const {
    double side = thumbSize().width;
    // With width 123 and a 23-point thumb, the track is 100, so x 61.5 maps to (61.5 - 11.5) / 100
    // = 0.5, the middle of the range. A track of zero or less gives the minimum.
    double track = bounds().width() - side;
    if (track <= 0) return min_;
    double f = std::clamp((x - side / 2) / track, 0.0, 1.0);
    return min_ + (max_ - min_) * f;
}

graphics::Rect Slider::thumbRect() const {
    graphics::Size side = thumbSize();
    double track = bounds().width() - side.width;
    // With an empty range, the thumb stays at the left end.
    double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    return graphics::Rect(track * f, (bounds().height() - side.height) / 2, side.width, side.height);
}

void Slider::track(const TouchSet& t, bool final) {
    if (t.empty() || !isEnabled()) return;
    double before = value_;
    setValue(valueForX(t.front()->locationInView(this).x));
    // The flag stays set through later moves and is cleared only when the next touch begins.
    if (value_ != before) changedWhileTracking_ = true;
    if (continuous_ && value_ != before) sendActionsForControlEvents(ValueChanged);
    // A non-continuous slider sends once on release if any step changed the value, even if it ends
    // where it started.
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
    auto minimum = currentMinimumTrackImage(), maximum = currentMaximumTrackImage();
    if (minimum || maximum) {
        auto trackImage = [&](const std::shared_ptr<graphics::Image>& image, const graphics::Rect& side) {
            if (!image) return;
            double h = image->size().height;
            ctx.save();
            ctx.clipToRect(side);
            ctx.drawImage(image, graphics::Rect(0, r.midY() - h / 2, r.width(), h));
            ctx.restore();
        };
        // Each track image spans the full width, clipped at the thumb's centre, so the two sides
        // meet there.
        trackImage(minimum, graphics::Rect(0, r.y(), thumb.midX(), r.height()));
        trackImage(maximum, graphics::Rect(thumb.midX(), r.y(), r.width() - thumb.midX(), r.height()));
    } else {
        // Without images, a 9-point bar centred vertically is blue left of the thumb's centre and
        // grey right of it.
        double y = r.midY() - 4.5;
        ctx.setFillColor(graphics::Color::rgba(0.2, 0.45, 0.9));
        ctx.fillRect(graphics::Rect(0, y, thumb.midX(), 9));
        ctx.setFillColor(graphics::Color::gray(0.85));
        ctx.fillRect(graphics::Rect(thumb.midX(), y, r.width() - thumb.midX(), 9));
    }
    if (auto image = currentThumbImage()) {
        ctx.drawImage(image, thumb);
    } else {
        ctx.setFillColor(graphics::Color::whiteColor());
        ctx.fillRect(thumb);
    }
}

}  // namespace ui
