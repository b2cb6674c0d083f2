// The notice list and the notice page against the local service and the real store: the
// hourly fetch, the replacement of the stored notices, failures that keep them, the dates,
// the body's row and its links.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/DataManager.h"
#include "core/ServiceParsers.h"
#include "core/ServiceText.h"
#include "core/UserConfig.h"
#include "core/models/Information.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Renderer.h"
#include "platform/web/HtmlEngine.h"
#include "screens/library/InformationTableViewController.h"
#include "screens/library/InformationViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/screens/library/LibraryTestFixture.h"
#include "tests/support/Snapshot.h"

namespace {

using foundation::Date;
using foundation::RunLoop;
using foundation::Value;

fakeservice::FakeService& service() { return libraryService(); }

class InformationTest : public ServiceLaunchFixture {
protected:
    void SetUp() override {
        ServiceLaunchFixture::SetUp();
        foundation::locale::setCurrentTimeZone("UTC");
        launch();
        clearNotices();
    }
    void TearDown() override {
        clearNotices();
        foundation::locale::setCurrentTimeZone("");
        ServiceLaunchFixture::TearDown();
    }
    static std::shared_ptr<store::ManagedObjectContext> context() {
        return DataManager::sharedManager().managedObjectContext(std::string("Information"));
    }
    static void clearNotices() {
        auto c = context();
        for (auto& o : c->executeFetchRequest({"Information", {}, {}, 0})) c->deleteObject(o);
        c->save();
    }
    static void storeNotice(const std::string& title, double when) {
        auto info = context()->insert<Information>("Information");
        info->setTitle(title);
        info->setBody("<p>" + title + "</p>");
        info->setCreatedAt(Date{when});
        ASSERT_TRUE(context()->save());
    }
    // Opens the section as the side bar does and waits for the list's background fetch.
    std::shared_ptr<InformationTableViewController> openList() {
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_INFORMATION);
        auto list = std::dynamic_pointer_cast<InformationTableViewController>(slide().getFirstViewController());
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        list->view();
        // The fetch ends with single-line separators and no loading view.
        EXPECT_TRUE(RunLoop::main().runUntil([&] {
            return list->tableView()->separatorStyle() == ui::TableViewCellSeparatorStyle::SingleLine;
        }, 30));
        EXPECT_FALSE(list->view()->viewWithTag(VIEW_TAG_LOADING));
        RunLoop::main().advance(0.5);
        return list;
    }
    static std::vector<std::string> rows(InformationTableViewController& list) {
        std::vector<std::string> out;
        auto table = list.tableView();
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0));
            if (!cell) cell = list.cellForRowAtIndexPath(*table, ui::IndexPath::forRow(r, 0));
            out.push_back(cell->textLabel()->text() + " | " + cell->detailTextLabel()->text());
        }
        return out;
    }
    static size_t feedRequests() { return service().requests("/information.xml").size(); }
};

TEST_F(InformationTest, FirstVisitFetchesAndShowsTheNoticesNewestFirstInTheDevicesTimeZone) {
    auto list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(list->title(), "お知らせ");
    // The feed's times are Japanese time, shown here in UTC.
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"Version 1.1 | 2012/01/15 03:00", "新年 | 2012/01/01 00:30"}));
    const double checked = UserConfig::getConfig("INFO_LAST_CHECKED").date().secondsSince1970;
    EXPECT_NEAR(checked, Date::now().secondsSince1970, 60);
}

TEST_F(InformationTest, TheFeedIsAskedForAtMostOnceAnHour) {
    storeNotice("stored", 1000);
    struct Case {
        double minutesAgo;
        bool asks;
    };
    for (const Case c : {Case{59, false}, Case{61, true}}) {
        SCOPED_TRACE(c.minutesAgo);
        service().clearRequests();
        UserConfig::saveConfig("INFO_LAST_CHECKED", Value(Date{Date::now().secondsSince1970 - c.minutesAgo * 60}));
        auto list = openList();
        ASSERT_TRUE(list);
        EXPECT_EQ(feedRequests(), c.asks ? 1u : 0u);
        EXPECT_EQ(rows(*list).size(), c.asks ? 2u : 1u);
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
    }
}

