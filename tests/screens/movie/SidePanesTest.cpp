// The landscape side panes against the local service: the related movies (pickers saved and
// reloaded, hand-overs from page 1, the first movie from the section, taps opening pages in
// the right section, stale pages and pictures dropped, rows without a movie id, times in the
// device's zone) and the tweets (keyword hand-over, row heights from the wrapped text, pull
// to refresh ending on failures too, the menu, stale answers dropped).
#include "tests/screens/browse/BrowseTestFixture.h"

#include <algorithm>

#include "core/ServiceRecords.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Label.h"
#include "screens/movie/MovieRelationTableViewController.h"
#include "screens/movie/TweetCell.h"
#include "screens/movie/TwitterTableViewController.h"
#include "screens/shell/OptionListViewController.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/fake_service/SampleCatalog.h"
#include "tests/fake_service/SidePaneRoutes.h"

namespace browsetest {
namespace {

using fakeservice::Fault;
using O = foundation::InterfaceOrientation;

// Fixture for the side panes: it launches the app in each test and, in TearDown, clears the fixed
// text metrics and the time zone that single tests set, so that later tests measure and format
// with the defaults.
class SidePaneTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        launch();
    }
    void TearDown() override {
        // Cleared before the base TearDown, in case a test failed before it reset the metrics
        // itself.
        graphics::TextMeasurer::setFixedMetrics(nullptr);
        foundation::locale::setCurrentTimeZone("");
        BrowseTest::TearDown();
    }
    // Turns to landscape with the pane of that kind (a fresh one) and loads its view.
    template <class Pane>
    std::shared_ptr<Pane> pane(const std::string& kind) {
        // The saved SLIDE_RIGHT_VIEW kind is what decides which pane appears on the next turn to
        // landscape.
        UserConfig::saveConfig("SLIDE_RIGHT_VIEW", Value(kind));
        ui::TestDriver driver;
        // From landscape, turning to portrait first makes the next call a real change into
        // landscape, so each call gets the fresh pane of the saved kind.
        if (foundation::isLandscape(foundation::Screen::statusBarOrientation())) driver.rotate(O::Portrait);
        EXPECT_TRUE(driver.rotate(O::LandscapeLeft));
        // If the right view controller is of another type the cast gives null; the expectation
        // fails and the caller receives null.
        auto p = std::dynamic_pointer_cast<Pane>(slide().currentRightViewController());
        EXPECT_TRUE(p);
        // Calling view() makes the pane load its view before the test touches its labels or table.
        if (p) p->view();
        return p;
    }
    // Requires exactly one visible popover holding an option list, and taps the given row in
    // section 0; callers open a picker or the menu right before.
    static void pick(int row) {
        auto popovers = ui::PopoverController::visiblePopovers();
        ASSERT_EQ(popovers.size(), 1u);
        auto list = std::dynamic_pointer_cast<OptionListViewController>(popovers[0]->contentViewController());
        ASSERT_TRUE(list);
        list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    }
    // Requests recorded by the local service under each path; tests compare their count and query
    // strings.
    std::vector<fakeservice::RecordedRequest> relations() { return service().requests("/api/getrelation"); }
    std::vector<fakeservice::RecordedRequest> searches() { return service().requests("/twitter/search.json"); }
};

// ---- related movies ----

class RelatedPaneTest : public SidePaneTest {
protected:
    std::shared_ptr<MovieRelationTableViewController> related() {
        return pane<MovieRelationTableViewController>("relation");
    }
    // Does what the movie page does on a hand-over; with wait false the request is left in flight,
    // so that a second hand-over can overtake a stalled one.
    void handOver(MovieRelationTableViewController& p, const std::string& id, bool wait = true) {
        p.setMovieId(id);
        p.callWebRequest();
        if (wait) {
            EXPECT_TRUE(waitUntil([&] { return !p.isLoading(); }));
        }
    }
    // Scrolling to the last row, which is the loading row while more pages remain, asks for the
    // next page; drain runs what the scroll queued before waiting.
    void scrollToEnd(MovieRelationTableViewController& p) {
        int rows = p.tableView()->numberOfRowsInSection(0);
        ui::TestDriver().scrollToRow(*p.tableView(), ui::IndexPath::forRow(rows - 1, 0));
        foundation::RunLoop::main().drain();
        EXPECT_TRUE(waitUntil([&] { return !p.isLoading(); }));
    }
    // Null when the row is not visible or its cell is not a RankingCell.
    static std::shared_ptr<RankingCell> row(MovieRelationTableViewController& p, int r) {
        return std::dynamic_pointer_cast<RankingCell>(p.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0)));
    }
};

