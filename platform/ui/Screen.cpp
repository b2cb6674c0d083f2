#include "platform/ui/Screen.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace ui {

Screen& Screen::main() {
    static Screen s;
    return s;
}

graphics::Rect Screen::boundsForOrientation(InterfaceOrientation o) const {
    if (isLandscape(o)) return {0, 0, size_.height, size_.width};
    return bounds();
}

graphics::Rect Screen::applicationFrame(InterfaceOrientation o) const {
    graphics::Rect b = boundsForOrientation(o);
    if (Application::shared().isStatusBarHidden()) return b;
    return {0, kStatusBarHeight, b.width(), b.height() - kStatusBarHeight};
}

}  // namespace ui
