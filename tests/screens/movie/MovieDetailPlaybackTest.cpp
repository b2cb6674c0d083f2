// Playing from the movie page: the streaming and economy rules, a saved movie from its file
// with its stored comments and no account, the one-player rule, an attempt whose playback
// information fails after an earlier play, and priming the landscape right pane.
#include <gtest/gtest.h>

#include "MoviePageFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TestDriver.h"
#include "screens/movie/MoviePanes.h"

namespace {

using foundation::Value;

// Builds a thumbnail-info dictionary with the movie type, and adds the low-size entry only when
// low is non-null, so a null low gives a dictionary with no such key.
Value thumb(const char* type, const char* low) {
    Value v = Value::dict({{ThumbInfo::movie_type, type}});
    if (low) v.set(ThumbInfo::size_low, low);
    return v;
}

// Table-driven check of two static rules. Going by the rows, mp4 streams whatever its low size,
// flv streams only with a nonzero low size, and swf with no low size streams. In the streaming
// rows, mp4 gets "eco=1" only when the low size is nonzero and the setting is on, while each
// non-mp4 row gets "eco=1" whatever the setting.
TEST_F(MoviePageTest, TheStreamingAndEconomyRules) {
    struct Case {
        const char* type;
        const char* low;  // null: missing
        bool economySetting;
        bool streams;
        const char* option;
    } cases[] = {
        {"mp4", "0", false, true, ""},       {"mp4", "0", true, true, ""},
        {"mp4", "1000", false, true, ""},    {"mp4", "1000", true, true, "eco=1"},
        {"flv", "1000", false, true, "eco=1"}, {"flv", "1000", true, true, "eco=1"},
        {"flv", "0", false, false, ""},      {"swf", nullptr, false, true, "eco=1"},
    };
    for (const auto& c : cases) {
        // The trace label, such as "flv 0" or "mp4 1000 eco", names the row in any failure
        // message.
        SCOPED_TRACE(std::string(c.type) + " " + (c.low ? c.low : "-") + (c.economySetting ? " eco" : ""));
        EXPECT_EQ(MovieDetailViewController::canDirectPlay(thumb(c.type, c.low)), c.streams);
        // Rows that do not stream have no economy option to check, so their option column is not
        // read.
        if (c.streams) {
            EXPECT_EQ(MovieDetailViewController::economyOption(thumb(c.type, c.low), c.economySetting), c.option);
        }
    }
}

// For each row the service serves the movie, the setting is stored under DIRECT_PLAY_ECONOMY and a
// page is opened and waited on. A tap must then activate the player, and every getflv request must
// carry "eco=1" exactly when the row expects it.
TEST_F(MoviePageTest, DirectPlayAsksForTheRightVersionAndPlaysWithTheComments) {
    struct Case {
        const char* id;
        bool economySetting;
        bool eco;
    } cases[] = {
        {"sm9", false, true},  // not MP4, with an economy version: always economy
        {fakeservice::kMp4WithoutEconomy, true, false},
        {fakeservice::kMp4WithEconomy, false, false},
        {fakeservice::kMp4WithEconomy, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        moviePageService().serveMovie(c.id, "movie bytes");
        UserConfig::saveConfig("DIRECT_PLAY_ECONOMY", Value(c.economySetting));
        auto page = openPage(c.id);
        ASSERT_TRUE(page->enableDirectPlay());
        // Requests made while the page loaded are cleared, so only the tap's getflv calls are
        // checked.
        moviePageService().clearRequests();
        page->onTapMoviePlayer();
        // Activation follows network work, so the main loop is pumped (up to the 30 s default)
        // until the player reports active.
        ASSERT_TRUE(pump([&] { return page->nicoMoviePlayerController()->isActive(); }));
        auto flv = moviePageService().requests("/api/getflv/");
        ASSERT_FALSE(flv.empty());
        for (const auto& r : flv) EXPECT_EQ(r.query.find("eco=1") != std::string::npos, c.eco) << r.query;
        // The scripted player and the stored playback info must both hold the service's address
        // for this id.
        EXPECT_EQ(lastPlayer()->contentURL(), moviePageService().movieUrl(c.id));
        EXPECT_EQ(page->movieInfo()[FlvInfo::url].str(), moviePageService().movieUrl(c.id));
        const auto& comments = page->nicoMoviePlayerController()->movieComments();
        ASSERT_FALSE(comments.empty());
        // Pairwise check that the comments reached the player in nondecreasing vpos order.
        for (size_t i = 1; i < comments.size(); ++i) EXPECT_LE(comments[i - 1]->vpos(), comments[i]->vpos());
        EXPECT_FALSE(busyBoxUp());
        // Deactivating here means the next row's tap meets an idle player rather than a playing
        // one.
        page->nicoMoviePlayerController()->inactiveMovie();
    }
}

// With USERNAME blanked, tapping play on a page of a non-saved movie must show exactly one alert
// with one button and must send nothing to the service.
TEST_F(MoviePageTest, WithoutAnAccountAServicePageAsksForOneAndRequestsNothing) {
    removeAccount();
    auto page = openPage("sm9");
    moviePageService().clearRequests();
    page->onTapMoviePlayer();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "アカウントの確認");
    EXPECT_EQ(alerts[0]->message(), "アカウントが設定されていません。");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "OK");
    // One second on the main loop gives any request the tap might have started time to reach the
    // service before the log is checked.
    foundation::RunLoop::main().advance(1);
    EXPECT_TRUE(moviePageService().requests().empty());
    EXPECT_FALSE(page->nicoMoviePlayerController()->isActive());
}