TEST_F(RelatedPaneTest, APaneWithoutMovieAsksNothingAndItsPickersSaveAndReloadOnlyTheList) {
    auto p = related();
    ASSERT_TRUE(p);
    // The pane is 256 points wide and each row 115 high.
    EXPECT_EQ(p->view()->frame().width(), 256);
    EXPECT_EQ(p->tableView()->rowHeight(), 115);
    EXPECT_EQ(p->conditionTypeLabel()->titleForState(ui::StateNormal), "種類: おすすめ度");
    EXPECT_EQ(p->conditionOrderLabel()->titleForState(ui::StateNormal), "順番: 降順");
    settle();
    // Without a movie id the pane asks nothing and shows no loading placeholder.
    EXPECT_TRUE(relations().empty());
    EXPECT_FALSE(p->view()->viewWithTag(VIEW_TAG_LOADING)) << "no placeholder without a movie";

    // Kind: "再生数" is saved and shown; the list is emptied, nothing is asked.
    p->doConditionType(*p->conditionTypeLabel());
    // In the kind picker, row 0 is the default (sent as sort=p), row 1 saves r and row 2 saves v,
    // as this test and the next one show.
    pick(2);
    EXPECT_EQ(UserConfig::getConfig("SORT_RELATION_TYPE").str(), "v");
    EXPECT_EQ(p->conditionTypeLabel()->titleForState(ui::StateNormal), "種類: 再生数");
    p->doConditionOrder(*p->conditionOrderLabel());
    // Row 1 of the order picker saves a; the default is d.
    pick(1);
    EXPECT_EQ(UserConfig::getConfig("SORT_RELATION_ORDER").str(), "a");
    EXPECT_EQ(p->conditionOrderLabel()->titleForState(ui::StateNormal), "順番: 昇順");
    // Both picks only empty the list: still no request and zero rows.
    settle();
    EXPECT_TRUE(relations().empty());
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(0), 0);

    // A new pane reads both back; a hand-over asks for them.
    auto again = related();
    EXPECT_EQ(again->conditionTypeLabel()->titleForState(ui::StateNormal), "種類: 再生数");
    EXPECT_EQ(again->conditionOrderLabel()->titleForState(ui::StateNormal), "順番: 昇順");
    // The hand-over's query carries them: sort=v and order=a with page 1.
    handOver(*again, "sm9");
    auto asked = relations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "video=sm9&page=1&sort=v&order=a");
}

