// The browser's menus and actions: the sort picker and the search, the movie-id field, the
// download and shortcut menus, a download handed to the task manager and a direct play in
// a full-screen-only player, with what they leave behind.
#include <gtest/gtest.h>

#include "BrowserTestFixture.h"
#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/UtilEx.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/TestDriver.h"
#include "screens/movie/MovieActions.h"
#include "screens/shell/ShellTags.h"

using browsertest::BrowserTest;
using browsetest::service;
using foundation::Value;

namespace {

class BrowserActionsTest : public BrowserTest {
protected:
    // Signs in, launches and logs in against the fake service before opening, so menu actions run
    // with an account. A failed login only records a failed expectation, and the browser is still
    // returned.
    WebBrowserViewController& openLoggedIn() {
        signIn();
        launch();
        EXPECT_EQ(WebRequest::login(Value::dict({{"username", fakeservice::kUser}, {"password", fakeservice::kPassword}})),
                  WEBREQUEST_LOGIN_OK);
        return open();
    }
    // Returns null unless exactly one popover is shown and it holds an option list, so asserting
    // on the result also checks that no second menu is open.
    static std::shared_ptr<OptionListViewController> openList() {
        auto popovers = ui::PopoverController::visiblePopovers();
        return popovers.size() == 1 ? std::dynamic_pointer_cast<OptionListViewController>(popovers[0]->contentViewController())
                                    : nullptr;
    }
    // Flattens the data source into label and key pairs in row order, so a whole menu can be
    // compared at once.
    static std::vector<std::pair<std::string, std::string>> rows(const OptionListViewController& list) {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& r : list.dataSource()) out.emplace_back(r.label, r.key);
        return out;
    }
    static void pick(int row) {
        auto list = openList();
        ASSERT_TRUE(list);
        ui::TestDriver driver;
        ASSERT_TRUE(driver.tapRow(*list->tableView(), ui::IndexPath::forRow(row, 0)));
    }
    // Chooses a row of the download menu and waits for the action to answer.
    void chooseDownloadRow(int row) {
        browser_->doDownload(*browser_->barButtonDownload());
        pick(row);
        ASSERT_TRUE(settle());
    }
    static size_t storedComments() {
        // Counts Comment records in the MovieDetail context. Comparing the count before and after
        // shows whether anything was stored.
        auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
        store::FetchRequest request;
        request.entityName = "Comment";
        return context->executeFetchRequest(request).size();
    }
};

TEST_F(BrowserActionsTest, TheSortPickerSavesOnlyAChangedOrderAndTheSearchUsesIt) {
    auto& browser = openLoggedIn();
    // The search bar's own results-list button opens the picker, at the search bar.
    ASSERT_TRUE(browser.searchBar()->resultsListButton());
    browser.searchBar()->resultsListButton()->tap();
    auto list = openList();
    ASSERT_TRUE(list);
    // The list view is tagged as the sort list, starts checked on the current order and offers 12
    // orders.
    EXPECT_EQ(list->view()->tag(), WebBrowserViewController::kSortListTag);
    EXPECT_EQ(list->selectedKey(), "sort=f&order=d");
    EXPECT_EQ(list->dataSource().size(), 12u);
    EXPECT_EQ(ui::PopoverController::visiblePopovers()[0]->popoverContentSize(), graphics::Size(260, 430));
    // The order already set: nothing saved.
    const size_t loads = web_->log.size();
    // The row index comes from sortCategory, so picking it relies on the list showing the orders
    // in that same sequence.
    const int current = int(std::find_if(browser.sortCategory().begin(), browser.sortCategory().end(),
                                         [](auto& r) { return r.key == "sort=f&order=d"; }) -
                            browser.sortCategory().begin());
    pick(current);
    EXPECT_EQ(UserConfig::getConfig("SORT_SEARCH_BROWSER").str(), "sort=f&order=d");
    // Another order: saved at once, the page left as it is.
    browser.searchBarResultsListButtonClicked(*browser.searchBar());
    // Picks any row other than the current one: 1 if the current order is row 0, otherwise 0.
    const int other = current == 0 ? 1 : 0;
    pick(other);
    const std::string chosen = browser.sortCategory()[size_t(other)].key;
    EXPECT_EQ(browser.conditionSort(), chosen);
    EXPECT_EQ(UserConfig::getConfig("SORT_SEARCH_BROWSER").str(), chosen);
    EXPECT_EQ(web_->log.size(), loads);
    EXPECT_EQ(browser.downloadPopoverController(), nullptr);

    // A tag search with that order, the text encoded.
    browser.segmentedTarget()->tapSegment(1);
    browser.searchBar()->setText("初音 ミク&");
    browser.searchBar()->tapSearchButton();
    EXPECT_EQ(web_->log.back(),
              "load " + site_ + "/tag/" + UtilEx::stringByURLEncoding("初音 ミク&") + "?" + chosen + "&page=1");
    browser.segmentedTarget()->tapSegment(0);
    browser.searchBar()->setText("");
    browser.searchBar()->tapSearchButton();
    EXPECT_EQ(web_->log.back(), "load " + site_ + "/search/?" + chosen + "&page=1");
    settlePages();
}

