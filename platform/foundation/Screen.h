#pragma once
// The main screen and the status bar, as the program's layout code sees them. Until the
// window layer drives them these are the tablet's: 768 x 1024 points, portrait, scale 1,
// a status bar 20 points high. The interface layer sets them when the window rotates.

#include "platform/foundation/Geometry.h"

namespace foundation {

enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

bool isLandscape(InterfaceOrientation o);

namespace Screen {

Rect bounds();  // always in portrait: 768 x 1024
void setBounds(Rect bounds);
double scale();
void setScale(double scale);

InterfaceOrientation statusBarOrientation();
void setStatusBarOrientation(InterfaceOrientation orientation);
bool isStatusBarHidden();
void setStatusBarHidden(bool hidden);
// The status bar's frame in screen coordinates: along the top edge of the current
// orientation, so in landscape it is 20 wide and 1024 high.
Rect statusBarFrame();
double statusBarHeight();
void setStatusBarHeight(double height);

// Back to the tablet's values (tests).
void reset();

}  // namespace Screen
}  // namespace foundation