TEST_F(InformationTest, AFailedOrUnreadableAnswerKeepsTheNoticesAndStillCountsAsTheHoursAttempt) {
    for (int status : {500, 200}) {  // a server error; an error page that is not XML
        SCOPED_TRACE(status);
        clearNotices();
        storeNotice("kept", 1000);
        service().clearFaults();
        service().injectFault("/information.xml", fakeservice::Fault::http(status));
        UserConfig::saveConfig("INFO_LAST_CHECKED", Value(Date{0}));
        auto list = openList();
        ASSERT_TRUE(list);
        EXPECT_EQ(feedRequests() > 0, true);
        EXPECT_EQ(rows(*list), (std::vector<std::string>{"kept | 1970/01/01 00:16"}));
        EXPECT_GT(UserConfig::getConfig("INFO_LAST_CHECKED").date().secondsSince1970, 0);
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
    }
}

// Another feed of the local service, for one visit.
class OtherFeed {
public:
    explicit OtherFeed(const std::string& path) {
        setenv("InformationFeedURL", (service().httpBase() + path).c_str(), 1);
    }
    ~OtherFeed() { service().exportEnvironment(); }
};

TEST_F(InformationTest, AnEmptyFeedDeletesEveryStoredNotice) {
    storeNotice("old one", 1000);
    storeNotice("old two", 2000);
    OtherFeed feed("/information_empty.xml");
    auto list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(service().requests("/information_empty.xml").size(), 1u);
    EXPECT_EQ(rows(*list), std::vector<std::string>{});
    EXPECT_TRUE(context()->executeFetchRequest({"Information", {}, {}, 0}).empty());
}

// Rows the store's connection hands out while it lives.
class StoreRowCounter {
public:
    explicit StoreRowCounter(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_ROW, &StoreRowCounter::onRow, this); }
    ~StoreRowCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    long rows = 0;

private:
    static int onRow(unsigned, void* self, void*, void*) {
        ++static_cast<StoreRowCounter*>(self)->rows;
        return 0;
    }
    sqlite3* db_;
};

// The list shows the feed's own items only, at most kMaxNotices of them, and each is saved on
// its own without the list reading the stored notices again (which made a long feed cost the
// square of its items on the main thread).
TEST_F(InformationTest, ANestedOrLongFeedGivesItsOwnNoticesEachSavedWithoutReadingTheListAgain) {
    auto item = [](const std::string& title, int minute, const std::string& body) {
        char when[32];
        std::snprintf(when, sizeof when, "2012/01/01 %02d:%02d:00", minute / 60, minute % 60);
        return "<item createdAt=\"" + std::string(when) + "\" title=\"" + title + "\">" + body + "</item>";
    };
    std::string many;
    for (int i = 0; i < int(ServiceParsers::kMaxNotices) + 20; ++i) many += item("m" + std::to_string(i), i, "<p>body</p>");
    struct Case {
        const char* what;
        std::string feed;
        std::vector<std::string> firstTitles;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"items inside an item",
         "<information>" + item("outer", 30, "a" + item("inner", 40, "b" + item("innermost", 50, "c"))) + item("second", 20, "d") +
             "</information>",
         {"outer", "second"}, 2},
        {"more items than the list keeps", "<information>" + many + "</information>", {"m99", "m98"}, ServiceParsers::kMaxNotices},
    };
    int visit = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearNotices();
        UserConfig::saveConfig("INFO_LAST_CHECKED", Value(Date{0}));
        const std::string path = "/information_case" + std::to_string(visit++) + ".xml";
        service().serveXml(path, c.feed);
        OtherFeed feed(path);
        StoreRowCounter counter(context()->persistentStoreCoordinator()->handle());
        auto list = openList();
        ASSERT_TRUE(list);
        EXPECT_LT(counter.rows, long(c.count)) << "rows the store read for the replacement";
        auto shown = rows(*list);
        ASSERT_EQ(shown.size(), c.count);
        for (std::size_t i = 0; i < c.firstTitles.size(); ++i)
            EXPECT_EQ(shown[i].substr(0, shown[i].find(" |")), c.firstTitles[i]);
        EXPECT_EQ(context()->executeFetchRequest({"Information", {}, {}, 0}).size(), c.count);
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
    }
}

