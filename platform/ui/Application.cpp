/*
 * Keeps the process-wide application singleton and its Inactive, Active and Background states,
 * telling the delegate in the platform's order. It also records outgoing URLs, runs background
 * tasks under a single expiry timer and rotates the key window's root controller. Entering the
 * background stamps the run loop's time and arms one timer for the time still granted. When that
 * timer fires, every open task's handler runs, but the tasks stay open until endBackgroundTask.
 * Status-bar and orientation state live in foundation::Screen, so reset clears that too.
 */
#include "platform/ui/Application.h"

#include "platform/ui/PopoverController.h"

#include <limits>

#include "platform/foundation/IdleTimer.h"

#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

Application& Application::shared() {
    static Application app;
    return app;
}

Application::Application() = default;

// The timer is invalidated before it is dropped so a pending fire cannot expire tasks; ids restart
// at 1 because 0 is kInvalidBackgroundTask.
void Application::reset() {
    if (expiryTimer_) expiryTimer_->invalidate();
    expiryTimer_.reset();
    delegate_.reset();
    state_ = State::Inactive;
    launched_ = false;
    badge_ = 0;
    opener_ = nullptr;
    checker_ = nullptr;
    opened_.clear();
    tasks_.clear();
    nextTask_ = 1;
    backgroundLimit_ = 600;
    multitasking_ = true;
    networkActivity_ = false;
    foundation::IdleTimer::setDisabled(false);
    foundation::Screen::reset();
    keyWindow_ = nullptr;
}

bool Application::launch(const foundation::Value& options) {
    // A second launch answers true without telling the delegate again.
    if (launched_) return true;
    launched_ = true;
    state_ = State::Inactive;
    bool answer = true;
    if (delegate_) answer = delegate_->didFinishLaunching(*this, options);
    state_ = State::Active;
    if (delegate_) delegate_->didBecomeActive(*this);
    return answer;
}

void Application::resignActive() {
    if (state_ != State::Active) return;
    if (delegate_) delegate_->willResignActive(*this);
    state_ = State::Inactive;
}

void Application::enterBackground() {
    if (state_ == State::Background) return;
    // Going from Active straight to Background still sends willResignActive first; from Inactive,
    // resignActive does nothing.
    resignActive();
    state_ = State::Background;
    backgroundSince_ = foundation::RunLoop::main().now();
    if (delegate_) delegate_->didEnterBackground(*this);
    armBackgroundExpiry();
}

void Application::enterForeground() {
    if (state_ != State::Background) return;
    if (expiryTimer_) expiryTimer_->invalidate();
    expiryTimer_.reset();
    if (delegate_) delegate_->willEnterForeground(*this);
    state_ = State::Active;
    if (delegate_) delegate_->didBecomeActive(*this);
}

void Application::terminate() {
    if (delegate_) delegate_->willTerminate(*this);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication,
                                const foundation::Value& annotation) {
    return delegate_ ? delegate_->openURL(*this, url, sourceApplication, annotation) : false;
}

bool Application::openURL(const std::string& url) {
    opened_.push_back(url);
    return opener_ ? opener_(url) : true;
}

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> handler) {
    // Without multitasking no task is recorded and the invalid id 0 comes back.
    if (!multitasking_) return kInvalidBackgroundTask;
    BackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(handler);
    // A task begun while already in the background arms the timer, if none is running, for the
    // time left at that moment.
    if (state_ == State::Background) armBackgroundExpiry();
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) { tasks_.erase(id); }

std::vector<Application::BackgroundTaskIdentifier> Application::openBackgroundTasks() const {
    std::vector<BackgroundTaskIdentifier> out;
    for (const auto& [id, h] : tasks_) out.push_back(id);
    return out;
}

double Application::backgroundTimeRemaining() const {
    // Outside the background the time is unlimited; with the 600-second limit, 250 seconds after
    // entering the background it is 350, and it never goes below 0.
    if (state_ != State::Background) return std::numeric_limits<double>::max();
    double left = backgroundLimit_ - (foundation::RunLoop::main().now() - backgroundSince_);
    return left > 0 ? left : 0;
}

void Application::armBackgroundExpiry() {
    // Arms at most one timer, and none while no task is open; the callback clears expiryTimer_
    // first so a later task can arm a new one.
    if (expiryTimer_ || tasks_.empty()) return;
    expiryTimer_ = foundation::Timer::scheduled(backgroundTimeRemaining(), false, [this](foundation::Timer&) {
        expiryTimer_.reset();
        expireAllBackgroundTasks();
    });
}

void Application::expireBackgroundTask(BackgroundTaskIdentifier id) {
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    // The handler is copied before it runs so it can end its own task, erasing the map entry,
    // without destroying the function being run.
    auto handler = it->second;
    if (handler) handler();
}

void Application::expireAllBackgroundTasks() {
    // Iterates a snapshot of the ids, so handlers that end tasks do not disturb the loop.
    for (auto id : openBackgroundTasks()) expireBackgroundTask(id);
}

void Application::receiveMemoryWarning() {
    if (delegate_) delegate_->didReceiveMemoryWarning(*this);
    for (auto& c : ViewController::liveControllers()) c->didReceiveMemoryWarning();
}

bool Application::isIdleTimerDisabled() const { return foundation::IdleTimer::isDisabled(); }
void Application::setIdleTimerDisabled(bool d) { foundation::IdleTimer::setDisabled(d); }

InterfaceOrientation Application::statusBarOrientation() const { return foundation::Screen::statusBarOrientation(); }
bool Application::isStatusBarHidden() const { return foundation::Screen::isStatusBarHidden(); }

void Application::setStatusBarHidden(bool h) {
    if (isStatusBarHidden() == h) return;
    foundation::Screen::setStatusBarHidden(h);
    if (keyWindow_) keyWindow_->layoutRootView();
}

graphics::Rect Application::statusBarFrame() const { return foundation::Screen::statusBarFrame(); }

graphics::Rect Application::applicationFrame() const {
    return Screen::main().applicationFrame(statusBarOrientation());
}

bool Application::rotateTo(InterfaceOrientation o) {
    // The same orientation, or a root controller that refuses, answers false and tells no one;
    // without a root controller the status bar still turns.
    if (o == statusBarOrientation()) return false;
    auto root = keyWindow_ ? keyWindow_->rootViewController() : nullptr;
    if (root && !root->shouldAutorotateToInterfaceOrientation(o)) return false;
    InterfaceOrientation from = statusBarOrientation();
    if (root) root->willRotateToInterfaceOrientation(o, kRotationDuration);
    foundation::Screen::setStatusBarOrientation(o);
    if (keyWindow_) keyWindow_->layoutRootView();
    if (root) {
        root->willAnimateRotationToInterfaceOrientation(o, kRotationDuration);
        root->didRotateFromInterfaceOrientation(from);
    }
    // The screens have laid themselves out for the new shape; popovers follow their anchors.
    for (auto& popover : PopoverController::visiblePopovers()) popover->placeAgain();
    return true;
}

}  // namespace ui
