#pragma once
// Gesture recognizers: they see the touches of their view (and its subviews) before the
// view does, and call their actions as their state changes.

#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Touch.h"

namespace ui {

class View;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addTarget(Action action) { actions_.push_back(std::move(action)); }
    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    // When true (the default), a recognized gesture cancels the touches of its view.
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    // Asked before a touch is shown to the recognizer; false keeps it from the recognizer.
    void setShouldReceiveTouch(std::function<bool(const Touch&)> f) { shouldReceive_ = std::move(f); }

    // The centroid of the tracked touches in a view's coordinates (null: window).
    graphics::Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // Window dispatch.
    void handleTouches(const Event& event);
    bool hasRecognizedTouches() const { return recognizedInSequence_; }

protected:
    virtual void began(const TouchSet& touches, const Event& event) = 0;
    virtual void moved(const TouchSet& touches, const Event& event) = 0;
    virtual void ended(const TouchSet& touches, const Event& event) = 0;
    virtual void cancelled(const TouchSet& touches, const Event& event);
    virtual void reset() {}
    // Moves the state and calls the actions for Began, Changed, Ended and Cancelled.
    void setState(GestureState s);
    const TouchSet& trackedTouches() const { return touches_; }

private:
    friend class View;
    View* view_ = nullptr;
    std::vector<Action> actions_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    bool recognizedInSequence_ = false;
    std::function<bool(const Touch&)> shouldReceive_;
    TouchSet touches_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    static constexpr double kMaximumMovement = 10;  // points
    static constexpr double kMaximumTapInterval = 0.35;  // seconds between taps

protected:
    void began(const TouchSet& touches, const Event& event) override;
    void moved(const TouchSet& touches, const Event& event) override;
    void ended(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    int taps_ = 1;
    int touchesRequired_ = 1;
    int tapsSeen_ = 0;
    size_t maxTouches_ = 0;
    graphics::Point start_;
    double lastTapEnd_ = -1;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // The distance between the two touches over their distance when the pinch began.
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    // Scale change per second at the last update.
    double velocity() const { return velocity_; }

    static constexpr double kMinimumChange = 2;  // points of distance before the pinch begins

protected:
    void began(const TouchSet& touches, const Event& event) override;
    void moved(const TouchSet& touches, const Event& event) override;
    void ended(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double distance() const;
    double startDistance_ = 0;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace ui
