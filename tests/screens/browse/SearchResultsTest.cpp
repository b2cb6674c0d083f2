// Search results against the local service: paging with the loading row, one page load at
// a time, back-off and retry after failed pages, only later pages accepted, the sort
// picker, the busy page's message, the two search kinds and the row taps.
#include "BrowseTestFixture.h"
#include "core/ServiceRecords.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/shell/OptionListViewController.h"
#include "tests/fake_service/SampleCatalog.h"

namespace browsetest {
namespace {

using fakeservice::Fault;

// Any label in the tree showing the text.
bool showsText(ui::View& root, const std::string& text) {
    // Recurses depth-first through every subview, and a label counts only while it is not hidden,
    // so a message still in the tree but hidden reads as not shown.
    if (auto* label = dynamic_cast<ui::Label*>(&root); label && label->text() == text && !label->isHidden()) return true;
    for (auto& v : root.subviews())
        if (showsText(*v, text)) return true;
    return false;
}

// Each case starts with the app launched and the search group's slide active, so the screens built
// by open() land in that group.
class SearchResultsTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        launch();
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    }
    // Builds a results screen the way a search would: the title and search text both take the
    // text, and the kind comes from the segment index. The screen is pushed into the search group
    // without animation, and view() loads its view, which sends the page-1 request. With wait, it
    // returns only once that load has ended.
    std::shared_ptr<SearchMovieListViewController> open(const std::string& text, int type, bool wait = true) {
        auto results = std::make_shared<SearchMovieListViewController>();
        results->setTitle(text);
        results->setSearchText(text);
        results->setSelectedSegmentIndex(type);
        slide().addSlideViewController(results, GROUP_TAG_SEARCH, false);
        results->view();
        if (wait) {
            EXPECT_TRUE(waitUntil([&] { return !results->isLoading(); }));
        }
        return results;
    }
    // The row count is the items plus one loading row while a later page exists. Six items with
    // more to come give 7 rows; the last page of 18 gives 18.
    static int rows(SearchMovieListViewController& s) { return s.tableView()->numberOfRowsInSection(0); }
    // Scrolls the loading row into view and waits for the page it asks for.
    void scrollToEnd(SearchMovieListViewController& s, bool wait = true) {
        // The last row is the loading row while pages remain, and bringing it into view is what
        // asks for the next page. drain runs the queued main-loop work so the request has started
        // before the wait begins.
        ui::TestDriver().scrollToRow(*s.tableView(), ui::IndexPath::forRow(rows(s) - 1, 0));
        foundation::RunLoop::main().drain();
        if (wait) {
            EXPECT_TRUE(waitUntil([&] { return !s.isLoading(); }));
        }
    }
    std::shared_ptr<ui::TableViewCell> loadingRow(SearchMovieListViewController& s) {
        // The loading row sits just past the items, at index searchItems().size(), so with 6 items
        // it is row 6.
        return s.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(int(s.searchItems().size()), 0));
    }
    // Needs exactly one visible popover holding an option list. A failed ASSERT here only returns
    // from this void helper, and the calling case keeps running.
    static void pick(int row) {
        auto popovers = ui::PopoverController::visiblePopovers();
        ASSERT_EQ(popovers.size(), 1u);
        auto list = std::dynamic_pointer_cast<OptionListViewController>(popovers[0]->contentViewController());
        ASSERT_TRUE(list);
        list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    }
};

TEST_F(SearchResultsTest, PagesAppendThroughTheLoadingRowUntilTheLastPage) {
    service().useSampleCatalog(false);  // the fixture: six movies a page, three pages
    auto results = open("cats", 0);
    auto first = service().requests("/search/");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].path, "/search/cats");
    // The first request carries the default order and page=1; later pages repeat the same order
    // with a higher page number.
    EXPECT_EQ(first[0].query, "sort=f&order=d&page=1");
    EXPECT_EQ(results->searchItems().size(), 6u);
    EXPECT_EQ(results->currentPage(), "1");
    EXPECT_EQ(results->nextPage(), "2");
    ASSERT_EQ(rows(*results), 7) << "the items and the loading row";
    auto spinner = loadingRow(*results)->contentView()->viewWithTag(ListScreenViewController::kLoadingRowSpinnerTag);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(spinner)->isAnimating());

    scrollToEnd(*results);
    EXPECT_EQ(results->searchItems().size(), 12u);
    scrollToEnd(*results);
    EXPECT_EQ(results->searchItems().size(), 18u);
    EXPECT_EQ(results->currentPage(), "3");
    // currentPage equal to nextPage marks the end of paging. Here both are "3", so the loading row
    // is dropped and the 18 items are the whole table.
    EXPECT_EQ(results->nextPage(), "3");
    EXPECT_EQ(rows(*results), 18) << "no loading row after the last page";
    auto pages = service().requests("/search/");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].query, "sort=f&order=d&page=3");
    // Tapping a row of a later page opens its movie in the search group.
    ASSERT_TRUE(ui::TestDriver().tapRow(*results->tableView(), ui::IndexPath::forRow(17, 0)));
    auto page = topPanel<MovieDetailViewController>(GROUP_TAG_SEARCH);
    ASSERT_TRUE(page);
    // Row 17 is the last item of page 3, so the panel it opens takes that item's id and title.
    EXPECT_EQ(page->movieId(), "sm106");
    EXPECT_EQ(page->title(), "Title 6 & co");
}