TEST_F(RelatedPaneTest, HandOversStartAgainAtPageOneAndPickersReorderFromPageOne) {
    auto p = related();
    handOver(*p, "sm9");
    EXPECT_EQ(p->relationItems().size(), 15u);
    // 15 items give 16 rows, since the loading row follows them while pages remain.
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(0), 16) << "the rows and the loading row";
    // Each scroll loads one more page, so two of them reach page 3; after the last page the row
    // count equals the item count.
    scrollToEnd(*p);
    scrollToEnd(*p);
    EXPECT_EQ(p->currentPage(), "3");
    EXPECT_EQ(p->relationItems().size(), size_t(fakeservice::kSampleRelatedCount));
    EXPECT_EQ(p->tableView()->numberOfRowsInSection(0), fakeservice::kSampleRelatedCount) << "no loading row at the end";

    service().clearRequests();
    // A new movie starts over at page 1; no picker is used in this test, so the query carries the
    // defaults p and d.
    handOver(*p, "sm10");
    auto asked = relations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "video=sm10&page=1&sort=p&order=d");
    EXPECT_EQ(p->currentPage(), "1");
    EXPECT_EQ(p->nextPage(), "2");
    EXPECT_EQ(p->relationItems().size(), 15u);

    // Picking the kind that is shown changes nothing; another one reorders from page 1.
    service().clearRequests();
    p->doConditionType(*p->conditionTypeLabel());
    // Row 0 is the kind already shown, so picking it sends no request.
    pick(0);
    settle();
    EXPECT_TRUE(relations().empty());
    p->doConditionType(*p->conditionTypeLabel());
    // Row 1 reorders the same movie from page 1 with sort=r.
    pick(1);
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));
    asked = relations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "video=sm10&page=1&sort=r&order=d");
    // Most comments first.
    ASSERT_GE(p->relationItems().size(), 2u);
    // Comment counts are stored as strings and compared as numbers, first item not below the
    // second.
    EXPECT_GE(std::stoll(p->relationItems()[0][RelationItem::comment].str()),
              std::stoll(p->relationItems()[1][RelationItem::comment].str()));
}

TEST_F(RelatedPaneTest, RowsShowTheRelatedMovieWithTimesInJapanTime) {
    // The device zone is set away from Japan to show that the texts do not follow it; the
    // service's own fixture gives two rows.
    foundation::locale::setCurrentTimeZone("America/New_York");
    service().useSampleCatalog(false);  // the fixture: two rows
    auto p = related();
    handOver(*p, "sm9");
    auto cell = std::dynamic_pointer_cast<MovieRelationCell>(row(*p, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "Related & one");
    EXPECT_EQ(cell->viewCounterLabel()->text(), "1,234");
    EXPECT_EQ(cell->commentNumLabel()->text(), "56");
    EXPECT_EQ(cell->mylistCounterLabel()->text(), "7");
    EXPECT_EQ(cell->durationLabel()->text(), "00:01:00");
    EXPECT_EQ(cell->dateLabel()->text(), "2007年03月06日 04:46:45") << "1173124005 in Tokyo, whatever the device's zone";
    // The cell holds the related movie's id, sm10, not the sm9 that was handed over.
    EXPECT_EQ(cell->movieId(), "sm10");
    // 01:05:01 is 3901 seconds: 3600 + 300 + 1.
    EXPECT_EQ(row(*p, 1)->durationLabel()->text(), "01:05:01");
    ASSERT_TRUE(waitUntil([&] { return cell->imageView()->image() != nullptr; }));

    struct Case { Value length; const char* text; };
    // lengthText turns seconds into HH:MM:SS: 75 becomes 00:01:15 and 3600 becomes 01:00:00.
    for (const Case& c : {Case{Value("75"), "00:01:15"}, Case{Value("0"), "00:00:00"}, Case{Value("3600"), "01:00:00"}})
        EXPECT_EQ(MovieRelationTableViewController::lengthText(c.length), c.text);
    // Zero seconds give the same text in every device zone, nine hours after the epoch, that is
    // Japan time.
    for (const char* zone : {"America/New_York", "GMT", "Asia/Tokyo"}) {
        foundation::locale::setCurrentTimeZone(zone);
        EXPECT_EQ(MovieRelationTableViewController::timeText(Value("0")), "1970年01月01日 09:00:00") << zone;
    }
    // A value that is not a number gives an empty text.
    EXPECT_EQ(MovieRelationTableViewController::timeText(Value("soon")), "");
}

TEST_F(RelatedPaneTest, TheFirstMovieComesFromTheSectionsTopMoviePageOnly) {
    // A movie page sm11 in the search section makes the new pane start with that movie and ask
    // once.
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    slide().addSlideViewController(OrnivoAppDelegate::makeMoviePage("sm11", "sm11"), GROUP_TAG_SEARCH, false);
    auto p = related();
    EXPECT_EQ(p->movieId(), "sm11");
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));
    EXPECT_EQ(relations().size(), 1u);
    EXPECT_EQ(p->relationItems().size(), 15u);

    // The information section holds no movie pages: the pane waits for a hand-over.
    service().clearRequests();
    // In the information section the pane starts with an empty id and sends nothing.
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_INFORMATION);
    auto empty = related();
    EXPECT_EQ(empty->movieId(), "");
    settle();
    EXPECT_TRUE(relations().empty());
}

