// The movie page's actions against the local service and the real task manager: queueing
// with the right kind and its messages, the refusal of a second task, comment and detail
// refreshes (and the empty answers that must not blank a saved movie), the default mylist
// behind the busy box with each of its outcomes, the tweet sheet, the movie-id menu and
// tag rows.
#include <gtest/gtest.h>

#include "MoviePageFixture.h"
#include "core/ServiceURLs.h"
#include "engine/DataWrapper.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TweetComposeViewController.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/movie/MoviePanes.h"
#include "screens/shell/OptionListViewController.h"
#include "tests/fake_service/MediaRoutes.h"

namespace {

using foundation::Value;
using Row = MovieDetailViewController::ActionRow;

// Returns the newest visible alert as "title: message" and dismisses it with button 0, so the next
// case starts with no alert left; with no alert it returns an empty string, which matches none of
// the expected alert texts.
std::string alertMessage() {
    auto alerts = ui::AlertView::visibleAlerts();
    if (alerts.empty()) return "";
    std::string text = alerts.back()->title() + ": " + alerts.back()->message();
    alerts.back()->dismissWithClickedButtonIndex(0);
    return text;
}

// Each case pairs a movie with the task kind its stored state implies: sm9 is not stored, sm102
// has its downloaded file, and sm103 is stored with its encoded file missing, so it is queued as a
// plain download again.
TEST_F(MoviePageTest, TheDownloadRowQueuesTheKindOfWorkTheMovieNeedsAndRefusesASecondTask) {
    const std::string bytes = "raw";
    storeMovie("sm102", "Movies/Downloaded/sm102", &bytes);
    storeMovie("sm103", "Movies/Encoded/sm103.mp4", nullptr);  // its file is gone
    struct Case {
        const char* id;
        bool local;
        int kind;
    } cases[] = {{"sm9", false, TASK_TYPE_NEW}, {"sm102", true, TASK_TYPE_DOWNLOAD_FINISHED}, {"sm103", true, TASK_TYPE_DOWNLOAD}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The second argument opens the stored page for the two saved movies and the service page
        // for sm9.
        auto page = openPage(c.id, c.local);
        tapAction(*page, Row::Download);
        // The new row starts in the kind's state; the operation's own writes wait for the
        // main loop, which has not run since the tap.
        EXPECT_EQ(taskState(c.id), c.kind);
        EXPECT_TRUE(showsMessage("タスクに登録しました"));
        // The tap leaves no row selected, so the same row can be tapped again at once.
        EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());
        // A second tap for the same movie must be refused while the first task still exists.
        tapAction(*page, Row::Download);
        EXPECT_TRUE(showsMessage("すでに登録されています"));
        // Runs between cases so each case starts after the previous one's queued work.
        drainQueue();
    }
}

TEST_F(MoviePageTest, TheDownloadRowNeedsAnAccountAndADownloadedMovieIsNotQueuedAgain) {
    // With no account the tap is refused before any task row is written; taskState gives -1 for a
    // movie with no row.
    removeAccount();
    auto page = openPage("sm9");
    tapAction(*page, Row::Download);
    EXPECT_TRUE(showsMessage("アカウントが未設定です"));
    EXPECT_EQ(taskState("sm9"), -1);

    // The account comes back so the second refusal can only be for the saved file.
    installAccount();
    const std::string bytes = "x";
    storeMovie("sm9", "Movies/Encoded/sm9.mp4", &bytes);
    auto saved = openPage("sm9");
    // The page must see the file as cached first, or the refusal below would be for another
    // reason.
    ASSERT_TRUE(saved->isCached());
    tapAction(*saved, Row::Download);
    EXPECT_TRUE(showsMessage("ダウンロード済みです"));
    EXPECT_EQ(taskState("sm9"), -1);
}

TEST_F(MoviePageTest, ReencodeQueuesAForcedConversionOnce) {
    const std::string bytes = "x";
    storeMovie("sm101", "Movies/Encoded/sm101.mp4", &bytes);
    auto page = openPage("sm101", true);
    tapAction(*page, Row::Reencode);
    EXPECT_TRUE(showsMessage("タスクに登録しました"));
    // existsTaskCache shows a task was recorded for the movie; the repeat tap is then refused like
    // a repeated download.
    EXPECT_TRUE(TaskManager::sharedManager().existsTaskCache("sm101"));
    tapAction(*page, Row::Reencode);
    EXPECT_TRUE(showsMessage("すでに登録されています"));
}

