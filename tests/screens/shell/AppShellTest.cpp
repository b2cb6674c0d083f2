// The application as a whole, headless: start-up, the badge countdown on the manual clock,
// the URL scheme, the one-player rule, rotation, memory warnings, the side bar, dialogs
// and messages.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TestDriver.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/LoadingViewController.h"
#include "screens/shell/ModalPopupViewController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "screens/shell/OptionListViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarItemCell.h"
#include "screens/shell/RefreshHeaderViewEx.h"
#include "screens/shell/ViewExtensions.h"
#include "ShellTestFixture.h"

namespace {

// Fixture for tests that need the application already up: the base SetUp runs first and then
// launch(), so every AppTest body starts from the state that launch leaves, with ranking as the
// current section.
class AppTest : public LaunchFixture {
protected:
    void SetUp() override {
        LaunchFixture::SetUp();
        launch();
    }
};

// Launch opens the ranking group directly, with its first panel's frame at x 268, titled in
// Japanese, and with the ranking row lit in the side bar.
TEST_F(AppTest, LaunchOpensRankingWithoutAnimation) {
    EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_RANKING);
    auto first = slide().getFirstViewController();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->view()->frame().x(), 268);
    EXPECT_EQ(first->title(), "ランキングカテゴリ一覧");
    EXPECT_TRUE(delegate_->window()->isKeyWindow());
    // Both pointers are compared as raw pointers to the interception interface, because the two
    // shared pointers hold different static types.
    EXPECT_EQ(delegate_->window()->eventInterceptDelegate().get(),
              static_cast<EventInterceptWindowDelegate*>(delegate_->viewController().get()));
    // The flag is still false right after launch. The first group that reaches two panels shows
    // the menu with its hint and turns the flag true (see
    // FirstTwoPanelGroupShowsTheMenuOnceWithTheHint).
    EXPECT_FALSE(UserConfig::getConfig("ALERT_SIDEBAR_POPUP").boolValue());
    EXPECT_TRUE(delegate_->sideBarTableViewController()->cellForTag(GROUP_TAG_RANKING)->selectedItem());
    // No right pane at launch.
    EXPECT_FALSE(slide().view()->viewWithTag(VIEW_TAG_RIGHT_CONTENT));
}

// Entering the background starts the badge at 10, and the badge drops by one for each 60 s of the
// manual clock. Going to the foreground and back replaces the task with a new one and restarts at
// 10. The badge stops at 0 and the timer is released.
TEST_F(AppTest, BadgeCountsDownMinutesAndExpiryEndsOnlyItsTask) {
    auto& app = ui::Application::shared();
    // A 10000 s limit keeps expiry out of reach, because the test advances the clock by only 1320
    // s in all.
    app.setBackgroundTimeLimit(10000);
    app.enterBackground();
    EXPECT_EQ(app.applicationIconBadgeNumber(), 10);
    foundation::RunLoop::main().advance(60);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 9);
    foundation::RunLoop::main().advance(60);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 8);
    // The first task's identifier is kept to check that the second entry gets a different one.
    auto firstTask = delegate_->backgroundTask();
    app.enterForeground();
    app.enterBackground();  // a fresh countdown replaces the running one
    EXPECT_EQ(app.applicationIconBadgeNumber(), 10);
    // After the return and the second entry exactly one task is open, so the first one has ended.
    EXPECT_EQ(app.openBackgroundTasks().size(), 1u);
    EXPECT_NE(delegate_->backgroundTask(), firstTask);
    // 600 s is ten minute ticks, so the badge goes from 10 to 0.
    foundation::RunLoop::main().advance(600);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    // More time leaves the badge at 0 rather than going below it, and the countdown's timer is
    // gone.
    foundation::RunLoop::main().advance(600);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_FALSE(delegate_->backgroundTimer());
}

// The first task's expiry handler is queued and runs only when the run loop advances, and by then
// a second countdown has begun. The handler must end only the first task and leave the second
// task, its timer and its badge alone.
TEST_F(AppTest, AnEarlierCountdownsExpiryEndsOnlyItsOwnTask) {
    auto& app = ui::Application::shared();
    app.setBackgroundTimeLimit(10000);
    app.enterBackground();
    const auto first = delegate_->backgroundTask();
    app.expireBackgroundTask(first);  // its handler's work waits for the run loop
    app.enterForeground();
    app.enterBackground();
    const auto second = delegate_->backgroundTask();
    ASSERT_NE(second, first);
    // This advance runs the pending handler and one minute tick. A badge of 9 shows that the
    // second countdown is still going.
    foundation::RunLoop::main().advance(60);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 9);
    EXPECT_EQ(delegate_->backgroundTask(), second);
    // Only the second identifier is still open, so the late handler ended its own task and nothing
    // else.
    EXPECT_EQ(app.openBackgroundTasks(), std::vector<ui::Application::BackgroundTaskIdentifier>{second});
    EXPECT_TRUE(delegate_->backgroundTimer());
}

