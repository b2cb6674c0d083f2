/*
 * Tests of ScrollView covering finger drags, spring-back deceleration, programmatic offsets, the
 * enable and bounce switches, and direction locking between nested scroll views, all driven by
 * TestDriver touch events. The Recorder delegate logs each callback name into calls and each
 * reported x offset into xs, so a test can compare the exact order of delegate calls. The
 * fixture's scroll view has a content size equal to its bounds, so any offset away from zero comes
 * only from bouncing. NestedScrollViewTest adds a tall vertical list inside the panel.
 */
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include "platform/ui/Slider.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;

namespace {

class Recorder : public ui::ScrollViewDelegate {
public:
    std::vector<std::string> calls;
    std::vector<double> xs;
    // Runs inside scrollViewWillBeginDecelerating, after the note, so a test can act at the moment
    // deceleration starts.
    std::function<void(ui::ScrollView&)> onDecelerate;
    // xs gets an entry for every scroll callback, even where calls collapses a run of them into
    // one "scroll".
    void scrollViewDidScroll(ui::ScrollView& s) override { xs.push_back(s.contentOffset().x); note("scroll"); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { note("begin drag"); }
    void scrollViewDidEndDragging(ui::ScrollView& s, bool d) override {
        // The entry carries the decelerate flag and the x offset truncated to an int, e.g. "end
        // drag decelerate -125".
        note(std::string("end drag ") + (d ? "decelerate " : "") + std::to_string(int(s.contentOffset().x)));
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView& s) override {
        note("decelerate");
        if (onDecelerate) onDecelerate(s);
    }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { note("end decelerate"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { note("end animation"); }

private:
    void note(const std::string& s) {
        if (s == "scroll" && !calls.empty() && calls.back() == "scroll") return;  // runs of scrolls count once
        calls.push_back(s);
    }
};

}  // namespace

class ScrollViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
        // A panel's scroll view: as big as its content, bouncing sideways.
        scroll = std::make_shared<ui::ScrollView>(Rect(0, 0, 768, 1004));
        // With content no larger than the frame there is no scroll range, so the view moves only
        // by bouncing, and only sideways because alwaysBounceHorizontal is set while vertical
        // bounce is not.
        scroll->setContentSize({768, 1004});
        scroll->setAlwaysBounceHorizontal(true);
        // The panel covers window x 268–768, so touches at x 400 land on a subview rather than on
        // the scroll view itself.
        panel = ui::View::make(Rect(268, 0, 500, 1004));
        scroll->addSubview(panel);
        window->addSubview(scroll);
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::View> panel;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(ScrollViewTest, DragOnASubviewMovesTheOffsetWithTheFingerAlongBouncingAxesOnly) {
    ui::TestDriver driver;
    driver.touchDown({400, 500});
    // The first move of 50 points already starts the drag, before the second move.
    driver.touchMove({450, 520});
    EXPECT_TRUE(scroll->isDragging());
    // Net movement from the touch-down is (+125, +40): x gives offset -125, and y is dropped
    // because vertical bouncing is off.
    driver.touchMove({525, 540});
    EXPECT_EQ(scroll->contentOffset(), (Point{-125, 0}));  // no vertical bounce, no resistance
    driver.touchUp();
    // The offset is out of range when the finger lifts, so end drag reports decelerate and
    // deceleration begins at once.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin drag", "scroll", "end drag decelerate -125", "decelerate"}));
    EXPECT_TRUE(scroll->isDecelerating());
    // The small extra time past kDecelerationDuration lets the spring-back finish before the
    // offset is checked.
    driver.advance(ui::ScrollView::kDecelerationDuration + 0.05);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(recorder->calls.back(), "end decelerate");
    EXPECT_FALSE(scroll->isDecelerating());
    // Springing back passed through the offsets in between, each reported.
    EXPECT_GT(recorder->xs.size(), 5u);
}

TEST_F(ScrollViewTest, ProgrammaticOffsetsAreReportedAndCanReplaceTheSpringBack) {
    scroll->setContentOffset({30, 0});
    EXPECT_EQ(recorder->xs, std::vector<double>{30});
    scroll->setContentOffset({30, 0});  // no change, no call
    EXPECT_EQ(recorder->xs.size(), 1u);
    scroll->setContentOffset({0, 0});

    // The delegate animates back itself when deceleration begins, as the panels do.
    recorder->calls.clear();
    // The hook starts an animated return during willBeginDecelerating; the expected calls show
    // deceleration ending at once, followed by the animation's own scroll and end-animation calls.
    recorder->onDecelerate = [](ui::ScrollView& s) { s.setContentOffset({0, 0}, true); };
    ui::TestDriver driver;
    // Moving the finger 200 points left in 4 steps over 0.4 s raises the offset to x = 200.
    driver.drag({300, 500}, {100, 500}, 4, 0.4);
    EXPECT_EQ(scroll->contentOffset().x, 200);
    driver.advance(0.4);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin drag", "scroll", "end drag decelerate 200", "decelerate",
                                                         "end decelerate", "scroll", "end animation"}));
}