TEST_F(RelatedPaneTest, ATapOpensThePageInTheCurrentSectionOrInTheRankingFromTheBrowser) {
    struct Case { int section; int opensIn; };
    // A tap from the search section opens in it; from the browser, tasks or information section it
    // opens in the ranking.
    for (const Case& c : {Case{GROUP_TAG_SEARCH, GROUP_TAG_SEARCH}, Case{GROUP_TAG_BROWSER, GROUP_TAG_RANKING},
                          Case{GROUP_TAG_TASKS, GROUP_TAG_RANKING}, Case{GROUP_TAG_INFORMATION, GROUP_TAG_RANKING}}) {
        SCOPED_TRACE(c.section);
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(c.section);
        auto p = related();
        handOver(*p, "sm9");
        // The panel count in the target section before the tap; the tap must add exactly one.
        const size_t before = panels(c.opensIn).size();
        auto cell = row(*p, 3);
        ASSERT_TRUE(cell);
        const std::string id = cell->movieId(), title = cell->titleLabel()->text();
        ASSERT_TRUE(ui::TestDriver().tapRow(*p->tableView(), ui::IndexPath::forRow(3, 0)));
        // One second lets the slide to the new page end.
        foundation::RunLoop::main().advance(1.0);
        EXPECT_EQ(slide().currentGroupTag(), c.opensIn);
        ASSERT_EQ(panels(c.opensIn).size(), before + 1);
        auto page = panels(c.opensIn).back();
        // The new page shows row 3's movie id and title.
        EXPECT_EQ(MovieRelationTableViewController::movieIdOfPage(page), id);
        EXPECT_EQ(page->title(), title);
    }
}

TEST_F(RelatedPaneTest, ARowWithoutMovieIdOpensNothingAndSwitchesNothing) {
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_TASKS);
    auto p = related();
    // The row from this hand-over has no watch path, so its cell's movie id is empty.
    handOver(*p, fakeservice::kSampleRelationWithoutWatchPath);
    auto cell = row(*p, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->movieId(), "");
    const size_t ranking = panels(GROUP_TAG_RANKING).size();
    ASSERT_TRUE(ui::TestDriver().tapRow(*p->tableView(), ui::IndexPath::forRow(0, 0)));
    foundation::RunLoop::main().advance(1.0);
    // The tap keeps the tasks section current, adds no ranking page and leaves the tasks section
    // with its one panel.
    EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_TASKS);
    EXPECT_EQ(panels(GROUP_TAG_RANKING).size(), ranking);
    EXPECT_EQ(panels(GROUP_TAG_TASKS).size(), 1u);
}

