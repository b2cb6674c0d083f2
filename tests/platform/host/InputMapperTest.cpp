// Input mapping without GTK: the mouse as one finger through the viewport's scale and
// offset, tap counts, the wheel on scroll views, Ctrl + the wheel and the touchpad as a
// pinch, keys and input-method text into the focused text client, the rotation key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostTestFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/InputMapper.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextComposition.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"

using graphics::Point;
using graphics::Rect;
using host::InputMapper;
using host::PointerEvent;
using host::Viewport;
using hosttest::HostTest;

namespace {

// One entry per touch per callback: its phase, its location in the recording view's own
// coordinates, and its tap count.
struct Seen {
    ui::TouchPhase phase;
    Point location;
    int tapCount;
};

// Records the touches of all four phases in the order they arrive, so tests can check both
// sequence and coordinates.
class RecordingView : public ui::View {
public:
    using View::View;
    std::vector<Seen> seen;
    void touchesBegan(const ui::TouchSet& t, const ui::Event&) override { record(t); }
    void touchesMoved(const ui::TouchSet& t, const ui::Event&) override { record(t); }
    void touchesEnded(const ui::TouchSet& t, const ui::Event&) override { record(t); }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event&) override { record(t); }

private:
    // locationInView(this) converts to this view's coordinates. A window point is therefore
    // shifted by the 20-point status bar and by the view's origin in the root view.
    void record(const ui::TouchSet& t) {
        for (auto& touch : t) seen.push_back({touch->phase(), touch->locationInView(this), touch->tapCount()});
    }
};

// A field that shows the composition itself.
class ComposingField : public ui::View, public ui::TextInput, public ui::TextComposition {
public:
    using View::View;
    std::string text, marked;
    int returns = 0;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& t) override { text += t; }
    // UTF-8 continuation bytes have the top bits 10, so the loop pops those first and stops after
    // popping a lead byte. For "日本語" it removes the three bytes of 語 and leaves "日本".
    void deleteBackward() override {
        // One UTF-8 character.
        while (!text.empty()) {
            unsigned char c = static_cast<unsigned char>(text.back());
            text.pop_back();
            if ((c & 0xC0) != 0x80) break;
        }
    }
    void setMarkedText(const std::string& t, int) override { marked = t; }
    // A fixed rectangle, so the test can recognise it coming back from InputMapper::caretRect().
    graphics::Rect caretRectInWindow() const override { return {5, 6, 1, 20}; }
    void returnKey() override { ++returns; }
};

// Allows every orientation; without this the rotation key could not turn the interface.
class Root : public ui::ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};

class InputTest : public HostTest {
protected:
    // The viewport has scale 0.5 and offsets 10 and 20: a widget pixel is offset + point × 0.5.
    // The target covers window x 100–300 and y 120–320, because the root view starts below the
    // status bar.
    void SetUp() override {
        HostTest::SetUp();
        window_ = ui::View::make<ui::Window>(ui::Screen::main().bounds());
        root_ = std::make_shared<Root>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        target_ = ui::View::make<RecordingView>(Rect(100, 100, 200, 200));
        root_->view()->addSubview(target_);
        mapper_.setViewport({0.5, 10, 20});
    }
    // Releases the views before the base teardown resets the shared application.
    void TearDown() override {
        target_.reset();
        root_.reset();
        window_.reset();
        HostTest::TearDown();
    }
    // Widget coordinates of a point of the window.
    static PointerEvent at(PointerEvent::Type type, Point windowPoint, double time = 0, int button = 1) {
        // Window point (150, 150) becomes widget point (85, 95). This is the inverse of the
        // viewport mapping the mapper applies.
        return {type, 10 + windowPoint.x * 0.5, 20 + windowPoint.y * 0.5, button, time};
    }
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<Root> root_;
    std::shared_ptr<RecordingView> target_;
    // The mapper reaches the window through this closure, which reads window_ each time it is
    // called.
    InputMapper mapper_{[this] { return window_.get(); }};
};