// With a 450 s limit, the ticks at 60 s to 420 s take the badge from 10 to 3, and the expiry at
// 450 s comes before the tick at 480 s. The expiry then clears the badge, ends the task and resets
// the delegate's identifier.
TEST_F(AppTest, ExpiryAtBadgeThreeClearsEverything) {
    auto& app = ui::Application::shared();
    // 7 * 60 + 30 = 450 s.
    app.setBackgroundTimeLimit(7 * 60 + 30);
    app.enterBackground();
    // Advancing 451 s covers the seventh tick and the expiry.
    foundation::RunLoop::main().advance(7 * 60 + 31);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(app.openBackgroundTasks().empty());
    EXPECT_EQ(delegate_->backgroundTask(), ui::Application::kInvalidBackgroundTask);
}

// With SHOW_ICON_BADGE false, entering the background sets no badge and opens no background task.
TEST_F(AppTest, BadgeSettingOffBeginsNoTask) {
    UserConfig::saveConfig("SHOW_ICON_BADGE", foundation::Value(false));
    ui::Application::shared().enterBackground();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(ui::Application::shared().openBackgroundTasks().empty());
}

TEST_F(AppTest, UrlSchemeOpensOnlyAWholeMovieId) {
    auto& app = ui::Application::shared();
    // An id past the length every other gate allows is refused too (a page for it would carry
    // the id into its requests, its title and its log lines).
    const std::string longest = "sm" + std::string(UtilEx::kMaxMovieIdLength - 2, '9');
    // An id of 100002 characters checks that huge input is refused too. Failure messages show only
    // the first 80 characters of each URL.
    const std::string tooLong = "ornivo://play/sm" + std::string(100000, '9');
    for (const std::string& bad : {std::string("ornivo://play/"), std::string("ornivo://play"),
                                   std::string("ornivo://play/xx12"), std::string("ornivo://watch/sm9"),
                                   std::string("ornivo://play/sm9/x"), std::string("other://play/sm9"),
                                   std::string("ornivo://play/sm9%2Fx"), std::string("ornivo://play/12345"),
                                   "ornivo://play/" + longest + "9", tooLong})
        EXPECT_FALSE(app.handleOpenURL(bad)) << bad.substr(0, 80);
    // Before any hand-over the search group is empty. The accepted URL makes search current and
    // leaves two panels there, the last being the page for sm9.
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_SEARCH), 0u);
    EXPECT_TRUE(app.handleOpenURL("ornivo://play/sm9"));
    EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_SEARCH);
    auto panels = *slide().listSlideViewController(GROUP_TAG_SEARCH);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels.back()->title(), "URLスキーム(sm9)");

    // A hand-over while search is shown is no tap on its row: the page comes without the
    // section's panel menu (the first hand-over spent the menu's once-a-run hint).
    auto bar = delegate_->sideBarTableViewController();
    // The first hand-over can leave the menu's hint up, so it is dismissed here to make
    // menuVisible start false.
    if (auto hint = bar->menuPopoverController()) hint->tapOutside();
    auto menuVisible = [&] { return bar->menuPopoverController() && bar->menuPopoverController()->isPopoverVisible(); };
    ASSERT_FALSE(menuVisible());
    // The second hand-over appends a third panel and makes it current at index 2, with no panel
    // menu.
    EXPECT_TRUE(app.handleOpenURL("ornivo://play/sm10"));
    EXPECT_FALSE(menuVisible()) << "no panel menu over the handed-over page";
    panels = *slide().listSlideViewController(GROUP_TAG_SEARCH);
    ASSERT_EQ(panels.size(), 3u) << "the search panels before it stay";
    EXPECT_EQ(panels.back()->title(), "URLスキーム(sm10)");
    EXPECT_EQ(slide().currentIndex(GROUP_TAG_SEARCH), 2);
    // An id of exactly kMaxMovieIdLength characters is accepted, so the limit includes its own
    // value.
    EXPECT_TRUE(app.handleOpenURL("ornivo://play/" + longest));
}

// Counts inactiveMovie calls to show how often the delegate stops this player.
struct FakePlayer : ActivePlayer {
    int inactivations = 0;
    void inactiveMovie() override { ++inactivations; }
};

