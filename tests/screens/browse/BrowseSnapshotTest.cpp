// The browse screens drawn by the renderer against stored images (tests/fixtures/snapshots):
// a ranking with its thumbnails, search results ending in the loading row while the next
// page loads, and the search history in edit mode with a marked entry.
#include "BrowseTestFixture.h"
#include "core/DataManager.h"
#include "engine/DataWrapper.h"
#include "platform/foundation/Screen.h"
#include "screens/browse/MovieRankingListViewController.h"
#include "screens/browse/MovieRankingTableViewController.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/browse/SearchMovieTableViewController.h"
#include "tests/support/Snapshot.h"

namespace browsetest {
namespace {

// Screen state is reset before launch and after teardown, so each snapshot starts from the same
// screen.
class BrowseSnapshotTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        foundation::Screen::reset();
        launch();
    }
    void TearDown() override {
        BrowseTest::TearDown();
        foundation::Screen::reset();
    }
    void expectSnapshot(const std::string& name) {
        // Advancing the manual clock one second lets running animations finish before the window
        // is compared.
        foundation::RunLoop::main().advance(1.0);  // slides and fades end
        testsupport::expectSnapshot(*delegate_->window(), name);
    }
    // Every visible movie row of the list has its picture.
    static bool thumbnailsShown(ListScreenViewController& list, int items) {
        for (const auto& p : list.tableView()->indexPathsForVisibleRows()) {
            // Rows at or past the item count are skipped, such as the loading row at index items.
            // The check fails at the first movie row with no cell or no image.
            if (p.row >= items) continue;
            auto cell = movieCell(*list.tableView(), p.row);
            if (!cell || !cell->imageView()->image()) return false;
        }
        return true;
    }
};

TEST_F(BrowseSnapshotTest, ARankingWithItsThumbnails) {
    auto categories = std::dynamic_pointer_cast<MovieRankingTableViewController>(slide().getFirstViewController());
    ASSERT_TRUE(categories);
    // Tapping row 1 of the category list opens a ranking, which then becomes the top panel of the
    // ranking group.
    ASSERT_TRUE(ui::TestDriver().tapRow(*categories->tableView(), ui::IndexPath::forRow(1, 0)));
    auto ranking = topPanel<MovieRankingListViewController>(GROUP_TAG_RANKING);
    ASSERT_TRUE(ranking);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(thumbnailsShown(*ranking, 100));
    expectSnapshot("browse-ranking");
}

TEST_F(BrowseSnapshotTest, SearchResultsWithTheLoadingRowWhileThePageLoads) {
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    auto results = std::make_shared<SearchMovieListViewController>();
    results->setTitle("sampleキーワード");
    results->setSearchText("sample");
    results->setSelectedSegmentIndex(0);
    slide().addSlideViewController(results, GROUP_TAG_SEARCH, false);
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading() && results->searchItems().size() > 0; }));
    // The stall is set only after the first page has loaded, so it holds back the next page that
    // the scroll below asks for.
    service().injectFault("/search/", fakeservice::Fault::stall(3.0, 1));
    int items = int(results->searchItems().size());
    // Scrolling to row items, just past the last result, triggers the next page load.
    ui::TestDriver().scrollToRow(*results->tableView(), ui::IndexPath::forRow(items, 0));
    foundation::RunLoop::main().drain();
    ASSERT_TRUE(results->isLoading());
    ASSERT_TRUE(waitUntil([&] { return thumbnailsShown(*results, items); }));
    expectSnapshot("browse-search-loading-row");
    // The stalled request is allowed to finish before teardown, which requires that no workers are
    // left.
    ASSERT_TRUE(settle());
}

TEST_F(BrowseSnapshotTest, TheSearchHistoryInEditModeWithAMarkedEntry) {
    // History is cleared before and after, so only these five entries appear and none outlive the
    // test.
    DataWrapper::deleteAllHistory();
    auto context = DataManager::sharedManager().managedObjectContext(std::string("SearchHistory"));
    const std::pair<const char*, int> entries[] = {{"ピアノ", 0}, {"作業用BGM", 0}, {"猫 かわいい", 0}, {"東方アレンジ", 1}, {"MMD", 1}};
    double t = 1700000000;
    for (auto [text, type] : entries) {
        auto e = context->insert<SearchHistory>("SearchHistory");
        e->setKeyword(text);
        e->setSearchType(type);
        // Each entry is stamped 60 seconds after the previous one, giving five distinct creation
        // times.
        e->setCreatedAt(foundation::Date{t += 60});
    }
    ASSERT_TRUE(context->save());
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    auto screen = std::dynamic_pointer_cast<SearchMovieTableViewController>(slide().getFirstViewController());
    ASSERT_TRUE(screen);
    // In edit mode, tapping row 1 marks it rather than opening it, which leaves exactly one row
    // selected.
    screen->editButton()->tap();
    ASSERT_TRUE(ui::TestDriver().tapRow(*screen->tableView(), ui::IndexPath::forRow(1, 0)));
    ASSERT_EQ(screen->selectedRows().size(), 1u);
    expectSnapshot("browse-history-editing");
    DataWrapper::deleteAllHistory();
}

}  // namespace
}  // namespace browsetest
