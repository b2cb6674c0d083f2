// The movie page's content: what a service page and a stored page show (sections, rows,
// texts, the header's player or reason), the description's row and its links, and the
// answers for deleted movies.
#include <gtest/gtest.h>

#include <mutex>

#include "MoviePageFixture.h"
#include "core/ServiceText.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Locale.h"
#include "platform/web/WebView.h"
#include "screens/browse/MyListViewController.h"
#include "screens/movie/MoviePanes.h"

namespace {

using foundation::Value;
using Row = MovieDetailViewController::ActionRow;

// A service page has three sections, and its first holds exactly three action rows.
TEST_F(MoviePageTest, AServicePageShowsTheMoviesDetailsCountsTagsAndThePlayer) {
    auto page = openPage("sm9");
    ASSERT_TRUE(page->completedWebRequest());
    // completedLocalData stays false because this page was filled from the service, not the store.
    EXPECT_FALSE(page->completedLocalData());
    auto table = page->tableView();
    EXPECT_EQ(page->numberOfSectionsInTableView(*table), 3);
    EXPECT_EQ(table->separatorStyle(), ui::TableViewCellSeparatorStyle::SingleLine);
    EXPECT_FALSE(page->view()->viewWithTag(VIEW_TAG_LOADING));
    EXPECT_EQ(actionTexts(*page),
              (std::vector<std::string>{"この動画をダウンロード", "とりあえずマイリストに登録", "この動画についてツイートする"}));

    // Section 1 row 0 is the stats cell: three segments, with counts grouped in thousands.
    auto stats = std::dynamic_pointer_cast<MovieDetailStatsCell>(cell(*page, 1, 0));
    ASSERT_TRUE(stats);
    std::vector<std::string> counts;
    for (const auto& item : stats->segmentedItems()) counts.push_back(item.title + " " + item.text);
    EXPECT_EQ(counts, (std::vector<std::string>{"再生数 13,851,266", "コメント数 4,727,813", "マイリスト 156,432"}));
    EXPECT_EQ(stats->segmentedControllers().size(), 3u);
    // detail(page, n) reads row n of section 1 as its title and value.
    EXPECT_EQ(detail(*page, 1), (std::pair<std::string, std::string>{"再生時間", "5:19"}));
    // The Japanese time written in the answer is the one shown.
    EXPECT_EQ(detail(*page, 2), (std::pair<std::string, std::string>{"投稿日", "2007/03/06 00:33"}));
    EXPECT_EQ(detail(*page, 3), (std::pair<std::string, std::string>{"動画フォーマット", "FLV"}));
    EXPECT_EQ(detail(*page, 4), (std::pair<std::string, std::string>{"動画ID", "sm9"}));
    auto tags = tagTexts(*page);
    ASSERT_GE(tags.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + 3),
              (std::vector<std::string>{"陰陽師", "レッツゴー！陰陽師", "公式"}));

    // The header: thumbnail (shrunk to 70 x 53), title and the player where the page puts it.
    auto header = table->tableHeaderView();
    ASSERT_TRUE(header);
    // A header holding the player is 400 high.
    EXPECT_EQ(header->frame().height(), 400);
    EXPECT_EQ(page->movieTitleLabel()->text(), "新・豪血寺一族 -煩悩解放 - レッツゴー！陰陽師");
    auto thumb = page->thumbImageView()->image();
    ASSERT_TRUE(thumb);
    EXPECT_LE(thumb->size().width, 70);
    EXPECT_LE(thumb->size().height, 53);
    auto pv = page->nicoMoviePlayerController()->view();
    EXPECT_EQ(pv->superview(), header);
    EXPECT_EQ(pv->frame(), graphics::Rect(30, 75, 440, 320));
    EXPECT_FALSE(page->playerMessageLabel());
    EXPECT_TRUE(page->enableDirectPlay());
}

