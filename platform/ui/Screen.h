#pragma once
// Layout helpers over foundation::Screen: the screen's bounds as the interface sees them
// in an orientation, and the application frame below the status bar.

#include "platform/foundation/Screen.h"
#include "platform/graphics/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& main();

    // The portrait bounds.
    graphics::Rect bounds() const { return foundation::Screen::bounds(); }
    double scale() const { return foundation::Screen::scale(); }
    double statusBarHeight() const { return foundation::Screen::statusBarHeight(); }

    // Landscape swaps width and height.
    graphics::Rect boundsForOrientation(foundation::InterfaceOrientation o) const;
    // Those bounds less the status bar (when it is shown).
    graphics::Rect applicationFrame(foundation::InterfaceOrientation o) const;
};

}  // namespace ui