TEST_F(RelatedPaneTest, APageOrPictureOfAnEarlierMovieIsDropped) {
    auto p = related();
    // The first movie's page and pictures come late; the second movie's list is kept.
    service().injectFault("/api/getrelation", Fault::stall(1.0, 1));
    // The first movie's request is stalled and left in flight.
    handOver(*p, "sm9", false);
    ASSERT_TRUE(p->isLoading());
    // sm10 is handed over meanwhile; after settling, both requests are recorded but the list shows
    // sm10's 15 first-page items.
    handOver(*p, "sm10");
    ASSERT_TRUE(settle());
    ASSERT_EQ(relations().size(), 2u);
    EXPECT_EQ(p->relationItems().size(), 15u);
    EXPECT_EQ(p->currentPage(), "1");
    auto first = row(*p, 0);
    ASSERT_TRUE(first);
    // The second movie's related list is not the first one's.
    auto firstOfSecond = p->relationItems()[0][RelationItem::url].str();
    // Row 0's id must be the one parsed from the current list's first URL, which ties the shown
    // row to sm10's answer.
    EXPECT_NE(firstOfSecond.find("/watch/"), std::string::npos);
    EXPECT_EQ(first->movieId(), MovieRelationTableViewController::movieIdOfURL(firstOfSecond));

    // Pictures of rows asked for before a picker change land in no row of the new list.
    service().injectFault("/sample/thumb/", Fault::stall(0.5, 100));
    p->tableView()->reloadData();
    p->doConditionOrder(*p->conditionOrderLabel());
    pick(1);
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));
    // The cache is empty right after the change; the generation is read so that, once late
    // pictures have landed, an unchanged value shows that no newer list took over.
    const unsigned generation = p->listGeneration();
    EXPECT_TRUE(p->thumbnailItems().empty());
    service().clearFaults();
    ASSERT_TRUE(settle());
    EXPECT_EQ(p->listGeneration(), generation);
    // Every cached picture belongs to a row of the reordered list (asked for after the change).
    for (const auto& [r, image] : p->thumbnailItems()) EXPECT_LT(int(r), p->tableView()->numberOfRowsInSection(0));
}

// ---- tweets ----

class TweetPaneTest : public SidePaneTest {
protected:
    // A new tweet pane searches on its own, so the helper waits for that first answer.
    std::shared_ptr<TwitterTableViewController> tweets() {
        auto p = pane<TwitterTableViewController>("twitter");
        if (p) {
            EXPECT_TRUE(waitUntil([&] { return !p->isLoading(); }));
        }
        return p;
    }
    // A pull down the list far enough, held, then let go.
    void pull(TwitterTableViewController& p) {
        ui::TestDriver driver;
        auto* table = p.tableView().get();
        // The pull starts at x 128, the middle of the 256-point pane, 100 points down the table.
        graphics::Point start = table->convertPointToView({128, 100}, nullptr);
        driver.touchDown(start);
        // Ten moves of 10 points, 0.02 s apart, drag 100 points over 0.2 s; the finger is then
        // held 0.2 s before lifting.
        for (int i = 1; i <= 10; ++i) {
            driver.advance(0.02);
            driver.touchMove({start.x, start.y + 10.0 * i});
        }
        driver.advance(0.2);
        driver.touchMove({start.x, start.y + 100});
        driver.touchUp();
    }
    static std::shared_ptr<TweetCell> row(TwitterTableViewController& p, int r) {
        return std::dynamic_pointer_cast<TweetCell>(p.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0)));
    }
};

TEST_F(TweetPaneTest, ANewPaneSearchesTheDefaultTagAndAHandOverSearchesTheMoviesTag) {
    // The saved TWEET_RPP of 12 sets both the rpp parameter and the number of items.
    UserConfig::saveConfig("TWEET_RPP", Value("12"));
    auto p = tweets();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->view()->frame().width(), 256);
    EXPECT_EQ(p->titleLabel()->text(), fakeservice::kSampleDefaultHash);
    auto asked = searches();
    ASSERT_EQ(asked.size(), 1u);
    // The leading '#' of the tag is sent escaped as %23.
    EXPECT_EQ(asked[0].query, "q=%23nicovideo&rpp=12");
    EXPECT_EQ(p->listItems().size(), 12u);

    // The placeholder and the new title appear as soon as the request starts, before any answer.
    p->setKeyword("#sm9");
    p->callWebRequest();
    EXPECT_TRUE(p->view()->viewWithTag(VIEW_TAG_LOADING)) << "the placeholder while it loads";
    EXPECT_EQ(p->titleLabel()->text(), "#sm9");
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));
    EXPECT_FALSE(p->view()->viewWithTag(VIEW_TAG_LOADING));
    asked = searches();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].query, "q=%23sm9&rpp=12");
    auto cell = row(*p, 0);
    ASSERT_TRUE(cell);
    // The first tweet's text contains the handed-over tag.
    EXPECT_NE(cell->textLabel()->text().find("#sm9"), std::string::npos);
    EXPECT_FALSE(cell->nameLabel()->text().empty());
    EXPECT_FALSE(cell->dateLabel()->text().empty());
    ASSERT_TRUE(waitUntil([&] { return cell->imageView()->image() != nullptr; }));
}