// On a stored, playable movie the first action row is the comment fetch, so tapping Row::Download
// reaches it.
TEST_F(MoviePageTest, TheCommentRowReplacesTheSavedCommentsAndShowsTheNewDate) {
    const std::string bytes = "x";
    storeMovie("sm9", "Movies/Encoded/sm9.mp4", &bytes);
    auto page = openPage("sm9", true);
    // Row 0's text carries the last fetch date; it is saved so a changed date can be detected.
    const std::string before = actionTexts(*page)[0];
    // Moving the clock 120 seconds on makes the new fetch time differ from the stored one, so the
    // row text must change.
    foundation::RunLoop::main().advance(120);  // a later fetch time than the stored one
    tapAction(*page, Row::Download);
    // The box must first appear and then go away; only checking that it is down could pass before
    // the fetch had even started.
    ASSERT_TRUE(pump([&] { return busyBoxUp(); }));
    ASSERT_TRUE(pump([&] { return !busyBoxUp(); }));
    // Waits until the stored comments are no longer the seeded ones, whose bodies begin with
    // "stored ".
    ASSERT_TRUE(pump([&] { return !DataWrapper::movieDetailByMovieId("sm9")->comments().empty() &&
                                  DataWrapper::movieDetailByMovieId("sm9")->comments()[0]->body().rfind("stored ", 0) != 0; }));
    EXPECT_EQ(moviePageService().requests("/api/").size() > 0, true);
    auto movie = DataWrapper::movieDetailByMovieId("sm9");
    ASSERT_TRUE(movie);
    const auto stored = movie->comments();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(page->movieComments().size(), stored.size());
    // The page keeps its comments ordered by vpos, ascending.
    for (size_t i = 1; i < page->movieComments().size(); ++i)
        EXPECT_LE(page->movieComments()[i - 1]->vpos(), page->movieComments()[i]->vpos());
    for (const auto& c : page->movieComments()) EXPECT_EQ(c->body().rfind("stored ", 0), std::string::npos);
    // The player is handed the same set of comments as the page and the store.
    EXPECT_EQ(page->nicoMoviePlayerController()->movieComments().size(), stored.size());
    EXPECT_NE(actionTexts(*page)[0], before);
    EXPECT_EQ(page->movieDetail()[ThumbInfo::commentDate].date(), *movie->commentDate());

    // A failed fetch changes nothing.
    moviePageService().injectFault("/api/", fakeservice::Fault::http(500));
    const std::string after = actionTexts(*page)[0];
    tapAction(*page, Row::Download);
    EXPECT_TRUE(showsMessage("取得失敗"));
    EXPECT_EQ(actionTexts(*page)[0], after);
    EXPECT_EQ(DataWrapper::movieDetailByMovieId("sm9")->comments().size(), stored.size());
}

TEST_F(MoviePageTest, ADetailRefreshUpdatesTheSavedMovieButAnEmptyAnswerKeepsIt) {
    const std::string bytes = "x";
    storeMovie("sm9", "Movies/Encoded/sm9.mp4", &bytes);
    auto page = openPage("sm9", true);
    tapAction(*page, Row::UpdateInfo);
    EXPECT_TRUE(showsMessage("更新しました"));
    auto movie = DataWrapper::movieDetailByMovieId("sm9");
    // The saved title is replaced by the one in the service's answer for sm9.
    EXPECT_EQ(movie->title(), "新・豪血寺一族 -煩悩解放 - レッツゴー！陰陽師");
    EXPECT_EQ(page->movieTitleLabel()->text(), movie->title());
    EXPECT_FALSE(movie->thumbImage().empty());
    // The page's own counts stay as loaded.
    EXPECT_EQ(page->movieDetail()[ThumbInfo::view_counter].str(), "1234567");

    // A movie the service no longer has answers an empty record: nothing is blanked.
    storeMovie("sm77777777", "Movies/Encoded/sm77777777.mp4", &bytes);
    // sm77777777 is stored with its own title, view count and two tags; the service's empty answer
    // must leave all of them, and the page's label, as saved.
    auto gone = openPage("sm77777777", true);
    tapAction(*gone, Row::UpdateInfo);
    EXPECT_TRUE(showsMessage("取得失敗"));
    auto kept = DataWrapper::movieDetailByMovieId("sm77777777");
    EXPECT_EQ(kept->title(), "保存した動画 sm77777777");
    EXPECT_EQ(kept->viewCounter(), 1234567);
    EXPECT_EQ(kept->tags().size(), 2u);
    EXPECT_EQ(gone->movieTitleLabel()->text(), "保存した動画 sm77777777");
}

