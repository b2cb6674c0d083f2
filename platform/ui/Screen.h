#pragma once
// The device's screen: 768 × 1024 points in portrait, a 20-point status bar.

#include "platform/graphics/Geometry.h"

namespace ui {

enum class InterfaceOrientation;

class Screen {
public:
    static Screen& main();

    // The portrait bounds.
    graphics::Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    void setPortraitSize(graphics::Size s) { size_ = s; }
    double scale() const { return 1.0; }
    static constexpr double kStatusBarHeight = 20;

    // The screen's bounds as the interface sees them in an orientation (landscape swaps).
    graphics::Rect boundsForOrientation(InterfaceOrientation o) const;
    // Those bounds less the status bar (when it is shown).
    graphics::Rect applicationFrame(InterfaceOrientation o) const;

private:
    graphics::Size size_{768, 1024};
};

}  // namespace ui
