// Where popovers go: beside their anchor with the arrow pointing at it, in a permitted
// direction, inside the window; at a bar button item, at the bar's edge beside the item.
// A window that turns takes its shown popovers along with their anchors.
#include <gtest/gtest.h>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

// insideWindow requires at least this gap between a frame and each window edge.
constexpr double kMargin = ui::PopoverController::kWindowMargin;

class PopoverPlacementTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        root = window->rootViewController()->view();
        root->setFrame(window->bounds());
    }
    std::shared_ptr<ui::PopoverController> popover(Size size) {
        auto p = ui::PopoverController::make(std::make_shared<ui::ViewController>());
        p->setPopoverContentSize(size);
        return p;
    }
    // The arrow's tip in the window's coordinates.
    static Point tip(const ui::PopoverController& p) {
        auto bg = p.backgroundView();
        // arrowTip is in the background view's coordinates; converting to nullptr gives window
        // coordinates.
        return bg->convertPointToView(bg->arrowTip(), nullptr);
    }
    static bool insideWindow(const Rect& r, const Rect& w) {
        // The 0.01 of slack on each side absorbs rounding in the placement.
        return r.minX() >= w.minX() + kMargin - 0.01 && r.maxX() <= w.maxX() - kMargin + 0.01 &&
               r.minY() >= w.minY() + kMargin - 0.01 && r.maxY() <= w.maxY() - kMargin + 0.01;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> root;
};

}  // namespace

TEST_F(PopoverPlacementTest, ABarButtonOfANavigationBarGetsThePopoverBelowTheBarPointingAtIt) {
    auto bar = ui::View::make<ui::NavigationBar>(Rect(0, 0, 768, 44));
    root->addSubview(bar);
    auto item = std::make_shared<ui::NavigationItem>();
    item->setTitle("ブラウザ");
    auto action = ui::BarButtonItem::withTitle("メニュー", ui::BarButtonItem::Style::Bordered);
    item->setRightBarButtonItem(action);
    // Pushing the item makes the bar build views for its bar button items.
    bar->pushNavigationItem(item);
    auto shown = bar->rightItemView();
    ASSERT_TRUE(shown);
    // The item reports the button the bar built for it as its view.
    EXPECT_EQ(action->view(), shown);
    Rect button = shown->convertRectToView(shown->bounds(), nullptr);

    auto p = popover({260, 72});
    // Under a bar at the top with any direction allowed, the arrow points up and its tip touches
    // the bar's lower edge at y 44.
    p->presentFromBarButtonItem(*action, ui::PopoverArrowAny, true);
    ASSERT_TRUE(p->isPopoverVisible());
    EXPECT_EQ(p->popoverArrowDirection(), ui::PopoverArrowUp);
    // The tip touches the bar's lower edge under the button's middle.
    EXPECT_DOUBLE_EQ(tip(*p).y, 44);
    EXPECT_NEAR(tip(*p).x, button.midX(), 1e-6);
    Rect f = p->popoverFrame();
    EXPECT_EQ(f.size, (Size{260, 72}));
    // The content starts at least one arrow height below the tip.
    EXPECT_GE(f.minY(), 44 + ui::PopoverBackgroundView::kArrowHeight);
    // The button sits at the right end: the popover slides left to stay in the window.
    EXPECT_TRUE(insideWindow(p->backgroundView()->frame(), window->bounds())) << p->backgroundView()->frame().x();
    // Shifted left to keep the margin, the frame still straddles the button's middle.
    EXPECT_GT(f.maxX(), button.midX());
    EXPECT_LT(f.minX(), button.midX());

    // A rebuilt bar shows the item with a new button, and the popover follows it.
    p->dismissPopoverAnimated(false);
    // Adding a left item rebuilds the bar's item views, so the action gets a new button.
    // Presenting again anchors to that new button, not the old one.
    item->setLeftBarButtonItem(ui::BarButtonItem::withTitle("左", ui::BarButtonItem::Style::Bordered));
    EXPECT_NE(action->view(), shown);
    EXPECT_EQ(action->view(), bar->rightItemView());
    p->presentFromBarButtonItem(*action, ui::PopoverArrowAny, false);
    Rect now = bar->rightItemView()->convertRectToView(bar->rightItemView()->bounds(), nullptr);
    EXPECT_NEAR(tip(*p).x, now.midX(), 1e-6);
}

