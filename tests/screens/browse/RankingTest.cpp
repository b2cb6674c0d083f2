// The ranking section against the local service: the category list, a ranking's load
// behind the placeholder, thumbnails for built rows only, the period and target pickers,
// pruning, memory warnings, opening a movie, and the list's generation and lifetime rules.
#include <thread>

#include "BrowseTestFixture.h"
#include "core/ServiceRecords.h"
#include "platform/foundation/Workers.h"
#include "platform/graphics/Image.h"
#include "screens/browse/MovieRankingListViewController.h"
#include "screens/browse/MovieRankingTableViewController.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/shell/OptionListViewController.h"
#include "tests/fake_service/SampleCatalog.h"

namespace browsetest {
namespace {

using fakeservice::Fault;

// Launches the program before every test. It adds helpers that open categories, drive the option
// pickers and compare cached thumbnails with the pictures the service holds.
class RankingTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        launch();
    }
    std::shared_ptr<MovieRankingTableViewController> categories() {
        // Returns nullptr when the slide's first panel is not the category list.
        return std::dynamic_pointer_cast<MovieRankingTableViewController>(slide().getFirstViewController());
    }
    // Opens a category by tapping its row and waits for its first answer.
    std::shared_ptr<MovieRankingListViewController> openCategory(int row, bool wait = true) {
        auto list = categories();
        ui::TestDriver driver;
        // A covered list (a ranking is open) is tapped without the touches.
        if (!driver.tapRow(*list->tableView(), ui::IndexPath::forRow(row, 0)))
            list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        // The new ranking is read as the top panel of the ranking group. With wait false, the
        // caller can still observe the loading state.
        auto ranking = topPanel<MovieRankingListViewController>(GROUP_TAG_RANKING);
        if (ranking && wait) {
            EXPECT_TRUE(waitUntil([&] { return !ranking->isLoading(); }));
        }
        return ranking;
    }
    // The placeholder is found by its tag anywhere under the screen's view.
    static bool hasPlaceholder(ui::ViewController& screen) { return screen.view()->viewWithTag(VIEW_TAG_LOADING) != nullptr; }
    // Picks a row of the open option picker as a finger would.
    static void pick(int row) {
        // Requires exactly one visible popover whose content is an option list. Because the
        // ASSERTs sit in a void helper, a failure returns only from pick, and the caller keeps
        // running.
        auto popovers = ui::PopoverController::visiblePopovers();
        ASSERT_EQ(popovers.size(), 1u);
        auto list = std::dynamic_pointer_cast<OptionListViewController>(popovers[0]->contentViewController());
        ASSERT_TRUE(list);
        ui::TestDriver driver;
        ASSERT_TRUE(driver.tapRow(*list->tableView(), ui::IndexPath::forRow(row, 0)));
    }
    // The picture the service has for a movie, as the list shrinks it.
    static std::shared_ptr<graphics::Image> expectedThumbnail(const std::string& movieId) {
        // Fetched through the same fetchThumbnail the list uses, so the expectation gets the same
        // shrinking as the cached picture.
        return ListScreenViewController::fetchThumbnail(service().httpBase() + fakeservice::sampleThumbnailPath(movieId));
    }
    // Compares sizes and then the exact pixels, so a picture scaled differently or taken from
    // another movie fails.
    static bool samePicture(const graphics::Image& a, const graphics::Image& b) {
        if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
        return a.pixels() == b.pixels();
    }
    // Every cached thumbnail is the picture of the movie its row now shows.
    void expectCacheMatchesRows(MovieRankingListViewController& ranking) {
        // Each cached picture is matched against the movie that rankingItems now holds at that row
        // number. A picture left over from an earlier list under the same row number shows up as a
        // mismatch.
        for (const auto& [row, image] : ranking.thumbnailItems()) {
            std::string id = ranking.rankingItems()[static_cast<int>(row)][RankingItem::movieId].str();
            auto expected = expectedThumbnail(id);
            ASSERT_TRUE(expected && image);
            EXPECT_TRUE(samePicture(*image, *expected)) << "row " << row << " shows another movie's picture";
        }
    }
};