TEST_F(TweetPaneTest, RowHeightsFollowTheWrappedText) {
    // Ten points a character; the line's height is the text's tag ("26:", "35:" or "36:"; else 15).
    graphics::TextMeasurer::setFixedMetrics([](const std::string& text, const graphics::Font&) {
        double h = text.rfind("26:", 0) == 0 ? 26 : text.rfind("36:", 0) == 0 ? 36 : text.rfind("35:", 0) == 0 ? 35 : 15;
        return graphics::Size{10.0 * double(text.size()), h};
    });
    struct Case { std::string text; double height; };
    // 17 characters are 170 points, which fit the 178-point line; 34 characters need two.
    const std::string line(17, 'x');  // 170 points: one line of 178
    // A row is 68 high while the text is at most 35 high; above that it grows by the excess plus
    // 3: 52 gives 68 + 17 + 3 = 88 and 36 gives 72.
    for (const Case& c : {Case{line + line, 68},            // two lines of 15: 30
                          Case{"26:" + std::string(31, 'x'), 88},  // two lines of 26: 52
                          Case{"35:", 68},                  // one line of 35
                          Case{"36:", 72}}) {               // one line of 36
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TwitterTableViewController::rowHeightForText(c.text), c.height);
    }
    // Real metrics are restored before the pane lays out its rows.
    graphics::TextMeasurer::setFixedMetrics(nullptr);

    // The cell's text label takes the text's height at 178 points.
    auto p = tweets();
    // For the first three rows the label is 178 wide, as high as the text measured with word wrap
    // at that width, and the table's row matches rowHeightForText.
    for (int r = 0; r < 3; ++r) {
        auto cell = row(*p, r);
        ASSERT_TRUE(cell);
        cell->layoutSubviews();
        const std::string text = p->listItems()[r][TweetItem::text].str();
        auto needed = graphics::TextMeasurer::sizeConstrained(text, cell->textLabel()->font(), {178, 2000},
                                                              graphics::LineBreakMode::WordWrap);
        EXPECT_EQ(cell->textLabel()->frame().width(), 178);
        EXPECT_EQ(cell->textLabel()->frame().height(), needed.height);
        EXPECT_EQ(p->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(r, 0)).height(),
                  TwitterTableViewController::rowHeightForText(text));
    }
}

// A row's text is laid out once for its height, its label's size, the cell's layout and the
// label's drawing, as the table asks them.
TEST_F(TweetPaneTest, ARowsTextIsLaidOutOnceForItsHeightLayoutAndDrawing) {
    std::string text = "一度だけ #sm9 ";
    while (text.size() < 2048) text += "長いツイートの本文です。 ";
    // Counting bytes that are not UTF-8 continuation bytes gives the number of code points.
    const auto chars = std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    const std::size_t before = graphics::TextMeasurer::charactersLaidOut();
    const double height = TwitterTableViewController::rowHeightForText(text);
    auto cell = TweetCell::make();
    ASSERT_TRUE(cell->textLabel());
    cell->setFrame({0, 0, TwitterTableViewController::kPaneWidth, height});
    TweetCell::resizeTextLabel(*cell->textLabel(), text);
    cell->layoutSubviews();
    std::size_t drawnLines = 0;
    for (const auto& op : cell->textLabel()->draw())
        if (op.kind == graphics::DrawOp::Kind::Text) ++drawnLines;
    const std::size_t laidOut = graphics::TextMeasurer::charactersLaidOut() - before;
    // The counter may exceed one pass over the text by at most 8 characters.
    EXPECT_GE(laidOut, chars);
    EXPECT_LE(laidOut, chars + 8) << "the text once, and a line of the font";
    // All of it shows, in the lines that its height was measured for.
    const double lineHeight = graphics::Font::systemFontOfSize(12).lineHeight();
    // The drawn lines times the 12-point line height fill the label exactly, so no line is cut
    // off.
    EXPECT_EQ(double(drawnLines) * lineHeight, cell->textLabel()->frame().height());
    // The same rule as above: 68 plus the label height above 35, plus 3.
    EXPECT_EQ(height, 68 + (cell->textLabel()->frame().height() - 35) + 3);
}