// The counts match one inactiveMovie call on the previously held player per registration: none at
// the first call, one on a at the second (even though it is the same player), and one more on a
// when b registers.
TEST_F(AppTest, OnePlayerAtATimeAndTheRegistrationIsWeak) {
    auto a = std::make_shared<FakePlayer>();
    auto b = std::make_shared<FakePlayer>();
    delegate_->checkNicoMoviePlayer(a);
    delegate_->checkNicoMoviePlayer(a);
    EXPECT_EQ(a->inactivations, 1);
    delegate_->checkNicoMoviePlayer(b);
    EXPECT_EQ(a->inactivations, 2);
    EXPECT_EQ(delegate_->playingNicoMoviePlayer(), b);
    // The delegate holds the player weakly. Once b's last shared pointer is gone,
    // playingNicoMoviePlayer returns null.
    b.reset();
    EXPECT_EQ(delegate_->playingNicoMoviePlayer(), nullptr);  // never a destroyed player
}

// Only landscape shows the right pane, in a 256-point-wide box from x 768 to 1024 that is 748
// high. Each arrival in landscape fills the box with a pane.
TEST_F(AppTest, RightPaneExactlyInLandscape) {
    ui::TestDriver driver;
    using O = foundation::InterfaceOrientation;
    struct Turn { O to; bool pane; };
    // The turns cover landscape to landscape (the pane stays), portrait to upside down (still no
    // pane), and a return to landscape (a pane is rebuilt).
    for (Turn t : {Turn{O::LandscapeLeft, true}, Turn{O::LandscapeRight, true}, Turn{O::Portrait, false},
                   Turn{O::PortraitUpsideDown, false}, Turn{O::LandscapeRight, true}}) {
        ASSERT_TRUE(driver.rotate(t.to));
        auto box = slide().view()->viewWithTag(VIEW_TAG_RIGHT_CONTENT);
        EXPECT_EQ(static_cast<bool>(box), t.pane) << static_cast<int>(t.to);
        if (box) {
            EXPECT_EQ(box->frame(), graphics::Rect(768, 0, 256, 748));
            EXPECT_FALSE(box->subviews().empty());  // a fresh pane went in
        }
    }
    // An empty SLIDE_RIGHT_VIEW selects no pane, so landscape then has no right view controller.
    UserConfig::saveConfig("SLIDE_RIGHT_VIEW", foundation::Value(std::string("")));
    ASSERT_TRUE(driver.rotate(O::LandscapeLeft));
    EXPECT_FALSE(slide().currentRightViewController());
}

// After any mix of section taps, the blank row, the settings row and turns, exactly one of rows
// 0–6 is lit, and it is the current section's row.
TEST_F(AppTest, ExactlyOneSectionRowIsLitAfterAnyTapsAndTurns) {
    auto bar = delegate_->sideBarTableViewController();
    UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", foundation::Value(true));
    ui::TestDriver driver;
    using O = foundation::InterfaceOrientation;
    // A step taps a side-bar row (0-6 sections, 7 the blank row, 8 settings) or turns the device.
    constexpr int kLandscape = -1, kPortrait = -2;
    const std::vector<std::vector<int>> sequences = {
        {5, kLandscape, 0},                         // the row reloaded after a turn is the current one
        {5, kPortrait, kLandscape, 3},
        {1, 5, kPortrait, 5, 2},                    // a second tap on the current section
        {5, kLandscape, 8, 0},                      // the settings dialog in between
        {5, kPortrait, 7, 4},                       // the blank row in between
        {6, 5, kLandscape, kPortrait, 6, kLandscape, 0},
        {0, 5, kPortrait, 5, kLandscape, 1},
    };
    // Collects rows 0–6 whose cell shows selectedItem. A null cell is skipped.
    auto litRows = [&] {
        std::vector<int> lit;
        for (int row = 0; row <= 6; ++row) {
            auto cell = std::dynamic_pointer_cast<SideBarItemCell>(
                bar->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
            if (cell && cell->selectedItem()) lit.push_back(row);
        }
        return lit;
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        for (size_t i = 0; i < sequences[s].size(); ++i) {
            const int step = sequences[s][i];
            // Each failure names the sequence and step it came from.
            SCOPED_TRACE("sequence " + std::to_string(s) + ", step " + std::to_string(i));
            if (step == kLandscape || step == kPortrait) {
                ASSERT_TRUE(driver.rotate(step == kLandscape ? O::LandscapeLeft : O::Portrait));
            } else {
                // A finger on the row's icon, through the window's own interception (the
                // panels lie over the rest of the side bar in some orientations).
                auto row = bar->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(step, 0));
                ASSERT_TRUE(row);
                // The tap lands at x 20 at the row's vertical middle, converted to window
                // coordinates. It therefore goes through the window's hit testing and interception
                // the way a touch would.
                driver.tap(row->convertPointToView({20, row->bounds().midY()}, delegate_->window().get()));
                // Half a second lets the tap's animations and deferred work finish before anything
                // is checked.
                foundation::RunLoop::main().advance(0.5);
                // Rows 7 and 8 are not sections. Only rows 0–6 must make their tag the current
                // group.
                if (step <= 6) {
                    EXPECT_EQ(slide().currentGroupTag(), row->tag()) << "the tap reached the side bar";
                }
                // A second tap on the current section opens the panel menu. While the menu is up
                // the side bar refuses hits, so the menu is closed before the next step.
                if (bar->menuPopoverController()) driver.tapOutsidePopover();  // a second tap's panel menu
                // Row 8 opens the settings dialog. Done closes it, and 0.5 s covers the close,
                // which takes about 0.32 s in the dialog tests below.
                if (auto dialog = bar->modalViewController()) {
                    auto content = std::dynamic_pointer_cast<ModalContentTableViewController>(dialog->modalContentViewController());
                    ASSERT_TRUE(content);
                    content->navigationItem().rightBarButtonItem()->tap();  // Done
                    foundation::RunLoop::main().advance(0.5);
                }
            }
            const std::vector<int> lit = litRows();
            // The size must be 1 before lit[0] is used below, so this is an ASSERT.
            ASSERT_EQ(lit.size(), 1u) << testing::PrintToString(lit);
            auto cell = std::dynamic_pointer_cast<SideBarItemCell>(
                bar->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(lit[0], 0)));
            EXPECT_EQ(cell->tag(), slide().currentGroupTag()) << "the lit row is the current section";
        }
    }
}