TEST_F(BrowserActionsTest, TheMovieIdFieldTakesAnIdOrAnHttpAddress) {
    auto& browser = openLoggedIn();
    auto field = browser.textFieldMovieId();
    for (auto [typed, loaded] : std::vector<std::pair<std::string, std::string>>{
             {"sm9", site_ + "/watch/sm9"},
             {"http://example.com/page", "http://example.com/page"},
             {"https://example.com/x", site_ + "/watch/https://example.com/x"}}) {
        field->setText(typed);
        EXPECT_TRUE(browser.textFieldShouldReturn(*field));
        EXPECT_EQ(web_->log.back(), "load " + loaded) << typed;
        settlePages();
    }
}

TEST_F(BrowserActionsTest, TheMenusOpenOnceAndAreForgottenWhenDismissed) {
    auto& browser = openLoggedIn();
    // The shortcut menu's last key is "login" rather than an address, and no row starts selected.
    browser.doShortcut(*browser.barButtonShortcut());
    auto list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->view()->tag(), WebBrowserViewController::kShortcutListTag);
    EXPECT_EQ(rows(*list), (std::vector<std::pair<std::string, std::string>>{{"ランキング", site_ + "/ranking"},
                                                                            {"マイリスト", site_ + "/my/mylist"},
                                                                            {"マイページ", site_ + "/my/"},
                                                                            {"再ログイン(トップページ)", "login"}}));
    // Four rows fit 220 by 143 points; the two-row download menu below is 170 by 73.
    EXPECT_EQ(browser.shortcutPopoverController()->popoverContentSize(), graphics::Size(220, 143));
    EXPECT_FALSE(list->selectedIndexPath().has_value());
    auto shown = browser.shortcutPopoverController();
    browser.doShortcut(*browser.barButtonShortcut());
    EXPECT_EQ(browser.shortcutPopoverController(), shown) << "a second tap while it is open does nothing";
    EXPECT_EQ(ui::PopoverController::visiblePopovers().size(), 1u);
    // Dismissed without a choice: forgotten, nothing done.
    const size_t logged = web_->log.size();
    // Tapping outside clears the browser's reference to the menu and loads nothing.
    ASSERT_TRUE(shown->tapOutside());
    EXPECT_EQ(browser.shortcutPopoverController(), nullptr);
    EXPECT_EQ(web_->log.size(), logged);

    // Each shortcut loads its page; the last goes home and may log in again.
    for (int row = 0; row < 3; ++row) {
        browser.doShortcut(*browser.barButtonShortcut());
        // The key is read before the pick because the list goes away with it.
        const std::string key = openList()->dataSource()[size_t(row)].key;
        pick(row);
        EXPECT_EQ(web_->log.back(), "load " + key);
        settlePages();
    }
    // With the logged-error flag set, the "login" row clears the flag and loads the video_top
    // page.
    browser.setIsLoggedError(true);
    browser.doShortcut(*browser.barButtonShortcut());
    pick(3);
    EXPECT_FALSE(browser.isLoggedError());
    EXPECT_EQ(web_->log.back(), "load " + site_ + "/video_top/");
    settlePages();

    // The download menu: two rows in its own size.
    load(site_ + "/watch/sm9");
    browser.doDownload(*browser.barButtonDownload());
    list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->view()->tag(), WebBrowserViewController::kDownloadListTag);
    EXPECT_EQ(rows(*list), (std::vector<std::pair<std::string, std::string>>{{"ダウンロードする", "download"},
                                                                            {"直接再生する", "play"}}));
    EXPECT_EQ(browser.downloadPopoverController()->popoverContentSize(), graphics::Size(170, 73));
    shown = browser.downloadPopoverController();
    browser.doDownload(*browser.barButtonDownload());
    EXPECT_EQ(browser.downloadPopoverController(), shown);
    ASSERT_TRUE(shown->tapOutside());
    EXPECT_EQ(browser.downloadPopoverController(), nullptr);
}

