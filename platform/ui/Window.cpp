/*
 * Implements the window as the root of a view tree. It adds the root controller's view as a
 * subview and frames it to the application frame. It registers itself with the shared Application
 * as key window. It dispatches touches: each touch is hit-tested once when it begins, then every
 * gesture recognizer on the touched views and their ancestors sees the event, then each touched
 * view gets its touches grouped by phase, or one cancel when a recognizer has claimed them.
 * rootAppeared_ makes the appearance callbacks run once per root controller and is reset when the
 * root changes.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <set>

#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace ui {

// An empty frame gives a window covering the main screen's bounds.
Window::Window(const graphics::Rect& frame)
    : View(frame.isEmpty() ? Screen::main().bounds() : frame) {}

Window::~Window() {
    // Clears the key window only if it is this one, so Application is not left pointing at a
    // destroyed window.
    if (Application::shared().keyWindow() == this) Application::shared().setKeyWindow(nullptr);
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    if (root_ == controller) return;
    // The old root's view is removed only when isViewLoaded reports it exists.
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_ = controller;
    rootAppeared_ = false;
    if (!root_) return;
    auto v = root_->view();
    addSubview(v);
    layoutRootView();
}

void Window::layoutRootView() {
    if (!root_ || !root_->isViewLoaded()) return;
    // The window follows the status bar orientation while the root view takes the application
    // frame.
    setFrame(Screen::main().boundsForOrientation(Application::shared().statusBarOrientation()));
    root_->view()->setFrame(Application::shared().applicationFrame());
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
    if (root_ && !rootAppeared_) {
        rootAppeared_ = true;
        // A local copy keeps the controller alive if an appearance callback replaces the root.
        auto keep = root_;
        keep->viewWillAppear(false);
        keep->viewDidAppear(false);
    }
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }
bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

Responder* Window::nextResponder() const { return &Application::shared(); }

void Window::sendEvent(const Event& event) {
    if (event.type() != Event::Type::Touches) return;
    deliverTouches(event);
}

void Window::deliverTouches(const Event& event) {
    // Hit-test new touches; a touch keeps its view until it ends.
    for (const auto& t : event.allTouches())
        if (t->phase() == TouchPhase::Began && !t->view())
            t->setView(hitTest(t->locationInView(this), &event));

    // Recognizers of the touched views and their ancestors see the touches first.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    // A recognizer reached from several touches or ancestors is collected once, so it handles the
    // event once.
    for (const auto& t : event.allTouches())
        for (auto v = t->view(); v; v = v->superview())
            for (const auto& r : v->gestureRecognizers())
                if (std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end())
                    recognizers.push_back(r);
    for (const auto& r : recognizers) r->handleTouches(event);

    // Group touches by view, in the event's order, and deliver by phase. Touches of a view
    // whose recognizer has recognized (and cancels touches) are cancelled instead.
    std::vector<std::shared_ptr<View>> views;
    for (const auto& t : event.allTouches())
        if (auto v = t->view(); v && std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    for (const auto& v : views) {
        bool cancelled = false;
        // Cancelled when a recognizer on the view or any ancestor cancels touches and has
        // recognized.
        for (auto a = v; a && !cancelled; a = a->superview())
            for (const auto& r : a->gestureRecognizers())
                if (r->cancelsTouchesInView() && r->hasRecognizedTouches()) cancelled = true;
        TouchSet began, moved, ended, cancelledSet;
        for (const auto& t : event.touchesForView(v.get())) {
            switch (t->phase()) {
                case TouchPhase::Began: began.push_back(t); break;
                case TouchPhase::Moved: moved.push_back(t); break;
                case TouchPhase::Ended: ended.push_back(t); break;
                case TouchPhase::Cancelled: cancelledSet.push_back(t); break;
                case TouchPhase::Stationary: break;
            }
        }
        if (cancelled) {
            TouchSet all = began;
            all.insert(all.end(), moved.begin(), moved.end());
            all.insert(all.end(), ended.begin(), ended.end());
            all.insert(all.end(), cancelledSet.begin(), cancelledSet.end());
            if (!all.empty() && !v->touchesCancelledSent_) {
                v->touchesCancelledSent_ = true;
                v->touchesCancelled(all, event);
            }
            continue;
        }
        v->touchesCancelledSent_ = false;
        // Phases are delivered in the order began, moved, ended, cancelled. Stationary touches are
        // never sent.
        if (!began.empty()) v->touchesBegan(began, event);
        if (!moved.empty()) v->touchesMoved(moved, event);
        if (!ended.empty()) v->touchesEnded(ended, event);
        if (!cancelledSet.empty()) v->touchesCancelled(cancelledSet, event);
    }
}

}  // namespace ui