// Sections opened in the order tasks, mylist, search, then a memory warning: ranking and mylist
// are emptied, while tasks and search keep one panel each. A warning alert appears, and answering
// it with button 1 silences the next warning.
TEST_F(AppTest, MemoryWarningEmptiesOtherGroupsAndAlertCanBeSilenced) {
    auto bar = delegate_->sideBarTableViewController();
    bar->activeSlideViewWithGroupTag(GROUP_TAG_TASKS);
    bar->activeSlideViewWithGroupTag(GROUP_TAG_MYLIST);
    bar->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    ui::TestDriver driver;
    driver.memoryWarning();
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_RANKING), 0u);
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_MYLIST), 0u);
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_TASKS), 1u);
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_SEARCH), 1u);
    auto alert = driver.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "メモリ不足");
    // Button index 1 is the answer that turns later alerts off.
    driver.answerAlert(1);
    driver.memoryWarning();
    EXPECT_FALSE(driver.visibleAlert());
}

// Leaving ranking with three panels trims it to a single panel, r3. Information is emptied when it
// is left, and the lit row follows the switch to ranking.
TEST_F(AppTest, SectionSwitchTrimsTheGroupLeftAndInformationIsEmptied) {
    auto bar = delegate_->sideBarTableViewController();
    UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", foundation::Value(true));
    slide().addSlideViewController(std::make_shared<TestPanel>(500, "r2"), GROUP_TAG_RANKING, false);
    slide().addSlideViewController(std::make_shared<TestPanel>(500, "r3"), GROUP_TAG_RANKING, false);
    slide().moveSlideViewController(GROUP_TAG_RANKING, 1);
    // 0.3 s lets the move finish before the section switch.
    foundation::RunLoop::main().advance(0.3);
    bar->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    foundation::RunLoop::main().advance(0.3);
    auto ranking = *slide().listSlideViewController(GROUP_TAG_RANKING);
    ASSERT_EQ(ranking.size(), 1u);
    EXPECT_EQ(ranking[0]->title(), "r3");
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_SEARCH), 1u);

    // Information is opened and left at once. Its group holds no panels afterwards.
    bar->activeSlideViewWithGroupTag(GROUP_TAG_INFORMATION);
    bar->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
    EXPECT_EQ(slide().countSlideViewController(GROUP_TAG_INFORMATION), 0u);
    EXPECT_TRUE(bar->cellForTag(GROUP_TAG_RANKING)->selectedItem());
    EXPECT_FALSE(bar->cellForTag(GROUP_TAG_INFORMATION)->selectedItem());
}

