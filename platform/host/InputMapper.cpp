/*
 * Turns host pointer, wheel, key and input-method events, given in widget pixels, into the UI
 * layer's touches, scrolling, text editing and rotation. Viewport fits the device's point size
 * into the widget, and every entry point converts through viewport_ to points before hit-testing
 * or building touches. The mapper holds at most one mouse touch (touch_) or one two-finger pinch
 * (pinchA_ and pinchB_), and each path that begins one refuses while either is active. The window
 * is fetched through windowSource_ on each call, and text events go to whatever the first
 * responder is at that moment.
 */
#include "platform/host/InputMapper.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextComposition.h"
#include "platform/ui/TextEditor.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace host {

using graphics::Point;

// The scale is the smaller ratio, so the whole device fits, with the leftover centred on whole
// pixels: a 390x844 device in an 800x900 widget gets scale 900/844 ≈ 1.066, offsetX
// floor((800-415.9)/2) = 192 and offsetY 0. Any non-positive size yields a default-constructed
// viewport.
Viewport Viewport::fitting(graphics::Size device, double widgetWidth, double widgetHeight) {
    Viewport v;
    if (device.width <= 0 || device.height <= 0 || widgetWidth <= 0 || widgetHeight <= 0) return v;
    v.scale = std::min(widgetWidth / device.width, widgetHeight / device.height);
    v.offsetX = std::floor((widgetWidth - device.width * v.scale) / 2);
    v.offsetY = std::floor((widgetHeight - device.height * v.scale) / 2);
    return v;
}

InputMapper::InputMapper(WindowSource window) : windowSource_(std::move(window)) {}
InputMapper::~InputMapper() = default;

void InputMapper::send(ui::Window& window, const std::shared_ptr<ui::Touch>& touch) {
    // Holding a shared reference keeps the window alive until sendEvent returns, even if a handler
    // drops its other owners.
    auto keep = window.shared_from_this();
    window.sendEvent(ui::Event(ui::Event::Type::Touches, {touch}, touch->timestamp()));
}

bool InputMapper::pointer(const PointerEvent& e) {
    // Only the primary button drives touches; Cancel passes whatever its button, so a cancelled
    // gesture can always end the touch.
    if (e.button != 1 && e.type != PointerEvent::Type::Cancel) return false;
    ui::Window* window = windowSource_ ? windowSource_() : nullptr;
    double now = foundation::RunLoop::main().now();
    Point p = viewport_.toPoints(e.x, e.y);
    switch (e.type) {
        case PointerEvent::Type::Press: {
            if (touch_ || pinchA_ || !window) return false;
            // A touch starts only on the device's screen, not on the border around it.
            graphics::Rect screen(0, 0, window->bounds().width(), window->bounds().height());
            if (!screen.contains(p)) return false;
            // A press within kDoubleTapTime and kDoubleTapSlop points of the previous one
            // continues the tap count, so three quick presses in place give counts 1, 2 and 3;
            // otherwise the count restarts at 1. Tap timing uses the event's time, while the touch
            // is stamped with the run loop's clock.
            bool again = lastTapTime_ >= 0 && e.time - lastTapTime_ <= kDoubleTapTime &&
                         std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= kDoubleTapSlop;
            tapCount_ = again ? tapCount_ + 1 : 1;
            lastTapTime_ = e.time;
            lastTapPoint_ = p;
            auto shared = std::static_pointer_cast<ui::Window>(window->shared_from_this());
            touch_ = std::make_shared<ui::Touch>(shared, p, now);
            touch_->setTapCount(tapCount_);
            touch_->setPhase(ui::TouchPhase::Began);
            send(*window, touch_);
            return true;
        }
        case PointerEvent::Type::Motion: {
            if (!touch_) return false;
            auto w = touch_->window();
            // A touch that no longer has a window is dropped, so any later motion and the release
            // are ignored.
            if (!w) {
                touch_.reset();
                return false;
            }
            // Motion that lands on the touch's current point sends no Moved phase.
            if (p == touch_->locationInWindow()) return false;
            touch_->moveTo(p);
            touch_->setTimestamp(now);
            touch_->setPhase(ui::TouchPhase::Moved);
            send(*w, touch_);
            return true;
        }
        case PointerEvent::Type::Release:
        case PointerEvent::Type::Cancel: {
            if (!touch_) return false;
            // touch_ is cleared before dispatch, so a handler that reaches pointer() again finds
            // no touch in progress and a new press can begin.
            auto t = touch_;
            touch_.reset();
            auto w = t->window();
            if (!w) return false;
            // Only a release moves the touch to the final point; a cancel keeps the last location
            // sent.
            if (e.type == PointerEvent::Type::Release && p != t->locationInWindow()) t->moveTo(p);
            t->setTimestamp(now);
            t->setPhase(e.type == PointerEvent::Type::Release ? ui::TouchPhase::Ended : ui::TouchPhase::Cancelled);
            send(*w, t);
            return true;
        }
    }
    return false;
}

