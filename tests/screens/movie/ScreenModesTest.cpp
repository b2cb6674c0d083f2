// Embedded, full screen and full-screen-only: layouts, control sets, transitions, taps,
// pinches and zoom.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/UtilEx.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/VolumeView.h"
#include "screens/shell/ShellTags.h"
#include "tests/screens/movie/PlayerFixture.h"
#include "tests/support/Snapshot.h"

namespace {

// Fixture over PlayerTest whose helpers take points in the player view's own coordinates, so that
// each test's positions, such as {220, 160} in the embedded player, stay valid wherever the view
// sits in the window.
class ScreenModesTest : public PlayerTest {
protected:
    // Converting to a null view yields window coordinates, which is what the test driver's tap and
    // pinch expect.
    graphics::Point inWindow(graphics::Point p) const { return controller->view()->convertPointToView(p, nullptr); }
    // Each tap is followed by 0.35 s of run loop time so that any fade of the controls has ended
    // before the caller reads showControls or an alpha.
    void tapAt(graphics::Point inPlayer) {
        ui::TestDriver driver;
        driver.tap(inWindow(inPlayer));
        advance(0.35);
    }
    // Full-screen frames are checked against this size in the current orientation rather than
    // fixed numbers, so the same expectations hold in portrait and landscape.
    foundation::Size screen() const { return UtilEx::sizeInOrientation(); }
};

// Controls are shown before the first toggle; the test then checks they are still shown on both
// sides of the change.
TEST_F(ScreenModesTest, FullScreenMovesThePlayerOntoTheRootViewWithTheFloatingControlsAndBack) {
    controller->activeMovie();
    auto v = controller->view();
    controller->showPlayerControls();
    advance(0.35);
    // The tag and the button image change as soon as the toggle returns, while the move onto the
    // root view is only checked after the 0.35 s transition.
    controller->toggleFullScreen();
    EXPECT_TRUE(controller->isFullScreen());
    EXPECT_EQ(v->tag(), VIEW_TAG_FULLSCREEN_OVERLAY);
    EXPECT_EQ(controller->fullScreenButton()->imageNameForState(ui::StateNormal), "10-arrows-in.png");
    advance(0.35);
    EXPECT_EQ(v->superview(), OrnivoAppDelegate::rootView());
    double w = screen().width, h = screen().height;
    EXPECT_EQ(v->frame(), graphics::Rect(0, 0, w, h));
    // Expected full-screen frames: the panel is 400 wide, centred at x = w/2 - 200, with its top
    // 190 above the bottom, so with its height of 80 its bottom lies 110 above the screen's
    // bottom; the volume, play, comment, repeat and full-screen frames are relative to that panel.
    struct Case {
        const char* what;
        std::shared_ptr<ui::View> view;
        graphics::Rect frame;
    };
    const Case cases[] = {
        {"panel", controller->controlFullScreenPanelView(), {w / 2 - 200, h - 190, 400, 80}},
        {"volume", controller->volumeView(), {40, 50, 320, 10}},
        {"play", controller->playButton(), {185, 10, 30, 30}},
        {"comment", controller->commentButton(), {131, 10, 34, 32}},
        {"repeat", controller->repeatButton(), {237, 15, 32, 22}},
        {"full screen", controller->fullScreenButton(), {345, 10, 30, 30}},
        {"movie", player->view(), {0, 0, w, h}},
        {"overlay", controller->overlayView(), {0, 0, w, h}},
        {"bar", controller->controlBar(), {0, 0, w, 44}},
    };
    // Streaming c.what names the failing view in the message, since all cases share one line.
    for (const auto& c : cases) EXPECT_EQ(c.view->frame(), c.frame) << c.what;
    EXPECT_EQ(controller->volumeView()->superview(), controller->controlFullScreenPanelView());
    EXPECT_EQ(controller->controlBar()->superview(), controller->controlView());
    // In full screen the top bar's title view is the seek view; leaving full screen clears it
    // again.
    EXPECT_EQ(controller->controlBar()->topItem()->titleView(), controller->seekView());
    // The bar centres it, clear of its Done and zoom buttons.
    EXPECT_EQ(controller->seekView()->frame().y(), 12);
    // The seek view may sit up to 10 points off the bar's centre.
    EXPECT_NEAR(controller->seekView()->frame().center().x, w / 2, 10);
    // Every other subview of the bar, such as its buttons, must keep clear of the seek view's
    // frame.
    for (const auto& sub : controller->controlBar()->subviews())
        if (sub != controller->seekView()) {
            EXPECT_FALSE(sub->frame().intersects(controller->seekView()->frame()))
                << "a bar button at " << sub->frame().x() << " covers the time";
        }
    EXPECT_EQ(controller->commentFontSize(""), 32);
    EXPECT_TRUE(controller->showControls());

    // The second toggle undoes the first: tag back to 0 and the arrows-out image, both at once.
    controller->toggleFullScreen();
    EXPECT_FALSE(controller->isFullScreen());
    EXPECT_EQ(v->tag(), 0);
    EXPECT_EQ(controller->fullScreenButton()->imageNameForState(ui::StateNormal), "11-arrows-out.png");
    advance(0.35);
    EXPECT_EQ(v->superview(), page);
    // The embedded frame is 440 x 320 at (30, 75); the overlay below covers only its top 280
    // points, leaving the bottom 40 (y 280 to 320) to the control panel that the tap tests aim at.
    EXPECT_EQ(v->frame(), graphics::Rect(30, 75, 440, 320));
    EXPECT_EQ(controller->overlayView()->frame(), graphics::Rect(0, 0, 440, 280));
    EXPECT_EQ(controller->fullScreenButton()->frame(), graphics::Rect(405, 10, 20, 20));
    EXPECT_FALSE(controller->controlBar()->topItem()->titleView());
    EXPECT_TRUE(controller->showControls());
    EXPECT_EQ(controller->controlPanelView()->alpha(), 1);
}

// The view is detached first, so fullScreenMode alone must put it on the root view.
TEST_F(ScreenModesTest, FullScreenOnlySlidesUpAndLeavingStopsAndSlidesItAway) {
    auto v = controller->view();
    v->removeFromSuperview();
    controller->fullScreenMode();
    double w = screen().width, h = screen().height;
    EXPECT_TRUE(controller->isFullScreenMode());
    EXPECT_TRUE(controller->isFullScreen());
    EXPECT_TRUE(controller->isActive());
    EXPECT_FALSE(controller->loadingLabel()->isHidden());
    EXPECT_EQ(v->tag(), VIEW_TAG_FULLSCREEN_OVERLAY);
    EXPECT_EQ(v->superview(), OrnivoAppDelegate::rootView());
    EXPECT_FALSE(controller->playImageView()->superview());
    // The model frame is already the final one while the presentation frame starts about one
    // screen height down, off the bottom edge.
    EXPECT_EQ(v->frame(), graphics::Rect(0, 0, w, h));  // the model value; it is drawn moving up
    EXPECT_NEAR(v->presentationFrame().y(), h, 1);
    advance(0.35);
    EXPECT_EQ(v->presentationFrame(), graphics::Rect(0, 0, w, h));

    // Only the calls made by leaving are recorded from here on.
    player->calls.clear();
    // In this mode the toggle acts as Done: the player gets exactly one stop call.
    controller->toggleFullScreen();  // Done
    EXPECT_EQ(player->calls, std::vector<std::string>{"stop"});
    EXPECT_FALSE(controller->isFullScreen());
    EXPECT_EQ(v->tag(), 0);
    // After 0.31 s the slide-out has removed the view, yet the mode and the active state both stay
    // set.
    advance(0.31);
    EXPECT_FALSE(v->superview());
    EXPECT_TRUE(controller->isFullScreenMode());
    EXPECT_TRUE(controller->isActive());
    // Gone from the screen: pinches and the button do nothing more.
    ui::PinchGestureRecognizer pinch;
    pinch.setScale(0.5);
    controller->didPlayerPinchGesture(pinch);
    pinch.setScale(2);
    controller->didPlayerPinchGesture(pinch);
    // Nor does the toggle: the view stays detached and not full screen.
    controller->toggleFullScreen();
    EXPECT_FALSE(controller->isFullScreen());
    EXPECT_FALSE(v->superview());
}

// The player is never activated here, so a tap goes to the registered callback instead of showing
// the controls.
TEST_F(ScreenModesTest, AnInactivePlayersTapGoesToItsTargetWhileTheTargetLives) {
    int taps = 0;
    // The test holds the only reference it makes to this target; once it is reset, the second tap
    // leaves the count at 1.
    auto target = std::make_shared<int>(0);
    controller->onTapMoviePlayer([&] { ++taps; }, target);
    tapAt({220, 160});
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(controller->showControls());
    target.reset();
    tapAt({220, 160});
    EXPECT_EQ(taps, 1);
}

TEST_F(ScreenModesTest, EmbeddedTapsToggleTheControlsExceptOnTheControlPanel) {
    controller->activeMovie();
    tapAt({220, 300});  // the panel's place, hidden or not
    // A tap in the panel's 280 to 320 band does not show the controls even while the panel is
    // hidden.
    EXPECT_FALSE(controller->showControls());
    // A tap on the overlay area (y below 280) shows them.
    tapAt({220, 140});
    EXPECT_TRUE(controller->showControls());
    EXPECT_EQ(controller->controlPanelView()->alpha(), 1);
    // A tap at y 285 lies inside the panel band, so the controls stay shown.
    tapAt({300, 285});
    EXPECT_TRUE(controller->showControls());
    // A tap at y 279 is still on the overlay, which ends at 280, so it hides the controls.
    tapAt({220, 279});
    EXPECT_FALSE(controller->showControls()) << "the line above the panel is outside it";
}

TEST_F(ScreenModesTest, FullScreenTapsToggleBothBarsExceptOnThePanelOrTheTopBar) {
    controller->activeMovie();
    controller->toggleFullScreen();
    advance(0.35);
    // The panel's frame is read after the transition; a tap at x + 5, y + 70 lies inside its 400 x
    // 80 frame.
    graphics::Rect panel = controller->controlFullScreenPanelView()->frame();
    tapAt({panel.x() + 5, panel.y() + 70});
    EXPECT_FALSE(controller->showControls());
    // The top bar is 44 high, so a tap at y 20 lands on it and leaves the controls hidden.
    tapAt({screen().width / 2, 20});
    EXPECT_FALSE(controller->showControls());
    // A tap away from both shows the panel and the bar together, and the next tap hides both.
    tapAt({100, 300});
    EXPECT_TRUE(controller->showControls());
    EXPECT_EQ(controller->controlFullScreenPanelView()->alpha(), 1);
    EXPECT_EQ(controller->controlBar()->alpha(), 1);
    tapAt({100, 300});
    EXPECT_FALSE(controller->showControls());
    EXPECT_EQ(controller->controlFullScreenPanelView()->alpha(), 0);
    EXPECT_EQ(controller->controlBar()->alpha(), 0);
}

// The full-screen control panel as drawn: its translucent ground darkening from grey at the
// top to black, its border, and the volume and repeat controls on it.
TEST_F(ScreenModesTest, TheFullScreenPanelDrawsItsGradientGround) {
    ui::sharedVolumeControl()->setVolume(1);  // the volume slider's thumb at its end, whatever ran before
    // Full screen, then a tap to show the controls, so that the panel is drawn opaque; the
    // assertion stops the test before it compares a transparent panel.
    controller->activeMovie();
    controller->toggleFullScreen();
    advance(0.35);
    tapAt({100, 300});
    ASSERT_EQ(controller->controlFullScreenPanelView()->alpha(), 1);
    testsupport::expectSnapshot(*controller->controlFullScreenPanelView(), "movie-player-full-screen-panel", 1.0);
}

TEST_F(ScreenModesTest, PinchingOutGoesFullScreenOnceAndPinchingInComesBack) {
    ui::TestDriver driver;
    // The player is not active yet, so this pinch must not change the mode.
    driver.pinch(inWindow({220, 140}), 40, 120);  // inactive: ignored
    advance(0.35);
    EXPECT_FALSE(controller->isFullScreen());

    controller->activeMovie();
    controller->showPlayerControls();
    advance(0.35);
    // Going by the test's name this pinch goes outward; full screen is set during the gesture
    // itself, before any run loop time, and the shown controls are hidden.
    driver.pinch(inWindow({220, 140}), 40, 160, 8);
    EXPECT_TRUE(controller->isFullScreen());
    EXPECT_FALSE(controller->showControls());
    advance(0.35);
    EXPECT_EQ(controller->view()->superview(), OrnivoAppDelegate::rootView());
    // The inward pinch returns the view to the page with its embedded 440 x 320 frame.
    driver.pinch(inWindow({300, 300}), 200, 60, 8);
    EXPECT_FALSE(controller->isFullScreen());
    advance(0.35);
    EXPECT_EQ(controller->view()->superview(), page);
    EXPECT_EQ(controller->view()->frame(), graphics::Rect(30, 75, 440, 320));
}

TEST_F(ScreenModesTest, ZoomSwitchesBetweenFitAndFillAndBack) {
    controller->activeMovie();
    controller->toggleFullScreen();
    advance(0.35);
    // Each toggle flips the scaling mode and the image of the bar's right button: AspectFill with
    // arrows-in, then AspectFit with arrows-out.
    controller->toggleZoom();
    EXPECT_EQ(player->scalingMode(), media::MovieScalingMode::AspectFill);
    EXPECT_EQ(controller->controlBar()->topItem()->rightBarButtonItem()->imageName(), "10-arrows-in.png");
    controller->toggleZoom();
    EXPECT_EQ(player->scalingMode(), media::MovieScalingMode::AspectFit);
    EXPECT_EQ(controller->controlBar()->topItem()->rightBarButtonItem()->imageName(), "11-arrows-out.png");
    EXPECT_EQ(controller->controlBar()->topItem()->rightBarButtonItem()->style(), ui::BarButtonItem::Style::Bordered);
}

TEST_F(ScreenModesTest, AfterARotationInFullScreenThePlayerStillFillsTheRootView) {
    controller->activeMovie();
    controller->toggleFullScreen();
    advance(0.35);
    ui::TestDriver driver;
    ASSERT_TRUE(driver.rotate(foundation::InterfaceOrientation::LandscapeLeft));
    // One second is given for the rotation to finish before frames are read.
    advance(1);
    EXPECT_EQ(controller->view()->frame().size, OrnivoAppDelegate::rootView()->bounds().size);
    const double w = controller->view()->frame().width();
    EXPECT_NEAR(controller->seekView()->frame().center().x, w / 2, 10) << "still centred in the wider bar";
    // The seek view must be wider than the bar's width less 200 points.
    EXPECT_GT(controller->seekView()->frame().width(), w - 200) << "and as wide as the bar allows";
    // The floating panel follows, centred with its bottom 110 above the view's, and its
    // buttons take taps.
    controller->showPlayerControls();
    advance(0.35);
    // The first pass uses the landscape orientation already set; the second rotates back to
    // portrait, and both check the panel's frame from the view's bounds.
    for (auto o : {foundation::InterfaceOrientation::LandscapeLeft, foundation::InterfaceOrientation::Portrait}) {
        SCOPED_TRACE(o == foundation::InterfaceOrientation::Portrait ? "portrait" : "landscape");
        if (o == foundation::InterfaceOrientation::Portrait) {
            ASSERT_TRUE(driver.rotate(o));
            advance(1);
        }
        const graphics::Size size = controller->view()->bounds().size;
        EXPECT_EQ(controller->controlFullScreenPanelView()->frame(),
                  graphics::Rect(size.width / 2 - 200, size.height - 190, 400, 80));
        auto play = controller->playButton();
        player->calls.clear();
        // The play button's centre is tapped in window coordinates; exactly one play or pause call
        // shows that the tap reached the button and not the overlay beneath it.
        driver.tap(play->convertPointToView(play->bounds().center(), nullptr));
        advance(0.35);
        const auto toggles = std::count_if(player->calls.begin(), player->calls.end(),
                                           [](const std::string& c) { return c == "play" || c == "pause"; });
        EXPECT_EQ(toggles, 1) << "the play button is out of reach";
    }
}

}  // namespace
