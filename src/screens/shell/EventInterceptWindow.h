#pragma once
// The application window: every event is offered to a delegate before it is dispatched.

#include <memory>

#include "platform/ui/Window.h"

class EventInterceptWindowDelegate {
public:
    virtual ~EventInterceptWindowDelegate() = default;
    // True: the event has been handled and is not dispatched.
    virtual bool interceptEvent(const ui::Event& event) = 0;
};

class EventInterceptWindow : public ui::Window {
public:
    using Window::Window;
    void setEventInterceptDelegate(std::weak_ptr<EventInterceptWindowDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<EventInterceptWindowDelegate> eventInterceptDelegate() const { return delegate_.lock(); }
    void sendEvent(const ui::Event& event) override;

private:
    std::weak_ptr<EventInterceptWindowDelegate> delegate_;
};