TEST_F(RankingTest, TheFirstPanelListsTheThirtyCategoriesInOrder) {
    auto list = categories();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "ランキングカテゴリ一覧");
    EXPECT_EQ(list->view()->frame().width(), 500);
    auto table = list->tableView();
    // Thirty categories. Rows are scrolled into view before their cell is asked for, because rows
    // off screen have no cell.
    ASSERT_EQ(table->numberOfRowsInSection(0), 30);
    const std::pair<int, const char*> rows[] = {{0, "総合"}, {1, "音楽"}, {15, "歌ってみた"}, {21, "VOCALOID"}, {29, "作ってみた"}};
    for (auto [row, label] : rows) {
        ui::TestDriver().scrollToRow(*table, ui::IndexPath::forRow(row, 0));
        auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->textLabel()->text(), label);
        EXPECT_EQ(cell->imageView()->imageName(), "122-stats.png");
    }
    // Index 25 is "nicoindies" and index 29 is "make".
    EXPECT_EQ(list->categoryTitleArray()[25].key, "nicoindies");
    EXPECT_EQ(list->categoryTitleArray()[29].key, "make");
}

TEST_F(RankingTest, ACategoryTapOpensItsRankingBehindThePlaceholderWithThumbnailsForBuiltRowsOnly) {
    // The stall on the feed keeps the load running long enough to see the placeholder and the
    // separator style it sets.
    service().injectFault("/ranking/", Fault::stall(0.5, 1));
    auto ranking = openCategory(1, false);
    ASSERT_TRUE(ranking);
    EXPECT_EQ(ranking->title(), "音楽ランキング");
    EXPECT_EQ(ranking->category(), "music");
    EXPECT_EQ(ranking->view()->frame().width(), 500);
    // While the feed loads, the placeholder covers table and toolbar.
    EXPECT_TRUE(hasPlaceholder(*ranking));
    EXPECT_EQ(ranking->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    ASSERT_TRUE(waitUntil([&] { return !ranking->isLoading(); }));
    EXPECT_FALSE(hasPlaceholder(*ranking));
    EXPECT_EQ(ranking->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::SingleLine);

    auto feeds = service().requests("/ranking/");
    ASSERT_EQ(feeds.size(), 1u);
    // The feed path is target, period and category: the default target fav, the default period
    // hourly, and the tapped category's key, music.
    EXPECT_EQ(feeds[0].path, "/ranking/fav/hourly/music");
    ASSERT_EQ(ranking->tableView()->numberOfRowsInSection(0), fakeservice::kSampleRankingSize);

    auto first = movieCell(*ranking->tableView(), 0);
    ASSERT_TRUE(first);
    auto expected = fakeservice::sampleRanking("music", "hourly", "fav")[0];
    EXPECT_EQ(first->movieId(), expected->id);
    // The title is prefixed with the rank, starting at 第1位：.
    EXPECT_EQ(first->titleLabel()->text(), "第1位：" + expected->title);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(first->durationLabel()->text().rfind("再生時間: ", 0), 0u);
    EXPECT_FALSE(first->viewCounterLabel()->text().empty());

    // Only the rows on screen asked for their pictures, and each got its own.
    ASSERT_TRUE(settle());
    size_t visible = ranking->tableView()->indexPathsForVisibleRows().size();
    EXPECT_GT(visible, 5u);
    EXPECT_LT(visible, 15u);
    // The download count and the cache size both equal the number of visible rows. So rows that
    // were never built never asked for a picture.
    EXPECT_EQ(count("/sample/thumb/"), visible);
    EXPECT_EQ(ranking->thumbnailItems().size(), visible);
    ASSERT_TRUE(first->imageView()->image());
    // Thumbnails are shrunk to fit within 70 × 53 points.
    EXPECT_LE(first->imageView()->image()->size().width, 70.0);
    EXPECT_LE(first->imageView()->image()->size().height, 53.0);
    expectCacheMatchesRows(*ranking);

    // Scrolling back to a cached row uses the cache: no new download.
    ui::TestDriver driver;
    driver.scrollToRow(*ranking->tableView(), ui::IndexPath::forRow(40, 0));
    ASSERT_TRUE(settle());
    // Taken after the first scroll to row 40, so the downloads for those rows are already counted.
    size_t after = count("/sample/thumb/");
    driver.scrollToRow(*ranking->tableView(), ui::IndexPath::forRow(40, 0));
    ranking->tableView()->setContentOffset({0, 0});
    ranking->tableView()->layoutIfNeeded();
    ASSERT_TRUE(settle());
    auto back = movieCell(*ranking->tableView(), 0);
    ASSERT_TRUE(back && back->imageView()->image());
    // Scrolling to row 40 again and then back to the top finds every picture in the cache, so the
    // count does not move.
    EXPECT_EQ(count("/sample/thumb/"), after) << "cached rows are not downloaded again";
}

TEST_F(RankingTest, PickersSaveTheChoiceAndLoadAgainOnlyOnAChange) {
    auto ranking = openCategory(0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(ranking->conditionTimeLabel()->currentTitle(), "期間: 毎時");
    EXPECT_EQ(ranking->conditionTargetLabel()->currentTitle(), "対象: 総合");
    // Toolbar: a flexible space, then target, then period at the right end.
    auto items = ranking->toolbar()->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]->customView(), ranking->conditionTargetLabel());
    EXPECT_EQ(items[2]->customView(), ranking->conditionTimeLabel());
    service().clearRequests();

    // Touching outside the picker changes nothing.
    ranking->conditionTimeLabel()->tap();
    auto popovers = ui::PopoverController::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    // The period picker is 150 × 180; the target picker below is 150 × 144.
    EXPECT_EQ(popovers[0]->popoverContentSize().width, 150);
    EXPECT_EQ(popovers[0]->popoverContentSize().height, 180);
    EXPECT_TRUE(ui::TestDriver().tapOutsidePopover());
    // Picking the option that is already current neither saves nor reloads.
    ranking->conditionTimeLabel()->tap();
    // Row 0 is the hourly period, which is already current. So nothing is requested, and the
    // popover still closes.
    pick(0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count("/ranking/"), 0u);
    EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty());

    // "週間": saved, retitled, emptied, the placeholder back, the same category loaded weekly.
    ranking->conditionTimeLabel()->tap();
    // Row 2 is the weekly period. The saved key, the new title, the emptied cache and the
    // placeholder are all checked right after the pick, before any wait.
    pick(2);
    EXPECT_EQ(UserConfig::getConfig("SORT_RANKING_TIME").str(), "weekly");
    EXPECT_EQ(ranking->conditionTimeLabel()->currentTitle(), "期間: 週間");
    EXPECT_TRUE(ranking->thumbnailItems().empty());
    EXPECT_TRUE(hasPlaceholder(*ranking));
    ASSERT_TRUE(waitUntil([&] { return !ranking->isLoading(); }));
    auto feeds = service().requests("/ranking/");
    ASSERT_EQ(feeds.size(), 1u);
    // The category stays all for row 0 (総合); only the period changed.
    EXPECT_EQ(feeds[0].path, "/ranking/fav/weekly/all");

    // The target picker: 150 × 144, tag 2, saved under its own key.
    ranking->conditionTargetLabel()->tap();
    popovers = ui::PopoverController::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_EQ(popovers[0]->popoverContentSize().height, 144);
    EXPECT_EQ(popovers[0]->contentViewController()->view()->tag(), MovieRankingListViewController::kTargetTag);
    // Row 3 of the target picker is mylist. The period saved a moment ago stays in the path.
    pick(3);
    ASSERT_TRUE(waitUntil([&] { return !ranking->isLoading(); }));
    EXPECT_EQ(UserConfig::getConfig("SORT_RANKING_TARGET").str(), "mylist");
    EXPECT_EQ(service().requests("/ranking/").back().path, "/ranking/mylist/weekly/all");

    // The next ranking list reads the saved keys.
    auto next = openCategory(2);
    // A ranking opened afterwards reads both saved keys when it is created.
    EXPECT_EQ(next->sortTime(), "weekly");
    EXPECT_EQ(next->conditionTargetLabel()->currentTitle(), "対象: マイリスト");
}

