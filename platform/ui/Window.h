#pragma once
// The window: the root of a view tree, the place where touch events are dispatched, and
// the holder of the root controller. sendEvent is virtual so that a window can look at
// every event before it is dispatched (or drop it).

#include <map>
#include <memory>

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace ui {

class ViewController;

class Window : public View {
public:
    explicit Window(const graphics::Rect& frame = {});
    ~Window() override;

    // The root controller's view is put into the window, framed to the application frame
    // (the screen less the status bar) and resized with it.
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // Dispatches an event: touches go to the gesture recognizers of the touched view and
    // its ancestors, then to the view (hit-tested when the touch began).
    virtual void sendEvent(const Event& event);

    Responder* nextResponder() const override;

    // Lays the root view out again for the screen's present orientation.
    void layoutRootView();

private:
    void deliverTouches(const Event& event);
    std::shared_ptr<ViewController> root_;
    bool rootAppeared_ = false;
};

}  // namespace ui
