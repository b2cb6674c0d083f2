/*
 * Turns a linear progress into eased progress by bisecting the x of a cubic Bezier timing curve,
 * and blends two four-number animatable values component by component.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// y of the cubic Bezier (0,0) (x1,y1) (x2,y2) (1,1) at the x given.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    auto coord = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // Bisection on t relies on x rising with t, which holds for control x values in [0, 1]; it
    // stops after 60 halvings or on a match within 1e-9.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        double cx = coord(x1, x2, t);
        if (std::fabs(cx - x) < 1e-9) break;
        if (cx < x) lo = t; else hi = t;
    }
    return coord(y1, y2, t);
}

}  // namespace

double easedProgress(AnimationCurve curve, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (curve) {
        case AnimationCurve::Linear: return t;
        case AnimationCurve::EaseIn: return cubicBezier(0.42, 0, 1, 1, t);
        case AnimationCurve::EaseOut: return cubicBezier(0, 0, 0.58, 1, t);
        case AnimationCurve::EaseInOut: return cubicBezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

AnimatableValue AnimatableValue::interpolate(const AnimatableValue& a, const AnimatableValue& b, double t) {
    AnimatableValue r = b;
    // Unused components are zero, so when the counts differ the extra components blend from or to
    // zero.
    int n = std::max(a.count, b.count);
    r.count = n;
    for (int i = 0; i < n; ++i) r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
    return r;
}

}  // namespace ui
