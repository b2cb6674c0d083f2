// The saved-movies screen's audio-only panel: the music button opens and closes it, a tapped
// movie goes to it instead of opening its page, and its play control plays the movie's sound.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/UtilEx.h"
#include "platform/ui/TestDriver.h"
#include "screens/library/MovieFolderViewController.h"
#include "screens/library/MovieListTableViewController.h"
#include "screens/movie/MusicControlView.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/screens/library/LibraryStore.h"
#include "tests/screens/library/LibraryTestFixture.h"

namespace {

using foundation::RunLoop;

class AudioPanelTest : public ServiceLaunchFixture {
protected:
    void SetUp() override {
        ServiceLaunchFixture::SetUp();
        ASSERT_TRUE(librarytest::drainTasks());
        librarytest::clearLibrary();
        launch();
        RunLoop::main().advance(1);
    }
    void TearDown() override {
        screen_.reset();
        RunLoop::main().advance(3);
        librarytest::clearLibrary();
        ServiceLaunchFixture::TearDown();
    }
    // The saved-movies section's screen, its first-start alert answered.
    void openScreen() {
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SAVED_MOVIES);
        screen_ = std::dynamic_pointer_cast<MovieFolderViewController>(slide().getFirstViewController());
        if (!screen_) return;
        screen_->view();
        RunLoop::main().advance(1);
        if (driver_.visibleAlert()) driver_.answerAlert(0);
    }
    std::shared_ptr<MovieFolderViewController> screen_;
    ui::TestDriver driver_;
};

TEST_F(AudioPanelTest, TheMusicButtonShowsThePanelWhichTakesTheTappedMovieAndPlaysIt) {
    const std::string relative = "Movies/Encoded/sm31.mp4";
    std::filesystem::create_directories(librarytest::cachesPath("Movies/Encoded"));
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=6 -c:a aac '" +
                            librarytest::cachesPath(relative) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    librarytest::addMovie("sm31", "音だけ", relative);

    openScreen();
    ASSERT_TRUE(screen_);
    ASSERT_FALSE(screen_->musicControlView());

    screen_->musicButton()->sendActionsForControlEvents(ui::TouchUpInside);
    RunLoop::main().advance(0.5);
    auto panel = std::dynamic_pointer_cast<MusicControlView>(screen_->musicControlView());
    ASSERT_TRUE(panel) << "the panel from its interface file";
    EXPECT_GT(panel->frame().height(), 0);
    // Its slider is drawn at four fifths; the frame keeps the file's left edge and width.
    ASSERT_TRUE(panel->seekSlider);
    EXPECT_EQ(panel->seekSlider->transform(), ui::AffineTransform::makeScale(0.8, 0.8));
    EXPECT_NEAR(panel->seekSlider->frame().x(), 58, 1e-9);
    EXPECT_NEAR(panel->seekSlider->frame().width(), 184, 1e-9);
    EXPECT_NEAR(panel->seekSlider->frame().height(), 0.8 * 23, 1e-9);
    EXPECT_NEAR(panel->seekSlider->bounds().width(), 230, 1e-9);

    // A tapped movie goes to the panel; no movie page opens.
    const size_t panels = slide().listSlideViewController(GROUP_TAG_SAVED_MOVIES)->size();
    auto list = screen_->movieListTableViewController();
    list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    RunLoop::main().advance(0.5);
    EXPECT_EQ(slide().listSlideViewController(GROUP_TAG_SAVED_MOVIES)->size(), panels);
    EXPECT_EQ(panel->titleLabel->text(), "音だけ");
    EXPECT_EQ(panel->moviePath(), librarytest::cachesPath(relative));

    panel->playButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return panel->isPlaying(); }, 10));

    // Closing the panel ends what it plays.
    screen_->musicButton()->sendActionsForControlEvents(ui::TouchUpInside);
    RunLoop::main().advance(0.5);
    EXPECT_FALSE(screen_->musicControlView());
    EXPECT_FALSE(panel->isPlaying());
}


// The panel lies in the screen's panel, whose scroll view would take any drag: its slider's
// thumb follows the finger there and stays where it is let go, and the panel stays put.
TEST_F(AudioPanelTest, ItsSliderKeepsItsDragInsideThePanel) {
    openScreen();
    ASSERT_TRUE(screen_);
    screen_->musicButton()->sendActionsForControlEvents(ui::TouchUpInside);
    RunLoop::main().advance(0.5);
    auto panel = std::dynamic_pointer_cast<MusicControlView>(screen_->musicControlView());
    ASSERT_TRUE(panel && panel->seekSlider);
    auto& slider = *panel->seekSlider;
    slider.setMaximumValue(60);
    slider.setValue(0);

    graphics::Point from = slider.convertPointToView(slider.thumbRect().center(), nullptr);
    graphics::Point to = slider.convertPointToView({slider.bounds().width() * 0.7, slider.bounds().height() / 2 - 5}, nullptr);
    driver_.drag(from, to);
    RunLoop::main().advance(0.5);
    EXPECT_NEAR(slider.value(), slider.valueForX(slider.bounds().width() * 0.7), 1e-9);
    EXPECT_GT(slider.value(), 30);
    EXPECT_EQ(SlideViewController::scrollViewOf(screen_)->contentOffset(), graphics::Point(0, 0));

    screen_->musicButton()->sendActionsForControlEvents(ui::TouchUpInside);
    RunLoop::main().advance(0.5);
}

}  // namespace