TEST_F(BrowserActionsTest, WithoutAnAccountEveryMenuChoiceOnlySaysSo) {
    // No signIn here, so the browser runs without an account. Both download rows and a shortcut
    // only show the no-account message, add nothing to the web log and send no request.
    launch();
    auto& browser = open();
    clearMessages();
    load(site_ + "/watch/sm9");
    ASSERT_EQ(browser.movieId(), "sm9") << "taken as logged in after the failed login";
    clearMessages();
    service().clearRequests();
    const size_t logged = web_->log.size();
    for (int row : {0, 1}) {
        chooseDownloadRow(row);
        EXPECT_EQ(messages(), (std::vector<std::string>{"アカウントが未設定です"}));
        clearMessages();
    }
    browser.doShortcut(*browser.barButtonShortcut());
    pick(0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"アカウントが未設定です"}));
    EXPECT_EQ(web_->log.size(), logged);
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(BrowserActionsTest, ADownloadRegistersTheTaskWithTheThumbnailShrunk) {
    auto& browser = openLoggedIn();
    load(site_ + "/watch/sm9");
    clearMessages();
    chooseDownloadRow(0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"タスクに登録しました"}));
    // Registering asks for the thumb info once and caches the task under the movie id. The
    // thumbnail kept in movieDetail is scaled to fit 70 by 53 points with one side at its limit,
    // and a second registration of the same id only reports that it already exists.
    EXPECT_EQ(service().requests("/api/getthumbinfo/sm9").size(), 1u);
    EXPECT_TRUE(TaskManager::sharedManager().existsTaskCache("sm9"));
    const Value& detail = browser.movieDetail();
    ASSERT_TRUE(detail[ThumbInfo::thumbnail].isObject());
    auto image = std::dynamic_pointer_cast<graphics::Image>(detail[ThumbInfo::thumbnail].object());
    ASSERT_TRUE(image);
    EXPECT_LE(image->size().width, 70);
    EXPECT_LE(image->size().height, 53);
    EXPECT_TRUE(image->size().width == 70 || image->size().height == 53) << "shrunk to fit, not to nothing";
    clearMessages();
    chooseDownloadRow(0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"すでに登録されています"}));

    // A movie whose thumb info cannot be had.
    load(site_ + "/watch/sm20005");
    // A 500 on the thumb info makes the download report failure and register no task.
    service().injectFault("/api/getthumbinfo/", fakeservice::Fault::http(500));
    clearMessages();
    chooseDownloadRow(0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"取得失敗"}));
    EXPECT_FALSE(TaskManager::sharedManager().existsTaskCache("sm20005"));
}

TEST_F(BrowserActionsTest, AMovieTheServiceDoesNotKnowIsNeitherQueuedNorPlayed) {
    auto& browser = openLoggedIn();
    // The service answers an error document for it: the thumb info of no movie.
    load(site_ + "/watch/sm77777777");
    ASSERT_EQ(browser.movieId(), "sm77777777");
    struct Case {
        int menuRow;
        const char* message;
    };
    // Row 0 reports a fetch failure and row 1 reports that direct play is impossible. Either way
    // the thumb info is asked for once, nothing is queued, no playback request is made and no
    // player is built.
    for (const Case& c : {Case{0, "取得失敗"}, Case{1, "直接再生できません"}}) {
        SCOPED_TRACE(c.message);
        service().clearRequests();
        clearMessages();
        chooseDownloadRow(c.menuRow);
        EXPECT_EQ(messages(), (std::vector<std::string>{c.message}));
        EXPECT_EQ(service().requests("/api/getthumbinfo/sm77777777").size(), 1u);
        EXPECT_FALSE(TaskManager::sharedManager().existsTaskCache("sm77777777"));
        EXPECT_EQ(TaskManager::sharedManager().taskOperationQueue().operationCount(), 0u);
        EXPECT_TRUE(service().requests("/api/getflv/").empty()) << "no playback request";
        EXPECT_TRUE(players_.empty());
    }
}

