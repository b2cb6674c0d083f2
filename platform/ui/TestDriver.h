#pragma once
// Drives the headless interface as a person and the system would: taps, drags and
// pinches through the window's event dispatch, rotations, memory warnings, the clock,
// alert answers and taps outside popovers.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Screen.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Touch.h"

namespace ui {

class AlertView;
class TableView;
class Window;
struct IndexPath;

class TestDriver {
public:
    // Drives the given window, or the key window when none is given.
    explicit TestDriver(std::shared_ptr<Window> window = nullptr);

    // One finger: down, moves, up (window coordinates). Each sends one event.
    void touchDown(graphics::Point p);
    void touchMove(graphics::Point p);
    void touchUp();
    void touchCancel();
    void tap(graphics::Point p);
    // Sends an event of the given touches as they are (for tests of interception).
    void send(const Event& event);
    // A drag in steps; with the manual clock, the clock moves duration / steps between
    // moves so that velocities and timers see time pass.
    void drag(graphics::Point from, graphics::Point to, int steps = 10, double duration = 0.2);
    // Two fingers around a centre, from one distance apart to another.
    void pinch(graphics::Point center, double fromDistance, double toDistance, int steps = 5);

    bool rotate(foundation::InterfaceOrientation o);
    void memoryWarning();
    void advance(double seconds);

    // The topmost visible alert, or null; answering taps its button.
    std::shared_ptr<AlertView> visibleAlert() const;
    bool answerAlert(int buttonIndex);
    // Taps outside the topmost popover: it is dismissed and its delegate told.
    bool tapOutsidePopover();

    Window* window() const;

    // Tables: the row is scrolled into view first (no animation), then touched at its
    // centre through the window. Answer false when the row does not exist or is covered.
    bool scrollToRow(TableView& table, const IndexPath& row);
    bool tapRow(TableView& table, const IndexPath& row);
    // A horizontal stroke across the row (the swipe that offers the delete button).
    bool swipeRow(TableView& table, const IndexPath& row);

    // Text entry: types into the first responder when it takes text ("\n" is the return
    // key), or deletes backwards. Answer false when the first responder takes no text.
    bool typeText(const std::string& text);
    bool deleteBackward(int count = 1);

private:
    std::shared_ptr<Touch> newTouch(graphics::Point p);
    std::shared_ptr<Window> window_;
    std::shared_ptr<Touch> touch_;
};

}  // namespace ui