// The scale is min(w / 768, h / 1024), and the leftover space is split evenly. For 1000 by 1024
// the scale is 1 and the offset is (1000 − 768) / 2 = 116. For 384 by 1000 the scale is 0.5, the
// height is 512, and the offset is (1000 − 512) / 2 = 244.
TEST(ViewportTest, FitsTheDeviceCentredInTheWidget) {
    struct Case {
        double w, h;
        Viewport expected;
    };
    const Case cases[] = {
        {768, 1024, {1.0, 0, 0}},
        {1536, 2048, {2.0, 0, 0}},
        {1000, 1024, {1.0, 116, 0}},   // wider: bars left and right
        {384, 1000, {0.5, 0, 244}},    // taller: bars above and below
    };
    for (const auto& c : cases) {
        Viewport v = Viewport::fitting({768, 1024}, c.w, c.h);
        EXPECT_DOUBLE_EQ(v.scale, c.expected.scale) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(v.offsetX, c.expected.offsetX) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(v.offsetY, c.expected.offsetY) << c.w << "x" << c.h;
    }
    Viewport v{0.5, 10, 20};
    // toPoints undoes the mapping: (60 − 10) / 0.5 = 100 and (70 − 20) / 0.5 = 100.
    EXPECT_EQ(v.toPoints(60, 70), Point(100, 100));
}

// pointer() answers whether it delivered a touch event. Every false case here leaves the target's
// record unchanged, which is why four entries remain.
TEST_F(InputTest, ThePrimaryButtonIsOneFingerInWindowPoints) {
    using T = PointerEvent::Type;
    EXPECT_FALSE(mapper_.pointer(at(T::Motion, {150, 150}))) << "a move without a press touches nothing";
    EXPECT_FALSE(mapper_.pointer(at(T::Press, {150, 150}, 0, 3))) << "other buttons do not touch";
    EXPECT_TRUE(mapper_.pointer(at(T::Press, {150, 150})));
    EXPECT_FALSE(mapper_.pointer(at(T::Press, {160, 160}))) << "one finger at a time";
    EXPECT_TRUE(mapper_.pointer(at(T::Motion, {170, 180})));
    // A motion to the point the finger already has delivers nothing and answers false.
    EXPECT_FALSE(mapper_.pointer(at(T::Motion, {170, 180}))) << "no move, no event";
    // Outside the view the touch stays with it until it ends.
    EXPECT_TRUE(mapper_.pointer(at(T::Motion, {20, 30})));
    EXPECT_TRUE(mapper_.pointer(at(T::Release, {22, 30})));
    EXPECT_FALSE(mapper_.isTouching());

    // The root view sits below the 20-point status bar.
    ASSERT_EQ(target_->seen.size(), 4u);
    EXPECT_EQ(target_->seen[0].phase, ui::TouchPhase::Began);
    // Window (150, 150) is y 130 in the root view, below the 20-point bar, and (50, 30) in the
    // target at (100, 100). Likewise (170, 180) becomes (70, 60), and (20, 30) becomes (−80, −90).
    EXPECT_EQ(target_->seen[0].location, Point(50, 30));
    EXPECT_EQ(target_->seen[1].location, Point(70, 60));
    EXPECT_EQ(target_->seen[2].location, Point(-80, -90));
    EXPECT_EQ(target_->seen[3].phase, ui::TouchPhase::Ended);
    EXPECT_EQ(target_->seen[3].location, Point(-78, -90)) << "the release point counts";

    // A press on the border around the device's screen is no touch.
    EXPECT_FALSE(mapper_.pointer({T::Press, 5, 5, 1, 0}));
    // A broken grab cancels.
    EXPECT_TRUE(mapper_.pointer(at(T::Press, {150, 150})));
    // Cancel ends the held touch with the Cancelled phase instead of Ended.
    EXPECT_TRUE(mapper_.pointer(at(T::Cancel, {0, 0})));
    EXPECT_EQ(target_->seen.back().phase, ui::TouchPhase::Cancelled);
}

// A press 0.2 s after the last, within a few points, raises the count. The 0.6 s gap before the
// fourth press and the 40-point jump at the fifth both restart it at 1.
TEST_F(InputTest, QuickPressesNearbyCountAsOneMultiTap) {
    using T = PointerEvent::Type;
    struct Press {
        double time;
        Point p;
        int tapCount;
    };
    const Press presses[] = {
        {0.00, {150, 150}, 1},
        {0.20, {155, 152}, 2},  // quick and close
        {0.40, {150, 150}, 3},
        {1.00, {150, 150}, 1},  // too late
        {1.10, {190, 150}, 1},  // too far
    };
    // The record is cleared per press, so the front entry is that press's Began touch, which
    // carries the tap count.
    for (const auto& p : presses) {
        target_->seen.clear();
        mapper_.pointer(at(T::Press, p.p, p.time));
        mapper_.pointer(at(T::Release, p.p, p.time + 0.05));
        ASSERT_FALSE(target_->seen.empty());
        EXPECT_EQ(target_->seen.front().tapCount, p.tapCount) << "press at " << p.time;
    }
}

