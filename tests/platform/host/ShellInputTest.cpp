// The started application driven as the window drives it: mouse clicks on the side bar
// switch sections, mouse drags move panels back and forward.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/InputMapper.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopoverController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"
#include "tests/support/UiReset.h"

using graphics::Point;
using host::PointerEvent;

namespace {

class Panel : public ui::ViewController {
public:
    explicit Panel(std::string title) { setTitle(std::move(title)); }
    void loadView() override {
        auto v = ui::View::make(graphics::Rect(0, 0, 500, 1004));
        v->setBackgroundColor(graphics::Color::whiteColor());
        setView(v);
    }
};

class ShellInputTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        foundation::UserDefaults::resetStandard();
        ui::AlertView::dismissAllWithoutTelling();
        delegate_ = std::make_shared<OrnivoAppDelegate>();
        ui::Application::shared().setDelegate(delegate_);
        ASSERT_TRUE(ui::Application::shared().launch());
        // The widget shows the device at three quarters, 40 pixels in from the left.
        mapper_.setViewport({0.75, 40, 0});
    }
    void TearDown() override {
        delegate_.reset();
        testsupport::resetUiLayer();
        foundation::UserDefaults::resetStandard();
        HostTest::TearDown();
    }
    PointerEvent at(PointerEvent::Type type, Point p) const {
        const auto& v = mapper_.viewport();
        return {type, v.offsetX + p.x * v.scale, v.offsetY + p.y * v.scale, 1, clock()};
    }
    static double clock() { return foundation::RunLoop::main().now(); }
    void click(Point p) {
        mapper_.pointer(at(PointerEvent::Type::Press, p));
        foundation::RunLoop::main().advance(0.05);
        mapper_.pointer(at(PointerEvent::Type::Release, p));
        foundation::RunLoop::main().advance(0.5);
    }
    // A mouse drag in steps, the clock moving as a hand would.
    void drag(Point from, Point to, int steps = 12) {
        mapper_.pointer(at(PointerEvent::Type::Press, from));
        for (int i = 1; i <= steps; ++i) {
            foundation::RunLoop::main().advance(0.02);
            double f = double(i) / steps;
            mapper_.pointer(at(PointerEvent::Type::Motion, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}));
        }
        mapper_.pointer(at(PointerEvent::Type::Release, to));
        foundation::RunLoop::main().advance(0.6);
    }
    SlideViewController& slide() { return *delegate_->slideViewController(); }

    testsupport::TempHome home_;
    std::shared_ptr<OrnivoAppDelegate> delegate_;
    host::InputMapper mapper_{[] { return ui::Application::shared().keyWindow(); }};
};

// The side bar's rows are 50 points high under the 20-point status bar.
Point sideBarRow(int row) { return {130, 20 + 50.0 * row + 25}; }

TEST_F(ShellInputTest, ClicksOnTheSideBarSwitchSections) {
    ASSERT_EQ(slide().currentGroupTag(), GROUP_TAG_RANKING);
    struct Step {
        int row;
        int group;
    };
    const Step steps[] = {{1, GROUP_TAG_SEARCH}, {3, GROUP_TAG_MYLIST}, {5, GROUP_TAG_TASKS}, {0, GROUP_TAG_RANKING}};
    for (const auto& s : steps) {
        click(sideBarRow(s.row));
        EXPECT_EQ(slide().currentGroupTag(), s.group) << "row " << s.row;
        auto first = slide().getFirstViewController();
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->view()->isHidden());
    }
}

TEST_F(ShellInputTest, DragsMovePanelsBackAndForward) {
    slide().addSlideViewController(std::make_shared<Panel>("second"), GROUP_TAG_RANKING, false);
    foundation::RunLoop::main().advance(0.3);
    ASSERT_EQ(slide().currentIndex(GROUP_TAG_RANKING), 1);
    // The side bar's hint popover that a second panel brings goes with a click outside it.
    if (!ui::PopoverController::visiblePopovers().empty()) click({700, 1000});
    ASSERT_TRUE(ui::PopoverController::visiblePopovers().empty());
    auto second = slide().listSlideViewController(GROUP_TAG_RANKING)->back();
    double activeX = second->view()->convertPointToView({0, 0}, nullptr).x;

    // Dragging the active panel right by more than 125 points goes back.
    drag({activeX + 200, 500}, {activeX + 400, 500});
    EXPECT_EQ(slide().currentIndex(GROUP_TAG_RANKING), 0);

    // Dragging the now active first panel left goes forward again.
    auto first = slide().listSlideViewController(GROUP_TAG_RANKING)->front();
    activeX = first->view()->convertPointToView({0, 0}, nullptr).x;
    drag({activeX + 300, 500}, {activeX + 100, 500});
    EXPECT_EQ(slide().currentIndex(GROUP_TAG_RANKING), 1);

    // A short drag moves nothing.
    activeX = second->view()->convertPointToView({0, 0}, nullptr).x;
    drag({activeX + 200, 500}, {activeX + 280, 500});
    EXPECT_EQ(slide().currentIndex(GROUP_TAG_RANKING), 1);
}

}  // namespace