TEST_F(BrowserActionsTest, TheDirectPlayRulesOfStreamAndEconomy) {
    struct Case {
        const char* type;
        const char* low;
        bool economySetting, plays, economy;
    } cases[] = {
        {"mp4", "0", false, true, false},  {"mp4", "0", true, true, false},  {"mp4", "1234", false, true, false},
        {"mp4", "1234", true, true, true}, {"flv", "1234", false, true, true}, {"flv", "0", false, false, false},
        {"swf", "0", true, false, false},
    };
    // In this table an mp4 plays with or without a low file, while flv plays only when size_low is
    // not "0". The swf case does not play. Economy is chosen for flv with a low file, and for mp4
    // only when a low file exists and the setting asks: ("mp4", "1234", true) gives economy, but
    // ("mp4", "1234", false) does not.
    for (const Case& c : cases) {
        Value info = Value::dict({{ThumbInfo::movie_type, c.type}, {ThumbInfo::size_low, c.low}});
        EXPECT_EQ(MovieActions::canDirectPlay(info), c.plays) << c.type << " " << c.low;
        EXPECT_EQ(MovieActions::wantsEconomy(info, c.economySetting), c.economy) << c.type << " " << c.low;
    }
}

TEST_F(BrowserActionsTest, ADirectPlayStreamsFullScreenWithUnsavedSortedCommentsAndLeavesNothingWhenItGoes) {
    auto& browser = openLoggedIn();
    // The stored comment count is kept to show that a direct play saves none.
    const size_t commentsBefore = storedComments();
    load(site_ + "/watch/sm9");
    clearMessages();
    // Row 1 is the direct play. It shows no message on success and builds a full-screen player on
    // the root view, which the delegate registers as the playing player.
    chooseDownloadRow(1);
    EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());
    ASSERT_NE(browser.nicoMoviePlayerController(), nullptr);
    auto player = browser.nicoMoviePlayerController();
    EXPECT_TRUE(player->isFullScreenMode());
    EXPECT_EQ(player->view()->superview(), OrnivoAppDelegate::rootView());
    ASSERT_EQ(players_.size(), 1u);
    ASSERT_FALSE(players_[0]->calls.empty());
    // The scripted player is fed the URL from the playback info.
    EXPECT_EQ(players_[0]->contentURL(), browser.movieInfo()[FlvInfo::url].str());
    EXPECT_EQ(delegate_->playingNicoMoviePlayer(), std::static_pointer_cast<ActivePlayer>(player));
    // The economy file of an FLV movie with one.
    auto flv = service().requests("/api/getflv/sm9");
    ASSERT_FALSE(flv.empty());
    for (auto& r : flv) EXPECT_NE(r.target.find("eco=1"), std::string::npos) << r.target;
    // The comments: in playing order, in no saved context.
    const auto& comments = browser.movieComments();
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(player->movieComments(), comments);
    // sortComments gives a three-way result, and each neighbouring pair must compare at most 0, so
    // the comments are in playing order. They live in another context than MovieDetail, and even
    // saving that context adds no rows.
    for (size_t i = 1; i < comments.size(); ++i) EXPECT_LE(comments[i - 1]->sortComments(*comments[i]), 0);
    auto saved = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
    for (auto& c : comments) EXPECT_NE(c->managedObjectContext(), saved);
    EXPECT_EQ(storedComments(), commentsBefore);
    ASSERT_TRUE(saved->save());
    EXPECT_EQ(storedComments(), commentsBefore);

    // A later direct play whose playback request fails: the message, never the earlier movie.
    load(site_ + "/watch/so123");
    service().injectFault("/api/getflv/", fakeservice::Fault::http(500));
    clearMessages();
    chooseDownloadRow(1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"取得失敗"}));
    EXPECT_TRUE(browser.movieComments().empty());
    EXPECT_TRUE(browser.movieInfo()[FlvInfo::url].str().empty()) << "nothing of the earlier play";
    EXPECT_EQ(players_.size(), 1u);

    // A browser that goes away clears the registration of its own player only.
    clearMessages();
    // Both the browser and this case's reference to the player are released before the
    // registration is checked.
    browser_.reset();
    player.reset();
    EXPECT_EQ(delegate_->playingNicoMoviePlayer(), nullptr);
}