// The outer view has a 200-point frame on 1000 points of content, so its vertical offset can range
// from 0 to 800. The inner view's content is as tall as its frame, so it can only move sideways.
TEST_F(InputTest, TheWheelScrollsTheScrollViewUnderThePointerWithinItsContent) {
    auto outer = ui::View::make<ui::ScrollView>(Rect(0, 400, 400, 200));
    outer->setContentSize({400, 1000});
    auto inner = ui::View::make<ui::ScrollView>(Rect(0, 0, 200, 100));
    inner->setContentSize({600, 100});  // only sideways
    outer->addSubview(inner);
    root_->view()->addSubview(outer);
    // dx and dy are wheel steps; the offset moves kWheelStep points per step (2 steps give 2 ×
    // kWheelStep).
    auto wheel = [&](Point p, double dx, double dy) {
        return mapper_.wheel({10 + p.x * 0.5, 20 + p.y * 0.5, dx, dy});
    };
    const Point overInner{50, 430};  // window point over the inner view

    EXPECT_TRUE(wheel(overInner, 0, 1)) << "vertical goes past the sideways view to the outer one";
    EXPECT_EQ(outer->contentOffset(), Point(0, InputMapper::kWheelStep));
    // 100 steps would go far past the end, so the offset is clamped at 1000 − 200 = 800.
    EXPECT_TRUE(wheel({300, 500}, 0, 100));
    EXPECT_EQ(outer->contentOffset(), Point(0, 800)) << "stops at the content's end";
    // Already at the end, the step moves nothing and the wheel answers false.
    EXPECT_FALSE(wheel({300, 500}, 0, 1));
    EXPECT_TRUE(wheel({300, 500}, 0, -100));
    EXPECT_EQ(outer->contentOffset(), Point(0, 0)) << "and at its start";

    EXPECT_TRUE(wheel(overInner, 2, 0));
    EXPECT_EQ(inner->contentOffset(), Point(2 * InputMapper::kWheelStep, 0));
    // Window point (700, 100) lies outside both scroll views, so no view takes the step.
    EXPECT_FALSE(wheel({700, 100}, 0, 1)) << "no scroll view there";
}

// What a pinch recognizer saw: its states and scales, in order.
struct PinchSeen {
    // Each callback appends the recognizer's state and scale. touches keeps the largest finger
    // count seen across the pinch.
    std::vector<ui::GestureState> states;
    std::vector<double> scales;
    size_t touches = 0;
};

// The callback holds seen by reference, so seen must outlive every pinch the recognizer reports.
std::shared_ptr<ui::PinchGestureRecognizer> pinchOn(ui::View& view, PinchSeen& seen) {
    auto r = std::make_shared<ui::PinchGestureRecognizer>([&seen](ui::GestureRecognizer& g) {
        auto& p = static_cast<ui::PinchGestureRecognizer&>(g);
        seen.states.push_back(p.state());
        seen.scales.push_back(p.scale());
        seen.touches = std::max(seen.touches, p.numberOfTouches());
    });
    view.addGestureRecognizer(r);
    return r;
}

