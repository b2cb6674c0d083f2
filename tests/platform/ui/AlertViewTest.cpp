// Alerts drawn over the key window: their box, the buttons that answer them, and the cover
// that keeps every other touch from the window while they are up.
#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;

namespace {

// Records each click as the alert's tag paired with the button index, so a test can tell which
// alert answered and with which button.
struct Answers : ui::AlertViewDelegate {
    std::vector<std::pair<int, int>> clicked;  // tag, index
    void alertViewClickedButtonAtIndex(ui::AlertView& a, int i) override { clicked.push_back({a.tag(), i}); }
};

// Each test starts with a key, visible window that holds a plain root controller; a shown alert is
// expected to lay its cover over this window.
class AlertViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
    }
    // Converts the centre of the view's bounds into window coordinates (a null target view), so
    // centres of different views can be compared and passed to driver taps.
    Point centreOf(const std::shared_ptr<ui::View>& v) {
        return v->convertPointToView({v->bounds().midX(), v->bounds().midY()}, nullptr);
    }
    // Reads the box (the cover's first subview) and collects the text of each Label that is not
    // also a Button, in subview order, so button titles stay out of the list.
    std::vector<std::string> labelTexts(const ui::AlertView& a) {
        std::vector<std::string> out;
        for (auto& v : a.overlayView()->subviews().front()->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && !dynamic_cast<ui::Button*>(v.get()))
                out.push_back(l->text());
        return out;
    }
    std::shared_ptr<ui::Window> window_;
};

}  // namespace

TEST_F(AlertViewTest, TheDrawnButtonsAnswerTheAlertWithItsTag) {
    auto answers = std::make_shared<Answers>();
    // The cancel title takes button index 0 and the other titles follow it, which is why the move
    // button answers with index 1 below.
    auto alert = ui::AlertView::make("移動の確認", "本当に移動してもよろしいですか？", answers, "キャンセル", {"移動する"});
    alert->setTag(3);
    alert->show();
    auto overlay = alert->overlayView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview().get(), window_.get());
    // The cover spans the whole window, so every touch inside the window lands on it first.
    EXPECT_EQ(overlay->frame(), window_->bounds());
    EXPECT_EQ(labelTexts(*alert), (std::vector<std::string>{"移動の確認", "本当に移動してもよろしいですか？"}));
    ASSERT_EQ(alert->buttonViews().size(), 2u);
    auto cancel = std::dynamic_pointer_cast<ui::Button>(alert->buttonViews()[0]);
    auto move = std::dynamic_pointer_cast<ui::Button>(alert->buttonViews()[1]);
    EXPECT_EQ(cancel->currentTitle(), "キャンセル");
    EXPECT_EQ(move->currentTitle(), "移動する");
    EXPECT_LT(centreOf(cancel).x, centreOf(move).x) << "two buttons side by side, cancel on the left";
    EXPECT_EQ(centreOf(cancel).y, centreOf(move).y);
    // The box sits in the middle of the window.
    auto box = overlay->subviews().front();
    EXPECT_NEAR(box->frame().midX(), window_->bounds().midX(), 1);
    EXPECT_NEAR(box->frame().midY(), window_->bounds().midY(), 1);

    // A touch beside the box reaches nothing under the cover; the button answers.
    auto below = ui::View::make(Rect(0, 0, 200, 200));
    window_->rootViewController()->view()->addSubview(below);
    // The `below` view covers (50, 50), yet the hit test returns the cover because the cover lies
    // on top of it.
    EXPECT_EQ(window_->hitTest({50, 50}, nullptr), overlay);
    ui::TestDriver driver;
    driver.tap({50, 50});
    // The tap beside the box is swallowed by the cover and leaves the alert up.
    EXPECT_TRUE(alert->isVisible());
    driver.tap(centreOf(move));
    // Tag 3 comes from setTag, and index 1 is the first button after cancel.
    EXPECT_EQ(answers->clicked, (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(overlay->superview());
    // After it answers, the alert hides, the cover leaves the window and the alert no longer hands
    // it out.
    EXPECT_FALSE(alert->overlayView());
}

TEST_F(AlertViewTest, ManyButtonsStandInAColumnWithCancelLastAndAnsweringInCodeRemovesTheBox) {
    // There is no delegate, so the answer arrives only through setOnClick; the empty title still
    // yields a label with empty text.
    auto alert = ui::AlertView::make("", "三つ", {}, "キャンセル", {"A", "B"});
    int clicked = -1;
    alert->setOnClick([&](int i) { clicked = i; });
    alert->show();
    ASSERT_EQ(alert->buttonViews().size(), 3u);
    EXPECT_EQ(labelTexts(*alert), (std::vector<std::string>{"", "三つ"}));
    double yA = centreOf(alert->buttonViews()[1]).y, yB = centreOf(alert->buttonViews()[2]).y;
    double yCancel = centreOf(alert->buttonViews()[0]).y;
    EXPECT_LT(yA, yB);
    // Cancel keeps index 0 but is drawn below A and B: A at y_A < B at y_B < cancel.
    EXPECT_LT(yB, yCancel);
    auto overlay = alert->overlayView();
    // Rotation: the cover follows the window and the box stays centred.
    window_->setFrame(Rect(0, 0, 1024, 768));
    EXPECT_EQ(overlay->frame().size, (graphics::Size{1024, 768}));
    EXPECT_NEAR(overlay->subviews().front()->frame().midX(), 512, 1);

    // Index 2 is B (cancel 0, A 1, B 2); the driver answers the alert, which calls onClick with 2
    // and takes the cover down.
    ASSERT_TRUE(ui::TestDriver().answerAlert(2));
    EXPECT_EQ(clicked, 2);
    EXPECT_FALSE(overlay->superview());

    // Without a key window the alert is only a model, answered the same way.
    ui::Application::shared().setKeyWindow(nullptr);
    auto headless = ui::AlertView::make("t", "m", {}, "OK");
    headless->show();
    EXPECT_FALSE(headless->overlayView());
    EXPECT_TRUE(ui::TestDriver().answerAlert(0));
    EXPECT_FALSE(headless->isVisible());
}