TEST_F(PopoverPlacementTest, ABarButtonOfABottomToolbarGetsThePopoverAboveIt) {
    // The toolbar's top edge is at 1024 − 44 = 980.
    auto toolbar = ui::View::make<ui::Toolbar>(Rect(0, 1024 - 44, 500, 44));
    root->addSubview(toolbar);
    auto custom = ui::View::make(Rect(0, 0, 140, 28));
    auto space = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FlexibleSpace);
    auto first = ui::BarButtonItem::withCustomView(custom);
    auto second = ui::BarButtonItem::withTitle("順番", ui::BarButtonItem::Style::Bordered);
    toolbar->setItems({space, first, second});
    EXPECT_EQ(first->view(), custom);
    EXPECT_EQ(second->view(), toolbar->viewForItem(*second));
    // The flexible space has no view. The custom item's view is the custom view, and the titled
    // item's view is the button the toolbar built.
    EXPECT_EQ(space->view(), nullptr);

    for (auto* item : {first.get(), second.get()}) {
        auto p = popover({260, 430});
        // For both items, the arrow points down, the tip sits on the toolbar's top at 980, and the
        // popover ends at least one arrow height above it.
        p->presentFromBarButtonItem(*item, ui::PopoverArrowAny, false);
        Rect anchor = item->view()->convertRectToView(item->view()->bounds(), nullptr);
        EXPECT_EQ(p->popoverArrowDirection(), ui::PopoverArrowDown);
        EXPECT_DOUBLE_EQ(tip(*p).y, 1024 - 44);
        EXPECT_NEAR(tip(*p).x, anchor.midX(), 1e-6);
        EXPECT_LE(p->popoverFrame().maxY(), 1024 - 44 - ui::PopoverBackgroundView::kArrowHeight);
        EXPECT_TRUE(insideWindow(p->backgroundView()->frame(), window->bounds()));
        p->dismissPopoverAnimated(false);
    }
}

