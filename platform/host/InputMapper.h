#pragma once
// Turns the window's input into the interface's: the mouse as one finger (press, move,
// release), the wheel as scrolling of the scroll view under the pointer, Ctrl + the wheel
// and the touchpad's pinch as a two-finger pinch around the pointer, editing keys and
// input-method text into the focused text client, and the rotation key. It knows nothing
// of GTK: the window translates its events into these plain structs, and tests send them
// directly.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Screen.h"
#include "platform/graphics/Geometry.h"

namespace ui {
class Touch;
enum class TouchPhase;
class View;
class Window;
class TextInput;
class TextComposition;
}  // namespace ui

namespace host {

// Where the device's screen sits in the widget: widget = offset + points × scale.
struct Viewport {
    double scale = 1.0;
    double offsetX = 0, offsetY = 0;
    graphics::Point toPoints(double x, double y) const { return {(x - offsetX) / scale, (y - offsetY) / scale}; }
    // The device screen of the given point size, as large as fits the widget, centred.
    static Viewport fitting(graphics::Size device, double widgetWidth, double widgetHeight);
};

struct PointerEvent {
    enum class Type { Press, Motion, Release, Cancel };
    Type type = Type::Press;
    double x = 0, y = 0;  // widget coordinates
    int button = 1;       // 1: the primary button (only it touches)
    double time = 0;      // seconds, for tap counting
};

struct WheelEvent {
    double x = 0, y = 0;     // widget coordinates of the pointer
    double dx = 0, dy = 0;   // in wheel steps (positive: right and down)
    bool control = false;    // Ctrl held: the wheel pinches instead (up spreads, down closes)
};

// The keys the window hands on: the rotation key, and the editing keys of the focused text
// input (the arrows, Home and End move its caret, Shift held extends the selection; Ctrl+A,
// Ctrl+X, Ctrl+C and Ctrl+V select all, cut, copy and paste).
enum class Key { Rotate, BackSpace, Return, Delete, Left, Right, Home, End, SelectAll, Cut, Copy, Paste, Other };

class InputMapper {
public:
    static constexpr double kWheelStep = 40;         // points per wheel step
    static constexpr double kDoubleTapTime = 0.35;   // seconds between taps of one count
    static constexpr double kDoubleTapSlop = 10;     // points between them
    static constexpr double kPinchSpan = 100;        // points between the two fingers at a pinch's start
    static constexpr double kWheelPinchStep = 1.25;  // the scale of one Ctrl + wheel step

    // The window that gets the touches is asked for each time (the key window may change).
    using WindowSource = std::function<ui::Window*()>;
    explicit InputMapper(WindowSource window);
    ~InputMapper();

    void setViewport(const Viewport& v) { viewport_ = v; }
    const Viewport& viewport() const { return viewport_; }

    // Each answers whether it reached the interface (the window then redraws).
    bool pointer(const PointerEvent& event);
    bool wheel(const WheelEvent& event);
    // A pinch of two fingers around a widget point, both held by the view under it: the
    // touchpad's zoom gesture begins, changes to a scale of the starting span, and ends
    // (or is cancelled). Ctrl + the wheel makes one whole pinch per event.
    bool pinchBegan(double x, double y);
    bool pinchChanged(double scale);
    bool pinchEnded(bool cancelled = false);
    bool key(Key key, bool shift = false);
    // The secondary button (a right click) at a widget point: on a text field or search bar
    // it opens the edit menu, starting the editing first when it has not begun.
    bool secondaryClick(double x, double y);
    // Text from the input method: committed, or the composition so far.
    bool commitText(const std::string& text);
    bool preeditText(const std::string& text, int cursor);

    bool isTouching() const { return touch_ != nullptr; }
    bool isPinching() const { return pinchA_ != nullptr; }
    // The first responder when it takes typed text, or null; and its composition
    // support, when it has that.
    static ui::TextInput* focusedTextInput();
    static ui::TextComposition* focusedComposition();
    // Where the caret is, in window points: the composition's caret, else the bottom
    // left of the focused view. Empty without a focused input.
    static graphics::Rect caretRect();
    // The rotation key's turn: portrait to landscape and back.
    static foundation::InterfaceOrientation nextOrientation(foundation::InterfaceOrientation o);

private:
    void send(ui::Window& window, const std::shared_ptr<ui::Touch>& touch);
    bool sendPinch(ui::TouchPhase phase);
    WindowSource windowSource_;
    Viewport viewport_;
    std::shared_ptr<ui::Touch> touch_;
    std::shared_ptr<ui::Touch> pinchA_, pinchB_;
    graphics::Point pinchCentre_;
    double lastTapTime_ = -1;
    graphics::Point lastTapPoint_;
    int tapCount_ = 0;
};

}  // namespace host
