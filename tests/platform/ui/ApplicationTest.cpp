/*
 * Tests the shared application: the order of life-cycle callbacks, URLs coming in and going out,
 * background tasks timed against the main run loop, rotation through the key window's root
 * controller, memory warnings, and badge, idle-timer and key-window bookkeeping. Before each test
 * the fixture installs a fresh RecordingDelegate on the shared application, and the tests compare
 * its ordered log with what they expect. RotatingController writes into a log owned by the test
 * through a raw pointer, so each test sets that pointer before any rotation or memory warning can
 * reach the controller.
 */
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using foundation::RunLoop;
using graphics::Rect;
using ui::Application;
using ui::InterfaceOrientation;

namespace {

// Appends one word per callback, so the log shows the exact order in which the application calls
// its delegate. openURL accepts only one exact URL string, so what handleOpenURL returns shows the
// delegate's answer.
class RecordingDelegate : public ui::ApplicationDelegate {
public:
    std::vector<std::string> log;
    bool didFinishLaunching(Application&, const foundation::Value&) override { log.push_back("launch"); return true; }
    void willResignActive(Application&) override { log.push_back("resign"); }
    void didEnterBackground(Application&) override { log.push_back("background"); }
    void willEnterForeground(Application&) override { log.push_back("foreground"); }
    void didBecomeActive(Application&) override { log.push_back("active"); }
    void willTerminate(Application&) override { log.push_back("terminate"); }
    void didReceiveMemoryWarning(Application&) override { log.push_back("memory"); }
    bool openURL(Application&, const std::string& url, const std::string&, const foundation::Value&) override {
        log.push_back("url " + url);
        return url == "ornivo://play/sm9";
    }
};

// On load it gives the root view a size of 768×1004 and adds a child with FlexibleSize, so the
// child's size shows whether autoresizing ran during a rotation.
class RotatingController : public ui::ViewController {
public:
    // Dereferenced without a check by every callback that logs, so it must be set before the view
    // loads or the controller rotates.
    std::vector<std::string>* log = nullptr;
    // Returned by shouldAutorotate, which lets a test refuse a rotation.
    bool allow = true;
    std::shared_ptr<ui::View> child;
    void viewDidLoad() override {
        view()->setFrame(Rect(0, 0, 768, 1004));
        child = ui::View::make(Rect(0, 0, 768, 1004));
        child->setAutoresizingMask(ui::FlexibleSize);
        view()->addSubview(child);
    }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return allow; }
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override {
        log->push_back("will " + std::to_string(int(o)));
    }
    // Logs the old orientation together with the status bar orientation and the root and child
    // sizes at the moment of the call, which shows whether the status bar turned and the views
    // resized before the controller hears of it.
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        auto f = view()->frame();
        log->push_back("did from " + std::to_string(int(from)) + " status bar " +
                       std::to_string(int(Application::shared().statusBarOrientation())) + " root " +
                       std::to_string(int(f.width())) + "x" + std::to_string(int(f.height())) + " child " +
                       std::to_string(int(child->frame().width())) + "x" + std::to_string(int(child->frame().height())));
    }
    // Logs first, then hands the warning on to the base controller so its own handling still runs.
    void didReceiveMemoryWarning() override {
        log->push_back("controller memory");
        ViewController::didReceiveMemoryWarning();
    }
    void viewDidUnload() override { log->push_back("unload"); }
};

}  // namespace

class ApplicationTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        delegate = std::make_shared<RecordingDelegate>();
        Application::shared().setDelegate(delegate);
    }
    Application& app() { return Application::shared(); }
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ApplicationTest, LifeCycleIsDeliveredInThePlatformsOrder) {
    EXPECT_TRUE(app().launch());
    // A launch whose delegate returns true ends in the Active state, after both "launch" and
    // "active" are logged.
    EXPECT_EQ(app().applicationState(), Application::State::Active);
    // From Active, entering the background first resigns and then backgrounds, which gives
    // "resign" before "background" in the log.
    app().enterBackground();
    EXPECT_EQ(app().applicationState(), Application::State::Background);
    app().enterBackground();  // already there: nothing
    // Coming back logs "foreground" and then "active"; terminate is preceded by its own resign.
    app().enterForeground();
    app().resignActive();
    app().terminate();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground",
                                                       "active", "resign", "terminate"}));
    delegate->log.clear();
    EXPECT_TRUE(app().handleOpenURL("ornivo://play/sm9"));
    EXPECT_FALSE(app().handleOpenURL("ornivo://watch/sm9"));
    // Both URLs reach the delegate, since two entries are logged, but only the one it accepts
    // returns true.
    EXPECT_EQ(delegate->log.size(), 2u);
    // URLs leaving the application are handed to the opener and recorded.
    std::string opened;
    // The opener returns false, so openURL reports false, yet the URL is still recorded in
    // openedURLs.
    app().setURLOpener([&](const std::string& u) { opened = u; return false; });
    EXPECT_FALSE(app().openURL("https://example.org/"));
    EXPECT_EQ(opened, "https://example.org/");
    EXPECT_EQ(app().openedURLs(), std::vector<std::string>{"https://example.org/"});
}

