#pragma once
// The application object: life-cycle delivery to its delegate, URLs in and out, the icon
// badge, background tasks and their expiry, the idle timer, memory warnings, the status
// bar and rotation, and the key window. The host (or a test) drives the life cycle.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class Application;
class Window;
using InterfaceOrientation = foundation::InterfaceOrientation;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application&, const foundation::Value& /*options*/) { return true; }
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void didBecomeActive(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
    // A URL of the application's scheme handed in by the system.
    virtual bool openURL(Application&, const std::string& /*url*/, const std::string& /*sourceApplication*/,
                         const foundation::Value& /*annotation*/) {
        return false;
    }
};

class Application : public Responder {
public:
    enum class State { Active = 0, Inactive = 1, Background = 2 };
    using BackgroundTaskIdentifier = unsigned long;
    static constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

    static Application& shared();

    // The application owns its delegate, as the main interface file would.
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    ApplicationDelegate* delegate() const { return delegate_.get(); }
    const std::shared_ptr<ApplicationDelegate>& delegatePointer() const { return delegate_; }

    // Life cycle, in the platform's order.
    State applicationState() const { return state_; }
    bool launch(const foundation::Value& options = {});  // didFinishLaunching, didBecomeActive
    void resignActive();                                  // willResignActive
    void enterBackground();                               // (resign), didEnterBackground
    void enterForeground();                               // willEnterForeground, didBecomeActive
    void terminate();                                     // willTerminate
    // The system hands in a URL: the delegate's answer.
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = "",
                       const foundation::Value& annotation = {});

    // Opening a URL outside the application: handed to the opener (the host); without
    // one, it is only recorded. Every URL asked for is recorded in order.
    bool openURL(const std::string& url);
    void setURLOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
    // Whether something outside would open the URL: the checker's answer (the host asks the
    // desktop for a handler of the URL's scheme); yes without a checker.
    bool canOpenURL(const std::string& url) const { return checker_ ? checker_(url) : true; }
    void setURLChecker(std::function<bool(const std::string&)> checker) { checker_ = std::move(checker); }
    bool hasURLOpener() const { return static_cast<bool>(opener_); }
    const std::vector<std::string>& openedURLs() const { return opened_; }

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }

    // Background tasks. The expiration handler runs on the main thread when the time that
    // the system grants in the background runs out, or when a test expires the task.
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskIdentifier id);
    std::vector<BackgroundTaskIdentifier> openBackgroundTasks() const;
    void setBackgroundTimeLimit(double seconds) { backgroundLimit_ = seconds; }
    double backgroundTimeRemaining() const;
    void expireBackgroundTask(BackgroundTaskIdentifier id);
    void expireAllBackgroundTasks();

    bool isMultitaskingSupported() const { return multitasking_; }
    void setMultitaskingSupported(bool s) { multitasking_ = s; }

    // The foundation's idle-timer switch, which the window host obeys.
    bool isIdleTimerDisabled() const;
    void setIdleTimerDisabled(bool d);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }

    // Memory warning: the delegate first, then every live view controller.
    void receiveMemoryWarning();

    // Status bar and rotation (the state lives in foundation::Screen).
    InterfaceOrientation statusBarOrientation() const;
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool h);
    // In screen coordinates, as the platform gives it (20 wide in landscape).
    graphics::Rect statusBarFrame() const;
    graphics::Rect applicationFrame() const;
    // Turns the interface when the key window's root controller allows it: the
    // controller is told it will rotate, the status bar turns, the root view gets the new
    // size (its subviews follow their autoresizing masks), then the controller hears
    // didRotateFromInterfaceOrientation. Answers whether it turned.
    bool rotateTo(InterfaceOrientation o);
    static constexpr double kRotationDuration = 0.4;

    Window* keyWindow() const { return keyWindow_; }
    void setKeyWindow(Window* w) { keyWindow_ = w; }

    // Test isolation: back to a fresh, not launched application.
    void reset();

private:
    Application();
    void armBackgroundExpiry();

    std::shared_ptr<ApplicationDelegate> delegate_;
    State state_ = State::Inactive;
    bool launched_ = false;
    int badge_ = 0;
    std::function<bool(const std::string&)> opener_;
    std::function<bool(const std::string&)> checker_;
    std::vector<std::string> opened_;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    double backgroundLimit_ = 600;
    double backgroundSince_ = 0;
    std::shared_ptr<foundation::Timer> expiryTimer_;
    bool multitasking_ = true;
    bool networkActivity_ = false;
    Window* keyWindow_ = nullptr;
};

}  // namespace ui
