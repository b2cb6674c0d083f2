/*
 * Tolerant comparison and a text form for Color.
 */
#include "platform/graphics/Color.h"

#include <cmath>
#include <cstdio>

namespace graphics {

// Each component must be within tolerance: 0.5 against 0.5004 passes the default, 0.5 against
// 0.502 fails.
bool Color::nearlyEquals(const Color& o, double tolerance) const {
    return std::fabs(red - o.red) <= tolerance && std::fabs(green - o.green) <= tolerance &&
           std::fabs(blue - o.blue) <= tolerance && std::fabs(alpha - o.alpha) <= tolerance;
}

std::string Color::description() const {
    char buf[80];
    // Gray 0.5 prints as rgba(0.500, 0.500, 0.500, 1.000).
    std::snprintf(buf, sizeof buf, "rgba(%.3f, %.3f, %.3f, %.3f)", red, green, blue, alpha);
    return buf;
}

}  // namespace graphics