TEST_F(MoviePageTest, TheDefaultMylistIsAskedBehindTheBusyBoxAndEachOutcomeIsTold) {
    auto page = openPage("sm9");
    // The request runs on a worker: the tap returns with the busy box up.
    moviePageService().injectFault("/api/deflist/add", fakeservice::Fault::stall(1.0, 1));
    tapAction(*page, Row::DefList);
    ASSERT_TRUE(pump([&] { return busyBoxUp(); }));
    // While the request is held, the success text is not yet shown; it appears only after the held
    // answer, by which time the busy box is down.
    EXPECT_FALSE(shows("登録しました"));
    EXPECT_TRUE(showsMessage("登録しました"));
    EXPECT_FALSE(busyBoxUp());

    // The cases run in order on one page; the first needs no arranging because sm9 was just added
    // above, so the service reports a duplicate.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* alert;
    } cases[] = {
        {"already there", [] {}, "マイリスト登録エラー: 既に登録されています"},
        {"no account", [] { removeAccount(); net::HttpClient::clearSession(); net::CookieStore::shared().removeAll(); },
         "マイリスト登録エラー: ログインできませんでした。アカウントを確認してください。"},
        {"network", [] { moviePageService().injectFault("/api/deflist/add", fakeservice::Fault::drop()); },
         "マイリスト登録エラー: サーバーに接続できませんでした。"},
        {"server error", [] { moviePageService().injectFault("/api/deflist/add", fakeservice::Fault::http(503)); },
         "マイリスト登録エラー: サーバーがエラーを返しました。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The no-account case also clears the HTTP session and cookies, so a login kept from
        // earlier cannot let the request through.
        c.arrange();
        tapAction(*page, Row::DefList);
        // Each failure is told by an alert, never by the success message.
        ASSERT_TRUE(pump([&] { return !ui::AlertView::visibleAlerts().empty(); }));
        EXPECT_FALSE(shows("登録しました"));
        EXPECT_EQ(alertMessage(), c.alert);
        // Faults are cleared and the account restored after each case, so every case sees only its
        // own arrangement.
        moviePageService().clearFaults();
        installAccount();
    }
}

// tweetText appends the id and two fixed hashtags; a title over 50 units is cut and "..." is
// added, so 50 'a' stay whole while 51 keep the first 50.
TEST_F(MoviePageTest, TweetTitlesAreCutAt50UnitsOnACharacterBoundary) {
    const std::string fifty(50, 'a');
    EXPECT_EQ(MovieDetailViewController::tweetText("T", "sm9"), "T #sm9 #nicovideo #ornivo");
    EXPECT_EQ(MovieDetailViewController::tweetText(fifty, "sm9"), fifty + " #sm9 #nicovideo #ornivo");
    EXPECT_EQ(MovieDetailViewController::tweetText(fifty + "b", "sm9"), fifty + "... #sm9 #nicovideo #ornivo");
    // Japanese letters are one unit each; a character outside the basic plane is two and
    // is not split at the limit.
    std::string kana;
    // Each kana is one unit and three bytes in UTF-8, so cutting 51 of them at 50 units keeps the
    // first 150 bytes.
    for (int i = 0; i < 51; ++i) kana += "あ";
    std::string fortyNineKana;
    for (int i = 0; i < 49; ++i) fortyNineKana += "あ";
    EXPECT_EQ(MovieDetailViewController::tweetText(kana, "sm9"), kana.substr(0, 50 * 3) + "... #sm9 #nicovideo #ornivo");
    // 49 kana plus this character would reach 51 units; its two units cross the limit of 50, so it
    // is dropped whole and only the 49 kana remain before "...".
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
    EXPECT_EQ(MovieDetailViewController::tweetText(fortyNineKana + emoji + "x", "sm9"),
              fortyNineKana + "... #sm9 #nicovideo #ornivo");
}