namespace {

// How far an offset may go along one axis: from the leading inset to the content's end.
double clampAxis(double v, double content, double visible, double leadInset, double trailInset) {
    // The offset may range from minus the leading inset up to where the content's end plus the
    // trailing inset meets the visible edge: content 1000, visible 600 and insets 20 and 30 give
    // -20..430. Content shorter than the view makes hi equal lo, pinning the offset at -leadInset.
    double lo = -leadInset;
    double hi = std::max(lo, content + trailInset - visible);
    return std::clamp(v, lo, hi);
}

// Scrolls the first scroll view from the view upwards that can move in the wheel's
// direction; answers whether one did.
bool scrollFrom(std::shared_ptr<ui::View> view, double dx, double dy) {
    // A scroll view that is disabled, already at its limit in the wheel's direction, or being
    // dragged passes the wheel on to the next enclosing scroll view.
    for (; view; view = view->superview()) {
        if (auto* s = dynamic_cast<ui::ScrollView*>(view.get())) {
            if (!s->isScrollEnabled()) continue;
            auto in = s->contentInset();
            Point o = s->contentOffset();
            Point n{clampAxis(o.x + dx, s->contentSize().width, s->bounds().width(), in.left, in.right),
                    clampAxis(o.y + dy, s->contentSize().height, s->bounds().height(), in.top, in.bottom)};
            // An offset already past an edge (a bounce in progress) is left to settle.
            if (n != o && !s->isDragging()) {
                s->setContentOffset(n, false);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool InputMapper::wheel(const WheelEvent& e) {
    ui::Window* window = windowSource_ ? windowSource_() : nullptr;
    if (!window || (e.dx == 0 && e.dy == 0)) return false;
    if (e.control) {
        // One whole pinch per event, in a few moves as fingers would make it.
        if (e.dy == 0 || !pinchBegan(e.x, e.y)) return false;
        // Each negative dy notch multiplies the finger span by kWheelPinchStep and each positive
        // one divides it. The change is spread over three moves, so a scale of 1.3 steps through
        // 1.1, 1.2 and 1.3 before the pinch ends.
        const double scale = std::pow(kWheelPinchStep, -e.dy);
        constexpr int kMoves = 3;
        for (int i = 1; i <= kMoves; ++i) pinchChanged(1 + (scale - 1) * i / kMoves);
        return pinchEnded();
    }
    Point p = viewport_.toPoints(e.x, e.y);
    auto hit = window->hitTest(window->convertPointFromView(p, nullptr), nullptr);
    // Wheel deltas are multiplied by kWheelStep to get points, then clamped per scroll view in
    // scrollFrom.
    return scrollFrom(hit, e.dx * kWheelStep, e.dy * kWheelStep);
}

bool InputMapper::pinchBegan(double x, double y) {
    ui::Window* window = windowSource_ ? windowSource_() : nullptr;
    if (!window || touch_ || pinchA_) return false;
    Point c = viewport_.toPoints(x, y);
    graphics::Rect screen(0, 0, window->bounds().width(), window->bounds().height());
    if (!screen.contains(c)) return false;
    // Both fingers belong to the view under the pointer, wherever their span reaches.
    auto view = window->hitTest(window->convertPointFromView(c, nullptr), nullptr);
    if (!view) return false;
    auto shared = std::static_pointer_cast<ui::Window>(window->shared_from_this());
    double now = foundation::RunLoop::main().now();
    pinchCentre_ = c;
    // The two fingers sit kPinchSpan points apart on a horizontal line through the pointer;
    // pinchChanged spreads them about this same centre.
    pinchA_ = std::make_shared<ui::Touch>(shared, Point{c.x - kPinchSpan / 2, c.y}, now);
    pinchB_ = std::make_shared<ui::Touch>(shared, Point{c.x + kPinchSpan / 2, c.y}, now);
    pinchA_->setView(view);
    pinchB_->setView(view);
    return sendPinch(ui::TouchPhase::Began);
}

bool InputMapper::pinchChanged(double scale) {
    // The negated comparison rejects NaN as well as zero and negative scales.
    if (!pinchA_ || !(scale > 0)) return false;
    const double half = kPinchSpan * scale / 2;
    const Point a{pinchCentre_.x - half, pinchCentre_.y}, b{pinchCentre_.x + half, pinchCentre_.y};
    // A scale that leaves the fingers where they are sends nothing, so repeated equal scales
    // produce only one Moved phase.
    if (a == pinchA_->locationInWindow()) return false;
    pinchA_->moveTo(a);
    pinchB_->moveTo(b);
    return sendPinch(ui::TouchPhase::Moved);
}

bool InputMapper::pinchEnded(bool cancelled) {
    if (!pinchA_) return false;
    // Both touches are released even when the final phase could not be sent because the window is
    // gone, so a later touch or pinch can begin.
    bool sent = sendPinch(cancelled ? ui::TouchPhase::Cancelled : ui::TouchPhase::Ended);
    pinchA_.reset();
    pinchB_.reset();
    return sent;
}

bool InputMapper::sendPinch(ui::TouchPhase phase) {
    // Callers check pinchA_ first, and the shown code sets and clears pinchB_ together with it, so
    // both are non-null here.
    auto w = pinchA_->window();
    if (!w) return false;
    double now = foundation::RunLoop::main().now();
    for (const auto& t : {pinchA_, pinchB_}) {
        t->setPhase(phase);
        t->setTimestamp(now);
    }
    w->sendEvent(ui::Event(ui::Event::Type::Touches, {pinchA_, pinchB_}, now));
    return true;
}

ui::TextInput* InputMapper::focusedTextInput() {
    return dynamic_cast<ui::TextInput*>(ui::Responder::firstResponder());
}

ui::TextComposition* InputMapper::focusedComposition() {
    // A composition is offered only when the first responder is also a text input, so marked text
    // goes only to a responder that can take committed text.
    return focusedTextInput() ? dynamic_cast<ui::TextComposition*>(ui::Responder::firstResponder()) : nullptr;
}

graphics::Rect InputMapper::caretRect() {
    if (auto* c = focusedComposition()) return c->caretRectInWindow();
    auto* view = dynamic_cast<ui::View*>(ui::Responder::firstResponder());
    if (!view || !focusedTextInput()) return {};
    graphics::Rect r = view->convertRectToView(view->bounds(), nullptr);
    // Without a composition, the caret is a one-point square at the bottom-left of the focused
    // view in window coordinates: a view spanning y 100..140 gives (x, 139, 1, 1).
    return {r.x(), r.maxY() - 1, 1, 1};
}

foundation::InterfaceOrientation InputMapper::nextOrientation(foundation::InterfaceOrientation o) {
    // Every landscape orientation goes to portrait and every other one goes to LandscapeLeft, so
    // repeated rotate keys toggle between the two.
    return foundation::isLandscape(o) ? foundation::InterfaceOrientation::Portrait
                                      : foundation::InterfaceOrientation::LandscapeLeft;
}

bool InputMapper::key(Key key, bool shift) {
    switch (key) {
        case Key::Rotate: {
            auto& app = ui::Application::shared();
            // The key counts as handled only when the application accepts the rotation.
            return app.rotateTo(nextOrientation(app.statusBarOrientation()));
        }
        case Key::BackSpace:
            if (auto* c = focusedTextInput()) {
                c->deleteBackward();
                return true;
            }
            return false;
        case Key::Return:
            if (auto* c = focusedTextInput()) {
                c->returnKey();
                return true;
            }
            return false;
        case Key::Delete:
        case Key::Left:
        case Key::Right:
        case Key::Home:
        case Key::End:
        case Key::SelectAll:
        case Key::Cut:
        case Key::Copy:
        case Key::Paste: {
            auto* c = focusedTextInput();
            if (!c) return false;
            static constexpr ui::EditKey kEdit[] = {ui::EditKey::DeleteForward, ui::EditKey::Left,
                                                    ui::EditKey::Right, ui::EditKey::Home, ui::EditKey::End,
                                                    ui::EditKey::SelectAll, ui::EditKey::Cut, ui::EditKey::Copy,
                                                    ui::EditKey::Paste};
            // kEdit is indexed by the key's distance from Key::Delete, so Key's enumerators from
            // Delete to Paste must stay contiguous and in kEdit's order.
            c->editKey(kEdit[int(key) - int(Key::Delete)], shift);
            return true;
        }
        case Key::Other: return false;
    }
    return false;
}

bool InputMapper::secondaryClick(double x, double y) {
    ui::Window* window = windowSource_ ? windowSource_() : nullptr;
    if (!window || touch_ || pinchA_) return false;
    Point p = viewport_.toPoints(x, y);
    auto hit = window->hitTest(window->convertPointFromView(p, nullptr), nullptr);
    for (auto view = hit; view; view = view->superview()) {
        auto* editing = dynamic_cast<ui::TextEditingView*>(view.get());
        if (!editing) continue;
        // An editing view that is not focused and refuses focus ends the search as unhandled,
        // without looking further outward.
        if (!view->isFirstResponder() && !view->becomeFirstResponder()) return false;
        // The click places the caret unless it fell in the selection it would act on.
        ui::TextEditor& e = editing->editor();
        const Point at = view->convertPointFromView(p, nullptr);
        // The click's horizontal offset from the start of the line rect is compared with the
        // selection's own offsets; placing the caret uses a tap count of 1.
        const double offset = at.x - editing->lineRect().x();
        if (!e.hasSelection() || offset < e.offsetOf(e.selectionStart()) || offset > e.offsetOf(e.selectionEnd()))
            e.touchDown(offset, 1);
        ui::EditMenuView::show(*view, at);
        return true;
    }
    return false;
}

bool InputMapper::commitText(const std::string& text) {
    auto* input = focusedTextInput();
    if (!input || text.empty()) return false;
    // Any marked text is cleared first, so the committed string replaces the preedit instead of
    // following it.
    if (auto* c = focusedComposition()) c->setMarkedText("", 0);
    input->insertText(text);
    return true;
}

bool InputMapper::preeditText(const std::string& text, int cursor) {
    auto* c = focusedComposition();
    if (!c) return false;
    // The cursor is clamped to 0..text.size(), a byte count, so an out-of-range cursor lands at
    // one end of the marked text.
    c->setMarkedText(text, std::clamp(cursor, 0, int(text.size())));
    return true;
}

}  // namespace host
