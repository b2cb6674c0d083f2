// The panel container: sequences of adds, back and forward moves, jumps and trims, and the
// place, visibility and dimming of every panel after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <cairo.h>

#include "platform/host/Renderer.h"
#include "platform/ui/ViewAnimation.h"
#include "screens/shell/ShellTags.h"
#include "ShellTestFixture.h"

namespace {

// This is the group tag used by every test here. Test 340 shows that each panel's scroll view
// carries this tag.
constexpr int kGroup = 101;

// x is the model frame's x, not the presentation frame's. dimmed is true when any direct subview
// of the panel's view has the dim-overlay tag. The defaulted == lets EXPECT_EQ compare whole
// vectors.
struct PanelState {
    double x;
    bool hidden;
    bool dimmed;
    friend bool operator==(const PanelState&, const PanelState&) = default;
};

// This lets gtest print each panel readably when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const PanelState& s) {
    return os << "{x " << s.x << (s.hidden ? " hidden" : "") << (s.dimmed ? " dimmed" : "") << "}";
}

// One step of a sequence: add a panel of a width (0 = locked 711), drag the active panel
// back or forward, jump to an index, or drop the panels right of the active one.
struct Step {
    // value is the width for Add and the target index for Move, truncated to int. The other kinds
    // ignore it.
    enum Kind { Add, AddLocked, Back, Forward, Move, DropRight } kind;
    double value = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The expected state of every panel in the group, in the group's order, as stateOf reads it.
    std::vector<PanelState> panels;
    int active;
};

class SlideTable : public ShellTest, public ::testing::WithParamInterface<Case> {};

// A group that has never existed reads as an empty vector, so an expectation of no panels also
// matches it.
std::vector<PanelState> stateOf(SlideViewController& c, int tag) {
    std::vector<PanelState> out;
    for (auto& p : c.listSlideViewController(tag).value_or(std::vector<SlideViewController::Panel>{})) {
        auto v = p->view();
        bool dimmed = false;
        for (auto& s : v->subviews()) dimmed |= s->tag() == VIEW_TAG_DIM_OVERLAY;
        out.push_back({v->frame().x(), v->isHidden(), dimmed});
    }
    return out;
}

std::shared_ptr<SlideViewController> makeContainer() {
    auto c = std::make_shared<SlideViewController>();
    c->view()->setFrame({0, 0, 768, 1004});
    return c;
}

TEST_P(SlideTable, PanelsEndWhereTheyBelong) {
    const Case& tc = GetParam();
    auto c = makeContainer();
    int n = 0;
    for (const auto& s : tc.steps) {
        // The active panel is looked up at call time, so Back and Forward act on the panel that is
        // active after the earlier steps, as a drag on that panel would.
        auto active = [&] { return c->listSlideViewController(kGroup)->at(c->currentIndex(kGroup))->view().get(); };
        switch (s.kind) {
            case Step::Add:
                // n counts only unlocked adds, giving titles p0, p1 and so on. The true argument
                // animates the slide-in.
                c->addSlideViewController(std::make_shared<TestPanel>(s.value, "p" + std::to_string(n++)), kGroup, true);
                break;
            case Step::AddLocked:
                c->addSlideViewController(std::make_shared<LockedTestPanel>(711, "locked"), kGroup, true);
                break;
            case Step::Back: c->prevViewController(kGroup, active()); break;
            case Step::Forward: c->nextViewController(kGroup, active()); break;
            case Step::Move: c->moveSlideViewController(kGroup, static_cast<int>(s.value)); break;
            case Step::DropRight: c->removeRightSlideViewController(kGroup); break;
        }
        // 0.3 s is longer than the 0.2 s slide animation, so every step has settled before the
        // next one starts and before the final frames are read.
        foundation::RunLoop::main().advance(0.3);
    }
    EXPECT_EQ(stateOf(*c, kGroup), tc.panels);
    EXPECT_EQ(c->currentIndex(kGroup), tc.active);
}

using S = Step;
// 268 is 768 − 500: a 500-wide active panel sits flush with the container's right edge.
const PanelState kActive268{268, false, false};