TEST_F(SearchResultsTest, ASearchWithoutResultsShowsAnEmptyListWithoutLoadingRow) {
    auto results = open("no such movie at all", 0);
    EXPECT_EQ(rows(*results), 0);
    // An empty answer leaves current and next page equal, so no loading row appears, and no alert
    // is raised for it.
    EXPECT_EQ(results->currentPage(), results->nextPage());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(SearchResultsTest, TheLoadingRowScrolledOutAndBackWhileItsPageLoadsStartsNoSecondLoad) {
    auto results = open("sample", 0);
    ASSERT_EQ(results->searchItems().size(), size_t(fakeservice::kSampleSearchPageSize));
    // Holds the page-2 request back so the load is still running while its row is scrolled away
    // and back.
    service().injectFault("/search/", Fault::stall(1.0, 1));
    scrollToEnd(*results, false);
    ASSERT_TRUE(results->isLoading());
    ui::TestDriver driver;
    // Scrolling away and back, then reloadData, rebuild the loading-row cell three times. Only the
    // screen's record of the load in flight keeps these rebuilds from asking again, giving exactly
    // two requests: page 1 and one page 2.
    driver.scrollToRow(*results->tableView(), ui::IndexPath::forRow(0, 0));
    driver.scrollToRow(*results->tableView(), ui::IndexPath::forRow(rows(*results) - 1, 0));
    results->tableView()->reloadData();
    foundation::RunLoop::main().drain();
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    EXPECT_EQ(count("/search/"), 2u);
    EXPECT_EQ(results->searchItems().size(), size_t(2 * fakeservice::kSampleSearchPageSize)) << "page 2 appended once";
    EXPECT_EQ(results->currentPage(), "2");
}

TEST_F(SearchResultsTest, AFailingPageBacksOffWithARetryOnTheLoadingRowAndStopsOutOfView) {
    auto results = open("sample", 0);
    // From here every search request fails, so page 2 never arrives until the faults are cleared.
    service().injectFault("/search/", Fault::drop());
    scrollToEnd(*results);
    EXPECT_EQ(count("/search/"), 2u);
    EXPECT_EQ(results->searchItems().size(), size_t(fakeservice::kSampleSearchPageSize)) << "nothing appended";
    EXPECT_EQ(results->nextPage(), "2");
    // A failed page leaves the items and nextPage untouched and starts a pause, and the loading
    // row turns into a tap-to-retry message.
    ASSERT_TRUE(results->isBackingOff());
    ASSERT_TRUE(loadingRow(*results));
    EXPECT_EQ(loadingRow(*results)->textLabel()->text(), "読み込めませんでした。タップで再試行");

    // Rebuilding the row during the pause asks nothing; the pause doubles after each failure.
    results->tableView()->reloadData();
    foundation::RunLoop::main().drain();
    auto& loop = foundation::RunLoop::main();
    // The first pause ends between 1.9 and 2.1 seconds, and the second between 3.9 and 4.1 seconds
    // after that. Each retry fails again, and after the second one nextRetryDelay reads 16.
    loop.advance(1.9);
    EXPECT_EQ(count("/search/"), 2u);
    loop.advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading() && results->isBackingOff(); }));
    EXPECT_EQ(count("/search/"), 3u);
    loop.advance(3.9);
    EXPECT_EQ(count("/search/"), 3u);
    loop.advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading() && results->isBackingOff(); }));
    EXPECT_EQ(count("/search/"), 4u);
    EXPECT_DOUBLE_EQ(results->nextRetryDelay(), 16);
    // Each 60-second advance is at least as long as any pause up to the cap, so retries keep
    // failing. The delay, doubling from 16, ends held at 60.
    for (int i = 0; i < 6; ++i) {
        loop.advance(60);
        ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    }
    EXPECT_DOUBLE_EQ(results->nextRetryDelay(), 60) << "at most a minute apart";

    // Out of view, the end of a pause asks nothing.
    ui::TestDriver().scrollToRow(*results->tableView(), ui::IndexPath::forRow(0, 0));
    // The 61-second advance outlasts the longest pause, so a request sent now would show in the
    // count.
    size_t asked = count("/search/");
    loop.advance(61);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count("/search/"), asked);

    // Back in view with the service well again: a tap on the row asks at once.
    service().clearFaults();
    // Bringing the row back may start a load by itself. If the screen is still pausing instead,
    // the tap on the retry row asks at once, so either path ends with page 2 appended.
    ui::TestDriver().scrollToRow(*results->tableView(), ui::IndexPath::forRow(rows(*results) - 1, 0));
    foundation::RunLoop::main().drain();
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    if (results->isBackingOff()) {
        results->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(rows(*results) - 1, 0));
        ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    }
    EXPECT_EQ(results->searchItems().size(), size_t(2 * fakeservice::kSampleSearchPageSize));
    EXPECT_FALSE(results->isBackingOff());
    EXPECT_EQ(panels(GROUP_TAG_SEARCH).back(), results) << "the loading row opens nothing";
}

