// The player's set-up, sources, notifications, playback clock, buttons and seek slider on
// the scripted platform player.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/screens/movie/PlayerFixture.h"

using media::MoviePlaybackState;

namespace {

class PlayerControlsTest : public PlayerTest {
protected:
    // Counts the entries of the scripted player's call log that equal the given name exactly, so
    // "seek 40.000000" and "seek" are different calls.
    size_t count(const std::string& call) const {
        return static_cast<size_t>(std::count(player->calls.begin(), player->calls.end(), call));
    }
    // Converts a point from v's coordinates into the space of a null target view. These are the
    // points the touch driver is given in the drag tests.
    graphics::Point inWindow(const ui::View& v, graphics::Point p) const { return v.convertPointToView(p, nullptr); }
};

// Checks the state before activeMovie: the play badge is shown, the loading label is hidden but
// already holds its text, and neither clock runs. No comment is current yet, which is index -1.
TEST_F(PlayerControlsTest, ANewPlayerIsInactiveWithItsBadgeAndNoClocks) {
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(controller->playImageView()->isHidden());
    EXPECT_EQ(controller->playImageView()->imageName(), "30-circle-play@2x.png");
    EXPECT_TRUE(controller->loadingLabel()->isHidden());
    EXPECT_EQ(controller->loadingLabel()->text(), "読み込み中...");
    EXPECT_EQ(controller->noticeLabel()->text(), "再生が開始されない場合はダウンロードが必要です");
    EXPECT_FALSE(controller->showControls());
    EXPECT_FALSE(controller->commentClockRunning());
    EXPECT_FALSE(controller->playbackClockRunning());
    EXPECT_EQ(player->scalingMode(), media::MovieScalingMode::AspectFit);
    EXPECT_EQ(player->movieSourceType(), media::MovieSourceType::File);
    EXPECT_TRUE(controller->isShowComment());
    EXPECT_EQ(controller->commentIndex(), -1);
    // The player's view is under the badge, the overlay and the controls.
    auto& subs = controller->view()->subviews();
    // The size check guards the indexing below, since the first and last subviews are compared by
    // position.
    ASSERT_GE(subs.size(), 4u);
    EXPECT_EQ(subs[0], player->view());
    EXPECT_EQ(subs.back(), controller->controlView());
}

// The controller view is 440 by 320 from the fixture. Activation splits it into a 440 by 280 movie
// area with a 40-point control panel below it, starting at y 280.
TEST_F(PlayerControlsTest, ActivationLaysOutTheEmbeddedControls) {
    controller->activeMovie();
    EXPECT_TRUE(controller->isActive());
    EXPECT_FALSE(controller->loadingLabel()->isHidden());
    EXPECT_TRUE(controller->playImageView()->isHidden());
    struct Case {
        const char* what;
        std::shared_ptr<ui::View> view;
        graphics::Rect frame;
    };
    // The seek view runs from x 79 to 399, between the comment button (ending at 76) and the
    // full-screen button (starting at 405), all centred 10 points down in the 40-point panel.
    const Case cases[] = {
        {"control panel", controller->controlPanelView(), {0, 280, 440, 40}},
        {"movie", player->view(), {0, 0, 440, 280}},
        {"seek view", controller->seekView(), {79, 10, 320, 20}},
        {"full-screen button", controller->fullScreenButton(), {405, 10, 20, 20}},
        {"play button", controller->playButton(), {20, 10, 20, 20}},
        {"comment button", controller->commentButton(), {52, 10, 24, 22}},
        {"badge", controller->playImageView(), {0, 0, 440, 320}},
        {"overlay", controller->overlayView(), {0, 0, 440, 280}},
        {"loading", controller->loadingLabel(), {0, 0, 440, 280}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.view->frame(), c.frame) << c.what;
    for (auto& b : {controller->playButton(), controller->commentButton(), controller->fullScreenButton()})
        EXPECT_EQ(b->superview(), controller->controlPanelView());
    // The repeat button exists but is not placed in the embedded panel.
    EXPECT_FALSE(controller->repeatButton()->superview());
    EXPECT_EQ(controller->seekView()->superview(), controller->controlPanelView());
    // The slider takes up the seek view's width; the remaining time keeps to the right.
    EXPECT_EQ(controller->seekSlider()->frame(), graphics::Rect(50, 0, 220, 20));
    EXPECT_EQ(controller->timeRemainingLabel()->frame(), graphics::Rect(280, 0, 40, 20));
    // It is drawn at four fifths: its own bounds are a fourth larger than that frame.
    EXPECT_EQ(controller->seekSlider()->transform(), ui::AffineTransform::makeScale(0.8, 0.8));
    // With a 0.8 scale, the 220 by 20 frame needs bounds of 220/0.8 = 275 by 20/0.8 = 25.
    EXPECT_DOUBLE_EQ(controller->seekSlider()->bounds().width(), 220 / 0.8);
    EXPECT_DOUBLE_EQ(controller->seekSlider()->bounds().height(), 25);
    for (auto& b : {controller->playButton(), controller->commentButton(), controller->fullScreenButton(),
                    controller->repeatButton()})
        EXPECT_TRUE(b->showsTouchWhenHighlighted()) << "the buttons glow when touched";
}

// A streamed URL is prepared and played once each. The notice is shown 44 points down over the
// movie area.
TEST_F(PlayerControlsTest, StreamedMoviesShowTheNoticeUntilTheFirstKnownPositionOnlyForTheFirstMovie) {
    controller->activeMovie();
    controller->playMovieFromUrl("http://127.0.0.1/smile/sm9");
    EXPECT_EQ(player->contentURL(), "http://127.0.0.1/smile/sm9");
    EXPECT_EQ(count("prepare"), 1u);
    EXPECT_EQ(count("play"), 1u);
    EXPECT_FALSE(controller->noticeLabel()->isHidden());
    EXPECT_EQ(controller->noticeLabel()->frame(), graphics::Rect(0, 44, 440, 280));
    // The duration notification is only acted on once the run loop turns. advance(0) delivers it,
    // which hides the loading text, sets the slider maximum to 90 and starts both clocks.
    player->tellDuration(90);
    advance(0);
    EXPECT_TRUE(controller->loadingLabel()->isHidden());
    EXPECT_EQ(controller->seekSlider()->maximumValue(), 90);
    EXPECT_TRUE(controller->playbackClockRunning());
    EXPECT_TRUE(controller->commentClockRunning());
    advance(1);  // the position is still unknown
    EXPECT_FALSE(controller->noticeLabel()->isHidden());
    EXPECT_FALSE(controller->movieStarted());
    // The first clock tick that sees a known position (2.4) hides the notice and marks the movie
    // as started.
    player->setTime(2.4);
    advance(1);
    EXPECT_TRUE(controller->noticeLabel()->isHidden());
    EXPECT_TRUE(controller->movieStarted());
    // A second streamed movie does not bring the notice back, because it is only shown for the
    // first one.
    controller->playMovieFromUrl("http://127.0.0.1/smile/sm10");
    EXPECT_TRUE(controller->noticeLabel()->isHidden());
}

// A local path becomes a file URL with the space escaped as %20 and the # as %23. A file is played
// without the prepare call that a stream gets.
TEST_F(PlayerControlsTest, SavedMoviesPlayFromAFileUrlWithoutNoticeOrPreparation) {
    controller->activeMovie();
    controller->playMovieFromFile("/home/u/.cache/ornivo/Movies/Encoded/sm9 #1.mp4");
    EXPECT_EQ(player->contentURL(), "file:///home/u/.cache/ornivo/Movies/Encoded/sm9%20%231.mp4");
    EXPECT_EQ(count("prepare"), 0u);
    EXPECT_EQ(count("play"), 1u);
    EXPECT_TRUE(controller->noticeLabel()->isHidden());
}

TEST_F(PlayerControlsTest, ThePlaybackClockMovesTheSliderAndTheTimesEverySecond) {
    startPlaying(125);
    struct Case {
        double position;
        const char* elapsed;
        const char* remaining;
    };
    // Elapsed times are truncated: 61.7 shows as 01:01, and 125 - 61.7 = 63.3 shows as -01:03. At
    // or past the 125 s duration, the remaining time stays at -00:00 rather than going negative,
    // and the slider is clamped to 125, as the std::min below expects.
    const Case cases[] = {{0, "00:00", "-02:05"}, {61.7, "01:01", "-01:03"}, {125, "02:05", "-00:00"},
                          {130, "02:10", "-00:00"}};
    for (const auto& c : cases) {
        player->setTime(c.position);
        advance(1);
        EXPECT_EQ(controller->seekSlider()->value(), std::min(c.position, 125.0));
        EXPECT_EQ(controller->currentTimeLabel()->text(), c.elapsed);
        EXPECT_EQ(controller->timeRemainingLabel()->text(), c.remaining);
    }
    // While the slider is dragged too; an unknown position changes nothing.
    controller->startSeekSlider();
    player->setTime(10);
    advance(1);
    EXPECT_EQ(controller->seekSlider()->value(), 10);
    player->setTime(std::nan(""));
    advance(1);
    EXPECT_EQ(controller->seekSlider()->value(), 10);
    EXPECT_EQ(controller->currentTimeLabel()->text(), "00:10");
}

TEST_F(PlayerControlsTest, TimeTextsAreGuardedAgainstUnknownAndEndlessValues) {
    struct Case {
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Minutes are not folded into hours: 75*60+3 = 4503 s gives 75:03. Negative, NaN and both
    // infinities all give 00:00.
    const Case cases[] = {{0, "00:00"},     {59.9, "00:59"}, {60, "01:00"},  {75 * 60 + 3, "75:03"},
                          {-5, "00:00"},    {std::nan(""), "00:00"}, {inf, "00:00"}, {-inf, "00:00"}};
    for (const auto& c : cases) EXPECT_EQ(NicoMoviePlayerController::timeStringForSeconds(c.seconds), c.text) << c.seconds;
    // For a huge finite value, only a non-empty result is required.
    EXPECT_FALSE(NicoMoviePlayerController::timeStringForSeconds(1e300).empty());
}

TEST_F(PlayerControlsTest, TheTrackImagesShowWhatCanBePlayedGuardedAgainstBadValues) {
    startPlaying(120);
    auto grey = [](const graphics::Image& i, int x, int y) { return int(i.pixelAt(x, y).r); };
    // The minimum-track image is 220 by 18 pixels: rows 0 and 17 are transparent, and rows 1 to 16
    // are grey 170 across the full width, checked at columns 5 and 219.
    auto min = controller->seekSliderProgressImage("min");
    ASSERT_TRUE(min);
    EXPECT_EQ(min->pixelWidth(), 220);
    EXPECT_EQ(min->pixelHeight(), 18);
    EXPECT_EQ(min->pixelAt(5, 0).a, 0);
    EXPECT_EQ(grey(*min, 5, 1), 170);
    EXPECT_EQ(grey(*min, 219, 16), 170);
    EXPECT_EQ(min->pixelAt(5, 17).a, 0);
    struct Case {
        double playable;
        int greyUpTo;  // columns drawn grey (the playable part)
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The playable part is scaled to 220 columns over the 120 s duration, so 30 s gives 30/120*220
    // = 55 grey columns. Values past the duration are clamped to all 220 columns, and zero,
    // negative, NaN and infinite values give none.
    const Case cases[] = {{30, 55}, {120, 220}, {500, 220}, {0, 0}, {std::nan(""), 0}, {inf, 0}, {-inf, 0}, {-3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playable);
        player->setPlayable(c.playable);
        auto max = controller->seekSliderProgressImage("max");
        // Each case checks the last playable column (grey 128) and the first unplayable one (grey
        // 85) on the middle row 8. It skips whichever side does not exist.
        if (c.greyUpTo > 0) {
            EXPECT_EQ(grey(*max, c.greyUpTo - 1, 8), 128);
        }
        if (c.greyUpTo < 220) {
            EXPECT_EQ(grey(*max, c.greyUpTo, 8), 85);
        }
    }
    // A name other than "min" or "max" still yields an image, but a transparent one.
    auto none = controller->seekSliderProgressImage("other");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pixelAt(5, 8).a, 0);
}

TEST_F(PlayerControlsTest, APlaybackErrorShowsItsTextAlsoAfterTheDurationWasKnown) {
    controller->activeMovie();
    controller->playMovieFromUrl("http://127.0.0.1/smile/sm9");
    player->tellDuration(60);
    advance(0);
    ASSERT_TRUE(controller->loadingLabel()->isHidden());
    // An error finish brings the loading label back with the error text, even though the known
    // duration had hidden it. A later normal end hides it again.
    player->tellFinish(media::MovieFinishReason::PlaybackError);
    advance(0);
    EXPECT_FALSE(controller->loadingLabel()->isHidden());
    EXPECT_EQ(controller->loadingLabel()->text(), "再生エラー");
    player->tellFinish(media::MovieFinishReason::PlaybackEnded);
    advance(0);
    EXPECT_TRUE(controller->loadingLabel()->isHidden());
}

TEST_F(PlayerControlsTest, ANewAttemptAfterAPlaybackErrorShowsTheLoadingText) {
    controller->activeMovie();
    controller->playMovieFromFile("/movies/broken.mp4");
    player->tellFinish(media::MovieFinishReason::PlaybackError);
    advance(0);
    ASSERT_EQ(controller->loadingLabel()->text(), "再生エラー");
    // Deactivating and activating again replaces the error text with the loading text and shows
    // it.
    controller->inactiveMovie();
    controller->activeMovie();  // the page's player tapped again
    EXPECT_FALSE(controller->loadingLabel()->isHidden());
    EXPECT_EQ(controller->loadingLabel()->text(), "読み込み中...");
}

TEST_F(PlayerControlsTest, PlayToggleAndThePlayButtonFollowTheReportedState) {
    startPlaying();
    struct Case {
        MoviePlaybackState state;
        const char* call;
    };
    const Case cases[] = {{MoviePlaybackState::Playing, "pause"},        {MoviePlaybackState::Stopped, "play"},
                          {MoviePlaybackState::Paused, "play"},          {MoviePlaybackState::Interrupted, "play"},
                          {MoviePlaybackState::SeekingForward, "play"},  {MoviePlaybackState::SeekingBackward, "play"}};
    // With followCalls off, the scripted player does not change its reported state when paused or
    // played. Each case therefore toggles from exactly the state that was told.
    player->followCalls = false;
    for (const auto& c : cases) {
        player->tellState(c.state);
        advance(0);
        // The log is cleared so that only the single call made by togglePlay is compared.
        player->calls.clear();
        controller->togglePlay();
        EXPECT_EQ(player->calls, std::vector<std::string>{c.call}) << int(c.state);
    }
    struct Look {
        MoviePlaybackState state;
        const char* image;
        bool playing;
    };
    // SeekingForward counts as playing and shows the pause picture, while SeekingBackward and
    // Interrupted count as stopped.
    const Look looks[] = {{MoviePlaybackState::Playing, "video_pause.png", true},
                          {MoviePlaybackState::SeekingForward, "video_pause.png", true},
                          {MoviePlaybackState::Paused, "video_play.png", false},
                          {MoviePlaybackState::SeekingBackward, "video_play.png", false},
                          {MoviePlaybackState::Interrupted, "video_play.png", false}};
    for (const auto& l : looks) {
        player->tellState(l.state);
        advance(0);
        EXPECT_EQ(controller->playButton()->imageNameForState(ui::StateNormal), l.image) << int(l.state);
        EXPECT_EQ(controller->isPlaying(), l.playing) << int(l.state);
    }
}

// The repeat button keeps its picture and shows its state by the picture's tint: dark grey
// while off, white while on.
TEST_F(PlayerControlsTest, RepeatTogglesBetweenNoneAndOneAndTintsItsButton) {
    // The straight colour of the picture's most opaque pixel.
    auto tint = [&] {
        // Pixels are read unpremultiplied, so the most opaque pixel gives the tint's colour
        // regardless of its alpha. A missing image leaves best at its default and fails the alpha
        // check.
        auto image = controller->repeatButton()->imageForState(ui::StateNormal);
        graphics::Rgba best;
        for (int y = 0; image && y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x)
                if (auto p = image->unpremultipliedPixelAt(x, y); p.a > best.a) best = p;
        EXPECT_GT(best.a, 200) << "the picture has a solid part";
        return best;
    };
    const graphics::Rgba darkGray{85, 85, 85, 255}, white{255, 255, 255, 255};
    // A tolerance of 3 per channel allows for rounding when the tint is applied.
    auto near = [](graphics::Rgba p, graphics::Rgba q) {
        return std::abs(p.r - q.r) <= 3 && std::abs(p.g - q.g) <= 3 && std::abs(p.b - q.b) <= 3;
    };
    graphics::Rgba off = tint();
    EXPECT_TRUE(near(off, darkGray)) << int(off.r) << "," << int(off.g) << "," << int(off.b);
    controller->toggleRepeat();
    EXPECT_EQ(player->repeatMode(), media::MovieRepeatMode::One);
    graphics::Rgba on = tint();
    EXPECT_TRUE(near(on, white)) << int(on.r) << "," << int(on.g) << "," << int(on.b);
    controller->toggleRepeat();
    EXPECT_EQ(player->repeatMode(), media::MovieRepeatMode::None);
    off = tint();
    EXPECT_TRUE(near(off, darkGray)) << int(off.r) << "," << int(off.g) << "," << int(off.b);
    // Toggling changes only the tint, never the image name.
    EXPECT_EQ(controller->repeatButton()->imageNameForState(ui::StateNormal), "03-loopback.png");
}

TEST_F(PlayerControlsTest, ADragDuringPlaybackPausesSeeksAndPlaysAgainWhereverItIsReleased) {
    struct Case {
        const char* how;
        int ending;  // 0 inside, 1 outside, 2 cancelled
    };
    // Each ending starts a fresh streamed movie at 10 s of 100, so the state before dragging is
    // Playing every round.
    const Case cases[] = {{"released inside", 0}, {"released outside", 1}, {"cancelled", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        startPlaying(100, 10);
        controller->showPlayerControls();
        // The shown controls are given 0.3 s before the touch, as the hidden ones are at the end
        // of each round.
        advance(0.3);
        ASSERT_EQ(controller->beforePlaybackState(), MoviePlaybackState::Playing);
        player->calls.clear();
        ui::TestDriver driver;
        auto& slider = *controller->seekSlider();
        graphics::Rect thumb = slider.thumbRect();
        graphics::Point start = inWindow(slider, thumb.center());
        driver.touchDown(start);
        EXPECT_TRUE(controller->onSeeking());
        advance(0);  // the pause is told while dragging: not kept as the state before
        EXPECT_EQ(controller->beforePlaybackState(), MoviePlaybackState::Playing);
        // The move goes to three quarters of the slider's own width at mid height. This takes the
        // value past the starting 10, which the check after the moves requires.
        graphics::Point along = inWindow(slider, {slider.bounds().width() * 0.75, slider.bounds().height() / 2});
        driver.touchMove(along);
        // For the outside ending, the finger then leaves the slider 120 points above it before
        // release. This must not stop the seek or the restart.
        if (c.ending == 1) driver.touchMove(inWindow(slider, {slider.bounds().width() * 0.75, -120}));
        double value = slider.value();
        EXPECT_GT(value, 10);
        if (c.ending == 2)
            driver.touchCancel();
        else
            driver.touchUp();
        EXPECT_FALSE(controller->onSeeking());
        // Whatever the ending, the call order is a pause first, a seek to the exact dragged value
        // as std::to_string prints it, and a play last.
        EXPECT_EQ(player->calls.front(), "pause");
        EXPECT_NE(std::find(player->calls.begin(), player->calls.end(), "seek " + std::to_string(value)),
                  player->calls.end());
        EXPECT_EQ(player->calls.back(), "play");
        advance(0);
        // advance(0) delivers the state change that the play produced.
        EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
        controller->hidePlayerControls();
        advance(0.3);
    }
}

// Paused by togglePlay, the state before the drag is Paused. Ending the drag then only seeks,
// without the pause or play a playing drag gets.
TEST_F(PlayerControlsTest, ADragBegunWhilePausedDoesNotPlayAtItsEnd) {
    startPlaying(100, 10);
    controller->togglePlay();
    advance(0);
    ASSERT_EQ(controller->beforePlaybackState(), MoviePlaybackState::Paused);
    player->calls.clear();
    controller->seekSlider()->setValue(40);
    controller->startSeekSlider();
    controller->endSeekSlider();
    // std::to_string(40.0) prints "40.000000", the form in which the scripted player logs the
    // seek.
    EXPECT_EQ(player->calls, std::vector<std::string>{"seek " + std::to_string(40.0)});
}

TEST_F(PlayerControlsTest, DeactivationStopsTheMovieAndShowsTheBadge) {
    startPlaying();
    // One comment is put on screen so that its layer's speed can be checked after deactivation.
    controller->setMovieComments(makeComments({{10, ""}}));
    tickAt(0.5);
    controller->showPlayerControls();
    advance(0.3);
    controller->inactiveMovie();
    advance(0.3);
    // Deactivation stops the player once and clears its content URL. After 0.3 s the control panel
    // is fully transparent, and the shown comment's layer is frozen at speed 0.
    EXPECT_EQ(count("stop"), 1u);
    EXPECT_EQ(player->contentURL(), "");
    EXPECT_FALSE(controller->isActive());
    EXPECT_TRUE(controller->loadingLabel()->isHidden());
    EXPECT_FALSE(controller->playImageView()->isHidden());
    EXPECT_FALSE(controller->showControls());
    EXPECT_EQ(controller->controlPanelView()->alpha(), 0);
    EXPECT_FALSE(controller->commentClockRunning());
    EXPECT_EQ(controller->showComments()[0].textLayer->speed(), 0);
}

TEST_F(PlayerControlsTest, ADestroyedControllerStopsItsPlayerAndNothingReachesItLater) {
    startPlaying();
    // The weak pointer reveals whether anything besides the test still owns the controller after
    // the reset.
    std::weak_ptr<NicoMoviePlayerController> weak = controller;
    auto keptPlayer = player;
    page->removeFromSuperview();
    controller->view()->removeFromSuperview();
    controller.reset();
    EXPECT_TRUE(weak.expired()) << "its timers or observers kept it alive";
    // Releasing the controller stops the player, and this must be the last call it logs.
    EXPECT_EQ(keptPlayer->calls.back(), "stop");
    // Notifications sent to the surviving player after the controller is gone, plus 2 s of timers,
    // must reach nothing.
    keptPlayer->tellState(MoviePlaybackState::Playing);
    keptPlayer->tellDuration(10);
    keptPlayer->tellFinish(media::MovieFinishReason::PlaybackError);
    advance(2);
    // TearDown calls page->removeFromSuperview, so page is given a fresh view to act on.
    page = ui::View::make(graphics::Rect());
}

}  // namespace

namespace {

// This fixture needs none of the call-counting helpers.
class PlayerVolumeTest : public PlayerTest {};

TEST_F(PlayerVolumeTest, TheSeekSliderWearsTheTrackImagesAndTheVolumeThumb) {
    auto& slider = *controller->seekSlider();
    // Before any playback, the slider wears the controller's own minimum and maximum track images.
    EXPECT_EQ(slider.minimumTrackImageForState(ui::StateNormal), controller->minimumTrackImage());
    EXPECT_EQ(slider.maximumTrackImageForState(ui::StateNormal), controller->maximumTrackImage());
    EXPECT_TRUE(slider.thumbImageForState(ui::StateNormal));
    startPlaying(100);
    player->setTime(5);
    player->setPlayable(50);
    // The image is taken before the tick so the tick can be shown to replace it, not redraw it in
    // place.
    auto before = slider.maximumTrackImageForState(ui::StateNormal);
    advance(1);
    auto after = slider.maximumTrackImageForState(ui::StateNormal);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // 50 of 100 s playable gives 110 of the 220 columns grey, so column 100 is 128 and column 120
    // is 85.
    EXPECT_EQ(after->pixelAt(100, 8).r, 128);  // half of 220 columns playable
    EXPECT_EQ(after->pixelAt(120, 8).r, 85);
}

TEST_F(PlayerVolumeTest, TheActivePlayerTakesUpTheLevelTheVolumeViewSetsAndHandsItBack) {
    // The level set on the shared volume control before activation is the one the player takes up.
    ui::sharedVolumeControl()->setVolume(0.4);
    controller->activeMovie();
    EXPECT_DOUBLE_EQ(player->volume(), 0.4);
    controller->toggleFullScreen();
    // The volume view is checked after full screen has been turned on and 0.35 s has passed.
    advance(0.35);
    auto volume = controller->volumeView();
    ASSERT_TRUE(volume);
    volume->layoutIfNeeded();
    auto& slider = volume->volumeSlider();
    EXPECT_DOUBLE_EQ(slider.value(), 0.4);
    slider.setValue(0.7);
    // Setting the value alone does not notify. Sending ValueChanged is what passes 0.7 on to the
    // player.
    slider.sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_DOUBLE_EQ(player->volume(), 0.7);
    // On deactivation the player's level is written back to the shared control. After that, the
    // player and the shared control no longer affect each other.
    controller->inactiveMovie();
    EXPECT_DOUBLE_EQ(ui::sharedVolumeControl()->volume(), 0.7);
    player->setVolume(0.1);
    ui::sharedVolumeControl()->setVolume(0.9);
    EXPECT_DOUBLE_EQ(player->volume(), 0.1) << "an inactive player no longer follows the volume views";
}

}  // namespace