// Ranking is already current, so activating it again is a second tap and opens the panel menu. The
// menu is 340 × 216 with six options, including "move to 二" at index 4 and the key "2" selected.
// Choosing row 1 makes index 0 current and closes the menu.
TEST_F(AppTest, SecondTapOpensThePanelMenuAndItsChoiceMoves) {
    auto bar = delegate_->sideBarTableViewController();
    UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", foundation::Value(true));
    slide().addSlideViewController(std::make_shared<TestPanel>(500, "二"), GROUP_TAG_RANKING, false);
    slide().addSlideViewController(std::make_shared<TestPanel>(500, "三"), GROUP_TAG_RANKING, false);
    slide().moveSlideViewController(GROUP_TAG_RANKING, 1);
    bar->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
    auto menu = bar->menuPopoverController();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->popoverContentSize(), graphics::Size(340, 216));
    auto list = std::dynamic_pointer_cast<OptionListViewController>(menu->contentViewController());
    ASSERT_EQ(list->dataSource().size(), 6u);
    EXPECT_EQ(list->dataSource()[0].label, "ランキングビューを開く");
    EXPECT_EQ(list->dataSource()[4].label, "二 に移動");
    EXPECT_EQ(list->selectedKey(), "2");
    // While the menu is up, the side bar answers false to hit tests, so its rows get no touches.
    EXPECT_FALSE(bar->hitTestPoint({10, 10}));  // the menu is up
    list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(1, 0));  // 一番左のビューに移動
    foundation::RunLoop::main().advance(0.3);
    EXPECT_EQ(slide().currentIndex(GROUP_TAG_RANKING), 0);
    EXPECT_FALSE(bar->menuPopoverController());
}

// With the launch flag still false, adding a second panel to ranking opens the menu by itself,
// with the hint as option 1. It also sets ALERT_SIDEBAR_POPUP true, so this happens only once. A
// tap outside closes the menu.
TEST_F(AppTest, FirstTwoPanelGroupShowsTheMenuOnceWithTheHint) {
    auto bar = delegate_->sideBarTableViewController();
    slide().addSlideViewController(std::make_shared<TestPanel>(500, "x"), GROUP_TAG_RANKING, false);
    auto menu = bar->menuPopoverController();
    ASSERT_TRUE(menu);
    auto list = std::dynamic_pointer_cast<OptionListViewController>(menu->contentViewController());
    EXPECT_EQ(list->dataSource()[1].label, "+ アイコンをタップでナビゲーションが表示されます");
    EXPECT_TRUE(UserConfig::getConfig("ALERT_SIDEBAR_POPUP").boolValue());
    ui::TestDriver().tapOutsidePopover();
    EXPECT_FALSE(bar->menuPopoverController());
}

// Row 8 opens the settings dialog. Its backdrop, tagged as the full-screen overlay, darkens to
// alpha 0.48 within 0.11 s. The 600 × 600 box then rises and rests at (84, 202) by 0.32 s. Done
// reverses both, and the ranking row stays lit throughout.
TEST_F(AppTest, SettingsDialogOpensClosesAndTellsTheSideBar) {
    auto bar = delegate_->sideBarTableViewController();
    bar->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(8, 0));
    auto dialog = bar->modalViewController();
    ASSERT_TRUE(dialog);
    auto backdrop = dialog->view();
    EXPECT_EQ(backdrop->tag(), VIEW_TAG_FULLSCREEN_OVERLAY);
    // What is drawn: the backdrop darkens over 0.1 s, then the box rises from below the screen.
    auto drawnAlpha = [&] { return backdrop->layer().presentationValue("backgroundColor").asColor().alpha; };
    // The drawn alpha comes from the layer's presentation value, so it shows the animation's
    // progress rather than the final model colour.
    const double startAlpha = drawnAlpha();
    EXPECT_LT(startAlpha, 0.1);
    foundation::RunLoop::main().advance(0.05);
    EXPECT_GT(drawnAlpha(), startAlpha);
    EXPECT_LT(drawnAlpha(), 0.48);
    foundation::RunLoop::main().advance(0.06);
    EXPECT_NEAR(drawnAlpha(), 0.48, 1e-9);
    auto box = dialog->modalNavigationController()->view();
    EXPECT_FALSE(box->isHidden());
    foundation::RunLoop::main().advance(0.1);
    // At 0.21 s the box is still between its resting y of 202 and the 1024 below it.
    const double risingY = box->presentationFrame().y();
    EXPECT_GT(risingY, 202);
    EXPECT_LT(risingY, 1024);
    foundation::RunLoop::main().advance(0.11);
    EXPECT_EQ(box->presentationFrame(), graphics::Rect(84, 202, 600, 600));
    EXPECT_TRUE(bar->cellForTag(GROUP_TAG_RANKING)->selectedItem());

    // Touches on the side bar are not forwarded while the dialog is up.
    std::weak_ptr<ModalPopupViewController> weak = dialog;
    auto content = std::dynamic_pointer_cast<ModalContentTableViewController>(dialog->modalContentViewController());
    ASSERT_TRUE(content);
    // The content is a grouped table in the box, under the box's bar, answering for itself.
    auto table = content->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->style(), ui::TableViewStyle::Grouped);
    EXPECT_TRUE(table->isDescendantOfView(box.get()));
    EXPECT_EQ(table->dataSource().get(), static_cast<ui::TableViewDataSource*>(content.get()));
    // The table's origin lies at least 44 points below the box's top, under the box's bar.
    EXPECT_GE(table->convertPointToView({0, 0}, box.get()).y, 44);
    dialog.reset();
    // Done starts the close. At 0.21 s the dialog is still alive. After 0.32 s in all the side bar
    // forgets it, the content's back reference is cleared, the backdrop leaves the view tree and
    // the dialog is freed.
    content->navigationItem().rightBarButtonItem()->tap();  // Done
    foundation::RunLoop::main().advance(0.21);
    EXPECT_TRUE(weak.lock());  // still closing
    foundation::RunLoop::main().advance(0.11);
    EXPECT_FALSE(bar->modalViewController());
    EXPECT_FALSE(content->modalPopupViewController());
    EXPECT_FALSE(backdrop->superview());
    EXPECT_FALSE(weak.lock());
}

