#pragma once
// An RGBA colour with components from 0 to 1, and the platform's named colours.

#include <string>

namespace graphics {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    static Color gray(double w, double a = 1.0) { return {w, w, w, a}; }

    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color darkGrayColor() { return gray(1.0 / 3.0); }
    static Color grayColor() { return gray(0.5); }
    static Color lightGrayColor() { return gray(2.0 / 3.0); }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    // The dark slate behind flip-side views and side panes.
    static Color viewFlipsideBackgroundColor() { return {0.121569, 0.129412, 0.141176, 1}; }
    // The textured grey behind scroll views (drawn as a flat colour here).
    static Color scrollViewTexturedBackgroundColor() { return {0.435294, 0.447059, 0.490196, 1}; }
    // The grey-blue of grouped tables.
    static Color groupTableViewBackgroundColor() { return {0.772549, 0.8, 0.831373, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha <= 0; }

    // Components equal within 1/1000 (colours pass through floats in drawing).
    bool nearlyEquals(const Color& o, double tolerance = 1e-3) const;
    std::string description() const;  // "rgba(0.880, 0.880, 0.880, 1.000)"

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace graphics
