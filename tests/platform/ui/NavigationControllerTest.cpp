/*
 * Tests a navigation controller that is the root of a window. It checks the order of appearance
 * calls and delegate notices around pushes and pops, animated slides timed by the test driver, the
 * bar's title, back button and items, the layout when the bar is hidden, and a controller that is
 * not on screen. Page and Watcher write to a file-level log through note(). The fixture points
 * gLog at its own log in SetUp and clears it in TearDown, so calls made outside a test are
 * dropped. take() returns the log and empties it, so each check sees only the events since the one
 * before.
 */
#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Rect;

namespace {

// While this is null, note() discards what it is given.
std::vector<std::string>* gLog = nullptr;
void note(const std::string& s) {
    if (gLog) gLog->push_back(s);
}

class Page : public ui::ViewController {
public:
    // The name becomes the title, which the bar, the back button and Watcher all read.
    explicit Page(std::string name) : name_(std::move(name)) { setTitle(name_); }
    // Only willAppear records the animated flag, so the log shows which appearances came from an
    // animated push.
    void viewWillAppear(bool a) override { note(name_ + " willAppear" + (a ? " animated" : "")); }
    void viewDidAppear(bool) override { note(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { note(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { note(name_ + " didDisappear"); }

private:
    std::string name_;
};

class Watcher : public ui::NavigationControllerDelegate {
public:
    void willShowViewController(ui::NavigationController&, ui::ViewController& c, bool) override { note("willShow " + c.title()); }
    void didShowViewController(ui::NavigationController&, ui::ViewController& c, bool) override { note("didShow " + c.title()); }
};

}  // namespace

class NavigationControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gLog = &log;
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        a = std::make_shared<Page>("A");
        // A is the root. makeKeyAndVisible below already delivers A's appearance events, which the
        // first test checks and the other tests discard with take().
        nav = std::make_shared<ui::NavigationController>(a);
        nav->setDelegate(watcher);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        gLog = nullptr;
        UiTest::TearDown();
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Page> a;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
    ui::TestDriver driver;
};

TEST_F(NavigationControllerTest, PushAndPopDeliverAppearanceInOrderAroundTheSlide) {
    EXPECT_EQ(take(), (std::vector<std::string>{"willShow A", "A willAppear", "A didAppear", "didShow A"}));
    auto b = std::make_shared<Page>("B");
    nav->pushViewController(b, true);
    // An animated push delivers only the will-events at once; the did-events wait until the slide
    // ends.
    EXPECT_EQ(take(), (std::vector<std::string>{"willShow B", "A willDisappear", "B willAppear animated"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav.get());
    Rect content = nav->contentFrame();
    // The content sits under the 44-high bar in a 1004-high view: 1004 − 44 = 960 high.
    EXPECT_EQ(content, Rect(0, 44, 768, 1004 - 44));
    // Halfway, the new view is on its way in from the right and the old one leaves left.
    driver.advance(ui::NavigationController::kTransitionDuration / 2);
    double bx = b->view()->presentationFrame().x(), ax = a->view()->presentationFrame().x();
    EXPECT_GT(bx, 0);
    EXPECT_LT(bx, 768);
    EXPECT_LT(ax, 0);
    EXPECT_TRUE(log.empty());
    // Another full duration takes the clock past the slide's end, and the did-events follow in
    // order.
    driver.advance(ui::NavigationController::kTransitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"A didDisappear", "B didAppear", "didShow B"}));
    EXPECT_EQ(b->view()->frame(), content);
    EXPECT_EQ(a->view()->superview(), nullptr);

    // A pop without animation delivers all six events at once: both will-events come before both
    // did-events.
    auto popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(popped, b);
    EXPECT_EQ(take(), (std::vector<std::string>{"willShow A", "B willDisappear", "A willAppear", "B didDisappear",
                                                "A didAppear", "didShow A"}));
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(a->view()->superview(), nav->view());
    // Popping the last remaining controller returns null and logs nothing.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // the root stays
    EXPECT_TRUE(log.empty());
}

TEST_F(NavigationControllerTest, APushDuringASlideFinishesTheSlideFirst) {
    take();
    auto b = std::make_shared<Page>("B");
    auto c = std::make_shared<Page>("C");
    nav->pushViewController(b, true);
    // A push made while B is still sliding in waits until B's slide is over. The log shows B's
    // complete sequence before any of C's events.
    nav->pushViewController(c, true);
    // One second covers both slides here.
    driver.advance(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"willShow B", "A willDisappear", "B willAppear animated", "A didDisappear",
                                                "B didAppear", "didShow B", "willShow C", "B willDisappear",
                                                "C willAppear animated", "B didDisappear", "C didAppear", "didShow C"}));
    // Pushing a controller already in the stack changes nothing.
    nav->pushViewController(b, false);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // Popped controllers are returned from bottom to top. Only C, which was on top, gets
    // disappearance events; B gets none.
    auto popped = nav->popToRootViewControllerAnimated(false);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], b);
    EXPECT_EQ(popped[1], c);
    EXPECT_EQ(take(), (std::vector<std::string>{"willShow A", "C willDisappear", "A willAppear", "C didDisappear",
                                                "A didAppear", "didShow A"}));
}