TEST_F(InformationTest, ADateThatCannotBeReadLeavesTheNoticeWithoutOne) {
    OtherFeed feed("/information_bad_date.xml");
    auto list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(rows(*list), (std::vector<std::string>{"日付あり | 2012/01/15 03:00", "日付なし | "}));
    list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    RunLoop::main().advance(0.5);
    auto page = std::dynamic_pointer_cast<InformationViewController>(slide().listSlideViewController(GROUP_TAG_INFORMATION)->back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "日付なし");
    auto date = page->cellForRowAtIndexPath(*page->tableView(), ui::IndexPath::forRow(0, 2));
    EXPECT_EQ(date->textLabel()->text(), "日付");
    EXPECT_EQ(date->detailTextLabel()->text(), "");
}

TEST_F(InformationTest, BodyRowHeights) {
    struct Case { double fitting, row; } cases[] = {{40, 70}, {49, 70}, {50, 60}, {55, 65}, {200, 210}};
    for (const auto& c : cases) EXPECT_EQ(InformationViewController::bodyRowHeight(c.fitting), c.row) << c.fitting;
}

TEST_F(InformationTest, ANoticePageShowsItsBodyGrowsItsRowAndSendsLinksToTheBrowser) {
    auto list = openList();
    ASSERT_TRUE(list);
    list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(1, 0));  // 新年
    RunLoop::main().advance(0.5);
    auto page = std::dynamic_pointer_cast<InformationViewController>(slide().listSlideViewController(GROUP_TAG_INFORMATION)->back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "新年");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !page->isLoadingBody(); }, 60));
    auto table = page->tableView();
    table->layoutIfNeeded();
    auto date = page->cellForRowAtIndexPath(*table, ui::IndexPath::forRow(0, 2));
    EXPECT_EQ(date->textLabel()->text(), "日付");
    EXPECT_EQ(date->detailTextLabel()->text(), "2012/01/01 00:30");
    const double fitting = page->webViewBody()->sizeThatFits({0, 0}).height;
    EXPECT_GT(fitting, 0);
    EXPECT_EQ(page->heightForRowAtIndexPath(*table, ui::IndexPath::forRow(0, 1)),
              InformationViewController::bodyRowHeight(fitting));

    // A link of the body goes to the desktop's browser; the page stays.
    web::URLRequest link{web::URL("http://example.com/news")};
    EXPECT_FALSE(page->shouldStartLoadWithRequest(*page->webViewBody(), link, web::NavigationType::LinkClicked));
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "http://example.com/news");
    EXPECT_TRUE(page->shouldStartLoadWithRequest(*page->webViewBody(), web::URLRequest{web::URL("about:blank")},
                                                 web::NavigationType::Other));
}

