// The browser's pages: the movie of a watch page, the download button and the notice
// written into the page; the automatic login and its answers; loading state and failures.
#include <gtest/gtest.h>

#include "BrowserTestFixture.h"
#include "platform/ui/TestDriver.h"
#include "core/ServiceRecords.h"
#include "screens/shell/ShellTags.h"

using browsertest::BrowserTest;
using browsetest::service;
using foundation::Value;

namespace {

// These must equal, markup such as "<br />" included, the text lastNotice() cuts from the last
// script run: what follows the bold div's opening tag, up to "</div>".
const char* const kCanDownload = "ダウンロードできます<br />※一部の動画では直接再生できない場合があります";
const char* const kCannot = "この動画はダウンロードできません";
const char* const kMovieMaker = "ニコニコムービーメーカーの動画は対応していません";

// No login is made through the service client first, so the home page gives no movie id and no
// history. The download, back and forward buttons must all start disabled.
TEST_F(BrowserTest, TheBrowserSectionOpensTheBrowserOnTheVideoTopPage) {
    signIn();
    launch();
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_BROWSER);
    auto browser = topPanel<WebBrowserViewController>(GROUP_TAG_BROWSER);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->title(), "ブラウザ");
    EXPECT_EQ(browser->view()->frame().size.width, 711);
    ASSERT_FALSE(web_->log.empty());
    // Only the last log entry is checked, so any load or script logged after the home page's load
    // would fail this.
    EXPECT_EQ(web_->log[web_->log.size() - 1], "load " + site_ + "/video_top/");
    EXPECT_EQ(browser->webView()->dataDetectorTypes(), web::DataDetectorNone);
    EXPECT_FALSE(browser->barButtonDownload()->isEnabled());
    EXPECT_FALSE(browser->barButtonBack()->isEnabled());
    EXPECT_FALSE(browser->barButtonForward()->isEnabled());
    EXPECT_EQ(browser->conditionSort(), "sort=f&order=d");
    EXPECT_EQ(browser->sortCategory().size(), 12u);
    // The automatic login that the home page starts runs off the main thread. Each wait step
    // advances the run loop 0.1 seconds so that its answer can be delivered before the final
    // settle.
    EXPECT_TRUE(waitUntil([&] { foundation::RunLoop::main().advance(0.1); return !browser->isLoggingIn(); }));
    EXPECT_TRUE(settle());
}

TEST_F(BrowserTest, TheSearchTargetsAreWhiteIconsOf20By20) {
    signIn();
    launch();
    auto& browser = open();
    auto target = browser.segmentedTarget();
    ASSERT_EQ(target->numberOfSegments(), 2);
    EXPECT_EQ(target->selectedSegmentIndex(), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto icon = target->imageForSegmentAtIndex(i);
        ASSERT_TRUE(icon);
        const foundation::Size size = icon->size();
        EXPECT_LE(size.width, 20);
        EXPECT_LE(size.height, 20);
        // Both sides at most 20 with one side exactly 20 means the image was scaled, its shape
        // kept, to fit 20 by 20. For example, a 40 by 30 source becomes 20 by 15.
        EXPECT_TRUE(size.width == 20 || size.height == 20) << "shrunk to fit, not to nothing";
        int ink = 0;
        for (int y = 0; y < icon->pixelHeight(); ++y)
            for (int x = 0; x < icon->pixelWidth(); ++x) {
                const graphics::Rgba p = icon->unpremultipliedPixelAt(x, y);
                // Pixels under half opacity count as background. Reading unpremultiplied values
                // lets a faint white edge still show near-255 channels instead of being darkened
                // by its alpha.
                if (p.a < 128) continue;
                ++ink;
                ASSERT_TRUE(p.r >= 250 && p.g >= 250 && p.b >= 250) << x << "," << y << " is not white";
            }
        // Requiring more than 20 inked pixels keeps an icon that is empty, or nearly so, from
        // passing the white check.
        EXPECT_GT(ink, 20);
    }
}

