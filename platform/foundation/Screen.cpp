/*
 * Keeps one process-wide record of screen bounds, scale, status bar orientation, visibility and
 * height. Every getter and setter takes the same mutex, so any thread may call them.
 * statusBarFrame derives the bar's rectangle from that record under a single lock, so it never
 * mixes bounds from one update with an orientation from another. reset puts back the starting
 * values held in State.
 */
#include "platform/foundation/Screen.h"

#include <mutex>

namespace foundation {

bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

namespace Screen {

namespace {
struct State {
    Rect bounds{{0, 0}, {768, 1024}};
    double scale = 1.0;
    InterfaceOrientation orientation = InterfaceOrientation::Portrait;
    bool statusBarHidden = false;
    double statusBarHeight = 20;
};
std::mutex g_mutex;
State g_state;
}  // namespace

Rect bounds() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.bounds;
}
void setBounds(Rect b) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.bounds = b;
}
double scale() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.scale;
}
void setScale(double s) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A zero or negative scale is ignored, and the previous scale stays.
    if (s > 0) g_state.scale = s;
}
InterfaceOrientation statusBarOrientation() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.orientation;
}
void setStatusBarOrientation(InterfaceOrientation o) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.orientation = o;
}
bool isStatusBarHidden() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.statusBarHidden;
}
void setStatusBarHidden(bool hidden) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.statusBarHidden = hidden;
}
double statusBarHeight() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.statusBarHeight;
}
void setStatusBarHeight(double h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.statusBarHeight = h;
}

// With the starting 768 x 1024 bounds and a height of 20: Portrait gives {0,0,768,20},
// PortraitUpsideDown {0,1004,768,20}, LandscapeLeft {748,0,20,1024} and LandscapeRight
// {0,0,20,1024}. A hidden bar gives a default Rect, whatever the orientation.
Rect statusBarFrame() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto& s = g_state;
    if (s.statusBarHidden) return Rect{};
    const Size screen = s.bounds.size;
    const double h = s.statusBarHeight;
    switch (s.orientation) {
    case InterfaceOrientation::Portrait: return Rect{{0, 0}, {screen.width, h}};
    case InterfaceOrientation::PortraitUpsideDown: return Rect{{0, screen.height - h}, {screen.width, h}};
    case InterfaceOrientation::LandscapeLeft: return Rect{{screen.width - h, 0}, {h, screen.height}};
    case InterfaceOrientation::LandscapeRight: return Rect{{0, 0}, {h, screen.height}};
    }
    // Reached only when the orientation holds a value outside the four enumerators.
    return Rect{};
}

void reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state = State{};
}

}  // namespace Screen
}  // namespace foundation
