// The landscape movie page with each side pane, drawn by the renderer against stored images
// (tests/fixtures/snapshots): the related movies with their pictures, and the tweets of the
// movie's tag with their pictures and wrapped texts.
// ORNIVO_UPDATE_SNAPSHOTS=1 writes the images anew (look at them before committing).
#include <cstdlib>
#include <filesystem>

#include "tests/screens/browse/BrowseTestFixture.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/Screen.h"
#include "platform/host/ImageCompare.h"
#include "platform/host/Renderer.h"
#include "platform/ui/ImageView.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/movie/MovieRelationTableViewController.h"
#include "screens/movie/TweetCell.h"
#include "screens/movie/TwitterTableViewController.h"
#include "screens/shell/SideBarTableViewController.h"

namespace browsetest {
namespace {

constexpr double kSnapshotScale = 0.5;

class SidePaneSnapshotTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        foundation::Screen::reset();
        foundation::locale::setCurrentTimeZone("Asia/Tokyo");
        launch();
    }
    void TearDown() override {
        BrowseTest::TearDown();
        foundation::locale::setCurrentTimeZone("");
        foundation::Screen::reset();
    }
    // A movie page in the ranking section, turned to landscape with the pane of that kind.
    void showMoviePageWith(const std::string& kind) {
        UserConfig::saveConfig("SLIDE_RIGHT_VIEW", Value(kind));
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
        auto page = OrnivoAppDelegate::makeMoviePage("sm9", "sm9");
        slide().addSlideViewController(page, GROUP_TAG_RANKING, false);
        if (auto moviePage = std::dynamic_pointer_cast<MovieDetailViewController>(page)) {
            ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return moviePage->loadFinished(); }, 30));
        }
        ASSERT_TRUE(ui::TestDriver().rotate(foundation::InterfaceOrientation::LandscapeLeft));
    }
    // Every visible row's picture is in.
    static bool picturesShown(ui::TableView& table) {
        for (const auto& p : table.indexPathsForVisibleRows()) {
            auto cell = table.cellForRowAtIndexPath(p);
            std::shared_ptr<ui::ImageView> image;
            if (auto movie = std::dynamic_pointer_cast<RankingCell>(cell)) image = movie->imageView();
            if (auto tweet = std::dynamic_pointer_cast<TweetCell>(cell)) image = tweet->imageView();
            if (!image || !image->image()) return false;
        }
        return true;
    }
    void expectSnapshot(const std::string& name) {
        foundation::RunLoop::main().advance(1.0);  // slides and fades end
        std::string path = ORNIVO_SNAPSHOT_DIR;  // appended in place: GCC 12 warned of a temporary's bounds
        path += "/" + name + ".png";
        host::RenderOptions options;
        cairo_surface_t* s = host::renderToSurface(*delegate_->window(), kSnapshotScale, options);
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
        cairo_surface_destroy(s);
    }
};

TEST_F(SidePaneSnapshotTest, TheRelatedMoviesOfTheMoviePage) {
    showMoviePageWith("relation");
    auto pane = std::dynamic_pointer_cast<MovieRelationTableViewController>(slide().currentRightViewController());
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->movieId(), "sm9");
    ASSERT_TRUE(waitUntil([&] { return !pane->isLoading() && pane->relationItems().size() == 15; }));
    pane->tableView()->layoutIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return picturesShown(*pane->tableView()); }));
    ASSERT_TRUE(settle());
    expectSnapshot("side-pane-relation");
}

TEST_F(SidePaneSnapshotTest, TheTweetsOfTheMoviesTag) {
    showMoviePageWith("twitter");
    auto pane = std::dynamic_pointer_cast<TwitterTableViewController>(slide().currentRightViewController());
    ASSERT_TRUE(pane);
    // As the movie page hands its tag over.
    pane->setKeyword("#sm9");
    pane->callWebRequest();
    ASSERT_TRUE(waitUntil([&] { return !pane->isLoading() && pane->listItems().size() == 15; }));
    pane->tableView()->layoutIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return picturesShown(*pane->tableView()); }));
    ASSERT_TRUE(settle());
    expectSnapshot("side-pane-twitter");
}

}  // namespace
}  // namespace browsetest
