// A saved movie's page drawn by the real renderer: the header with the thumbnail, the
// title and the embedded player showing the movie's first picture (the real player on a
// real file), the actions, counts and the description with its links.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "MoviePageFixture.h"
#include "platform/foundation/Locale.h"
#include "platform/host/ImageCompare.h"
#include "platform/host/Renderer.h"
#include "platform/media/MovieView.h"
#include "tests/fake_service/MediaRoutes.h"

namespace {

class MoviePageSnapshot : public MoviePageTest {
protected:
    // Renders the view at scale 1.0. When ORNIVO_UPDATE_SNAPSHOTS is "1" it writes the reference
    // PNG, otherwise it compares against that PNG within tolerance, and on a mismatch it keeps the
    // drawn image in the test temp folder.
    void expectSnapshot(ui::View& view, const std::string& name) {
        const std::string path = std::string(ORNIVO_SNAPSHOT_DIR) + "/" + name + ".png";
        cairo_surface_t* s = host::renderToSurface(view, 1.0, host::RenderOptions{});
        // A null surface ends the helper here, so nothing is left to destroy.
        ASSERT_TRUE(s);
        const char* update = std::getenv("ORNIVO_UPDATE_SNAPSHOTS");
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(ORNIVO_SNAPSHOT_DIR);
            EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        } else {
            host::ImageDifference d = host::compareWithPng(s, path);
            EXPECT_TRUE(host::withinTolerance(d)) << name << ": " << d.message;
            if (!host::withinTolerance(d)) {
                std::string out = ::testing::TempDir() + name + "-actual.png";
                cairo_surface_write_to_png(s, out.c_str());
                ADD_FAILURE() << "drawn image kept at " << out;
            }
        }
        // Reached on both the update path and the compare path, so the surface is freed either
        // way.
        cairo_surface_destroy(s);
    }
};

TEST_F(MoviePageSnapshot, ASavedMoviesPageWithItsDescriptionAndThePlayersFirstPicture) {
    foundation::locale::setCurrentTimeZone("UTC");  // the comment date in the first row
    const std::string file = UtilEx::cachesDirectory() + "/Movies/Encoded/sm101.mp4";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // Red at the left and white at the right for its first second.
    ASSERT_TRUE(fakeservice::makeColourMovie(file, "mp4", 3.0, 320, 240));
    // nullptr bytes stores only the record, so the colour movie made above is not overwritten.
    auto movie = storeMovie("sm101", "Movies/Encoded/sm101.mp4", nullptr);
    movie->setTitle("夕焼けの色見本 Colour test");
    movie->setMovieDescription("左は赤、右は白。続きは sm9 と mylist/123 へ。");
    ASSERT_TRUE(movie->managedObjectContext()->save());

    // A local page that is waited on and uses the platform's real player, which decodes the file.
    auto page = openPage("sm101", true, true, true);
    ASSERT_TRUE(page->isCached());
    page->onTapMoviePlayer();
    auto player = page->nicoMoviePlayerController();
    ASSERT_TRUE(player->isActive());
    auto movieView = player->moviePlayer().view();
    // Waits up to 60 s for the real player to produce its first decoded frame.
    ASSERT_TRUE(pump([&] { return movieView->videoFrame() != nullptr; }, 60)) << "the player drew no picture";
    player->moviePlayer().pause();
    // Up to 10 s for the pause to take effect, then 0.1 s more, so the frame used by the pixel
    // checks and the snapshot stays the same.
    pump([&] { return player->moviePlayer().playbackState() == media::MoviePlaybackState::Paused; }, 10);
    foundation::RunLoop::main().advance(0.1);
    auto frame = movieView->videoFrame();
    // Samples mid-height at a quarter and at three quarters of the width: the left must be
    // strongly red with little green, and the right must be strongly green, as white is.
    auto left = frame->rgbAt(frame->width / 4, frame->height / 2);
    auto right = frame->rgbAt(frame->width * 3 / 4, frame->height / 2);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.g, 60);
    EXPECT_GT(right.g, 200);

    page->tableView()->layoutIfNeeded();
    // Row 5 of section 1 must hold the description web view in its content view before the page is
    // drawn.
    auto shown = page->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(5, 1));
    ASSERT_TRUE(shown);
    EXPECT_EQ(page->webViewDescription()->superview(), shown->contentView());
    expectSnapshot(*page->view(), "movie-page-saved");
    player->inactiveMovie();
    foundation::locale::setCurrentTimeZone("");
}

}  // namespace