TEST_F(SearchResultsTest, ANextLinkBackToAnEarlierPageEndsThePaging) {
    // This keyword's page 2 links to a page that is not after it. Only a later page is taken as
    // next, so nextPage stays "2", the loading row goes, leaving 10 rows, and no third request
    // follows.
    auto results = open(fakeservice::kSampleRepeatKeyword, 0);
    EXPECT_EQ(results->nextPage(), "2");
    scrollToEnd(*results);
    EXPECT_EQ(results->currentPage(), "2");
    EXPECT_EQ(results->nextPage(), "2");
    EXPECT_EQ(rows(*results), 10);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count("/search/"), 2u);
}

TEST_F(SearchResultsTest, TheBusyPageShowsAFadingMessageAndAnEmptyList) {
    // The busy keyword gets the service's busy page back: no rows, and a message that is gone 3
    // seconds later.
    auto results = open(fakeservice::kSampleBusyKeyword, 0);
    EXPECT_EQ(rows(*results), 0);
    auto root = OrnivoAppDelegate::rootView();
    ASSERT_TRUE(root);
    EXPECT_TRUE(showsText(*root, ListScreenViewController::kBusyMessage));
    foundation::RunLoop::main().advance(3.0);
    EXPECT_FALSE(showsText(*root, ListScreenViewController::kBusyMessage)) << "the message fades away";
}

TEST_F(SearchResultsTest, SearchKindsPickTheirPathsAndNoKindReadsAsKeyword) {
    // Segment 0 searches by keyword on /search/ and 1 by tag on /tag/. -1, no segment chosen,
    // falls back to the keyword path.
    const std::tuple<int, const char*> cases[] = {{0, "/search/"}, {1, "/tag/"}, {-1, "/search/"}};
    for (auto [type, prefix] : cases) {
        // Requests are cleared each round, so the one request counted belongs to this round's
        // screen.
        service().clearRequests();
        auto results = open("猫", type);
        auto asked = service().requests(prefix);
        ASSERT_EQ(asked.size(), 1u) << type;
        // The text goes into the path percent-encoded as UTF-8 bytes.
        EXPECT_EQ(asked[0].path, std::string(prefix) + "%E7%8C%AB");
        EXPECT_GT(results->searchItems().size(), 0u);
    }
}

