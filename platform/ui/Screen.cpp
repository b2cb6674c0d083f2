/*
 * Turns the portrait screen bounds into bounds for an orientation and subtracts a shown status
 * bar.
 */
#include "platform/ui/Screen.h"


namespace ui {

Screen& Screen::main() {
    static Screen s;
    return s;
}

graphics::Rect Screen::boundsForOrientation(foundation::InterfaceOrientation o) const {
    graphics::Rect b = bounds();
    // Portrait 320 by 480 becomes 480 by 320 in landscape.
    if (foundation::isLandscape(o)) return {0, 0, b.height(), b.width()};
    return bounds();
}

graphics::Rect Screen::applicationFrame(foundation::InterfaceOrientation o) const {
    graphics::Rect b = boundsForOrientation(o);
    if (foundation::Screen::isStatusBarHidden()) return b;
    double h = statusBarHeight();
    // With a 20-point bar, 320 by 480 gives a frame at y 20 with height 460.
    return {0, h, b.width(), b.height() - h};
}

}  // namespace ui