TEST_F(InputTest, CtrlAndTheWheelPinchTheViewUnderThePointer) {
    // A small view: the fingers' span reaches past it, and still both are its own.
    auto small = ui::View::make<RecordingView>(Rect(400, 100, 40, 40));
    root_->view()->addSubview(small);
    PinchSeen onSmall, onTarget;
    pinchOn(*small, onSmall);
    pinchOn(*target_, onTarget);
    auto wheel = [&](Point p, double dy, bool control) {
        return mapper_.wheel({10 + p.x * 0.5, 20 + p.y * 0.5, 0, dy, control});
    };
    using S = ui::GestureState;
    struct Case {
        const char* what;
        double dy;
        double scale;  // at the end of the pinch
    };
    // Upward steps (dy < 0) spread by kWheelPinchStep each, and downward steps divide by it. The
    // scale after n steps is the step raised to n, so −2 gives the step squared.
    const Case cases[] = {
        {"a step up spreads", -1, InputMapper::kWheelPinchStep},
        {"a step down closes", 1, 1 / InputMapper::kWheelPinchStep},
        {"two steps at once spread twice as much", -2, InputMapper::kWheelPinchStep * InputMapper::kWheelPinchStep},
    };
    for (const auto& c : cases) {
        onSmall = {};
        small->seen.clear();
        EXPECT_TRUE(wheel({420, 140}, c.dy, true)) << c.what;
        ASSERT_FALSE(onSmall.states.empty()) << c.what;
        EXPECT_EQ(onSmall.states.front(), S::Began) << c.what;
        EXPECT_EQ(onSmall.states.back(), S::Ended) << c.what;
        EXPECT_EQ(onSmall.touches, 2u) << c.what;
        EXPECT_NEAR(onSmall.scales.back(), c.scale, 1e-9) << c.what;
        // Between the first and last report the scale changes in only one direction, matching the
        // sign of dy.
        for (size_t i = 1; i < onSmall.scales.size(); ++i)
            if (onSmall.scales[i] != onSmall.scales[i - 1]) {
                EXPECT_EQ(onSmall.scales[i] > onSmall.scales[i - 1], c.dy < 0) << c.what << ": the fingers move one way";
            }
        EXPECT_FALSE(mapper_.isPinching());
    }
    EXPECT_TRUE(onTarget.states.empty()) << "only the view under the pointer pinches";

    onSmall = {};
    small->seen.clear();
    // Without Ctrl the same step is a scroll, and with no scroll view under (420, 140) nothing
    // happens.
    EXPECT_FALSE(wheel({420, 140}, -1, false)) << "without Ctrl the wheel scrolls (nothing here)";
    EXPECT_TRUE(onSmall.states.empty());
    EXPECT_TRUE(small->seen.empty());

    // While the mouse holds a finger down, the wheel makes no second pair.
    ASSERT_TRUE(mapper_.pointer(at(PointerEvent::Type::Press, {150, 150})));
    // The mouse's finger is already down, so the wheel may not add the two fingers a pinch needs.
    EXPECT_FALSE(wheel({150, 150}, -1, true));
    EXPECT_FALSE(mapper_.isPinching());
    EXPECT_TRUE(mapper_.pointer(at(PointerEvent::Type::Release, {150, 150})));
    EXPECT_TRUE(onTarget.states.empty());
    // With Ctrl held but dy 0 there is no vertical step to turn into a pinch.
    EXPECT_FALSE(wheel({150, 150}, 0, true)) << "a sideways step pinches nothing";
}

TEST_F(InputTest, TheTouchpadPinchFollowsTheGesturesScaleAndCanBeCancelled) {
    PinchSeen seen;
    pinchOn(*target_, seen);
    using S = ui::GestureState;
    // Widget (110, 120) is window point (200, 200), inside the target.
    const double x = 10 + 200 * 0.5, y = 20 + 200 * 0.5;  // over the target's middle
    ASSERT_TRUE(mapper_.pinchBegan(x, y));
    EXPECT_TRUE(mapper_.isPinching());
    EXPECT_FALSE(mapper_.pointer(at(PointerEvent::Type::Press, {150, 150}))) << "no finger of the mouse meanwhile";
    EXPECT_FALSE(mapper_.pinchBegan(x, y)) << "one pinch at a time";
    EXPECT_TRUE(mapper_.pinchChanged(1.1));
    EXPECT_TRUE(mapper_.pinchChanged(1.5));
    EXPECT_TRUE(mapper_.pinchChanged(0.7));
    EXPECT_TRUE(mapper_.pinchEnded());
    EXPECT_FALSE(mapper_.isPinching());
    // pinchBegan reports nothing by itself. The first change is reported as Began with scale 1.1,
    // the next two as changes, and pinchEnded as Ended: four states in all.
    ASSERT_EQ(seen.states.size(), 4u);
    EXPECT_EQ(seen.states[0], S::Began);
    EXPECT_NEAR(seen.scales[0], 1.1, 1e-9);
    EXPECT_NEAR(seen.scales[1], 1.5, 1e-9);
    EXPECT_NEAR(seen.scales[2], 0.7, 1e-9);
    EXPECT_EQ(seen.states[3], S::Ended);
    // Each finger is also a touch of the view, as a hand's would be.
    ASSERT_FALSE(target_->seen.empty());
    EXPECT_EQ(target_->seen.front().phase, ui::TouchPhase::Began);

    seen = {};
    ASSERT_TRUE(mapper_.pinchBegan(x, y));
    EXPECT_TRUE(mapper_.pinchChanged(2));
    // Passing true ends the pinch as Cancelled instead of Ended.
    EXPECT_TRUE(mapper_.pinchEnded(true));
    ASSERT_FALSE(seen.states.empty());
    EXPECT_EQ(seen.states.back(), S::Cancelled);

    EXPECT_FALSE(mapper_.pinchChanged(1.2)) << "no pinch to change";
    EXPECT_FALSE(mapper_.pinchEnded());
    // Widget x 2 lies left of the 10-pixel offset, on the border outside the device's screen.
    EXPECT_FALSE(mapper_.pinchBegan(2, 2)) << "the border around the screen is no place to pinch";
}