// A 711-wide panel would need x 57 (768 − 711) and stays there. Panels under the active one stack
// at 60, 63, 66…, 3 points apart, and are dimmed. Parked panels sit at 768, past the container's
// right edge. After seven adds, six panels remain: the unlocked case drops the first panel, and
// the locked case keeps its root and drops the second, so both end in the same states.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SlideTable,
    ::testing::Values(
        Case{"FirstNarrowPanelBesideTheSideBar", {{S::Add, 500}}, {kActive268}, 0},
        Case{"FirstWidePanelAtTheLeftLimit", {{S::Add, 711}}, {{57, false, false}}, 0},
        Case{"SecondPanelStacksTheFirst", {{S::Add, 500}, {S::Add, 500}}, {{60, false, true}, kActive268}, 1},
        Case{"ThreePanelsBackBackForward",
             {{S::Add, 711}, {S::Add, 500}, {S::Add, 400}, {S::Back}, {S::Back}, {S::Forward}},
             {{60, false, true}, kActive268, {768, false, false}},
             1},
        Case{"BackParksTheDraggedPanel",
             {{S::Add, 711}, {S::Add, 500}, {S::Add, 400}, {S::Back}},
             {{60, false, true}, kActive268, {768, false, false}},
             1},
        Case{"SecondBackHidesTheParkedOneAndFirstGoesTo60",
             {{S::Add, 711}, {S::Add, 500}, {S::Add, 400}, {S::Back}, {S::Back}},
             {{60, false, false}, {768, false, false}, {768, true, false}},
             0},
        Case{"BackToANarrowFirstPanelGoesTo268",
             {{S::Add, 500}, {S::Add, 400}, {S::Back}},
             {kActive268, {768, false, false}},
             0},
        Case{"SeventhAddDropsTheFirstAndShifts",
             {{S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}},
             {{60, false, true}, {63, false, true}, {66, false, true}, {69, false, true}, {72, false, true}, kActive268},
             5},
        Case{"LockedRootIsKeptAndTheSecondDropped",
             {{S::AddLocked}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}},
             {{60, false, true}, {63, false, true}, {66, false, true}, {69, false, true}, {72, false, true}, kActive268},
             5},
        Case{"AddAfterBackDropsParkedPanels",
             {{S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Back}, {S::Back}, {S::Add, 500}},
             {{60, false, true}, kActive268},
             1},
        Case{"MoveBackToTheFirstInOneGo",
             {{S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Move, 0}},
             {kActive268, {768, false, false}, {768, true, false}, {768, true, false}},
             0},
        Case{"MoveForwardAgainShowsEveryPanel",
             {{S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Move, 0}, {S::Move, 3}},
             {{60, false, true}, {63, false, true}, {66, false, true}, kActive268},
             3},
        Case{"MoveToAnIndexOutsideTheGroupDoesNothing",
             {{S::Add, 500}, {S::Add, 500}, {S::Move, 5}, {S::Move, -1}},
             {{60, false, true}, kActive268},
             1},
        Case{"ForwardOnTheLastPanelMovesNothing",
             {{S::Add, 500}, {S::Add, 500}, {S::Forward}},
             {{60, false, true}, kActive268},
             1},
        Case{"BackOnTheFirstPanelMovesNothing", {{S::Add, 500}, {S::Back}}, {kActive268}, 0},
        Case{"DropRightKeepsUpToTheActive",
             {{S::Add, 500}, {S::Add, 500}, {S::Add, 500}, {S::Back}, {S::DropRight}},
             {{60, false, true}, kActive268},
             1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, NewPanelSlidesInFromTheRightEdgeIn02Seconds) {
    auto c = makeContainer();
    auto first = std::make_shared<TestPanel>(500, "a");
    c->addSlideViewController(first, kGroup, false);
    // scrollViewOf gives the scroll view that wraps a panel, or nothing, so it is asserted before
    // use.
    auto scroll = SlideViewController::scrollViewOf(first);
    ASSERT_TRUE(scroll);
    // A first panel added without animation gets its shadow at once: opacity 0.3, and a 10-wide
    // band at x 268 that runs the full 1004 height.
    EXPECT_DOUBLE_EQ(scroll->layer().shadowOpacity(), 0.3);
    EXPECT_EQ(scroll->layer().shadowPath(), graphics::Rect(268, 0, 10, 1004));

    auto second = std::make_shared<TestPanel>(500, "b");
    c->addSlideViewController(second, kGroup, true);
    // The model frame jumps to its final value immediately, and only the presentation frame moves
    // during the animation.
    EXPECT_EQ(second->view()->frame(), graphics::Rect(268, 0, 500, 1004));  // model value at once
    foundation::RunLoop::main().advance(0.1);
    // At 0.1 s of the 0.2 s slide, the panel is somewhere between its start at the right edge
    // (768) and its end (268).
    double mid = second->view()->presentationFrame().x();
    EXPECT_GT(mid, 268);
    EXPECT_LT(mid, 768);
    // The shadow path is empty while the panel slides and is set only when the slide ends.
    EXPECT_FALSE(SlideViewController::scrollViewOf(second)->layer().shadowPath());  // drawn at the end
    // 0.1 + 0.11 = 0.21 s, which is past the end of the 0.2 s animation.
    foundation::RunLoop::main().advance(0.11);
    EXPECT_DOUBLE_EQ(second->view()->presentationFrame().x(), 268);
    EXPECT_EQ(SlideViewController::scrollViewOf(second)->layer().shadowPath(), graphics::Rect(268, 0, 10, 1004));
    // Adding the second panel leaves the first panel's shadow offset at zero.
    EXPECT_EQ(SlideViewController::scrollViewOf(first)->layer().shadowOffset(), graphics::Size(0, 0));
    EXPECT_EQ(scroll->tag(), kGroup);
}