TEST_F(ApplicationTest, BackgroundTasksExpireOneByOneWhenTheGrantedTimeRunsOut) {
    app().launch();
    std::vector<std::string> expired;
    // The identifiers are declared before the handlers so that a's handler can capture `a` by
    // reference and end its own task once the value is assigned.
    Application::BackgroundTaskIdentifier a = 0, b = 0;
    // Task a ends itself when it expires; task b does not, so b stays open after its handler runs.
    a = app().beginBackgroundTask([&] { expired.push_back("a"); app().endBackgroundTask(a); });
    b = app().beginBackgroundTask([&] { expired.push_back("b"); });
    EXPECT_NE(a, Application::kInvalidBackgroundTask);
    EXPECT_NE(a, b);
    // No expiry happens while the application is in the foreground, even after 1000 seconds.
    RunLoop::main().advance(1000);  // in the foreground no time runs out
    EXPECT_TRUE(expired.empty());

    app().setBackgroundTimeLimit(600);
    app().enterBackground();
    RunLoop::main().advance(599);
    EXPECT_TRUE(expired.empty());
    // After 599 of the 600 granted seconds, 600 − 599 = 1 second remains.
    EXPECT_NEAR(app().backgroundTimeRemaining(), 1, 1e-9);
    RunLoop::main().advance(1);
    // At 600 seconds both handlers run, in the order the tasks began.
    EXPECT_EQ(expired, (std::vector<std::string>{"a", "b"}));
    // Only the task that ended itself is gone.
    EXPECT_EQ(app().openBackgroundTasks(), std::vector<Application::BackgroundTaskIdentifier>{b});

    // A single task can be expired on its own.
    expired.clear();
    // Expiring b explicitly runs its handler again, because b was never ended.
    app().expireBackgroundTask(b);
    EXPECT_EQ(expired, std::vector<std::string>{"b"});
    app().setMultitaskingSupported(false);
    // Without multitasking support, no task is granted and the invalid identifier comes back.
    EXPECT_EQ(app().beginBackgroundTask([] {}), Application::kInvalidBackgroundTask);
}

TEST_F(ApplicationTest, RotationTurnsTheStatusBarThenResizesThenTellsTheController) {
    std::vector<std::string> log;
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<RotatingController>();
    root->log = &log;
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_EQ(app().keyWindow(), window.get());
    // The root view starts below the 20-point status bar: y = 20 and height = 1024 − 20 = 1004.
    EXPECT_EQ(root->view()->frame(), Rect(0, 20, 768, 1004));

    ui::TestDriver driver;
    EXPECT_TRUE(driver.rotate(InterfaceOrientation::LandscapeLeft));
    // 4 is LandscapeLeft and 1 the former orientation. When did-rotate runs, the status bar has
    // already turned, the root view is 1024 wide by 768 − 20 = 748 tall, and the child has
    // followed it through FlexibleSize.
    EXPECT_EQ(log, (std::vector<std::string>{"will 4", "did from 1 status bar 4 root 1024x748 child 1024x748"}));
    EXPECT_EQ(app().applicationFrame(), Rect(0, 20, 1024, 748));
    // The status bar frame is reported as a strip 20 wide and 1024 tall, while applicationFrame is
    // given with the landscape width.
    EXPECT_EQ(graphics::Rect(app().statusBarFrame()).size, (graphics::Size{20, 1024}));

    log.clear();
    root->allow = false;
    // A refused rotation returns false, calls neither will nor did, and leaves the status bar in
    // LandscapeLeft.
    EXPECT_FALSE(driver.rotate(InterfaceOrientation::Portrait));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
}

TEST_F(ApplicationTest, MemoryWarningReachesTheDelegateThenEveryControllerAndUnloadsViewsOffScreen) {
    std::vector<std::string> log;
    auto window = std::make_shared<ui::Window>();
    auto shown = std::make_shared<RotatingController>();
    shown->log = &log;
    window->setRootViewController(shown);
    auto offScreen = std::make_shared<RotatingController>();
    offScreen->log = &log;
    // Calling view() loads this controller's view even though the view is in no window.
    offScreen->view();
    ui::TestDriver(window).memoryWarning();
    EXPECT_EQ(delegate->log, std::vector<std::string>{"memory"});
    // The delegate hears first. Both controllers then get the warning, but only the off-screen one
    // unloads; the view of the window's root stays loaded.
    EXPECT_EQ(log, (std::vector<std::string>{"controller memory", "controller memory", "unload"}));
    EXPECT_TRUE(shown->isViewLoaded());
    EXPECT_FALSE(offScreen->isViewLoaded());
    // The view loads again on demand.
    EXPECT_NE(offScreen->view(), nullptr);
}

TEST_F(ApplicationTest, BadgeIdleTimerAndKeyWindow) {
    app().setApplicationIconBadgeNumber(10);
    EXPECT_EQ(app().applicationIconBadgeNumber(), 10);
    app().setIdleTimerDisabled(true);
    EXPECT_TRUE(app().isIdleTimerDisabled());
    auto first = std::make_shared<ui::Window>();
    auto second = std::make_shared<ui::Window>();
    first->makeKeyAndVisible();
    second->makeKeyAndVisible();
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_TRUE(second->isKeyWindow());
    // Dropping the last reference to the key window leaves the application with no key window; it
    // does not fall back to `first`.
    second.reset();
    EXPECT_EQ(app().keyWindow(), nullptr);  // never points at a window that is gone
}