TEST_F(TweetPaneTest, PullToRefreshReloadsWithoutPlaceholderAndEndsLoadingOnFailureToo) {
    auto p = tweets();
    ASSERT_EQ(p->listItems().size(), 15u);
    // One pass with a delayed answer and one with a dropped request.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        service().clearRequests();
        if (fails) service().injectFault("/twitter/", Fault::drop());
        else service().injectFault("/twitter/", Fault::stall(0.3, 1));
        pull(*p);
        // A pull sets reloading and the header's loading state without the placeholder.
        ASSERT_TRUE(p->isReloading());
        EXPECT_EQ(p->refreshHeaderView()->state(), ui::RefreshState::Loading);
        EXPECT_FALSE(p->view()->viewWithTag(VIEW_TAG_LOADING)) << "no placeholder while refreshing";
        // In both passes the refresh ends with the header back to normal, one search sent and the
        // last-updated text empty; a failure leaves 0 items.
        ASSERT_TRUE(waitUntil([&] { return !p->isReloading(); }));
        EXPECT_EQ(p->refreshHeaderView()->state(), ui::RefreshState::Normal);
        EXPECT_EQ(searches().size(), 1u);
        EXPECT_EQ(p->listItems().size(), fails ? 0u : 15u) << "a failed search shows an empty list";
        EXPECT_EQ(p->refreshHeaderView()->lastUpdatedLabel().text(), "");
        // Faults are cleared so that they do not carry into the next pass.
        service().clearFaults();
    }
}

TEST_F(TweetPaneTest, AStaleAnswerIsDroppedWhileTheRefreshStillEnds) {
    auto p = tweets();
    // A refresh of the default tag answers late; a movie's tag is handed over meanwhile.
    service().injectFault("/twitter/", Fault::stall(1.0, 1));
    pull(*p);
    ASSERT_TRUE(p->isReloading());
    // The hand-over is made while the stalled refresh is still open.
    p->setKeyword("#sm10");
    p->callWebRequest();
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(p->isReloading());
    EXPECT_EQ(p->refreshHeaderView()->state(), ui::RefreshState::Normal);
    ASSERT_EQ(p->listItems().size(), 15u);
    // Every shown tweet carries #sm10, so the late answer for the default tag did not replace
    // them, yet the refresh still ended.
    for (const Value& t : p->listItems().arr()) EXPECT_NE(t[TweetItem::text].str().find("#sm10"), std::string::npos);
    EXPECT_EQ(p->titleLabel()->text(), "#sm10");
}

TEST_F(TweetPaneTest, TheMenuReturnsToTheDefaultTagOrOpensTheTwitterApplication) {
    auto p = tweets();
    p->setKeyword("#sm9");
    p->callWebRequest();
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));

    auto& app = ui::Application::shared();
    bool installed = false;
    // Only a URL starting with twitter: is reported as openable, and only while installed is true.
    app.setURLChecker([&](const std::string& url) { return installed && url.rfind("twitter:", 0) == 0; });
    for (bool present : {false, true}) {
        installed = present;
        // The menu popover is 260 x 72; row 1 closes it in both passes but opens a URL only in the
        // second.
        p->doAction(*p->actionItem());
        auto popovers = ui::PopoverController::visiblePopovers();
        ASSERT_EQ(popovers.size(), 1u);
        EXPECT_EQ(popovers[0]->popoverContentSize(), (graphics::Size{260, 72}));
        pick(1);
        EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty());
    }
    ASSERT_EQ(app.openedURLs().size(), 1u) << "nothing opened without the application";
    // The opened search carries the current keyword, escaped.
    EXPECT_EQ(app.openedURLs()[0], "twitter://search?query=%23sm9");

    service().clearRequests();
    p->doAction(*p->actionItem());
    // Row 0 shows the default tag at once, clears the keyword and searches with rpp=15, as no
    // TWEET_RPP is saved in this test.
    pick(0);
    EXPECT_EQ(p->titleLabel()->text(), fakeservice::kSampleDefaultHash);
    ASSERT_TRUE(waitUntil([&] { return !p->isLoading(); }));
    EXPECT_FALSE(p->keyword());
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_EQ(searches()[0].query, "q=%23nicovideo&rpp=15");
}