// The drag is the scroll view's bounce: 125 points either way moves, 124 does not, and
// the panels after the dragged one move along.
TEST_F(ShellTest, DragOf125PointsMovesAndLessDoesNot) {
    auto c = makeContainer();
    std::vector<std::shared_ptr<TestPanel>> p;
    for (int i = 0; i < 3; ++i) {
        p.push_back(std::make_shared<TestPanel>(500, "p"));
        c->addSlideViewController(p.back(), kGroup, false);
    }
    auto middle = SlideViewController::scrollViewOf(p[1]);
    auto last = SlideViewController::scrollViewOf(p[2]);
    // With the middle panel made active and settled, both a back drag and a forward drag are
    // possible from here.
    c->moveSlideViewController(kGroup, 1);
    foundation::RunLoop::main().advance(0.3);

    middle->panBegan();
    middle->panMoved({124, 0}, {0, 0});
    // The panel after the dragged one tracks the drag, at the same −124 offset.
    EXPECT_DOUBLE_EQ(last->contentOffset().x, -124);  // the next panel follows
    // 124 is below the threshold, so the offset springs back to 0 and the active index stays 1.
    middle->panEnded({0, 0});
    foundation::RunLoop::main().advance(0.5);
    EXPECT_EQ(c->currentIndex(kGroup), 1);
    EXPECT_DOUBLE_EQ(middle->contentOffset().x, 0);

    middle->panBegan();
    middle->panMoved({125, 0}, {0, 0});
    middle->panEnded({0, 0});
    foundation::RunLoop::main().advance(0.5);
    EXPECT_EQ(c->currentIndex(kGroup), 0);
    EXPECT_DOUBLE_EQ(middle->contentOffset().x, 0);
    // A panel dragged back is parked. Its drag is over, and it takes no touches until it becomes
    // active again.
    EXPECT_FALSE(middle->endDragging());
    EXPECT_FALSE(middle->isUserInteractionEnabled());

    auto first = SlideViewController::scrollViewOf(p[0]);
    first->panBegan();
    // A 125-point drag to the left on the first panel moves forward, which makes the middle panel
    // active and touchable again.
    first->panMoved({-125, 0}, {0, 0});
    first->panEnded({0, 0});
    foundation::RunLoop::main().advance(0.5);
    EXPECT_EQ(c->currentIndex(kGroup), 1);
    EXPECT_TRUE(middle->isUserInteractionEnabled());
}

