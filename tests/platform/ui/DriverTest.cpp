/*
 * Tests what TestDriver does with alerts and popovers, and which delegate calls each way of
 * dismissing them produces. The shown alert's delegate hears the clicked button and then the
 * dismissal with the same index, and the driver refuses indexes the alert lacks or any answer when
 * no alert is up. A popover dismissed in code calls its delegate at no point; a tap outside it
 * first asks the delegate, dismisses only if allowed, and then reports the dismissal.
 */
#include "platform/ui/TestDriver.h"

#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Rect;

namespace {

// Logs each click together with the title of the button at that index, and each dismissal with its
// index, so the order of the two callbacks can be checked.
class AlertListener : public ui::AlertViewDelegate {
public:
    std::vector<std::string> log;
    void alertViewClickedButtonAtIndex(ui::AlertView& a, int i) override {
        log.push_back("clicked " + std::to_string(i) + " " + a.buttonTitleAtIndex(i));
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int i) override { log.push_back("dismissed " + std::to_string(i)); }
};

// `allow` is the answer to the should-dismiss question, and `dismissals` counts the did-dismiss
// calls.
class PopoverListener : public ui::PopoverControllerDelegate {
public:
    int dismissals = 0;
    bool allow = true;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return allow; }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { ++dismissals; }
};

}  // namespace

class DriverTest : public UiTest {};

TEST_F(DriverTest, AnsweringAnAlertTellsItsDelegateTheButtonIndex) {
    auto listener = std::make_shared<AlertListener>();
    {
        auto alert = ui::AlertView::make("メモリ不足", "text", listener, "OK", {"今後表示しない"});
        // A cancel title puts cancel at index 0; numberOfButtons counts cancel plus one other
        // button, giving 2.
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->numberOfButtons(), 2);
        alert->show();
    }  // the shown alert keeps itself alive
    ui::TestDriver driver;
    // The block above dropped the test's only reference to the alert, yet the driver still finds
    // it.
    ASSERT_NE(driver.visibleAlert(), nullptr);
    EXPECT_EQ(driver.visibleAlert()->title(), "メモリ不足");
    // Index 2 is beyond the two buttons, so the answer is refused and nothing is logged.
    EXPECT_FALSE(driver.answerAlert(2));
    EXPECT_TRUE(driver.answerAlert(1));
    EXPECT_EQ(listener->log, (std::vector<std::string>{"clicked 1 今後表示しない", "dismissed 1"}));
    EXPECT_EQ(driver.visibleAlert(), nullptr);
    // With no alert visible, any answer is refused.
    EXPECT_FALSE(driver.answerAlert(0));

    // An empty cancel title gives no cancel button: the cancel index is −1 and "A" takes index 0.
    auto noCancel = ui::AlertView::make("t", "m", {}, "", {"A", "B"});
    EXPECT_EQ(noCancel->cancelButtonIndex(), -1);
    EXPECT_EQ(noCancel->buttonTitleAtIndex(0), "A");
}

TEST_F(DriverTest, PopoverDelegateHearsOnlyOfDismissalsByATapOutside) {
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    auto listener = std::make_shared<PopoverListener>();
    auto content = std::make_shared<ui::ViewController>();
    auto popover = ui::PopoverController::make(content);
    popover->setDelegate(listener);
    popover->setPopoverContentSize({340, 216});
    auto anchor = ui::View::make(Rect(4, 100, 50, 50));
    window->rootViewController()->view()->addSubview(anchor);
    popover->presentFromRect(anchor->bounds(), anchor.get(), ui::PopoverArrowAny, true);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverFrame().size, (graphics::Size{340, 216}));
    // Presenting the popover puts the content controller's view into the anchor's window.
    EXPECT_TRUE(content->view()->window() == window.get());

    // A tap inside the popover reaches its content and dismisses nothing.
    ui::TestDriver driver;
    auto f = popover->popoverFrame();
    driver.tap({f.midX(), f.midY()});
    EXPECT_TRUE(popover->isPopoverVisible());

    // In code: no delegate call.
    popover->dismissPopoverAnimated(true);
    EXPECT_EQ(listener->dismissals, 0);
    // The popover dismissed in code is no longer visible, so a tap outside finds nothing to
    // dismiss and returns false.
    EXPECT_FALSE(driver.tapOutsidePopover());

    popover->presentFromRect(anchor->bounds(), anchor.get(), ui::PopoverArrowAny, true);
    listener->allow = false;
    // The delegate refuses, so the popover stays up and the driver reports false.
    EXPECT_FALSE(driver.tapOutsidePopover());
    EXPECT_TRUE(popover->isPopoverVisible());
    listener->allow = true;
    EXPECT_TRUE(driver.tapOutsidePopover());
    EXPECT_EQ(listener->dismissals, 1);
    EXPECT_FALSE(popover->isPopoverVisible());
    // An allowed dismissal by a tap outside is counted once and takes the content view out of its
    // superview.
    EXPECT_EQ(content->view()->superview(), nullptr);
}