// A dialog whose content is a plain view: it sits in the box under the bar with a Done
// button, and Done closes the dialog as the table content's does.
TEST_F(AppTest, APlainViewContentsDoneButtonClosesItsDialog) {
    // Counts didCloseDialogView calls so the test can check when the delegate is told.
    struct Closed : ModalPopupViewControllerDelegate {
        int times = 0;
        void didCloseDialogView(ModalPopupViewController&) override { ++times; }
    };
    auto told = std::make_shared<Closed>();
    auto content = std::make_shared<ModalContentViewController>();
    std::weak_ptr<ModalPopupViewController> weak;
    {
        // A content that was never shown has no dialog, so doClose does nothing. The delegate
        // count stays 0 until the real close.
        content->doClose();  // never shown: nothing to close
        auto dialog = std::make_shared<ModalPopupViewController>();
        dialog->setModalContentViewController(content);
        dialog->setDelegate(told);
        dialog->showDialogView();
        weak = dialog;
        EXPECT_EQ(content->modalPopupViewController(), dialog);
        EXPECT_EQ(dialog->modalContentViewController().get(), static_cast<ModalContent*>(content.get()));
    }
    // The test's own pointer ended with the block. 0.31 s covers the fade and the rise, and the
    // dialog survives only through the content's reference to it.
    foundation::RunLoop::main().advance(0.31);
    auto dialog = weak.lock();
    ASSERT_TRUE(dialog) << "the open dialog lives through its content's back reference";
    auto box = dialog->modalNavigationController()->view();
    EXPECT_EQ(box->presentationFrame(), graphics::Rect(84, 202, 600, 600));
    EXPECT_TRUE(content->view()->isDescendantOfView(box.get()));
    EXPECT_GE(content->view()->convertPointToView({0, 0}, box.get()).y, 44);
    auto backdrop = dialog->view();
    dialog.reset();

    auto done = content->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->systemItem(), ui::BarButtonItem::SystemItem::Done);
    // About 0.21 s after Done the box has fallen, but the backdrop is still attached and the
    // delegate has not been told. At 0.32 s the backdrop is gone, didCloseDialogView has run once,
    // the back reference is cleared and the dialog is freed.
    done->tap();
    foundation::RunLoop::main().advance(0.21);
    EXPECT_TRUE(backdrop->superview()) << "the box falls first, then the backdrop fades";
    EXPECT_EQ(told->times, 0);
    foundation::RunLoop::main().advance(0.11);
    EXPECT_FALSE(backdrop->superview());
    EXPECT_EQ(told->times, 1);
    EXPECT_FALSE(content->modalPopupViewController());
    EXPECT_FALSE(weak.lock()) << "the closed dialog is let go";
}