TEST_F(ScrollViewTest, ScrollingOffOrNoBounceKeepsTheContentInPlace) {
    ui::TestDriver driver;
    scroll->setScrollEnabled(false);
    driver.drag({400, 500}, {600, 500});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_TRUE(recorder->calls.empty());

    // Switched off during a touch, the drag ends; on again, it waits for a new touch.
    scroll->setScrollEnabled(true);
    // The touch moves 20 points right, giving offset -20; the 60 points after the disable/enable
    // pair are expected to be ignored.
    driver.touchDown({400, 500});
    driver.touchMove({420, 500});
    scroll->setScrollEnabled(false);
    scroll->setScrollEnabled(true);
    driver.touchMove({480, 500});
    driver.touchUp();
    // This is checked right after touchUp, before any time has passed.
    EXPECT_EQ(scroll->contentOffset().x, -20);

    scroll->setContentOffset({0, 0});
    // With bounces off and no scroll range, a 200-point drag leaves the offset at zero.
    scroll->setBounces(false);
    driver.drag({400, 500}, {600, 500});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // A tall content scrolls vertically within its edges.
    auto list = std::make_shared<ui::ScrollView>(Rect(0, 0, 300, 400));
    // Content 1000 tall in a 400-tall view gives a maximum y offset of 600.
    list->setContentSize({300, 1000});
    list->setBounces(false);
    window->addSubview(list);
    // A 200-point upward drag gives y = 200; the next two drags of 300 each give 500 and then 800,
    // which is clamped to 600.
    driver.drag({100, 300}, {100, 100}, 2, 1.0);
    EXPECT_EQ(list->contentOffset(), (Point{0, 200}));
    driver.drag({100, 300}, {100, 0}, 2, 1.0);
    driver.drag({100, 300}, {100, 0}, 2, 1.0);
    EXPECT_EQ(list->contentOffset(), (Point{0, 600}));
}

// A vertical list inside the panel's sideways-bouncing scroll view, with a row to touch.
class NestedScrollViewTest : public ScrollViewTest {
protected:
    void SetUp() override {
        ScrollViewTest::SetUp();
        // The list fills the panel's width, so within the window it spans x 268–768.
        list = std::make_shared<ui::ScrollView>(Rect(0, 0, 500, 1004));
        list->setContentSize({500, 3000});
        row = ui::View::make(Rect(0, 300, 500, 100));
        list->addSubview(row);
        panel->addSubview(list);
    }
    std::shared_ptr<ui::ScrollView> list;
    std::shared_ptr<ui::View> row;
};

TEST_F(NestedScrollViewTest, ADragOnAListLocksToItsMainDirection) {
    struct Case {
        const char* how;
        // Each move is an offset from the touch-down point, not from the previous move.
        std::vector<Point> moves;  // from the touch-down point
        Point panel, list;         // the offsets while the finger is still down
    };
    const Case cases[] = {
        {"mostly sideways: the panel", {{20, 6}, {150, 30}}, {-150, 0}, {0, 0}},
        {"mostly up: the list", {{6, -20}, {30, -150}}, {0, 0}, {0, 150}},
        // A first twitch across the main direction decides nothing yet.
        {"a vertical twitch, then sideways", {{0, 2}, {40, 3}, {150, 10}}, {-150, 0}, {0, 0}},
    };
    ui::TestDriver driver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Both offsets are reset because each case begins from rest.
        scroll->setContentOffset({0, 0});
        list->setContentOffset({0, 0});
        const Point start{400, 650};  // on the row
        driver.touchDown(start);
        for (const auto& m : c.moves) {
            // Each move is spaced 0.02 s apart so the driver reports motion over time and not as
            // one jump.
            driver.advance(0.02);
            driver.touchMove({start.x + m.x, start.y + m.y});
        }
        EXPECT_EQ(scroll->contentOffset(), c.panel);
        EXPECT_EQ(list->contentOffset(), c.list);
        driver.touchUp();
        // One second lets any spring-back settle before the next case resets the offsets.
        driver.advance(1);
    }
}

TEST_F(NestedScrollViewTest, AControlKeepsItsDragInsideScrollViews) {
    // The same slider drag is tried once on the panel and once in a list row, where two scroll
    // views could claim it.
    for (bool inRow : {false, true}) {
        SCOPED_TRACE(inRow ? "a slider in a list row" : "a slider on the panel");
        auto slider = ui::View::make<ui::Slider>(inRow ? Rect(50, 30, 300, 30) : Rect(50, 100, 300, 30));
        (inRow ? row : panel)->addSubview(slider);
        std::vector<std::string> events;
        slider->addTarget(ui::TouchDown, [&](ui::Control&) { events.push_back("down"); });
        slider->addTarget(ui::TouchUpInside | ui::TouchUpOutside, [&](ui::Control&) { events.push_back("up"); });
        slider->addTarget(ui::TouchCancel, [&](ui::Control&) { events.push_back("cancel"); });
        ui::TestDriver driver;
        // The thumb's centre is converted out of the slider's own coordinates so the driver can
        // touch it.
        Point thumb = slider->convertPointToView(slider->thumbRect().center(), nullptr);
        // Sideways along the track, then a little down as a hand does.
        driver.drag(thumb, {thumb.x + 200, thumb.y + 12});
        EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
        EXPECT_EQ(list->contentOffset(), (Point{0, 0}));
        // The expected value is the 200-point move divided by the track's travel, which is the
        // width minus kThumbSide.
        EXPECT_NEAR(slider->value(), 200 / (300 - ui::Slider::kThumbSide), 1e-9);  // the thumb went along
        // Only down and up are expected, and no cancel, because neither scroll view takes the
        // touch over.
        EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
        // The slider is removed so the next iteration's slider is the only one in the tree.
        slider->removeFromSuperview();
    }
}
