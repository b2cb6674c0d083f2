#pragma once
// Explicit layer animations: a key path animated from one value to another over a
// duration in the layer's own time, with a timing curve.

#include <array>
#include <functional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace ui {

// The values of the platform's animation curves (ease-in-out 0, ease-in 1, ease-out 2,
// linear 3).
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// The curve's eased progress for a linear progress t in [0, 1].
double easedProgress(AnimationCurve curve, double t);

// An animatable value: a number, a point, a size, a rectangle or a colour, held as up to
// four numbers so that every kind interpolates the same way.
struct AnimatableValue {
    std::array<double, 4> v{};
    int count = 0;

    static AnimatableValue number(double d) { return {{d, 0, 0, 0}, 1}; }
    static AnimatableValue point(graphics::Point p) { return {{p.x, p.y, 0, 0}, 2}; }
    static AnimatableValue size(graphics::Size s) { return {{s.width, s.height, 0, 0}, 2}; }
    static AnimatableValue rect(const graphics::Rect& r) { return {{r.x(), r.y(), r.width(), r.height()}, 4}; }
    static AnimatableValue color(const graphics::Color& c) { return {{c.red, c.green, c.blue, c.alpha}, 4}; }

    bool isEmpty() const { return count == 0; }
    double asNumber() const { return v[0]; }
    graphics::Point asPoint() const { return {v[0], v[1]}; }
    graphics::Size asSize() const { return {v[0], v[1]}; }
    graphics::Rect asRect() const { return {v[0], v[1], v[2], v[3]}; }
    graphics::Color asColor() const { return {v[0], v[1], v[2], v[3]}; }

    static AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t);
    friend bool operator==(const AnimatableValue&, const AnimatableValue&) = default;
};

// One animation of a key path ("position", "position.x", "position.y", "bounds",
// "opacity", "backgroundColor", "shadowOpacity", "cornerRadius"). An empty fromValue
// starts from the layer's presentation value when the animation is added.
struct BasicAnimation {
    std::string keyPath;
    AnimatableValue fromValue;
    AnimatableValue toValue;
    double duration = 0.25;
    // In the layer's local time; 0 means "when added".
    double beginTime = 0;
    AnimationCurve curve = AnimationCurve::Linear;
    // 0 and 1 both run once.
    double repeatCount = 0;
    // Shows fromValue before beginTime (the view animations' delay).
    bool fillsBackwards = false;
    bool removedOnCompletion = true;
    // A view animation without "allow user interaction": its view takes no touches while
    // the animation runs.
    bool blocksUserInteraction = false;
    // Told once when the animation ends (true) or is removed before its end (false).
    std::function<void(bool finished)> didStop;
};

}  // namespace ui