TEST_F(InputTest, TypedAndComposedTextReachTheFocusedField) {
    EXPECT_FALSE(mapper_.commitText("a")) << "nobody to type into";
    EXPECT_FALSE(mapper_.key(host::Key::BackSpace));
    auto field = ui::View::make<ComposingField>(Rect(0, 0, 100, 30));
    root_->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The focused input is the first responder seen as a text input. A view with no first
    // responder gives nothing, which is why the first two calls answered false.
    EXPECT_EQ(InputMapper::focusedTextInput(), field.get());
    EXPECT_EQ(InputMapper::caretRect(), Rect(5, 6, 1, 20));

    // 9 is the byte length of "にほん", three 3-byte characters, so the cursor sits at the end of the
    // composition.
    EXPECT_TRUE(mapper_.preeditText("にほん", 9));
    EXPECT_EQ(field->marked, "にほん");
    EXPECT_TRUE(mapper_.commitText("日本"));
    EXPECT_EQ(field->marked, "") << "committing ends the composition";
    EXPECT_TRUE(mapper_.commitText("語"));
    EXPECT_EQ(field->text, "日本語");
    EXPECT_TRUE(mapper_.key(host::Key::BackSpace));
    EXPECT_EQ(field->text, "日本");
    EXPECT_TRUE(mapper_.key(host::Key::Return));
    EXPECT_EQ(field->returns, 1);
    // Keys the mapper does not handle answer false.
    EXPECT_FALSE(mapper_.key(host::Key::Other));

    field->resignFirstResponder();
    EXPECT_FALSE(mapper_.commitText("x"));
    EXPECT_EQ(field->text, "日本");
}

// The interface's own text field: the committed text goes in while it edits; it shows no
// composition, so the input method keeps that, and the caret is the field's bottom left.
TEST_F(InputTest, CommittedJapaneseTextGoesIntoTheTextField) {
    auto field = ui::View::make<ui::TextField>(Rect(40, 60, 200, 31));
    root_->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // TextField is no TextComposition, so the preedit is refused and stays with the input method,
    // while committed text still goes in.
    EXPECT_EQ(InputMapper::focusedComposition(), nullptr);
    EXPECT_FALSE(mapper_.preeditText("にほんご", 12));
    EXPECT_TRUE(mapper_.commitText("日本語"));
    EXPECT_TRUE(mapper_.commitText("で検索"));
    EXPECT_EQ(field->text(), "日本語で検索");
    EXPECT_TRUE(mapper_.key(host::Key::BackSpace));
    EXPECT_EQ(field->text(), "日本語で検");
    // The field's bottom-left in window points: x 40, y 20 + 60 + 31 − 1 = 110, as a 1 by 1
    // rectangle.
    EXPECT_EQ(InputMapper::caretRect(), Rect(40, 20 + 60 + 31 - 1, 1, 1));
}

// Root allows every orientation, so the key turns the status bar to landscape. The window becomes
// 1024 by 768, and the root view sits below the 20-point bar at 1024 by 748.
TEST_F(InputTest, TheRotationKeyTurnsBetweenPortraitAndLandscape) {
    auto& app = ui::Application::shared();
    ASSERT_TRUE(ui::isPortrait(app.statusBarOrientation()));
    EXPECT_TRUE(mapper_.key(host::Key::Rotate));
    EXPECT_TRUE(foundation::isLandscape(app.statusBarOrientation()));
    EXPECT_EQ(window_->frame().size, graphics::Size(1024, 768));
    EXPECT_EQ(root_->view()->frame(), Rect(0, 20, 1024, 748));
    EXPECT_TRUE(mapper_.key(host::Key::Rotate));
    EXPECT_EQ(window_->frame().size, graphics::Size(768, 1024));
}

}  // namespace