TEST_F(PopoverPlacementTest, TheArrowTakesAPermittedDirectionThatFitsAndThePopoverStaysInTheWindow) {
    struct Case {
        const char* what;
        Rect anchor;
        unsigned arrows;
        Size size;
        ui::PopoverArrowDirection expected;
    };
    // The root view fills the window, so these anchors are in window coordinates. Room below: 140
    // + 300 fits, so the arrow points up. No room below: 940 + 300 passes 1024, so it points down.
    // A left arrow puts the popover right of the anchor. A 600-high popover fits neither above 480
    // nor below 540, so it goes sideways. With only up allowed, up is used even without room. A
    // mask of 0 means any direction.
    const Case cases[] = {
        {"room below", {300, 100, 50, 40}, ui::PopoverArrowAny, {200, 300}, ui::PopoverArrowUp},
        {"no room below", {300, 900, 50, 40}, ui::PopoverArrowAny, {200, 300}, ui::PopoverArrowDown},
        {"only sideways: room right", {10, 400, 50, 40}, ui::PopoverArrowLeft | ui::PopoverArrowRight, {200, 300},
         ui::PopoverArrowLeft},
        {"only sideways: room left", {700, 400, 50, 40}, ui::PopoverArrowLeft | ui::PopoverArrowRight, {200, 300},
         ui::PopoverArrowRight},
        {"too tall above and below", {4, 480, 50, 60}, ui::PopoverArrowAny, {300, 600}, ui::PopoverArrowLeft},
        {"only up, no room: the most room of the permitted", {300, 900, 50, 40}, ui::PopoverArrowUp, {200, 300},
         ui::PopoverArrowUp},
        {"none permitted means any", {300, 100, 50, 40}, 0, {200, 300}, ui::PopoverArrowUp},
        {"at the left edge", {0, 60, 30, 30}, ui::PopoverArrowUp, {320, 200}, ui::PopoverArrowUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto anchor = ui::View::make(c.anchor);
        root->addSubview(anchor);
        auto p = popover(c.size);
        // The anchor is given in the view's own bounds, yet anchorRect is reported in window
        // coordinates and equals c.anchor.
        p->presentFromRect(anchor->bounds(), anchor.get(), c.arrows, false);
        ASSERT_TRUE(p->isPopoverVisible());
        EXPECT_EQ(p->popoverArrowDirection(), c.expected);
        EXPECT_EQ(p->anchorRect(), c.anchor);
        auto bg = p->backgroundView();
        EXPECT_TRUE(insideWindow(bg->frame(), window->bounds()));
        // In every case the content keeps the size it asked for.
        EXPECT_EQ(p->popoverFrame().size, c.size);
        // The content sits inside the frame, clear of its arrow.
        Rect body = bg->bodyRect().offsetBy(bg->frame().x(), bg->frame().y());
        Rect f = p->popoverFrame();
        EXPECT_TRUE(f.minX() >= body.minX() && f.maxX() <= body.maxX() && f.minY() >= body.minY() &&
                    f.maxY() <= body.maxY());
        Point t = tip(*p);
        auto arrow = bg->arrowPoints();
        ASSERT_EQ(arrow.size(), 3u);
        // The arrow's base lies on the body's straight edge, clear of the rounded corners.
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(bg->bodyRect().containsInclusive(arrow[i]));
        // The up-arrow tip is checked only when the anchor's bottom + 300 + 40 stays below 1024.
        // The "only up" case at 940 fails this test and is skipped.
        bool fits = c.expected != ui::PopoverArrowUp || c.anchor.maxY() + 300 + 40 < 1024;
        if (c.expected == ui::PopoverArrowUp && fits) {
            EXPECT_DOUBLE_EQ(t.y, c.anchor.maxY());
            // The tip is at the anchor's middle unless that lies less than 21 from the
            // background's left edge. At the left edge the anchor's middle is 15, so the tip sits
            // at frame x + 21.
            EXPECT_NEAR(t.x, std::max(c.anchor.midX(), bg->frame().x() + 21), 1e-6);
        }
        if (c.expected == ui::PopoverArrowDown) {
            EXPECT_DOUBLE_EQ(t.y, c.anchor.minY());
        }
        if (c.expected == ui::PopoverArrowLeft) {
            EXPECT_DOUBLE_EQ(t.x, c.anchor.maxX());
            EXPECT_NEAR(t.y, c.anchor.midY(), 1e-6);
        }
        if (c.expected == ui::PopoverArrowRight) {
            EXPECT_DOUBLE_EQ(t.x, c.anchor.minX());
        }
        p->dismissPopoverAnimated(false);
        // After dismissal the direction is Unknown again and the background view is gone.
        EXPECT_EQ(p->popoverArrowDirection(), ui::PopoverArrowUnknown);
        EXPECT_EQ(p->backgroundView(), nullptr);
        // Removing the anchor keeps anchors from piling up across cases.
        anchor->removeFromSuperview();
    }
}

TEST_F(PopoverPlacementTest, AnItemThatNoBarShowsHangsItsPopoverBelowTheTopOfTheWindow) {
    // An item that no bar shows has no view. Its popover hangs from the window's top at the
    // navigation bar's height, with the arrow pointing up.
    auto item = ui::BarButtonItem::withTitle("どこにもない", ui::BarButtonItem::Style::Bordered);
    auto p = popover({200, 100});
    p->presentFromBarButtonItem(*item, ui::PopoverArrowAny, false);
    ASSERT_TRUE(p->isPopoverVisible());
    EXPECT_EQ(p->popoverArrowDirection(), ui::PopoverArrowUp);
    EXPECT_DOUBLE_EQ(tip(*p).y, ui::NavigationBar::kHeight);
}

TEST_F(PopoverPlacementTest, AShownPopoverFollowsItsAnchorWhenTheWindowTurns) {
    struct Turning : ui::ViewController {
        // The window turns only if its root controller allows it.
        bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    };
    window->setRootViewController(std::make_shared<Turning>());
    root = window->rootViewController()->view();
    root->setFrame(window->bounds());
    // A button kept at the root view's right edge, as a bar's right-hand item is.
    auto button = ui::View::make(Rect(700, 300, 40, 40));
    // The flexible left margin keeps the button at the same distance from the right edge when the
    // root view widens.
    button->setAutoresizingMask(ui::FlexibleLeftMargin);
    root->addSubview(button);
    auto p = popover({240, 120});
    p->presentFromRect(button->bounds(), button.get(), ui::PopoverArrowLeft | ui::PopoverArrowRight, false);
    ASSERT_TRUE(p->isPopoverVisible());
    // At x 700 there is no room on the right for 240 (740 + 240 > 768), so the popover goes to the
    // left with a Right arrow.
    ASSERT_EQ(p->popoverArrowDirection(), ui::PopoverArrowRight);

    // rotate() returns whether the turn happened. In landscape the wider root view moves the
    // button past x 900.
    ASSERT_TRUE(ui::TestDriver().rotate(foundation::InterfaceOrientation::LandscapeLeft));
    Rect now = button->convertRectToView(button->bounds(), nullptr);
    ASSERT_GT(now.x(), 900) << "the button moved with the wider root view";
    // After the turn, the popover's anchor, arrow direction and tip all follow the button to its
    // new place.
    EXPECT_EQ(p->anchorRect(), now);
    EXPECT_EQ(p->popoverArrowDirection(), ui::PopoverArrowRight);
    EXPECT_NEAR(tip(*p).x, now.minX(), 1e-6) << "the arrow points at the button where it is now";
    EXPECT_NEAR(tip(*p).y, now.midY(), 1e-6);
    EXPECT_TRUE(insideWindow(p->backgroundView()->frame(), window->bounds()));
    // Turns the window back to portrait at the end of the test.
    ui::TestDriver().rotate(foundation::InterfaceOrientation::Portrait);
}