TEST_F(TweetPaneTest, AMemoryWarningEmptiesThePictureCacheAndKeepsThePicturesShown) {
    auto p = tweets();
    auto cell = row(*p, 0);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(waitUntil([&] { return cell->imageView()->image() != nullptr && !p->thumbnailItems().empty(); }));
    ASSERT_TRUE(settle());
    // The warning empties the cache while the picture already in the cell stays.
    ui::TestDriver().memoryWarning();
    EXPECT_TRUE(p->thumbnailItems().empty());
    EXPECT_TRUE(cell->imageView()->image());
}

TEST_F(TweetPaneTest, AnAvatarReachesItsViewShrunkAndOneWhoseHeaderDeclaresTooMuchNever) {
    // The first tweet's author sends a GIF of a few bytes that declares an 8192 x 8192 screen.
    std::string gif = {'G', 'I', 'F', '8', '9', 'a', '\x00', '\x20', '\x00', '\x20', '\x80', 0, 0,
                       0, 0, 0, '\xff', '\xff', '\xff', ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    // The literal holds zero bytes, which the brace list keeps; its length confirms they are all
    // there.
    ASSERT_EQ(gif.size(), 35u);
    const std::string site = service().httpBase();
    const std::string first = "/sample/profile/mika_p.png";
    // The service answers that path with the bytes above.
    service().injectFault(first, Fault::answerWith(gif));
    auto p = tweets();
    ASSERT_TRUE(p);
    int bomb = -1, other = -1;
    // bomb keeps the first row whose picture is served from that path, other the first row whose
    // picture is not.
    for (int r = 0; r < int(p->listItems().size()); ++r) {
        const std::string url = p->listItems()[r][TweetItem::profile_image_url].str();
        if (url == site + first) bomb = bomb < 0 ? r : bomb;
        else if (other < 0) other = r;
    }
    ASSERT_GE(bomb, 0);
    ASSERT_GE(other, 0);
    auto cell = row(*p, other);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(waitUntil([&] { return cell->imageView()->image() != nullptr; }));
    ASSERT_TRUE(settle());
    // The served picture is 130 x 100: it arrives fitted to the 48-point view, its aspect kept.
    auto image = cell->imageView()->image();
    const auto box = cell->imageView()->bounds().size;
    // 1e-9 allows for rounding in the fitted size; 130 / 100 gives the aspect ratio of 1.3.
    EXPECT_LE(image->size().width, box.width + 1e-9);
    EXPECT_LE(image->size().height, box.height + 1e-9);
    EXPECT_NEAR(image->size().width / image->size().height, 1.3, 0.02);
    // At most the view's width times the screen scale in pixels, for a 48-point view at scale 2 no
    // more than 96.
    EXPECT_LE(image->pixelWidth(), std::ceil(box.width * foundation::Screen::scale()));
    auto refused = row(*p, bomb);
    ASSERT_TRUE(refused);
    // The refused row shows no picture, and none is cached under its index.
    EXPECT_FALSE(refused->imageView()->image());
    EXPECT_FALSE(p->thumbnailItems().count(unsigned(bomb)));
}

}  // namespace
}  // namespace browsetest