// The bar keeps to the panel's top and the page fills the rest of it through turns of the
// device, as the views of an interface file do.
TEST_F(BrowserTest, TheToolbarAndThePageFollowThePanelThroughTurns) {
    signIn();
    launch();
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_BROWSER);
    auto browser = topPanel<WebBrowserViewController>(GROUP_TAG_BROWSER);
    ASSERT_NE(browser, nullptr);
    ui::TestDriver driver;
    // The orientations swap the panel's width and height twice, so a layout fixed at the first
    // size would fail on the second or third pass.
    for (auto o : {foundation::InterfaceOrientation::LandscapeLeft, foundation::InterfaceOrientation::Portrait,
                   foundation::InterfaceOrientation::LandscapeRight}) {
        ASSERT_TRUE(driver.rotate(o));
        // A full second lets the rotation settle before the frames are read.
        foundation::RunLoop::main().advance(1);
        auto panel = browser->view()->bounds();
        SCOPED_TRACE(panel.height());
        const double bar = 44;
        EXPECT_EQ(browser->toolbar()->frame(), graphics::Rect(0, 0, panel.width(), bar));
        // The page starts under the 44-point bar and takes the rest. A 748-high panel, for
        // example, gives a 704-high page.
        EXPECT_EQ(browser->webView()->frame(), graphics::Rect(0, bar, panel.width(), panel.height() - bar));
    }
}

TEST_F(BrowserTest, APageKindGivesItsMovieIdDownloadButtonAndNotice) {
    signIn();
    launch();
    // This login goes through the service client, whose cookie store the scripted engine shares.
    // The pages then come back logged in and the browser posts no login of its own, so
    // loginPosts() at the end counts only this one.
    ASSERT_EQ(WebRequest::login(Value::dict({{"username", fakeservice::kUser}, {"password", fakeservice::kPassword}})),
              WEBREQUEST_LOGIN_OK);
    auto& browser = open();
    const std::string host = site_.substr(std::string("http://").size());
    std::string dotless = host;
    // Replacing each dot of the host with 'a' keeps its length and breaks only the dots. For
    // example, "a.b" becomes "aab". A pattern with an unescaped '.' would still match it and
    // wrongly report sm9.
    std::replace(dotless.begin(), dotless.end(), '.', 'a');
    struct Case {
        std::string url, movieId, notice;
    } cases[] = {
        {site_ + "/video_top/", "", kCannot},
        {site_ + "/watch/sm9", "sm9", kCanDownload},
        {site_ + "/watch/sm9?ref=top&from=30", "sm9", kCanDownload},
        {site_ + "/watch/sm9#comment", "sm9", kCanDownload},
        {site_ + "/watch/sm9/extra", "sm9", kCanDownload},
        {site_ + "/watch/nm4242", "nm4242", kMovieMaker},
        {site_ + "/watch/1300000001", "1300000001", kCanDownload},
        {"HTTP://" + host + "/WATCH/sm9", "sm9", kCanDownload},
        {site_ + "/watch/abc", "", kCannot},
        {site_ + "/watch/", "", kCannot},
        {site_ + "/ranking", "", kCannot},
        // The site's dots are dots, not any character.
        {"http://" + dotless + "/watch/sm9", "", kCannot},
        {"http://example.com/watch/sm9", "", kCannot},
    };
    // Each address is loaded and settled in turn. The controller's movie id, the id field's text
    // and the download button's state must agree, and the button is enabled exactly when an id was
    // found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        load(c.url);
        EXPECT_FALSE(browser.isLoggedError());
        EXPECT_EQ(browser.movieId(), c.movieId);
        EXPECT_EQ(browser.textFieldMovieId()->text(), c.movieId);
        EXPECT_EQ(browser.barButtonDownload()->isEnabled(), !c.movieId.empty());
        EXPECT_EQ(lastNotice(), c.notice);
    }
    EXPECT_EQ(loginPosts(), 1u) << "the pages were logged in: no automatic login";
}