// An unknown saved period has no title to show. The value is still sent into the feed path
// unchanged.
TEST_F(RankingTest, AnUnknownSavedKeyLeavesTheButtonUntitledAndIsSentUnchanged) {
    UserConfig::saveConfig("SORT_RANKING_TIME", Value("yearly"));
    service().useSampleCatalog(false);  // the fixture answers any feed
    auto ranking = openCategory(0);
    EXPECT_EQ(ranking->conditionTimeLabel()->currentTitle(), "");
    EXPECT_EQ(service().requests("/ranking/").back().path, "/ranking/fav/yearly/all");
}

TEST_F(RankingTest, AFailedOrEmptyFeedShowsAnEmptyTableWithoutMessage) {
    // An HTTP 500 and a dropped connection must end the same way: no rows, null items, the
    // placeholder gone, separators back and no alert. Faults are cleared at the start of each pass
    // so they do not stack.
    for (Fault fault : {Fault::http(500), Fault::drop()}) {
        service().clearFaults();
        service().injectFault("/ranking/", fault);
        auto ranking = openCategory(0);
        EXPECT_EQ(ranking->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_TRUE(ranking->rankingItems().isNull());
        EXPECT_FALSE(hasPlaceholder(*ranking));
        EXPECT_EQ(ranking->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::SingleLine);
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

TEST_F(RankingTest, ThumbnailsOfAListBeforeAnOptionChangeNeverReachTheNewList) {
    // The first list's pictures arrive late, after the period changed and the new list (other
    // movies under the same row numbers) has its own.
    service().injectFault("/sample/thumb/", Fault::stall(1.5, 10));
    auto ranking = openCategory(1);
    size_t firstWorkers = count("/sample/thumb/");
    ASSERT_GT(firstWorkers, 0u);
    // An option change must raise listGeneration, which marks the list the late pictures were
    // fetched for.
    unsigned before = ranking->listGeneration();
    ranking->conditionTimeLabel()->tap();
    pick(1);
    EXPECT_GT(ranking->listGeneration(), before);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(ranking->thumbnailItems().empty());
    // The two periods put different movies first. Without this, a stale picture could match by
    // chance and the check below would prove nothing.
    EXPECT_NE(fakeservice::sampleRanking("music", "hourly", "fav")[0]->id, fakeservice::sampleRanking("music", "daily", "fav")[0]->id);
    // Each cached picture must be the new list's, although the first list's downloads end after
    // the change.
    expectCacheMatchesRows(*ranking);
    for (int row = 0; row < 3; ++row) {
        auto cell = movieCell(*ranking->tableView(), row);
        ASSERT_TRUE(cell && cell->imageView()->image());
        EXPECT_TRUE(samePicture(*cell->imageView()->image(), *expectedThumbnail(cell->movieId()))) << row;
    }
}

TEST_F(RankingTest, RowPicturesAreFetchedOnAFixedNumberOfWorkersAndEveryVisibleRowGetsOne) {
    service().injectFault("/sample/thumb/", Fault::stall(0.3));
    auto ranking = openCategory(0);
    const size_t visible = ranking->tableView()->indexPathsForVisibleRows().size();
    // More than twice the worker count of visible rows forces the downloads to queue rather than
    // run all at once.
    ASSERT_GT(visible, size_t(ListScreenViewController::kPictureWorkers) * 2);
    int most = 0;
    // Sampled at every pass of the main loop, until each visible row has its picture.
    ASSERT_TRUE(waitUntil([&] {
        // Polled at every pass of the main loop. most keeps the highest number of live workers
        // seen.
        most = std::max(most, foundation::liveWorkers());
        return ranking->thumbnailItems().size() >= visible;
    }));
    // One more: the list's own load may still be ending as the first pictures start.
    EXPECT_LE(most, ListScreenViewController::kPictureWorkers + 1);
    EXPECT_GT(most, 0);
}

TEST_F(RankingTest, ALateThumbnailIsCachedButSetOnNoCellWhenItsRowLeftTheScreen) {
    // The stalled pictures arrive after the list has scrolled to row 60, so row 0's cell is no
    // longer on screen.
    service().injectFault("/sample/thumb/", Fault::stall(1.0, 2));
    auto ranking = openCategory(0);
    ui::TestDriver driver;
    driver.scrollToRow(*ranking->tableView(), ui::IndexPath::forRow(60, 0));
    ASSERT_TRUE(settle());
    // The late picture is kept in the cache under its row, even though no cell shows it.
    EXPECT_TRUE(ranking->thumbnailItems().count(0)) << "the late picture is kept";
    size_t downloads = count("/sample/thumb/");
    driver.scrollToRow(*ranking->tableView(), ui::IndexPath::forRow(0, 0));
    auto cell = movieCell(*ranking->tableView(), 0);
    ASSERT_TRUE(cell && cell->imageView()->image());
    ASSERT_TRUE(settle());
    // Returning to row 0 takes the kept picture, with no new download.
    EXPECT_EQ(count("/sample/thumb/"), downloads);
}

TEST_F(RankingTest, ARowTapPrunesTheCacheAndOpensOneMoviePageInTheRankingGroup) {
    auto ranking = openCategory(0);
    ui::TestDriver driver;
    // Scrolling to row 50 caches pictures for rows that have since left the screen, so the cache
    // is larger than the visible set.
    driver.scrollToRow(*ranking->tableView(), ui::IndexPath::forRow(50, 0));
    ASSERT_TRUE(settle());
    size_t cachedBefore = ranking->thumbnailItems().size();
    auto visible = ranking->tableView()->indexPathsForVisibleRows();
    EXPECT_GT(cachedBefore, visible.size());
    auto row = visible[1];
    auto cell = movieCell(*ranking->tableView(), row.row);
    std::string id = cell->movieId(), title = cell->titleLabel()->text();
    size_t panelsBefore = panels(GROUP_TAG_RANKING).size();
    ASSERT_TRUE(driver.tapRow(*ranking->tableView(), row));
    EXPECT_LE(ranking->thumbnailItems().size(), visible.size());
    for (const auto& [r, image] : ranking->thumbnailItems())
        EXPECT_TRUE(std::count_if(visible.begin(), visible.end(), [&](auto& p) { return p.row == int(r); })) << r;
    ASSERT_EQ(panels(GROUP_TAG_RANKING).size(), panelsBefore + 1);
    auto page = topPanel<MovieDetailViewController>(GROUP_TAG_RANKING);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->movieId(), id);
    // The detail page takes its title from the cell's title label, rank prefix included.
    EXPECT_EQ(page->title(), title);
}

TEST_F(RankingTest, ARowWithoutAMovieIdOpensNothing) {
    auto ranking = openCategory(0);
    auto cell = movieCell(*ranking->tableView(), 2);
    ASSERT_TRUE(cell);
    // A cell with an empty movie id must not push a page.
    cell->setMovieId("");  // as filled from a record without an id
    size_t panelsBefore = panels(GROUP_TAG_RANKING).size();
    ASSERT_TRUE(ui::TestDriver().tapRow(*ranking->tableView(), ui::IndexPath::forRow(2, 0)));
    EXPECT_EQ(panels(GROUP_TAG_RANKING).size(), panelsBefore);
}

TEST_F(RankingTest, AMemoryWarningEmptiesTheCacheButRowsOnScreenKeepTheirPictures) {
    auto ranking = openCategory(0);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(ranking->thumbnailItems().empty());
    // The warning clears the cache but leaves the pictures already set on cells alone.
    ui::TestDriver().memoryWarning();
    EXPECT_TRUE(ranking->thumbnailItems().empty());
    auto cell = movieCell(*ranking->tableView(), 0);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->imageView()->image());
}

// A screen that notes the thread it is destroyed on.
class ProbedRankingList : public MovieRankingListViewController {
public:
    // The flag is shared with the test, so it outlives the screen and can be read after the
    // destruction.
    explicit ProbedRankingList(std::shared_ptr<int> destroyedOnMain) : destroyedOnMain_(std::move(destroyedOnMain)) {}
    // Writes 1 when destroyed on the main thread and 0 otherwise. The test starts the flag at -1
    // to mean not yet destroyed.
    ~ProbedRankingList() override { *destroyedOnMain_ = foundation::RunLoop::main().isMainThread() ? 1 : 0; }

private:
    std::shared_ptr<int> destroyedOnMain_;
};

// The screen is dropped at the end of the block while its feed request is stalled. The worker's
// reference keeps it alive until the result is handed back, and that last release must happen on
// the main thread.
TEST_F(RankingTest, AScreenDroppedWhileItsWorkerRunsIsDestroyedOnTheMainThreadAfterTheHandBack) {
    service().injectFault("/ranking/", Fault::stall(0.5, 1));
    auto flag = std::make_shared<int>(-1);
    {
        auto screen = std::make_shared<ProbedRankingList>(flag);
        screen->setCategory("all");
        screen->view();  // loads and starts the request
        ASSERT_TRUE(screen->isLoading());
    }
    EXPECT_EQ(*flag, -1) << "the worker keeps its screen alive";
    ASSERT_TRUE(settle());
    EXPECT_EQ(*flag, 1) << "the last reference went on the main thread";
}

}  // namespace
}  // namespace browsetest
