/*
 * Turns test steps into the events and calls that the running interface would receive. One finger
 * is modelled by a single Touch kept in touch_ from touchDown until touchUp or touchCancel, and
 * every step goes through send to the window's sendEvent. Drags, pinches, row taps and swipes are
 * built from these steps, and they advance the run loop's clock between moves when the clock is
 * manual. Alerts and popovers are found through their class-wide lists of visible instances, where
 * the topmost is the last entry.
 */
#include "platform/ui/TestDriver.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

using graphics::Point;

TestDriver::TestDriver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

Window* TestDriver::window() const {
    // Resolved on every call, so a driver made without a window follows whichever window is key at
    // that moment; with none, every touch step does nothing.
    return window_ ? window_.get() : Application::shared().keyWindow();
}

std::shared_ptr<Touch> TestDriver::newTouch(Point p) {
    Window* w = window();
    if (!w) return nullptr;
    auto shared = std::static_pointer_cast<Window>(w->shared_from_this());
    // The touch holds the window through a shared pointer and is stamped with the run loop's
    // current time.
    return std::make_shared<Touch>(shared, p, foundation::RunLoop::main().now());
}

void TestDriver::send(const Event& event) {
    if (Window* w = window()) {
        // Keeps the window alive during dispatch, since handling the event may drop the last other
        // reference to it.
        auto keep = w->shared_from_this();
        w->sendEvent(event);
    }
}

void TestDriver::touchDown(Point p) {
    // A touch still in progress is replaced without an end or cancel event.
    touch_ = newTouch(p);
    if (!touch_) return;
    touch_->setPhase(TouchPhase::Began);
    send(Event(Event::Type::Touches, {touch_}, touch_->timestamp()));
}

void TestDriver::touchMove(Point p) {
    if (!touch_) return;
    touch_->moveTo(p);
    touch_->setTimestamp(foundation::RunLoop::main().now());
    touch_->setPhase(TouchPhase::Moved);
    send(Event(Event::Type::Touches, {touch_}, touch_->timestamp()));
}

void TestDriver::touchUp() {
    if (!touch_) return;
    touch_->setTimestamp(foundation::RunLoop::main().now());
    touch_->setPhase(TouchPhase::Ended);
    auto t = touch_;
    // touch_ is emptied before sending, so a handler that starts a new touch during dispatch keeps
    // it.
    touch_.reset();
    send(Event(Event::Type::Touches, {t}, t->timestamp()));
}

void TestDriver::touchCancel() {
    if (!touch_) return;
    // A cancel keeps the timestamp of the last step.
    touch_->setPhase(TouchPhase::Cancelled);
    auto t = touch_;
    touch_.reset();
    send(Event(Event::Type::Touches, {t}, t->timestamp()));
}

void TestDriver::tap(Point p) {
    touchDown(p);
    touchUp();
}

void TestDriver::drag(Point from, Point to, int steps, double duration) {
    // Fewer than one step becomes one, which also keeps the divisions by steps below away from
    // zero.
    if (steps < 1) steps = 1;
    bool manual = foundation::RunLoop::main().isManualClock();
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        // With the manual clock, time moves before each move: the defaults of 10 steps over 0.2 s
        // put each move 0.02 s after the last, so velocities are finite; with a real clock the
        // moves go out back to back.
        if (manual) foundation::RunLoop::main().advance(duration / steps);
        // f runs from 1/steps to 1, so the last move lands on to exactly: from x 0 to x 100 in 4
        // steps gives 25, 50, 75, 100.
        double f = double(i) / steps;
        touchMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp();
}

void TestDriver::pinch(Point c, double fromDistance, double toDistance, int steps) {
    if (steps < 1) steps = 1;
    auto a = newTouch({c.x - fromDistance / 2, c.y});
    auto b = newTouch({c.x + fromDistance / 2, c.y});
    // Both fingers need a window; without one nothing is sent.
    if (!a || !b) return;
    double now = foundation::RunLoop::main().now();
    send(Event(Event::Type::Touches, {a, b}, now));
    bool manual = foundation::RunLoop::main().isManualClock();
    for (int i = 1; i <= steps; ++i) {
        // Each step adds a fixed 0.02 s, whatever the number of steps.
        if (manual) foundation::RunLoop::main().advance(0.02);
        // The distance moves linearly: from 100 to 200 in 5 steps gives 120, 140, 160, 180, 200.
        double d = fromDistance + (toDistance - fromDistance) * double(i) / steps;
        now = foundation::RunLoop::main().now();
        a->moveTo({c.x - d / 2, c.y});
        b->moveTo({c.x + d / 2, c.y});
        a->setPhase(TouchPhase::Moved);
        b->setPhase(TouchPhase::Moved);
        a->setTimestamp(now);
        b->setTimestamp(now);
        send(Event(Event::Type::Touches, {a, b}, now));
    }
    a->setPhase(TouchPhase::Ended);
    b->setPhase(TouchPhase::Ended);
    // The end event carries the time of the last step.
    send(Event(Event::Type::Touches, {a, b}, now));
}