TEST_F(MoviePageTest, ASavedMoviePlaysItsFileWithItsStoredCommentsWithoutAnAccount) {
    removeAccount();
    const std::string bytes = "x";
    // The file holds one byte; only the address the player is given is checked.
    storeMovie("sm101", "Movies/Encoded/sm101.mp4", &bytes);
    auto page = openPage("sm101", true);
    moviePageService().clearRequests();
    page->onTapMoviePlayer();
    auto player = page->nicoMoviePlayerController();
    EXPECT_TRUE(player->isActive());
    EXPECT_EQ(lastPlayer()->contentURL(), "file://" + UtilEx::cachesDirectory() + "/Movies/Encoded/sm101.mp4");
    std::vector<std::int64_t> vpos;
    for (const auto& c : player->movieComments()) vpos.push_back(c->vpos());
    // storeMovie inserts the stored comments with vpos 300, 100, 200, so this order shows that the
    // player received them sorted.
    EXPECT_EQ(vpos, (std::vector<std::int64_t>{100, 200, 300}));
    foundation::RunLoop::main().advance(1);
    EXPECT_TRUE(moviePageService().requests().empty());
    // A tap on the playing player is the player's own matter.
    page->onTapMoviePlayer();
    EXPECT_TRUE(player->isActive());
}

// The embedded player's seek slider lies in the page's list, in the panel's scroll view:
// a drag on its thumb is the slider's, through the window's touches. Playback pauses at
// the touch, seeks where the finger lifts and plays on; neither the panel nor the list moves.
TEST_F(MoviePageTest, TheSeekSliderOnThePageKeepsItsDragFromThePanelAndTheList) {
    const std::string bytes = "x";
    storeMovie("sm101", "Movies/Encoded/sm101.mp4", &bytes);
    auto page = openPage("sm101", true);
    page->onTapMoviePlayer();
    auto player = page->nicoMoviePlayerController();
    auto scripted = lastPlayer();
    // A 100-second length and a 10-second position give the slider a known range and thumb place.
    scripted->tellDuration(100);
    scripted->setTime(10);
    foundation::RunLoop::main().advance(1.1);  // playing, the clock moved the thumb to 10
    // The controls get 0.3 s so the slider is shown and laid out before its geometry is read.
    player->showPlayerControls();
    foundation::RunLoop::main().advance(0.3);
    // Playing must be the state before the drag, otherwise the pause at the touch would not show
    // up in the call log.
    ASSERT_EQ(player->beforePlaybackState(), media::MoviePlaybackState::Playing);
    auto& slider = *player->seekSlider();
    ASSERT_EQ(slider.value(), 10);
    // Clearing the log leaves only the drag's calls.
    scripted->calls.clear();

    ui::TestDriver driver;
    driver.tapOutsidePopover();  // the side bar's one-time hint
    // Points are converted to window coordinates (nullptr target) because the driver delivers
    // touches through the window.
    graphics::Point from = slider.convertPointToView(slider.thumbRect().center(), nullptr);
    // The target is at 60% of the slider's width and 6 points below its centre, so the finger also
    // drifts vertically; even so, neither scroll view may move.
    graphics::Point to = slider.convertPointToView({slider.bounds().width() * 0.6, slider.bounds().height() / 2 + 6}, nullptr);
    driver.drag(from, to);
    // The expected value is the slider's own mapping of that x, so the check does not depend on
    // how the track maps positions to values.
    const double expected = slider.valueForX(slider.bounds().width() * 0.6);
    EXPECT_NEAR(slider.value(), expected, 1e-9) << "the thumb followed the finger";
    EXPECT_FALSE(player->onSeeking());
    // The seek entry is built from the slider's final value, so the player must have been sent to
    // the spot where the finger lifted.
    EXPECT_EQ(scripted->calls, (std::vector<std::string>{"pause", "seek " + std::to_string(slider.value()), "play"}));
    // Zero offsets on the panel's scroll view and on the list show that the drag was not taken as
    // a scroll.
    EXPECT_EQ(SlideViewController::scrollViewOf(page)->contentOffset(), graphics::Point(0, 0));
    EXPECT_EQ(page->tableView()->contentOffset(), graphics::Point(0, 0));
}

