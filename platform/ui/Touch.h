#pragma once
// One finger on the screen, and the event that carries the touches of one moment.

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
public:
    Touch(std::shared_ptr<Window> window, graphics::Point locationInWindow, double timestamp);

    TouchPhase phase() const { return phase_; }
    void setPhase(TouchPhase p) { phase_ = p; }
    double timestamp() const { return timestamp_; }
    void setTimestamp(double t) { timestamp_ = t; }
    int tapCount() const { return tapCount_; }
    void setTapCount(int n) { tapCount_ = n; }

    std::shared_ptr<Window> window() const { return window_.lock(); }
    // The view found by hit testing when the touch began; it keeps the touch until it ends.
    std::shared_ptr<View> view() const { return view_.lock(); }
    void setView(const std::shared_ptr<View>& v) { view_ = v; }

    // Location in a view's coordinates; null: the window's.
    graphics::Point locationInView(const View* view) const;
    graphics::Point previousLocationInView(const View* view) const;
    graphics::Point locationInWindow() const { return location_; }
    void moveTo(graphics::Point locationInWindow);

private:
    std::weak_ptr<Window> window_;
    std::weak_ptr<View> view_;
    graphics::Point location_;
    graphics::Point previous_;
    double timestamp_;
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
};

class Event {
public:
    enum class Type { Touches, Motion, RemoteControl };
    Event() = default;
    Event(Type type, TouchSet touches, double timestamp)
        : type_(type), touches_(std::move(touches)), timestamp_(timestamp) {}

    Type type() const { return type_; }
    double timestamp() const { return timestamp_; }
    const TouchSet& allTouches() const { return touches_; }
    // Any one touch, or null for an event without touches.
    std::shared_ptr<Touch> anyTouch() const { return touches_.empty() ? nullptr : touches_.front(); }
    TouchSet touchesForView(const View* view) const;

private:
    Type type_ = Type::Touches;
    TouchSet touches_;
    double timestamp_ = 0;
};

}  // namespace ui