// The notice is inlined unescaped into a single-quoted script string, so the expected script is
// compared byte for byte.
TEST_F(BrowserTest, TheNoticeReplacesOnlyTheWatchPagesPlayerArea) {
    std::string script = WebBrowserViewController::noticeScript("N");
    EXPECT_EQ(script,
              "(function(){var swf = document.getElementById('flvplayer_container');if (swf != undefined) "
              "{swf.innerHTML = '<div style=\"margin-top:50px;font-size:36px;font-weight:bold;\">N</div>';}})()");
    // The local service's watch pages have the player area; its other pages do not.
    service().useSampleCatalog(true);
    signIn();
    launch();
    ASSERT_EQ(WebRequest::login(Value::dict({{"username", fakeservice::kUser}, {"password", fakeservice::kPassword}})),
              WEBREQUEST_LOGIN_OK);
    // Watch pages carry the player container and the home page does not, so the notice script
    // changes only watch pages.
    EXPECT_NE(browsertest::liveBody(site_ + "/watch/sm9").find("id=\"flvplayer_container\""), std::string::npos);
    EXPECT_NE(browsertest::liveBody(site_ + "/watch/sm20005").find("id=\"flvplayer_container\""), std::string::npos);
    EXPECT_EQ(browsertest::liveBody(site_ + "/video_top/").find("flvplayer_container"), std::string::npos);
    // With the client's session every path reads as logged in. After clearSession() drops it, none
    // does, so isLoggedIn is checked both ways on live bodies.
    for (auto path : {"/video_top/", "/ranking", "/my/", "/my/mylist", "/watch/sm20005"})
        EXPECT_TRUE(WebRequest::isLoggedIn(Value(browsertest::liveBody(site_ + path)))) << path;
    net::HttpClient::clearSession();
    for (auto path : {"/video_top/", "/my/", "/watch/sm20005", "/watch/sm9"})
        EXPECT_FALSE(WebRequest::isLoggedIn(Value(browsertest::liveBody(site_ + path)))) << path;
}

// ---- the automatic login ----

struct LoginCase {
    // The name becomes the instance's suffix. The account flag says whether credentials are saved
    // before launch, and the reloads flag says whether exactly one "reload" is logged after the
    // answer.
    const char* name;
    std::string user, password;
    bool account;
    const char* message;
    bool loggedError;
    bool reloads;
};

class AutomaticLoginTest : public BrowserTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(AutomaticLoginTest, TheLoginAnswerGivesItsMessageStateAndReload) {
    const LoginCase& c = GetParam();
    if (c.account) {
        ASSERT_TRUE(UserConfig::saveNicoAccount(Value::dict({{"USERNAME", c.user}, {"PASSWORD", c.password}})));
    }
    launch();
    // Built without a player factory, unlike open(), because these cases never play a movie.
    browser_ = std::make_shared<WebBrowserViewController>();
    browser_->view();
    // 0.2 seconds is enough for the home page's load to start the login but not for its worker to
    // answer, so isLoggingIn() is still true.
    foundation::RunLoop::main().advance(0.2);
    // The login runs on a worker behind the busy box; the main thread goes on.
    EXPECT_TRUE(browser_->isLoggingIn());
    ASSERT_TRUE(waitUntil([&] { return !browser_->isLoggingIn(); }));
    EXPECT_TRUE(shows(c.message)) << testing::PrintToString(messages());
    EXPECT_EQ(browser_->isLoggedError(), c.loggedError);
    // Only a successful login reloads the page, so that it shows logged in.
    EXPECT_EQ(countOf("reload"), c.reloads ? 1u : 0u);
    settlePages();
    EXPECT_EQ(loginPosts(), 1u);
    const auto form = service().requests("/secure/login")[0].form();
    // With no saved account the form is still posted, its mail field empty.
    EXPECT_EQ(form.at("mail"), c.account ? c.user : "");
    EXPECT_FALSE(browser_->barButtonDownload()->isEnabled());
    if (c.loggedError) {
        // Every later page is taken as logged in, without a login, until the home page again.
        load(site_ + "/watch/sm9");
        EXPECT_EQ(browser_->movieId(), "sm9");
        EXPECT_TRUE(browser_->barButtonDownload()->isEnabled());
        EXPECT_EQ(loginPosts(), 1u);
        // The home page logs in again when it is shown logged out.
        const bool loggedOut = !WebRequest::isLoggedIn(Value(browsertest::liveBody(site_ + "/video_top/")));
        browser_->goHomePage();
        // Going home clears the error flag at once, before the home page has loaded.
        EXPECT_FALSE(browser_->isLoggedError());
        settlePages();
        EXPECT_EQ(loginPosts(), loggedOut ? 2u : 1u);
    } else {
        EXPECT_TRUE(WebRequest::isLoggedIn(Value(browsertest::liveBody(site_ + "/video_top/"))));
    }
}