TEST_F(InformationTest, AHostileBodyIsCutAndReducedBeforeAnyStepReadsIt) {
    // 4 MB of movie ids (the link step made 13 times as much, on the main thread), behind a
    // style sheet and a table of a million columns.
    std::string ids;
    for (int i = 0; ids.size() < 4 * 1024 * 1024; ++i) ids += "sm" + std::to_string(i) + " ";
    auto info = context()->insert<Information>("Information");
    info->setTitle("hostile");
    info->setBody("<style>div div div { color: red }</style><table><tr><td colspan=1000000>" + ids);
    // Held by the observer itself: a layout on a worker may still call it after the test has
    // taken it away.
    struct Seen {
        std::mutex mutex;
        std::vector<web::HtmlLayoutRecord> laidOut;
    };
    auto seen = std::make_shared<Seen>();
    web::HtmlEngine::setLayoutObserver([seen](const web::HtmlLayoutRecord& r) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->laidOut.push_back(r);
    });
    auto page = std::make_shared<InformationViewController>(ui::TableViewStyle::Grouped);
    page->setInformationDetail(info);
    page->view();
    bool done = RunLoop::main().runUntil([&] { return !page->isLoadingBody(); }, 120);
    web::HtmlEngine::setLayoutObserver(nullptr);
    ASSERT_TRUE(done);
    const auto laidOut = [&] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->laidOut;
    }();
    ASSERT_FALSE(laidOut.empty());
    for (const auto& r : laidOut) {
        EXPECT_LE(r.sourceBytes, 1024u * 1024) << "what the page handed its view";
        EXPECT_EQ(r.styleSheets, 0u);
        EXPECT_EQ(r.tables, 0u);
        EXPECT_NE(r.html.find("sm0"), std::string::npos) << "the body's start is shown";
    }
    EXPECT_GT(page->webViewBody()->sizeThatFits({0, 0}).height, 100);
}

TEST_F(InformationTest, TheBodyIsPreparedOnThePagesWorkerAndHandedToItsViewReady) {
    // 64 KB of "<": the reduction makes four times as much, which the link step then walks.
    auto info = context()->insert<Information>("Information");
    info->setTitle("hostile");
    info->setBody(std::string(64 * 1024, '<'));
    // Held by the observers themselves: a layout on a worker may still call one after the
    // test has taken it away.
    struct Seen {
        std::mutex mutex;
        std::vector<bool> preparedOnMain;
        std::vector<std::size_t> given;  // the size of the text each load was given
    };
    auto seen = std::make_shared<Seen>();
    ServiceText::setPreparationObserver([seen](std::size_t) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->preparedOnMain.push_back(RunLoop::main().isMainThread());
    });
    web::HtmlEngine::setLayoutObserver([seen](const web::HtmlLayoutRecord& r) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        if (!r.again) seen->given.push_back(r.sourceBytes);
    });
    auto page = std::make_shared<InformationViewController>(ui::TableViewStyle::Grouped);
    page->setInformationDetail(info);
    page->view();
    const bool done = RunLoop::main().runUntil([&] { return !page->isLoadingBody(); }, 60);
    ServiceText::setPreparationObserver(nullptr);
    web::HtmlEngine::setLayoutObserver(nullptr);
    ASSERT_TRUE(done);
    std::vector<bool> preparedOnMain;
    std::vector<std::size_t> given;
    {
        std::lock_guard<std::mutex> lock(seen->mutex);
        preparedOnMain = seen->preparedOnMain;
        given = seen->given;
    }
    EXPECT_EQ(preparedOnMain, std::vector<bool>{false});
    // The view got the prepared text: every bracket made "&lt;", in the frame.
    ASSERT_FALSE(given.empty());
    EXPECT_GT(given.front(), 4u * 64 * 1024);
    EXPECT_GT(page->webViewBody()->sizeThatFits({0, 0}).height, 0);
}