TEST_F(NavigationControllerTest, TheBarShowsTitleBackButtonAndItems) {
    auto& bar = nav->navigationBar();
    EXPECT_EQ(bar.titleLabel()->text(), "A");
    EXPECT_EQ(bar.backButton(), nullptr);
    auto b = std::make_shared<Page>("B");
    nav->pushViewController(b, false);
    ASSERT_TRUE(bar.backButton());
    // The back button takes the title of the controller below the top one.
    EXPECT_EQ(bar.backButton()->currentTitle(), "A");
    EXPECT_EQ(bar.titleLabel()->text(), "B");
    // Items set after the push show at once; a left item replaces the back button.
    int saves = 0;
    b->navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Save, [&](ui::BarButtonItem&) { ++saves; }));
    auto right = std::dynamic_pointer_cast<ui::Button>(bar.rightItemView());
    ASSERT_TRUE(right);
    EXPECT_EQ(right->currentTitle(), "保存");
    driver.tap(right->convertPointToView(right->bounds().center(), window.get()));
    EXPECT_EQ(saves, 1);
    b->setTitle("Renamed");
    EXPECT_EQ(bar.titleLabel()->text(), "Renamed");
    // Hiding the back button removes its view: the bar reports null.
    b->navigationItem().setHidesBackButton(true);
    EXPECT_EQ(bar.backButton(), nullptr);
    b->navigationItem().setHidesBackButton(false);
    // The back button pops, animated.
    auto back = bar.backButton();
    driver.tap(back->convertPointToView(back->bounds().center(), window.get()));
    // The back button pops with animation, so one second is advanced to let the slide finish.
    driver.advance(1);
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(bar.titleLabel()->text(), "A");
    // An item below with a back item of its own lends that title; an untitled one the default.
    a->navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle("一覧", ui::BarButtonItem::Style::Bordered));
    nav->pushViewController(std::make_shared<Page>("C"), false);
    EXPECT_EQ(bar.backButton()->currentTitle(), "一覧");
    a->navigationItem().setBackBarButtonItem(nullptr);
    // With no back item and an empty title, the bar falls back to its default back title.
    a->setTitle("");
    EXPECT_EQ(bar.backButton()->currentTitle(), ui::NavigationBar::kDefaultBackTitle);
}

TEST_F(NavigationControllerTest, HiddenBarGivesTheContentTheWholeView) {
    // The frame is checked without any advance. Hidden, the bar leaves the content 0 to 1004;
    // shown, the content starts at 44 and is 960 high.
    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 768, 1004));
    nav->setNavigationBarHidden(false, false);
    EXPECT_EQ(a->view()->frame(), Rect(0, 44, 768, 960));
}

TEST_F(NavigationControllerTest, OffScreenStacksChangeWithoutAppearanceCalls) {
    take();
    auto page = std::make_shared<Page>("P");
    // The navigation controller reports the size of this, its top controller.
    page->setContentSizeForViewInPopover({300, 150});
    auto other = std::make_shared<ui::NavigationController>(page);
    EXPECT_EQ(other->contentSizeForViewInPopover(), (graphics::Size{300, 150}));
    // Loading the view without a window lets pushes lay out their views but deliver no appearance
    // events.
    other->view();
    auto q = std::make_shared<Page>("Q");
    other->pushViewController(q, true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(other->topViewController(), q);
    EXPECT_EQ(q->view()->frame(), other->contentFrame());
    // Q sets no size of its own, and the size reported after the push is 320 × 1100, not P's.
    EXPECT_EQ(other->contentSizeForViewInPopover(), (graphics::Size{320, 1100}));
    // Replacing the stack detaches Q, so its navigationController becomes null.
    other->setViewControllers({page}, false);
    EXPECT_EQ(q->navigationController(), nullptr);
    EXPECT_EQ(other->viewControllers().size(), 1u);
}