// The fourth argument names each instance after its case, e.g. ".../locked", instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Answers, AutomaticLoginTest,
    ::testing::Values(LoginCase{"ok", fakeservice::kUser, fakeservice::kPassword, true, "ログイン成功", false, true},
                      LoginCase{"locked", fakeservice::kLockedUser, "x", true, "ロックエラー", true, false},
                      LoginCase{"wrong", fakeservice::kUser, "wrong", true, "ログインエラー", true, false},
                      LoginCase{"none", "", "", false, "ログインエラー", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserTest, APageThatStaysLoggedOutAfterALoginLogsInOnceThenGivesUp) {
    signIn();
    launch();
    const std::string stuck = site_ + "/stuck";
    // The scripted body keeps its login link after any login, so this page always looks logged out
    // to the browser.
    web_->setPage(stuck, {"<a href=\"" + service().httpsBase() + "/secure/login_form\">ログイン</a>"});
    auto& browser = open();
    ASSERT_EQ(loginPosts(), 1u) << "the home page's login";
    // Clearing the service's requests restarts loginPosts() from zero, so later counts are this
    // page's posts only.
    service().clearRequests();
    const size_t reloads = countOf("reload");
    load(stuck);
    EXPECT_TRUE(shows("ログインエラー")) << testing::PrintToString(messages());
    // Ten rounds of settling give any repeated login or reload time to show. Exactly one post and
    // one extra reload must remain.
    for (int i = 0; i < 10; ++i) settlePages();
    EXPECT_EQ(loginPosts(), 1u);
    EXPECT_EQ(countOf("reload"), reloads + 1);
    EXPECT_TRUE(browser.isLoggedError());
    // A new navigation while the error stands does not log in either.
    load(stuck);
    EXPECT_EQ(loginPosts(), 1u);
}

TEST_F(BrowserTest, AnEmptyPageIsNoReasonToLogIn) {
    signIn();
    launch();
    auto& browser = open();
    service().clearRequests();
    // The empty body holds no login link, so it must not be read as logged out.
    web_->setPage(site_ + "/empty", {""});
    load(site_ + "/empty");
    EXPECT_EQ(loginPosts(), 0u);
    EXPECT_FALSE(browser.isLoggedError());
    EXPECT_EQ(browser.movieId(), "");
}

TEST_F(BrowserTest, ASlowLoginLeavesTheMainThreadFreeBehindTheBusyBox) {
    signIn();
    launch();
    // The fault keeps the login slow enough that it is still pending after 0.2 seconds, while the
    // overlay can be observed.
    service().injectFault("/secure/login", fakeservice::Fault::stall(1.0, 1));
    browser_ = std::make_shared<WebBrowserViewController>();
    browser_->view();
    foundation::RunLoop::main().advance(0.2);
    ASSERT_TRUE(browser_->isLoggingIn());
    auto root = OrnivoAppDelegate::rootView();
    bool busy = false;
    for (auto& v : root->subviews())
        if (v->tag() == VIEW_TAG_FULLSCREEN_OVERLAY && !v->isHidden()) busy = true;
    EXPECT_TRUE(busy);
    // The run loop turns meanwhile.
    bool ran = false;
    foundation::RunLoop::main().post([&] { ran = true; });
    // The posted block runs within half a second while the login is still pending. So the login
    // does not hold the main thread.
    EXPECT_TRUE(waitUntil([&] { return ran; }, 0.5));
    EXPECT_TRUE(browser_->isLoggingIn());
    ASSERT_TRUE(waitUntil([&] { return !browser_->isLoggingIn(); }));
    EXPECT_TRUE(shows("ログイン成功"));
    // After the answer the overlay is removed from the root, not merely hidden.
    for (auto& v : root->subviews()) EXPECT_NE(v->tag(), VIEW_TAG_FULLSCREEN_OVERLAY) << "the busy box is gone";
}

// ---- loading state ----

TEST_F(BrowserTest, ReloadStopBackForwardAndFailures) {
    signIn();
    launch();
    auto& browser = open();
    auto& app = ui::Application::shared();
    EXPECT_EQ(browser.barButtonRelaod()->imageName(), "reload.png");
    browser.webView()->loadRequest(web::URLRequest{web::URL(site_ + "/watch/sm9")});
    // Advancing 0.01 seconds starts the load without finishing it, so the button shows the stop
    // image and the activity indicator is on.
    foundation::RunLoop::main().advance(0.01);
    EXPECT_EQ(browser.barButtonRelaod()->imageName(), "cancel.png");
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    settlePages();
    EXPECT_EQ(browser.barButtonRelaod()->imageName(), "reload.png");
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(browser.barButtonBack()->isEnabled());
    EXPECT_FALSE(browser.barButtonForward()->isEnabled());
    // Back from sm9 returns to the home page, the first entry, leaving only a forward step.
    browser.barButtonBack()->tap();
    settlePages();
    EXPECT_FALSE(browser.barButtonBack()->isEnabled());
    EXPECT_TRUE(browser.barButtonForward()->isEnabled());
    browser.barButtonForward()->tap();
    settlePages();
    EXPECT_EQ(browser.movieId(), "sm9");

    // The reload button reloads while idle and stops while loading; a stop is silent.
    const size_t reloads = countOf("reload");
    // Old messages are cleared first, so the emptiness check below sees only what the reload and
    // stop produce.
    clearMessages();
    browser.barButtonRelaod()->tap();
    EXPECT_EQ(countOf("reload"), reloads + 1);
    // The reload has started by now, so the second tap finds a load in progress and stops it.
    foundation::RunLoop::main().advance(0.01);
    browser.barButtonRelaod()->tap();
    EXPECT_EQ(web_->log.back(), "stop");
    EXPECT_EQ(browser.barButtonRelaod()->imageName(), "reload.png");
    EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());

    // A newer load cancels the older one without a word; a real failure says why.
    web_->setPage(site_ + "/broken", {"", -1004, "サーバに接続できません", 0.1});
    // The ranking load is replaced at once by the broken one. Only the broken page's failure
    // message may appear, and the cancelled load adds none.
    browser.webView()->loadRequest(web::URLRequest{web::URL(site_ + "/ranking")});
    browser.webView()->loadRequest(web::URLRequest{web::URL(site_ + "/broken")});
    settlePages();
    EXPECT_EQ(messages(), (std::vector<std::string>{"サーバに接続できません"}));
    // A failed load keeps the movie id of the last page that loaded, sm9 from the forward step.
    EXPECT_EQ(browser.movieId(), "sm9") << "a failure changes nothing of the page's state";
    EXPECT_TRUE(settle());
}

}  // namespace