TEST_F(MoviePageTest, TheTweetRowOpensOurSheetWhoseSendOpensTheWebsTweetPage) {
    auto page = openPage("sm9");
    tapAction(*page, Row::Tweet);  // no opener: no way to tweet
    EXPECT_TRUE(showsMessage("ツイッターアカウントが未設定です"));
    EXPECT_TRUE(ui::TweetComposeViewController::shownComposers().empty());

    // An opener that accepts every URL gives the page a way to tweet, so the sheet is shown.
    ui::Application::shared().setURLOpener([](const std::string&) { return true; });
    tapAction(*page, Row::Tweet);
    auto composers = ui::TweetComposeViewController::shownComposers();
    ASSERT_EQ(composers.size(), 1u);
    auto sheet = composers[0];
    EXPECT_EQ(sheet->text(), "新・豪血寺一族 -煩悩解放 - レッツゴー！陰陽師 #sm9 #nicovideo #ornivo");
    // The sheet carries the watch URL on the service host, then the fixed link.
    EXPECT_EQ(sheet->urls(), (std::vector<std::string>{moviePageService().httpBase() + "/watch/sm9", ServiceURLs::TweetFixedLinkURL()}));
    EXPECT_EQ(sheet->view()->superview(), OrnivoAppDelegate::rootView());
    sheet->textField()->setText("見た");
    // Sending closes the sheet and opens the web tweet page, whose text holds the typed words
    // percent-encoded as UTF-8, an encoded space, then the link.
    sheet->sendButton()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(ui::TweetComposeViewController::shownComposers().empty());
    ASSERT_FALSE(ui::Application::shared().openedURLs().empty());
    const std::string opened = ui::Application::shared().openedURLs().back();
    EXPECT_EQ(opened.rfind("https://twitter.com/intent/tweet?text=", 0), 0u);
    EXPECT_NE(opened.find("%E8%A6%8B%E3%81%9F%20http"), std::string::npos) << opened;

    // Cancelling opens nothing.
    const size_t openedBefore = ui::Application::shared().openedURLs().size();
    // A cancelled sheet closes and leaves the opened-URL count as it was.
    tapAction(*page, Row::Tweet);
    ASSERT_EQ(ui::TweetComposeViewController::shownComposers().size(), 1u);
    ui::TweetComposeViewController::shownComposers()[0]->cancelButton()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(ui::TweetComposeViewController::shownComposers().empty());
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), openedBefore);
}

TEST_F(MoviePageTest, TheMovieIdMenuCopiesTheIdOrTheUrlOrOpensTheBrowser) {
    // The recording browser keeps each requested URL so the test can check it.
    auto browser = std::make_shared<RecordingBrowser>();
    installBrowser(browser, GROUP_TAG_RANKING);
    auto page = openPage("sm9");
    const std::string watch = moviePageService().httpBase() + "/watch/sm9";
    // Taps the movie-id row (row 4 of section 1), checks the 170 x 108 menu and its three options,
    // then taps option row, or outside the popover for a negative row; after half a second the
    // page and the list must both have let go of the popover.
    auto choose = [&](int row) {
        page->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(4, 1));
        auto popover = page->movieIdPopover();
        EXPECT_TRUE(popover && popover->isPopoverVisible());
        if (!popover) return;
        EXPECT_EQ(popover->popoverContentSize(), graphics::Size(170, 108));
        auto list = std::dynamic_pointer_cast<OptionListViewController>(popover->contentViewController());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->dataSource().size(), 3u);
        if (row < 0) {
            EXPECT_TRUE(ui::TestDriver().tapOutsidePopover());
        } else {
            list->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        }
        foundation::RunLoop::main().advance(0.5);
        EXPECT_FALSE(page->movieIdPopover());
        EXPECT_FALSE(list->popoverController());
    };
    choose(0);
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "sm9");
    choose(1);
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), watch);
    ui::Pasteboard::generalPasteboard().setString("kept");
    // Tapping outside leaves both the pasteboard and the current group untouched.
    choose(-1);  // outside: nothing
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "kept");
    EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_RANKING);
    // The row stays selected while the menu is used.
    EXPECT_TRUE(page->tableView()->indexPathForSelectedRow());
    // Option 2 moves to the browser group and requests the watch URL there.
    choose(2);
    EXPECT_EQ(slide().currentGroupTag(), GROUP_TAG_BROWSER);
    EXPECT_EQ(browser->requested, (std::vector<std::string>{watch}));
}

