/*
 * Tests how events are delivered. A touch goes to the view it hits and passes up the responder
 * chain from view to superview, to the view's controller, to the window and then to the
 * application. A window subclass can intercept events before delivery, and the tap and pinch
 * gesture recognizers are exercised here too. SetUp points the global gLog at the fixture's log,
 * and TearDown clears it, so the recording views of each test write into that test's log. Every
 * test uses a 768×1024 InterceptingWindow that has been made key.
 */
#include <gtest/gtest.h>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;
using ui::Event;
using ui::TouchSet;
using ui::View;

namespace {

// Null outside a test, and note checks for null before writing, so a recording view that outlives
// its test logs nothing.
std::vector<std::string>* gLog = nullptr;

class RecordingView : public View {
public:
    // With passOn set, each handler also calls View's own handler, which lets the touch reach the
    // superview as the next responder; otherwise the view keeps the touch.
    RecordingView(const Rect& f, std::string name, bool passOn = false) : View(f), name_(std::move(name)), passOn_(passOn) {}
    void touchesBegan(const TouchSet& t, const Event& e) override { note("began", t, e); if (passOn_) View::touchesBegan(t, e); }
    void touchesMoved(const TouchSet& t, const Event& e) override { note("moved", t, e); if (passOn_) View::touchesMoved(t, e); }
    void touchesEnded(const TouchSet& t, const Event& e) override { note("ended", t, e); if (passOn_) View::touchesEnded(t, e); }
    void touchesCancelled(const TouchSet& t, const Event& e) override { note("cancelled", t, e); if (passOn_) View::touchesCancelled(t, e); }

private:
    void note(const char* what, const TouchSet&, const Event&) { if (gLog) gLog->push_back(name_ + " " + what); }
    std::string name_;
    bool passOn_;
};

class RecordingController : public ui::ViewController {
public:
    // Logs only the ended phase and passes nothing further up the chain.
    void touchesEnded(const TouchSet&, const Event&) override { if (gLog) gLog->push_back("controller ended"); }
};

// A window that offers every event to a delegate first, as the root controller needs.
class InterceptingWindow : public ui::Window {
public:
    using Window::Window;
    std::function<bool(const Event&)> intercept;
    void sendEvent(const Event& e) override {
        // An intercept that returns true drops the event before the base window delivers it.
        if (intercept && intercept(e)) return;
        Window::sendEvent(e);
    }
};

}  // namespace

class EventTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gLog = &log;
        window = std::make_shared<InterceptingWindow>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        gLog = nullptr;
        window.reset();
        UiTest::TearDown();
    }
    std::vector<std::string> log;
    std::shared_ptr<InterceptingWindow> window;
};

TEST_F(EventTest, TouchesGoToTheHitViewAndUpTheResponderChain) {
    auto controller = std::make_shared<RecordingController>();
    auto base = std::make_shared<RecordingView>(Rect(0, 0, 768, 1024), "base", true);
    controller->setView(base);
    window->addSubview(base);
    auto button = std::make_shared<RecordingView>(Rect(100, 100, 50, 50), "button", true);
    base->addSubview(button);

    ui::TestDriver driver(window);
    driver.tap({110, 110});
    // Each phase travels from button to base to controller, but the controller logs only the ended
    // phase.
    EXPECT_EQ(log, (std::vector<std::string>{"button began", "base began", "button ended", "base ended",
                                             "controller ended"}));
    // The touch stays with the view it began on, wherever it moves.
    log.clear();
    driver.touchDown({110, 110});
    driver.touchMove({500, 500});
    driver.touchUp();
    // After "button began" and "base began", the third entry shows that the move to (500, 500),
    // far outside the button, still goes to the button.
    EXPECT_EQ(log[2], "button moved");
    EXPECT_EQ(controller->nextResponder(), window.get());
    // Beyond the controller, the chain continues to the window and then to the shared application.
    EXPECT_EQ(window->nextResponder(), &ui::Application::shared());
}