TEST_F(AppTest, BusyBoxBlocksAndFadingMessageFadesIn25Seconds) {
    // Fixed metrics make "wide" 400 points wide and any other text 50, each 17 high, so the box
    // sizes below are exact.
    graphics::TextMeasurer::setFixedMetrics([](const std::string& text, const graphics::Font&) {
        return graphics::Size(text == "wide" ? 400 : 50, 17);
    });
    auto busy = std::make_shared<LoadingViewController>();
    busy->showDialogView();
    // The busy box is 120 × 120 at x 324, so its centre x is 324 + 60 = 384.
    EXPECT_EQ(busy->baseView()->frame(), graphics::Rect(324, 442, 120, 120));
    EXPECT_EQ(busy->view()->tag(), VIEW_TAG_FULLSCREEN_OVERLAY);
    // removeView takes the overlay out of the view tree.
    busy->removeView();
    EXPECT_FALSE(busy->view()->superview());

    std::weak_ptr<LoadingViewController> weak;
    {
        auto message = std::make_shared<LoadingViewController>();
        message->showFadeOutView("wide");
        // The message box is 400 + 30 = 430 wide at x 169. Its centre x is 169 + 215 = 384, the
        // same as the busy box.
        EXPECT_EQ(message->baseView()->frame(), graphics::Rect(169, 442, 430, 120));
        EXPECT_EQ(message->view()->tag(), 0);
        // Tag 0 and no user interaction: unlike the busy box, a fading message lets touches
        // through.
        EXPECT_FALSE(message->view()->isUserInteractionEnabled());
        weak = message;
    }
    // The message keeps itself alive after the test's pointer is gone. It is still showing at 2.4
    // s and is freed by 2.6 s.
    foundation::RunLoop::main().advance(2.4);
    ASSERT_TRUE(weak.lock());
    EXPECT_GT(weak.lock()->view()->presentationAlpha(), 0.0);
    foundation::RunLoop::main().advance(0.2);
    EXPECT_FALSE(weak.lock());
    // Clearing the fixed metrics keeps them from leaking into later tests.
    graphics::TextMeasurer::setFixedMetrics({});

    // In a 500 × 600 frame the spinner sits at (250, 150), centred across the width. The label
    // spans the full width at y 160 and is 44 high.
    LoadingView placeholder(graphics::Rect(0, 0, 500, 600));
    EXPECT_EQ(placeholder.indicator()->center(), graphics::Point(250, 150));
    EXPECT_EQ(placeholder.loadingLabel()->frame(), graphics::Rect(0, 160, 500, 44));
    EXPECT_EQ(placeholder.tag(), VIEW_TAG_LOADING);
    // The spinner and the text are the placeholder's own children, spinning.
    EXPECT_EQ(placeholder.subviews(),
              (std::vector<std::shared_ptr<ui::View>>{placeholder.indicator(), placeholder.loadingLabel()}));
    EXPECT_EQ(placeholder.viewWithTag(1), placeholder.indicator());
    EXPECT_EQ(placeholder.viewWithTag(2), placeholder.loadingLabel());
    EXPECT_TRUE(placeholder.indicator()->isAnimating());
}

namespace {
// Returns whatever date holds. It is nullopt until set, which tests the case with no date.
struct FixedDate : RefreshHeaderViewDelegate {
    std::optional<foundation::Date> date;
    std::optional<foundation::Date> refreshTableHeaderDataSourceLastUpdated(ui::RefreshTableHeaderView&) override {
        return date;
    }
};
}  // namespace

// The last-updated label is added exactly once, at y 570 in the 600-high header. Without a date
// its text is empty. With a date it reads 最終更新日: plus the formatted time, and the same text is
// stored under kLastRefreshKey in the standard defaults.
TEST_F(ShellTest, RefreshHeaderShowsAndKeepsTheLastUpdateInItsOwnLabel) {
    auto header = ui::View::make<RefreshHeaderViewEx>(graphics::Rect(0, -600, 500, 600));
    auto& subs = header->subviews();
    // Counting matches shows the label was added once and not twice.
    ASSERT_EQ(std::count_if(subs.begin(), subs.end(), [&](auto& v) { return v.get() == &header->lastUpdatedLabel(); }), 1);
    EXPECT_EQ(header->lastUpdatedLabel().superview(), header);
    EXPECT_EQ(header->lastUpdatedLabel().frame(), graphics::Rect(0, 570, 500, 20));

    auto delegate = std::make_shared<FixedDate>();
    header->setDelegate(delegate);
    header->refreshLastUpdatedDate();
    EXPECT_EQ(header->lastUpdatedLabel().text(), "");
    delegate->date = foundation::DateFormatter("yyyy/MM/dd HH:mm:ss").dateFromString("2026/12/16 09:05:07");
    ASSERT_TRUE(delegate->date);
    header->refreshLastUpdatedDate();
    EXPECT_EQ(header->lastUpdatedLabel().text(), "最終更新日: 2026/12/16 09:05:07");
    EXPECT_EQ(foundation::UserDefaults::standard()->objectForKey(RefreshHeaderViewEx::kLastRefreshKey).str(),
              "最終更新日: 2026/12/16 09:05:07");
}