TEST_F(MoviePageTest, OnlyOnePlayerPlaysAndAGonePageLetsGoOfIt) {
    const std::string bytes = "x";
    storeMovie("sm101", "Movies/Encoded/sm101.mp4", &bytes);
    storeMovie("sm102", "Movies/Encoded/sm102.mp4", &bytes);
    auto first = openPage("sm101", true);
    auto second = openPage("sm102", true);
    first->onTapMoviePlayer();
    // Both sides are compared as raw ActivePlayer pointers, so the registration must be this exact
    // player object.
    EXPECT_EQ(delegate_->playingNicoMoviePlayer().get(), static_cast<ActivePlayer*>(first->nicoMoviePlayerController().get()));
    // A second page's tap must deactivate the first player and move the registration to its own.
    second->onTapMoviePlayer();
    EXPECT_FALSE(first->nicoMoviePlayerController()->isActive());
    EXPECT_TRUE(second->nicoMoviePlayerController()->isActive());
    EXPECT_EQ(delegate_->playingNicoMoviePlayer().get(), static_cast<ActivePlayer*>(second->nicoMoviePlayerController().get()));

    // The page that goes clears the registration of its own player only.
    std::weak_ptr<MovieDetailViewController> weakSecond = second;
    // Removing the group's screens, the fixture's list and the local pointers leaves weakSecond as
    // the only watch on the second page.
    slide().removeAllSlideViewController(slide().currentGroupTag());
    pages_.clear();
    first.reset();
    second.reset();
    // The page's loader lets go of it on the main loop once its thread has ended.
    EXPECT_TRUE(pump([&] { return weakSecond.expired(); }));
    // The second page's player was the registered one, so its page going must leave no
    // registration.
    EXPECT_FALSE(delegate_->playingNicoMoviePlayer());
}

// A successful first play leaves an earlier address behind. Then each fault on getflv in turn, a
// 500 and a dropped connection, must show the failure message without reactivating the player or
// adding calls to the scripted player.
TEST_F(MoviePageTest, AFailedPlaybackRequestNeverPlaysAnEarlierAddress) {
    moviePageService().serveMovie("sm9", "movie bytes");
    auto page = openPage("sm9");
    page->onTapMoviePlayer();
    ASSERT_TRUE(pump([&] { return page->nicoMoviePlayerController()->isActive(); }));
    page->nicoMoviePlayerController()->inactiveMovie();
    // Call count of the scripted player after the first play; any later play on it would raise the
    // count.
    const auto callsBefore = lastPlayer()->calls.size();

    for (auto fault : {fakeservice::Fault::http(500), fakeservice::Fault::drop()}) {
        // Faults are cleared on each pass so each tap meets only one fault.
        moviePageService().clearFaults();
        moviePageService().injectFault("/api/getflv/", fault);
        page->onTapMoviePlayer();
        EXPECT_TRUE(showsMessage("取得失敗"));
        EXPECT_FALSE(page->nicoMoviePlayerController()->isActive());
        EXPECT_EQ(lastPlayer()->calls.size(), callsBefore + 0) << "nothing more was played";
    }
}