TEST_F(MoviePageTest, ATagRowOpensATagSearchInTheCurrentGroup) {
    // The ranking group is made current first, so the tag search is pushed into it.
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
    auto page = openPage("sm9");
    const size_t before = slide().listSlideViewController(GROUP_TAG_RANKING)->size();
    // Section 2 holds the tag rows; row 0 is the first tag.
    page->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(0, 2));
    auto panels = *slide().listSlideViewController(GROUP_TAG_RANKING);
    ASSERT_EQ(panels.size(), before + 1);
    auto search = std::dynamic_pointer_cast<SearchMovieListViewController>(panels.back());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->title(), "陰陽師タグ");
    EXPECT_EQ(search->searchText(), "陰陽師");
    EXPECT_EQ(search->selectedSegmentIndex(), 1);
    EXPECT_TRUE(pump([&] { return !moviePageService().requests("/tag/").empty() && search->searchItems().size() > 0; }));
    // Its page loads end before the test does.
    EXPECT_TRUE(pump([&] { return !search->isLoading(); }));
    // Advancing a second and waiting again catches a load that starts after the first wait, so
    // none runs past the test.
    foundation::RunLoop::main().advance(1);
    EXPECT_TRUE(pump([&] { return !search->isLoading(); }));
}

TEST_F(MoviePageTest, ADownloadQueuedFromThePageFinishesAndThePageThenPlaysTheSavedFile) {
    std::string path = testsupport::makeTempDir("movie-page") + "/small.mp4";
    // A real one-second 64 x 48 mp4 is served so the task can run all the way to finished.
    ASSERT_TRUE(fakeservice::makeColourMovie(path, "mp4", 1.0, 64, 48));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    moviePageService().serveMovie("sm4242", bytes);
    auto page = openPage("sm4242");
    ASSERT_TRUE(page->completedWebRequest());
    tapAction(*page, Row::Download);
    EXPECT_TRUE(showsMessage("タスクに登録しました"));
    // The limit of 120 passed to pump allows for the whole download to end.
    ASSERT_TRUE(pump([] { return taskState("sm4242") == TASK_STATE_FINISHED; }, 120)) << taskState("sm4242");
    auto saved = DataWrapper::movieDetailByMovieId("sm4242");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->comments().empty());

    // The stored page is opened with no account, showing a saved movie plays without one.
    removeAccount();  // a saved movie needs no account
    auto stored = openPage("sm4242", true);
    ASSERT_TRUE(stored->isCached());
    // Requests are cleared so the last check shows that playing the saved file asks nothing of the
    // service.
    moviePageService().clearRequests();
    stored->onTapMoviePlayer();
    auto player = lastPlayer();
    ASSERT_TRUE(player);
    EXPECT_TRUE(stored->nicoMoviePlayerController()->isActive());
    ASSERT_FALSE(player->calls.empty());
    // The player is pointed at the saved file: the caches directory joined with the movie's stored
    // path.
    EXPECT_EQ(player->contentURL(), "file://" + UtilEx::cachesDirectory() + "/" + saved->moviePath());
    EXPECT_EQ(stored->nicoMoviePlayerController()->movieComments().size(), saved->comments().size());
    EXPECT_TRUE(moviePageService().requests().empty());
}

}  // namespace