TEST_F(ShellTest, GroupsLookupsAndTrims) {
    auto c = makeContainer();
    // An empty container answers each lookup with null, 0 or an empty optional rather than
    // failing.
    EXPECT_EQ(c->getViewController(1), nullptr);
    EXPECT_EQ(c->countSlideViewController(105), 0u);
    EXPECT_FALSE(c->viewTitles(105));
    auto a = std::make_shared<TestPanel>(500, "A");
    auto b = std::make_shared<TestPanel>(500, "");
    c->addSlideViewController(a, 101, false);
    c->addSlideViewController(b, 101, false);
    EXPECT_EQ(c->viewTitles(101), (std::vector<std::string>{"A", ""}));
    // getViewController counts from the right: 1 is the last panel added, 2 the one before it, and
    // a number past the count gives null.
    EXPECT_EQ(c->getViewController(1), b);
    EXPECT_EQ(c->getViewController(2), a);
    EXPECT_EQ(c->getViewController(3), nullptr);
    // b spans x 268–768 and a is stacked at 60. So x 300 hits b, x 100 hits a, and x 30, left of
    // every panel, hits nothing.
    EXPECT_EQ(c->hitTestViewController({300, 10}), b);
    EXPECT_EQ(c->hitTestViewController({100, 10}), a);
    EXPECT_EQ(c->hitTestViewController({30, 10}), nullptr);

    auto s = std::make_shared<TestPanel>(500, "S");
    c->addSlideViewController(s, 105, false);
    EXPECT_EQ(c->currentGroupTag(), 105);
    // Adding to group 105 makes it current and hides the scroll views of group 101.
    EXPECT_TRUE(SlideViewController::scrollViewOf(a)->isHidden());
    EXPECT_FALSE(SlideViewController::scrollViewOf(s)->isHidden());
    c->addSlideViewController(std::make_shared<TestPanel>(500, "T"), 103, false);
    c->toggleSlideViewControllers(105, true);

    // Every group but the current and the kept ones is emptied, its array kept.
    EXPECT_EQ(c->removeInactiveSlideViewController({103}), 1u);
    EXPECT_EQ(c->countSlideViewController(101), 0u);
    EXPECT_EQ(c->countSlideViewController(103), 1u);
    // The emptied group still has a list, unlike a group that was never used, for which viewTitles
    // gave nothing at 387.
    EXPECT_TRUE(c->listSlideViewController(101));
    // A count of 1 means the test's own pointer is the only owner left.
    EXPECT_EQ(a.use_count(), 1);  // released by the container

    // With one panel in the group there is nothing left of the active panel to remove, so the call
    // returns false.
    EXPECT_FALSE(c->removeLeftSlideViewController(105));
    c->addSlideViewController(std::make_shared<TestPanel>(500, "U"), 105, false);
    EXPECT_TRUE(c->removeLeftSlideViewController(105));
    // After the panels left of the active one are removed, the active panel is the first in the
    // group.
    EXPECT_EQ(c->currentIndex(105), 0);
    EXPECT_EQ(c->removeAllSlideViewController(105), 1u);
}

}  // namespace

namespace {

// What the user sees after a drag back, drawn by the renderer: the panel parked at x 768,
// beyond the container's edge, casts no shadow into the panel that is active again.
TEST_F(ShellTest, ADragBackLeavesNoShadowBandOverTheActivePanel) {
    auto root = ui::View::make(graphics::Rect(0, 0, 768, 1004));
    // The gray root shows through wherever a shadow or a gap falls, while both panels are white.
    // Any darkening at the edge therefore shows up in the pixel values.
    root->setBackgroundColor(graphics::Color::gray(0.3));
    auto c = makeContainer();
    root->addSubview(c->view());
    auto first = std::make_shared<TestPanel>(500, "a"), second = std::make_shared<TestPanel>(500, "b");
    for (const auto& p : {first, second}) {
        c->addSlideViewController(p, kGroup, false);
        p->view()->setBackgroundColor(graphics::Color::whiteColor());
    }
    auto dragged = SlideViewController::scrollViewOf(second);
    dragged->panBegan();
    // 200 points is over the 125-point threshold, so this drag moves back to the first panel.
    dragged->panMoved({200, 0}, {0, 0});
    dragged->panEnded({0, 0});
    foundation::RunLoop::main().advance(1);
    ASSERT_EQ(c->currentIndex(kGroup), 0);
    ASSERT_EQ(second->view()->frame().x(), 768);

    host::RenderOptions options;
    options.drawStatusBar = false;
    // At scale 1.0 one pixel is one point, so pixel columns 748–767 are the active panel's last 20
    // points.
    cairo_surface_t* s = host::renderToSurface(*root, 1.0, options);
    ASSERT_TRUE(s);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // The active panel's right edge, its last 20 points, at three heights: white.
    int darkest = 255;
    for (int y : {100, 400, 700})
        for (int x = 748; x < 768; ++x) darkest = std::min(darkest, int(data[size_t(y) * stride + size_t(x) * 4 + 1]));
    cairo_surface_destroy(s);
    // 250 leaves a little room below pure white while still catching any visible shadow band.
    EXPECT_GE(darkest, 250) << "a shadow over the active panel's edge";
}

}  // namespace