TEST_F(MoviePageTest, AFailedCommentRequestPlaysWithTheCommentsItHad) {
    moviePageService().serveMovie("sm9", "movie bytes");
    auto page = openPage("sm9");
    auto player = page->nicoMoviePlayerController();
    // The playback information answers; the message server does not.
    auto failComments = [] {
        moviePageService().clearFaults();
        // Going by the comment above, the zero stalls on the two more specific paths let them
        // answer, while the 500 on the "/api/" prefix is meant for the message server.
        moviePageService().injectFault("/api/getflv/", fakeservice::Fault::stall(0));
        moviePageService().injectFault("/api/getthumbinfo/", fakeservice::Fault::stall(0));
        moviePageService().injectFault("/api/", fakeservice::Fault::http(500));
    };
    // Taps, waits for the player, checks the address and that comments were asked for by POST,
    // then returns the number of comments shown and deactivates the player so the next tap starts
    // from idle.
    auto play = [&] {
        moviePageService().clearRequests();
        page->onTapMoviePlayer();
        EXPECT_TRUE(pump([&] { return player->isActive(); }));
        EXPECT_FALSE(busyBoxUp());
        EXPECT_EQ(lastPlayer()->contentURL(), moviePageService().movieUrl("sm9"));
        auto posts = moviePageService().requests("/api/");
        EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [](auto& r) { return r.method == "POST"; })) << "comments were asked for";
        const auto shown = player->movieComments().size();
        player->inactiveMovie();
        return shown;
    };

    failComments();
    // The order matters: a failing first play has nothing to keep, a good play sets the count, and
    // a failing play after that must keep the same count.
    EXPECT_EQ(play(), 0u) << "the first play has no comments to keep";
    moviePageService().clearFaults();
    const auto comments = play();
    ASSERT_GT(comments, 0u);
    failComments();
    EXPECT_EQ(play(), comments) << "the comments of the last answer stay";
    // The page's own comment list must match the count that the player kept.
    EXPECT_EQ(page->movieComments().size(), comments);
}

TEST_F(MoviePageTest, PlaybackInformationWithoutAnAddressPlaysNothing) {
    moviePageService().serveMovie("sm9", "movie bytes");
    auto page = openPage("sm9");
    // An answer of the right status whose text names no stream.
    moviePageService().injectFault("/api/getflv/", fakeservice::Fault::http(200));
    page->onTapMoviePlayer();
    EXPECT_TRUE(showsMessage("取得失敗"));
    EXPECT_FALSE(busyBoxUp());
    EXPECT_FALSE(page->nicoMoviePlayerController()->isActive());
    EXPECT_FALSE(delegate_->playingNicoMoviePlayer());
    // The body was read into a dictionary with an empty address; that empty address is what stops
    // playback.
    EXPECT_TRUE(page->movieInfo().isDictionary()) << "the answer was read";
    EXPECT_EQ(page->movieInfo()[FlvInfo::url].str(), "");
    auto scripted = lastPlayer();
    // Either no scripted player was made, or the one that exists was given no address.
    EXPECT_TRUE(!scripted || scripted->contentURL().empty()) << "nothing was played";
}

// A right pane that only records what the page asks of it.
class RecordingPane : public ui::ViewController, public TweetSearchPane, public RelatedMoviesPane {
public:
    // The pane's view is 256 by 768.
    void loadView() override { setView(ui::View::make(graphics::Rect(0, 0, 256, 768))); }
    // Each call is stored as a string, so a case can compare the whole sequence in order.
    void setKeyword(const std::string& k) override { calls.push_back("keyword " + k); }
    void setMovieId(const std::string& id) override { calls.push_back("movie " + id); }
    void callWebRequest() override { calls.push_back("request"); }
    std::vector<std::string> calls;
};

TEST_F(MoviePageTest, APagePrimesTheRightPaneByTheSettings) {
    struct Case {
        const char* kind;
        bool relatedTweets;
        std::vector<std::string> calls;
    } cases[] = {
        {"twitter", true, {"keyword #sm9", "request"}},
        {"twitter", false, {}},
        {"relation", true, {"movie sm9", "request"}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.relatedTweets ? " on" : " off"));
        UserConfig::saveConfig("SLIDE_RIGHT_VIEW", Value(c.kind));
        UserConfig::saveConfig("MOVIE_RELATED_TWEET", Value(c.relatedTweets));
        auto pane = std::make_shared<RecordingPane>();
        slide().setRightContentView(pane);
        // The page is opened without waiting and view() forces its view to load; the pane's calls
        // are read at that point, and the load is then awaited so the next case starts clean.
        openPage("sm9", false, false)->view();
        EXPECT_EQ(pane->calls, c.calls);
        waitForLoad(*pages_.back());
    }
    // No pane: nothing to prime, and nothing fails.
    slide().removeRightContentView();
    UserConfig::saveConfig("SLIDE_RIGHT_VIEW", Value("twitter"));
    auto page = openPage("sm9");
    // With no right pane, the page must still complete its web request.
    EXPECT_TRUE(page->completedWebRequest());
}

}  // namespace
