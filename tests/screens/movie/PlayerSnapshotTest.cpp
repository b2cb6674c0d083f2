// What the user sees of a playing movie: the real player's picture with comments over it,
// drawn by the renderer and compared with the stored image. ORNIVO_UPDATE_SNAPSHOTS=1
// writes the image anew.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "platform/foundation/Paths.h"
#include "platform/host/ImageCompare.h"
#include "platform/host/Renderer.h"
#include "platform/media/MovieView.h"
#include "platform/media/MpvMoviePlayer.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "tests/fake_service/MediaRoutes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiReset.h"

namespace fs = std::filesystem;
using media::MoviePlaybackState;

namespace {

class PlayerSnapshotTest : public testsupport::ManualClockTest {
protected:
    void TearDown() override {
        controller.reset();
        testsupport::resetUiLayer();
        ManualClockTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return foundation::RunLoop::main().runUntil(done, 15); }

    testsupport::TempHome home;
    std::shared_ptr<NicoMoviePlayerController> controller;
};

TEST_F(PlayerSnapshotTest, APausedMovieWithCommentsOverItsPicture) {
    std::string source = std::string(ORNIVO_TEST_MEDIA_DIR) + "/colours.mp4";
    fs::create_directories(ORNIVO_TEST_MEDIA_DIR);
    ASSERT_TRUE(fs::exists(source) || fakeservice::makeColourMovie(source, "mp4", 6));
    std::string dir = foundation::paths::cachesDirectory() + "/Movies/Encoded";
    fs::create_directories(dir);
    fs::copy_file(source, dir + "/sm9.mp4", fs::copy_options::overwrite_existing);

    controller = std::make_shared<NicoMoviePlayerController>();  // the real player
    auto root = ui::View::make(graphics::Rect(0, 0, 440, 320));
    root->addSubview(controller->view());
    controller->view()->setFrame(graphics::Rect(0, 0, 440, 320));
    controller->layoutSubviews();
    auto context = DataManager::sharedManager().initManagedObjectContext();
    struct Spec {
        int vpos;
        const char* mail;
        const char* body;
    };
    const Spec specs[] = {{5, "ue", "上のコメント"},         {10, "ue red big", "赤くて大きい"},
                          {15, "shita", "下のコメント"},     {20, "", "流れるコメント wwww"},
                          {25, "blue small", "小さい青"},    {30, "#ffcc00", "きたー"},
                          {35, "shita green", "緑の下"},     {40, "big", "8888888888"}};
    NicoMoviePlayerController::CommentList list;
    for (const auto& s : specs) {
        auto c = context->insert<Comment>("Comment");
        c->setVpos(s.vpos);
        c->setMail(s.mail);
        c->setBody(s.body);
        list.push_back(c);
    }
    // Handed over before the movie loads: read from the start, so at 0.5 s every one is due
    // (a list handed over while it plays goes on from the present time instead).
    controller->setMovieComments(list);
    controller->activeMovie();
    controller->playMovieFromFile(dir + "/sm9.mp4");
    auto& player = controller->moviePlayer();
    // Posted work runs while the manual clock holds still: the picture arrives, layers do not move.
    ASSERT_TRUE(waitFor([&] { return player.currentPlaybackTime() > 0.6; }));
    controller->togglePlay();
    ASSERT_TRUE(waitFor([&] { return player.playbackState() == MoviePlaybackState::Paused; }));
    player.setCurrentPlaybackTime(0.5);
    ASSERT_TRUE(waitFor([&] { return player.playbackState() == MoviePlaybackState::Paused; }));
    auto shown = player.view()->videoFrame();
    ASSERT_TRUE(waitFor([&] {
        auto f = player.view()->videoFrame();
        return f && f != shown;
    }));
    foundation::RunLoop::main().runFor(0.3);
    ASSERT_TRUE(controller->loadingLabel()->isHidden());

    controller->seedRandomRows(3);
    controller->showComment();  // at 0.5 s every one is due
    ASSERT_EQ(controller->showComments().size(), 8u);
    foundation::RunLoop::main().advance(1.5);  // the scrolling ones a good way in

    cairo_surface_t* s = host::renderToSurface(*root, 1.0, {false, ""});
    std::string path = std::string(ORNIVO_SNAPSHOT_DIR) + "/movie_player_comments.png";
    const char* update = std::getenv("ORNIVO_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
        fs::create_directories(ORNIVO_SNAPSHOT_DIR);
        ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    }
    host::ImageDifference d = host::compareWithPng(s, path);
    cairo_surface_destroy(s);
    EXPECT_TRUE(host::withinTolerance(d)) << d.message;
}

}  // namespace