TEST_F(EventTest, AnInterceptingWindowSeesEveryEventFirstAndCanDropIt) {
    auto target = std::make_shared<RecordingView>(Rect(0, 0, 100, 100), "target");
    window->addSubview(target);
    std::vector<ui::TouchPhase> phases;
    bool drop = false;
    window->intercept = [&](const Event& e) {
        auto t = e.anyTouch();
        // An event may carry no touch, so only the touches that are present are recorded.
        if (t) phases.push_back(t->phase());
        return drop;
    };
    ui::TestDriver driver(window);
    driver.tap({10, 10});
    EXPECT_EQ(phases, (std::vector<ui::TouchPhase>{ui::TouchPhase::Began, ui::TouchPhase::Ended}));
    // The target does not pass touches on, so one tap logs exactly its began and ended.
    EXPECT_EQ(log.size(), 2u);
    drop = true;
    driver.tap({10, 10});
    // Dropped events never reach the target, so the log does not grow.
    EXPECT_EQ(log.size(), 2u);
    // An event without touches has no touch to look at.
    driver.send(Event(Event::Type::Touches, {}, 0));
    // The touchless event still goes through the intercept but adds no phase; the four phases come
    // from the two taps.
    EXPECT_EQ(phases.size(), 4u);
}

TEST_F(EventTest, TapRecognizerFiresAndCancelsTheViewsTouchesUnlessToldNotTo) {
    auto target = std::make_shared<RecordingView>(Rect(0, 0, 200, 200), "target");
    window->addSubview(target);
    int taps = 0;
    // The action runs on each state change, so only the Ended state is counted as a tap.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Ended) ++taps;
    });
    target->addGestureRecognizer(tap);
    ui::TestDriver driver(window);
    driver.tap({50, 50});
    EXPECT_EQ(taps, 1);
    // By default the recognizer cancels the view's touch, so the view sees cancelled in place of
    // ended.
    EXPECT_EQ(log, (std::vector<std::string>{"target began", "target cancelled"}));

    log.clear();
    tap->setCancelsTouchesInView(false);
    driver.tap({50, 50});
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"target began", "target ended"}));

    // Moving too far is no tap.
    driver.drag({50, 50}, {90, 50});
    EXPECT_EQ(taps, 2);

    // A double tap needs its second tap soon enough.
    tap->setNumberOfTapsRequired(2);
    driver.tap({50, 50});
    driver.advance(0.1);
    driver.tap({50, 50});
    // Two taps 0.1 s apart make one double tap, which raises the count by one.
    EXPECT_EQ(taps, 3);
    driver.tap({50, 50});
    driver.advance(1.0);
    driver.tap({50, 50});
    // With 1.0 s between them the pair is not a double tap, and the count stays at 3.
    EXPECT_EQ(taps, 3);
}

TEST_F(EventTest, PinchReportsTheScaleOnEveryUpdate) {
    auto target = std::make_shared<View>(Rect(0, 0, 768, 1024));
    window->addSubview(target);
    std::vector<std::pair<ui::GestureState, double>> updates;
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>([&](ui::GestureRecognizer& g) {
        updates.push_back({g.state(), static_cast<ui::PinchGestureRecognizer&>(g).scale()});
    });
    target->addGestureRecognizer(pinch);
    ui::TestDriver driver(window);
    // Spreading from 100 to 200 points in 4 steps reports the scales 125/100 = 1.25, 1.5, 1.75 and
    // 2.0 as Began and then Changed, followed by one Ended update: 5 updates in all.
    driver.pinch({300, 300}, 100, 200, 4);
    ASSERT_EQ(updates.size(), 5u);
    EXPECT_EQ(updates.front().first, ui::GestureState::Began);
    EXPECT_NEAR(updates.front().second, 1.25, 1e-9);
    EXPECT_EQ(updates[3].first, ui::GestureState::Changed);
    EXPECT_NEAR(updates[3].second, 2.0, 1e-9);
    EXPECT_EQ(updates.back().first, ui::GestureState::Ended);
    // The velocity is positive while the fingers spread.
    EXPECT_GT(pinch->velocity(), 0);

    updates.clear();
    driver.pinch({300, 300}, 200, 100, 2);
    ASSERT_FALSE(updates.empty());
    // Pinching inward from 200 to 100 gives a scale below 1 on the very first update.
    EXPECT_LT(updates.front().second, 1);
}