TEST_F(BrowserActionsTest, AMovieThatCannotBeStreamedSaysSoAndASecondPlayReplacesTheFirstPlayer) {
    auto& browser = openLoggedIn();
    struct Case {
        const char* what;
        std::string page;
        bool thumbInfoFails;
    };
    for (const Case& c : {Case{"an FLV movie without an economy version", "/watch/sm20005", false},
                          Case{"no thumb info", "/watch/sm9", true}}) {
        SCOPED_TRACE(c.what);
        load(site_ + c.page);
        // Faults are cleared after the page load and before each case's own fault, so the second
        // case's 500 cannot affect the first.
        service().clearFaults();
        if (c.thumbInfoFails) service().injectFault("/api/getthumbinfo/", fakeservice::Fault::http(500));
        service().clearRequests();
        clearMessages();
        chooseDownloadRow(1);
        EXPECT_EQ(messages(), (std::vector<std::string>{"直接再生できません"}));
        EXPECT_FALSE(service().requests("/api/getthumbinfo/").empty());
        EXPECT_TRUE(service().requests("/api/getflv/").empty()) << "no playback request";
        EXPECT_FALSE(browser.nicoMoviePlayerController());
        EXPECT_TRUE(players_.empty());
    }
    service().clearFaults();

    load(site_ + "/watch/sm9");
    clearMessages();
    chooseDownloadRow(1);
    // A weak_ptr keeps this handle from holding the first player alive, so its expiry shows the
    // browser let go of it when the second play replaced it.
    std::weak_ptr<NicoMoviePlayerController> first = browser.nicoMoviePlayerController();
    ASSERT_FALSE(first.expired());
    ASSERT_EQ(players_.size(), 1u);
    chooseDownloadRow(1);
    auto second = browser.nicoMoviePlayerController();
    ASSERT_TRUE(second);
    EXPECT_EQ(players_.size(), 2u);
    EXPECT_TRUE(first.expired()) << "the first player is let go";
    EXPECT_EQ(delegate_->playingNicoMoviePlayer(), std::static_pointer_cast<ActivePlayer>(second));
    EXPECT_TRUE(second->isActive());
    EXPECT_TRUE(second->isFullScreenMode());
    // Climbs the superview chain. A view that reaches the root view counts as on screen, and one
    // whose chain ends short of it does not.
    auto onScreen = [](std::shared_ptr<ui::View> v) {
        while (v && v != OrnivoAppDelegate::rootView()) v = v->superview();
        return v != nullptr;
    };
    EXPECT_FALSE(onScreen(players_[0]->view())) << "the first player's picture is gone";
    EXPECT_TRUE(onScreen(players_[1]->view()));
    EXPECT_EQ(players_[1]->contentURL(), browser.movieInfo()[FlvInfo::url].str());
    clearMessages();
}

TEST_F(BrowserActionsTest, ABrowserThatGoesAwayLeavesAnotherPlayersRegistration) {
    auto& browser = openLoggedIn();
    load(site_ + "/watch/sm9");
    chooseDownloadRow(1);
    ASSERT_NE(browser.nicoMoviePlayerController(), nullptr);
    // Registering a second player with the delegate makes the browser's player inactive. When the
    // browser goes it clears only a registration of its own player, so the other stays until
    // removeNicoMoviePlayer clears it.
    auto other = std::make_shared<NicoMoviePlayerController>([] { return std::make_shared<testsupport::ScriptedMoviePlayer>(); });
    delegate_->checkNicoMoviePlayer(other);
    EXPECT_FALSE(browser.nicoMoviePlayerController()->isActive()) << "the new registration made it inactive";
    clearMessages();
    browser_.reset();
    EXPECT_EQ(delegate_->playingNicoMoviePlayer(), std::static_pointer_cast<ActivePlayer>(other));
    delegate_->removeNicoMoviePlayer();
}

}  // namespace