TEST_F(SearchResultsTest, ChangingTheSortEmptiesTheListSavesAndLoadsPageOneInTheNewOrder) {
    auto results = open("sample", 0);
    // Reaching page 2 first shows that a sort change throws away the later pages rather than
    // reordering them.
    scrollToEnd(*results);
    ASSERT_EQ(results->currentPage(), "2");
    EXPECT_EQ(results->conditionSortLabel()->currentTitle(), "表示順: 投稿が新しい順");
    service().clearRequests();
    results->conditionSortLabel()->tap();
    auto popovers = ui::PopoverController::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_EQ(popovers[0]->popoverContentSize().width, 260);
    EXPECT_EQ(popovers[0]->popoverContentSize().height, 430);
    pick(2);  // 再生が多い順
    // The choice is saved under SORT_SEARCH at once as its query string. The list and thumbnails
    // empty, the page resets to "1", and the loading view shows until page 1 arrives in the new
    // order.
    EXPECT_EQ(UserConfig::getConfig("SORT_SEARCH").str(), "sort=v&order=d");
    EXPECT_EQ(results->conditionSortLabel()->currentTitle(), "表示順: 再生が多い順");
    EXPECT_EQ(results->currentPage(), "1");
    EXPECT_EQ(results->searchItems().size(), 0u);
    EXPECT_TRUE(results->thumbnailItems().empty());
    EXPECT_TRUE(results->view()->viewWithTag(VIEW_TAG_LOADING));
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    auto asked = service().requests("/search/");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "sort=v&order=d&page=1");
    // Most viewed first.
    auto views = [&](int row) {
        // View counts come as text with comma separators, and the commas are stripped before
        // stoll, so "1,234" becomes 1234.
        std::string t = results->searchItems()[row][SearchItem::viewCounter].str();
        t.erase(std::remove(t.begin(), t.end(), ','), t.end());
        return std::stoll(t);
    };
    EXPECT_GE(views(0), views(1));
    EXPECT_GE(views(1), views(5));
}

TEST_F(SearchResultsTest, APageStillLoadingWhenTheSortChangesNeverReachesTheList) {
    auto results = open("sample", 0);
    // Page 2 is held back so it is still loading when the sort changes.
    service().injectFault("/search/", Fault::stall(1.0, 1));
    scrollToEnd(*results, false);
    ASSERT_TRUE(results->isLoading());
    results->conditionSortLabel()->tap();
    pick(1);  // 投稿が古い順
    ASSERT_TRUE(settle());
    // The stalled page 2, in the old order, is discarded when it answers. The list holds only the
    // new page 1, and nextPage is "2".
    EXPECT_EQ(results->searchItems().size(), size_t(fakeservice::kSampleSearchPageSize));
    EXPECT_EQ(results->currentPage(), "1");
    EXPECT_EQ(results->nextPage(), "2");
    // The list is page 1 of the oldest first.
    auto all = fakeservice::sampleMovies();
    // The oldest sample movie by posted date must head the oldest-first list.
    auto oldest = std::min_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.posted < b.posted; });
    EXPECT_EQ(results->searchItems()[0][SearchItem::movieId].str(), oldest->id);
    scrollToEnd(*results);
    EXPECT_EQ(results->currentPage(), "2");
    EXPECT_EQ(service().requests("/search/").back().query, "sort=f&order=a&page=2");
}

TEST_F(SearchResultsTest, ThePickerChecksTheSavedOrderWhileTheScreenKeepsItsOwn) {
    auto results = open("sample", 0);
    // The saved order is changed behind the screen's back, as another results screen would change
    // it.
    UserConfig::saveConfig("SORT_SEARCH", Value("sort=l&order=a"));  // another results screen
    results->conditionSortLabel()->tap();
    auto popovers = ui::PopoverController::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    auto list = std::dynamic_pointer_cast<OptionListViewController>(popovers[0]->contentViewController());
    // The picker checks the saved order, while conditionSort keeps the order the screen loaded
    // with. Dismissing without a choice changes neither.
    EXPECT_EQ(list->selectedKey(), "sort=l&order=a");
    EXPECT_EQ(results->conditionSort(), "sort=f&order=d");
    EXPECT_TRUE(ui::TestDriver().tapOutsidePopover());
    EXPECT_EQ(results->conditionSort(), "sort=f&order=d");
}

TEST_F(SearchResultsTest, AViewLetGoAfterAMemoryWarningStartsItsListAgainFromPageOne) {
    // Not in a window, so the warning lets the view go.
    auto results = std::make_shared<SearchMovieListViewController>();
    results->setSearchText("sample");
    results->setSelectedSegmentIndex(0);
    results->view();
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    ASSERT_TRUE(settle());
    ASSERT_EQ(results->searchItems().size(), size_t(fakeservice::kSampleSearchPageSize));
    // After the warning the view is released. Loading it again starts over from page 1 instead of
    // appending that page to the kept items, so the count stays one page and the second request
    // asks page=1.
    results->didReceiveMemoryWarning();
    ASSERT_FALSE(results->isViewLoaded());
    results->view();
    ASSERT_TRUE(waitUntil([&] { return !results->isLoading(); }));
    EXPECT_EQ(results->searchItems().size(), size_t(fakeservice::kSampleSearchPageSize)) << "no page twice";
    auto asked = service().requests("/search/");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].query, "sort=f&order=d&page=1");
}

}  // namespace
}  // namespace browsetest