// The format alone does not decide: sm9 is FLV and streams, while kFlvWithoutEconomy is FLV and
// does not.
TEST_F(MoviePageTest, TheHeaderShowsThePlayerOnlyForMoviesThatCanBeStreamed) {
    struct Case {
        const char* id;
        bool player;
        const char* format;
    } cases[] = {
        {fakeservice::kMp4WithoutEconomy, true, "MP4"},
        {fakeservice::kMp4WithEconomy, true, "MP4"},
        {fakeservice::kFlvWithoutEconomy, false, "FLV"},
        {"sm9", true, "FLV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto page = openPage(c.id);
        ASSERT_TRUE(page->completedWebRequest());
        EXPECT_EQ(page->enableDirectPlay(), c.player);
        // Without a player the header shrinks to 130 and a message label stands in for the player,
        // which is detached.
        EXPECT_EQ(page->tableView()->tableHeaderView()->frame().height(), c.player ? 400 : 130);
        if (!c.player) {
            ASSERT_TRUE(page->playerMessageLabel());
            EXPECT_EQ(page->playerMessageLabel()->text(), "直接再生に対応していません。");
            EXPECT_FALSE(page->nicoMoviePlayerController()->view()->superview());
        }
        EXPECT_EQ(detail(*page, 3).second, c.format);
    }
}

TEST_F(MoviePageTest, ADeletedMovieIsAFailureWithNothingToDownload) {
    // The service answers an empty record for a deleted or unknown movie.
    auto page = openPage("sm99999999");
    // A failed load leaves no sections, no header, no loading view, no separators and no queued
    // task.
    EXPECT_FALSE(page->completedWebRequest());
    EXPECT_EQ(page->numberOfSectionsInTableView(*page->tableView()), 0);
    EXPECT_FALSE(page->tableView()->tableHeaderView());
    EXPECT_FALSE(page->view()->viewWithTag(VIEW_TAG_LOADING));
    EXPECT_EQ(page->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    EXPECT_EQ(TaskManager::sharedManager().taskOperationQueue().operationCount(), 0u);

    // A service that cannot be reached ends the same way.
    moviePageService().injectFault("/api/getthumbinfo/", fakeservice::Fault::http(500));
    auto unreachable = openPage("sm9");
    EXPECT_FALSE(unreachable->completedWebRequest());
    EXPECT_EQ(unreachable->numberOfSectionsInTableView(*unreachable->tableView()), 0);
}

TEST_F(MoviePageTest, StoredPagesShowWhatTheDeviceHolds) {
    const std::string bytes = "not really a movie";
    // The stored file decides rows and cache label: a present encoded file gives the comment fetch
    // and re-encode rows; a present raw download gives the convert row; a missing file gives the
    // download row.
    struct Case {
        const char* id;
        const char* path;
        bool file;
        std::vector<std::string> rows;
        const char* cache;
        bool player;
    } cases[] = {
        {"sm101", "Movies/Encoded/sm101.mp4", true,
         {"最新のコメントを取得 - 最終取得日(2012/02/23 22:26)", "とりあえずマイリストに登録", "この動画についてツイートする", "動画情報の更新",
          "再エンコード(途中で止まる場合に使用)"},
         "キャッシュ済み", true},
        {"sm102", "Movies/Downloaded/sm102", true,
         {"再生するために動画を変換する", "とりあえずマイリストに登録", "この動画についてツイートする", "動画情報の更新"}, "未キャッシュ", false},
        {"sm103", "Movies/Encoded/sm103.mp4", false,
         {"この動画をダウンロード", "とりあえずマイリストに登録", "この動画についてツイートする", "動画情報の更新"}, "未キャッシュ", false},
    };
    // The time zone is fixed so the stored dates format the same on every machine.
    foundation::locale::setCurrentTimeZone("Asia/Tokyo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        storeMovie(c.id, c.path, c.file ? &bytes : nullptr);
        auto page = openPage(c.id, true);
        ASSERT_TRUE(page->completedLocalData());
        EXPECT_EQ(page->isCached(), c.player);
        EXPECT_EQ(actionTexts(*page), c.rows);
        // A stored duration shows hours, 01:02:05, where the service page showed 5:19.
        EXPECT_EQ(detail(*page, 1), (std::pair<std::string, std::string>{"再生時間", "01:02:05"}));
        EXPECT_EQ(detail(*page, 2), (std::pair<std::string, std::string>{"投稿日", "2012/02/23 12:26"}));
        EXPECT_EQ(detail(*page, 3), (std::pair<std::string, std::string>{"キャッシュ状態", c.cache}));
        EXPECT_EQ(tagTexts(*page).size(), 2u);
        // The stored movie's ms field points at the service's /api/ path.
        EXPECT_EQ(page->movieInfo()[FlvInfo::ms].str(), moviePageService().httpBase() + "/api/");
        // The three stored comments load in vpos order, 100 first and 300 last.
        ASSERT_EQ(page->movieComments().size(), 3u);
        EXPECT_EQ(page->movieComments()[0]->vpos(), 100);
        EXPECT_EQ(page->movieComments()[2]->vpos(), 300);
        if (!c.player) EXPECT_EQ(page->playerMessageLabel()->text(), "未キャッシュのため再生できません。");
        else EXPECT_EQ(page->nicoMoviePlayerController()->view()->frame(), graphics::Rect(30, 75, 440, 320));
        auto stats = std::dynamic_pointer_cast<MovieDetailStatsCell>(cell(*page, 1, 0));
        EXPECT_EQ(stats->segmentedItems()[0].text, "1,234,567");
    }
    foundation::locale::setCurrentTimeZone("");

    // A movie that is not stored cannot be opened from the store.
    auto missing = openPage("sm104", true);
    EXPECT_FALSE(missing->completedLocalData());
    EXPECT_EQ(missing->numberOfSectionsInTableView(*missing->tableView()), 0);
}

TEST_F(MoviePageTest, AServicePageOfASavedPlayableMovieSaysItIsDownloaded) {
    const std::string bytes = "x";
    storeMovie("sm9", "Movies/Encoded/sm9.mp4", &bytes);
    auto page = openPage("sm9");
    ASSERT_TRUE(page->completedWebRequest());
    EXPECT_TRUE(page->isCached());
    EXPECT_EQ(actionTexts(*page)[0], "ダウンロード済み");
    // The service page streams: the header follows the streaming rule, not the saved file.
    EXPECT_TRUE(page->enableDirectPlay());
}

// Below 50 the row is 70; from 50 up it is the content plus 10, so 52 gives 62.
TEST_F(MoviePageTest, TheDescriptionRowFollowsItsContent) {
    struct Case { double content, row; } cases[] = {{45, 70}, {49, 70}, {50, 60}, {52, 62}, {100, 110}};
    for (const auto& c : cases) EXPECT_EQ(MovieDetailViewController::descriptionRowHeight(c.content), c.row) << c.content;

    auto page = openPage("sm9");
    ASSERT_TRUE(page->webViewDescription());
    auto table = page->tableView();
    // The description is row 5 of section 1, with its web view inside that cell's content view.
    auto descriptionCell = cell(*page, 1, 5);
    EXPECT_EQ(page->webViewDescription()->superview(), descriptionCell->contentView());
    const double fitting = page->webViewDescription()->sizeThatFits({0, 0}).height;
    EXPECT_GT(fitting, 0);
    // The row height is derived from the web view's fitting height by the same rule as above.
    EXPECT_EQ(page->heightForRowAtIndexPath(*table, ui::IndexPath::forRow(5, 1)),
              MovieDetailViewController::descriptionRowHeight(fitting));
    // Row 0 of section 1, the stats cell, is 70; an action row is 44.
    EXPECT_EQ(page->heightForRowAtIndexPath(*table, ui::IndexPath::forRow(0, 1)), 70);
    EXPECT_EQ(page->heightForRowAtIndexPath(*table, ui::IndexPath::forRow(1, 0)), 44);
}

TEST_F(MoviePageTest, TheDescriptionIsPreparedOnThePagesWorker) {
    const std::string bytes = "x";
    storeMovie("sm101", "Movies/Encoded/sm101.mp4", &bytes);
    struct Case {
        const char* id;
        bool local;
    } cases[] = {{"sm9", false}, {"sm101", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::mutex mutex;
        std::vector<bool> onMain;
        // Records, for each preparation, whether it ran on the main thread; the mutex guards the
        // vector because the call comes from a worker.
        ServiceText::setPreparationObserver([&](std::size_t) {
            std::lock_guard<std::mutex> lock(mutex);
            onMain.push_back(foundation::RunLoop::main().isMainThread());
        });
        auto page = openPage(c.id, c.local);
        // The observer is removed before the checks so no later page adds to the record.
        ServiceText::setPreparationObserver(nullptr);
        ASSERT_TRUE(page->webViewDescription());
        // Exactly one preparation ran, and it ran off the main thread.
        EXPECT_EQ(onMain, std::vector<bool>{false});
        EXPECT_GT(page->webViewDescription()->sizeThatFits({0, 0}).height, 0);
    }
}

TEST_F(MoviePageTest, DescriptionLinksOpenMoviesMylistsOrTheBrowser) {
    auto browser = std::make_shared<RecordingBrowser>();
    installBrowser(browser, GROUP_TAG_SEARCH);
    auto page = openPage("sm9");
    const std::string site = moviePageService().httpBase();
    // secureSite is the same host with the scheme changed to https.
    const std::string secureSite = "https://" + site.substr(std::string("http://").size());
    struct Case {
        std::string url;
        std::string opens;  // the title of the new panel, "browser", or "" for nothing
    } cases[] = {
        {site + "/watch/sm9?ref=x", "動画情報(sm9)"},
        {site + "/watch/sm12#top", "動画情報(sm12)"},
        {site + "/watch/so34/extra", "動画情報(so34)"},
        {site + "/watch/1300000001", "動画情報(1300000001)"},
        {secureSite + "/watch/sm15", "動画情報(sm15)"},
        {site + "/watch/abc", ""},
        {site + "/watch/", ""},
        {site + "/mylist/123?ref=y", "マイリスト(123)"},
        {site + "/mylist/12a", ""},
        {"http://example.com/page", "browser"},
        {"https://example.com/secure", "browser"},
        {"ftp://example.com/file", ""},
        {"javascript:alert(1)", ""},
    };
    // Each case returns to the search group if a browser case left it, notes the top panel, then
    // clicks the link; the web view is always told not to load it, and the page acts on it
    // instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (slide().currentGroupTag() != GROUP_TAG_SEARCH)
            delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
        const auto top = slide().listSlideViewController(GROUP_TAG_SEARCH)->back();
        browser->requested.clear();
        EXPECT_FALSE(page->shouldStartLoadWithRequest(*page->webViewDescription(), web::URLRequest{web::URL(c.url)},
                                                      web::NavigationType::LinkClicked));
        // Only http and https links off the service open the browser group; every other link keeps
        // the search group.
        if (c.opens == "browser") {
            EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_BROWSER);
            EXPECT_EQ(browser->requested, (std::vector<std::string>{c.url}));
            continue;
        }
        EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_SEARCH);
        EXPECT_TRUE(browser->requested.empty());
        auto panels = *slide().listSlideViewController(GROUP_TAG_SEARCH);
        if (c.opens.empty()) {
            EXPECT_EQ(panels.back(), top);
        } else {
            ASSERT_NE(panels.back(), top);
            EXPECT_EQ(panels.back()->title(), c.opens);
            // A new movie page is waited for so its requests end before the next case.
            if (auto opened = std::dynamic_pointer_cast<MovieDetailViewController>(panels.back())) waitForLoad(*opened);
            // A mylist link opens a user mylist with the id from the path.
            if (auto mylist = std::dynamic_pointer_cast<MyListViewController>(panels.back())) {
                EXPECT_TRUE(mylist->userMylist());
                EXPECT_EQ(mylist->groupId(), "123");
                EXPECT_TRUE(pump([&] { return mylist->mylistItems().size() > 0; }));
            }
        }
    }
    // The description's own text loads.
    EXPECT_TRUE(page->shouldStartLoadWithRequest(*page->webViewDescription(), web::URLRequest{web::URL("about:blank")},
                                                 web::NavigationType::Other));
}

TEST_F(MoviePageTest, TheUrlSchemeAndListRowsOpenThisPage) {
    ASSERT_TRUE(ui::Application::shared().handleOpenURL("ornivo://play/sm9"));
    auto panels = *slide().listSlideViewController(GROUP_TAG_SEARCH);
    auto page = std::dynamic_pointer_cast<MovieDetailViewController>(panels.back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "URLスキーム(sm9)");
    EXPECT_EQ(page->movieId(), "sm9");
    waitForLoad(*page);
    EXPECT_TRUE(page->completedWebRequest());
}

}  // namespace