// A pushed list whose checked row scrolled away: its cell now shows another row, and a tap
// on that row moves the check mark there.
TEST_F(ShellTest, PushedListChecksTheTappedRowEvenInTheReusedCheckedCell) {
    // Forty rows are enough for the first row's cell to be reused after scrolling to the bottom.
    // The check mark follows the selected key rather than the cell. Tapping the reused cell's row
    // moves the key and the check there and then deselects. Tapping the checked row again changes
    // nothing.
    auto list = std::make_shared<OptionListViewController>();
    std::vector<OptionListItem> items;
    for (int i = 0; i < 40; ++i) items.push_back({"項目" + std::to_string(i), "k" + std::to_string(i)});
    list->setDataSource(items);
    list->setSelectedKey("k0");
    auto table = list->tableView();
    auto checked = table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(list->selectedCell(), checked);

    table->scrollToRowAtIndexPath(ui::IndexPath::forRow(39, 0), ui::TableViewScrollPosition::Bottom, false);
    std::optional<ui::IndexPath> reusedRow;
    for (auto& p : table->indexPathsForVisibleRows())
        if (table->cellForRowAtIndexPath(p) == checked) reusedRow = p;
    ASSERT_TRUE(reusedRow) << "the checked cell shows another row now";
    EXPECT_EQ(checked->accessoryType(), ui::TableViewCellAccessoryType::None);

    table->tapRowAtIndexPath(*reusedRow);
    EXPECT_EQ(list->selectedKey(), "k" + std::to_string(reusedRow->row));
    EXPECT_EQ(checked->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_FALSE(table->indexPathForSelectedRow());  // deselected after the tap
    table->tapRowAtIndexPath(*reusedRow);  // the checked row again: nothing changes
    EXPECT_EQ(list->selectedKey(), "k" + std::to_string(reusedRow->row));
    EXPECT_EQ(checked->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
}

// Row 7 takes up the height left over, 606 points in portrait with row 8 ending at 1006. In
// landscape it is 350, which is 256 points less.
TEST_F(AppTest, BlankSideBarRowFillsTheHeightInEachOrientation) {
    auto table = delegate_->sideBarTableViewController()->tableView();
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath::forRow(7, 0)).height(), 606);
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath::forRow(8, 0)).maxY(), 1006);
    ASSERT_TRUE(ui::TestDriver().rotate(foundation::InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath::forRow(7, 0)).height(), 350);
}

// Resuming a layer that is not paused leaves its local time and its speed of 1 unchanged. Pausing
// freezes local time while the clock runs 3 s. Resuming continues from the frozen value, so one
// more second gives paused + 1.
TEST_F(ShellTest, ResumingALayerThatIsNotPausedDoesNothing) {
    auto layer = ui::Layer::create();
    foundation::RunLoop::main().advance(5);
    double before = layer->localTime();
    pauseAnimation(*layer, false);
    EXPECT_DOUBLE_EQ(layer->localTime(), before);
    EXPECT_DOUBLE_EQ(layer->speed(), 1.0);

    pauseAnimation(*layer, true);
    double paused = layer->localTime();
    foundation::RunLoop::main().advance(3);
    EXPECT_DOUBLE_EQ(layer->localTime(), paused);
    pauseAnimation(*layer, false);
    EXPECT_NEAR(layer->localTime(), paused, 1e-9);
    foundation::RunLoop::main().advance(1);
    EXPECT_NEAR(layer->localTime(), paused + 1, 1e-9);
}

// The star is 30 × 30 and tinted with 0.88 grey, and 0.88 × 255 = 224.4 stores as 224 where the
// icon has ink. The transparent corner stays transparent, and a missing file gives no image.
TEST_F(ShellTest, TintedIconIsTheColourWhereItHasInk) {
    auto img = imageNamedWithColor("28-star.png", graphics::Color::rgba(0.88, 0.88, 0.88, 1.0));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), foundation::Size(30, 30));
    EXPECT_EQ(img->unpremultipliedPixelAt(15, 15), (graphics::Rgba{224, 224, 224, 255}));  // the star's middle
    EXPECT_EQ(img->pixelAt(0, 0).a, 0);
    EXPECT_FALSE(imageNamedWithColor("no-such-icon.png", graphics::Color::blackColor()));
}

}  // namespace