TEST_F(InformationTest, ALinkOfTheBodyOpensTheAddressItWasGiven) {
    const std::string community = service().httpBase() + "/community/";
    struct Case {
        std::string body, opens;
    } cases[] = {
        // Addresses with ids in them, kept by the reduction, reach the tap as they were.
        {"<a href=\"http://x.test/sm1\">sm1 の動画</a>", "http://x.test/sm1"},
        {"<a href=\"http://x.test/watch/12?from=co3\">watch/12 の動画</a>", "http://x.test/watch/12?from=co3"},
        // An id of the text is made a link of its own.
        {"co12 のコミュニティ", community + "co12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto info = context()->insert<Information>("Information");
        info->setTitle("link");
        info->setBody(c.body);
        auto page = std::make_shared<InformationViewController>(ui::TableViewStyle::Grouped);
        page->setInformationDetail(info);
        page->view();
        auto web = page->webViewBody();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !page->isLoadingBody(); }, 60));
        // The link is the body's first word, past the page's margin of 8.
        const size_t opened = ui::Application::shared().openedURLs().size();
        web->engine().pointerDown({14, 14});
        web->engine().pointerUp({14, 14});
        ASSERT_EQ(ui::Application::shared().openedURLs().size(), opened + 1);
        EXPECT_EQ(ui::Application::shared().openedURLs().back(), c.opens);
    }
}

// The dark pixels (text) of the drawing within a rectangle of the window, in points.
int inkIn(cairo_surface_t* s, const graphics::Rect& r, double scale) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int ink = 0;
    for (int y = std::max(0, int(r.minY() * scale)); y < std::min(h, int(r.maxY() * scale)); ++y)
        for (int x = std::max(0, int(r.minX() * scale)); x < std::min(w, int(r.maxX() * scale)); ++x) {
            const unsigned char* px = data + y * stride + x * 4;  // B G R A
            if (px[3] > 200 && 0.11 * px[0] + 0.59 * px[1] + 0.3 * px[2] < 110) ++ink;
        }
    return ink;
}

TEST_F(InformationTest, ANoticeOfCommunityIdsShowsItsTitleTextAndDate) {
    // 64 KB of community ids, one a line: a body many times taller than it is wide.
    std::string ids;
    for (int i = 0; ids.size() < 64 * 1024; ++i) ids += "co" + std::to_string(i) + "<br>";
    auto info = context()->insert<Information>("Information");
    info->setTitle("コミュニティのお知らせ");
    info->setBody(ids);
    info->setCreatedAt(Date{1325377800});
    ASSERT_TRUE(context()->save());
    UserConfig::saveConfig("INFO_LAST_CHECKED", Value(Date{Date::now().secondsSince1970 - 60}));
    auto list = openList();
    ASSERT_TRUE(list);
    list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    RunLoop::main().advance(0.5);
    auto page = std::dynamic_pointer_cast<InformationViewController>(
        slide().listSlideViewController(GROUP_TAG_INFORMATION)->back());
    ASSERT_TRUE(page);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !page->isLoadingBody(); }, 120));
    RunLoop::main().advance(0.5);
    auto table = page->tableView();
    auto& window = *delegate_->window();
    // What of a row shows in the window: its cell within the table's visible part.
    auto shown = [&](int section) {
        table->layoutIfNeeded();
        auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, section));
        if (!cell) return graphics::Rect();
        return graphics::intersection(cell->convertRectToView(cell->bounds(), &window),
                                      table->convertRectToView(table->bounds(), &window));
    };
    struct Row {
        const char* what;
        int section;
    };
    // Drawn at the snapshots' scale and at a monitor's.
    for (double scale : {testsupport::kSnapshotScale, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        table->setContentOffset({0, 0});
        for (const Row& row : {Row{"title", 0}, Row{"text", 1}, Row{"date", 2}}) {
            SCOPED_TRACE(row.what);
            if (row.section == 2)
                table->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 2), ui::TableViewScrollPosition::Bottom, false);
            graphics::Rect r = shown(row.section);
            ASSERT_FALSE(r.isEmpty());
            // A body laid out on a worker is drawn on one: the frame after its tiles came.
            cairo_surface_destroy(host::renderToSurface(window, scale));
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->webViewBody()->pendingTiles() == 0; }, 60));
            cairo_surface_t* s = host::renderToSurface(window, scale);
            EXPECT_GT(inkIn(s, r, scale), 5) << "its text is drawn";
            cairo_surface_destroy(s);
        }
    }
}

}  // namespace