bool TestDriver::rotate(foundation::InterfaceOrientation o) { return Application::shared().rotateTo(o); }
void TestDriver::memoryWarning() { Application::shared().receiveMemoryWarning(); }
void TestDriver::advance(double seconds) { foundation::RunLoop::main().advance(seconds); }

std::shared_ptr<AlertView> TestDriver::visibleAlert() const {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
}

bool TestDriver::answerAlert(int buttonIndex) {
    auto a = visibleAlert();
    // An index outside the alert's buttons answers false and leaves the alert up.
    if (!a || buttonIndex < 0 || buttonIndex >= a->numberOfButtons()) return false;
    a->dismissWithClickedButtonIndex(buttonIndex);
    return true;
}

bool TestDriver::tapOutsidePopover() {
    auto all = PopoverController::visiblePopovers();
    if (all.empty()) return false;
    auto p = all.back();
    auto backdrop = p->backdropView();
    Window* w = window();
    // Without a backdrop view or a window there is nothing to touch, so the popover's own
    // tapOutside is asked.
    if (!backdrop || !w) return p->tapOutside();
    // A point of the backdrop that the popover does not cover.
    graphics::Rect f = p->backgroundView() ? p->backgroundView()->frame() : p->popoverFrame();
    graphics::Rect b = backdrop->bounds();
    // Points inset from the backdrop's four corners, tried in order; the first one outside the
    // popover's frame gets a real tap, and the answer is whether the popover is now gone.
    Point candidates[] = {{1, 1}, {b.width() - 2, 1}, {1, b.height() - 2}, {b.width() - 2, b.height() - 2}};
    for (Point c : candidates)
        if (!f.contains(c)) {
            tap(backdrop->convertPointToView(c, w));
            return !p->isPopoverVisible();
        }
    return p->tapOutside();
}

bool TestDriver::scrollToRow(TableView& table, const IndexPath& row) {
    // A row outside the section's count answers false before anything scrolls.
    if (row.row < 0 || row.row >= table.numberOfRowsInSection(row.section)) return false;
    table.scrollToRowAtIndexPath(row, TableViewScrollPosition::None, false);
    // Success means the table has a cell for the row once scrolled.
    return table.cellForRowAtIndexPath(row) != nullptr;
}

bool TestDriver::tapRow(TableView& table, const IndexPath& row) {
    Window* w = window();
    if (!w || !scrollToRow(table, row)) return false;
    auto cell = table.cellForRowAtIndexPath(row);
    Point at = cell->convertPointToView(cell->bounds().center(), w);
    // The hit test makes a row covered by another view answer false instead of tapping what lies
    // on top of it.
    auto hit = w->hitTest(at, nullptr);
    if (!hit || !hit->isDescendantOfView(cell.get())) return false;
    tap(at);
    return true;
}

bool TestDriver::swipeRow(TableView& table, const IndexPath& row) {
    Window* w = window();
    if (!w || !scrollToRow(table, row)) return false;
    auto cell = table.cellForRowAtIndexPath(row);
    graphics::Rect b = cell->bounds();
    // The stroke runs from 20 points inside the right edge to 40 inside the left, along the row's
    // middle, in 6 steps over 0.15 s; success is the table showing the delete confirmation on this
    // very row.
    Point from = cell->convertPointToView({b.maxX() - 20, b.midY()}, w);
    Point to = cell->convertPointToView({b.minX() + 40, b.midY()}, w);
    drag(from, to, 6, 0.15);
    return table.rowShowingDeleteConfirmation() == row;
}

bool TestDriver::typeText(const std::string& text) {
    auto* input = dynamic_cast<TextInput*>(Responder::firstResponder());
    if (!input) return false;
    // One character at a time, as keys arrive; the return key on its own.
    size_t i = 0;
    while (i < text.size()) {
        size_t n = 1;
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives a UTF-8 character's length: 0xF0 and above 4 bytes, 0xE0 3, 0xC0 2,
        // anything else 1; "aé" goes out as "a" and then both bytes of "é".
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        std::string ch = text.substr(i, n);
        i += n;
        // Looked up again for each character, because a return key or inserted text may move the
        // focus; when nothing takes text any more, typing stops and the call still answers true.
        auto* now = dynamic_cast<TextInput*>(Responder::firstResponder());
        if (!now) break;
        if (ch == "\n") now->returnKey();
        else now->insertText(ch);
    }
    return true;
}

bool TestDriver::deleteBackward(int count) {
    auto* input = dynamic_cast<TextInput*>(Responder::firstResponder());
    if (!input) return false;
    // A count of zero or less sends nothing and still answers true.
    for (int i = 0; i < count; ++i) input->deleteBackward();
    return true;
}

}  // namespace ui
