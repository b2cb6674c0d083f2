// The WebKit engine behind the web view, in a real WebKit under Xvfb against the local
// service: loads and history, should-start, cancelling, scripts, the cookie jar shared with
// the service client's store in both directions, the user agent and snapshots.
#include <gtest/gtest.h>

#include <algorithm>

#include <webkit/webkit.h>

#include "WebKitTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/Renderer.h"
#include "platform/net/CookieStore.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "tests/fake_service/FakeService.h"
#include "tests/platform/web/WebTestSupport.h"

using webkittest::spinUntil;
using webtest::RecordingDelegate;

namespace {

const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new webkittest::XServer);

class WebKitEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web::WebKitEngine::available()) << "no display for WebKit";
        ASSERT_TRUE(service_.running());
        net::CookieStore::shared().removeAll();
        delegate_ = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        view_.reset();
        net::CookieStore::shared().removeAll();
        foundation::UserDefaults::resetStandard();
    }
    std::shared_ptr<web::WebView> makeView() {
        auto engine = std::make_unique<web::WebKitEngine>();
        engine_ = engine.get();
        view_ = ui::View::make<web::WebView>(graphics::Rect(0, 0, 400, 300), std::move(engine));
        view_->setDelegate(delegate_);
        return view_;
    }
    std::string url(const std::string& path) const { return service_.httpBase() + path; }
    size_t count(const std::string& event) const {
        return static_cast<size_t>(std::count(delegate_->events.begin(), delegate_->events.end(), event));
    }
    // Loads and waits for its finish (or failure).
    bool load(const std::string& address) {
        size_t done = count("finish") + delegate_->errors.size();
        view_->loadRequest(web::URLRequest{web::URL(address)});
        return spinUntil([&] { return count("finish") + delegate_->errors.size() > done; });
    }
    std::string script(const std::string& s) { return view_->stringByEvaluatingJavaScriptFromString(s); }

    fakeservice::FakeService service_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::shared_ptr<web::WebView> view_;
    web::WebKitEngine* engine_ = nullptr;
};

TEST_F(WebKitEngineTest, LoadsAskShouldStartReportStartAndFinishAndGoBackAndForth) {
    makeView();
    ASSERT_TRUE(load(url("/")));
    ASSERT_GE(delegate_->asked.size(), 1u);
    EXPECT_EQ(delegate_->asked[0].url, url("/"));
    EXPECT_EQ(delegate_->asked[0].type, web::NavigationType::Other);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"should-start " + url("/"), "start", "finish"}));
    EXPECT_FALSE(view_->isLoading());
    EXPECT_EQ(view_->request().url.absoluteString(), url("/"));
    EXPECT_FALSE(view_->canGoBack());

    ASSERT_TRUE(load(url("/mylist/1")));
    EXPECT_TRUE(view_->canGoBack());
    EXPECT_FALSE(view_->canGoForward());
    view_->goBack();
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 3; }));
    EXPECT_EQ(delegate_->asked.back().type, web::NavigationType::BackForward);
    EXPECT_EQ(view_->request().url.absoluteString(), url("/"));
    EXPECT_TRUE(view_->canGoForward());
    view_->goForward();
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 4; }));
    EXPECT_EQ(view_->request().url.absoluteString(), url("/mylist/1"));

    // A text with links: its own load is asked, a clicked link is asked as a link, and a
    // refused one leaves the page where it is.
    delegate_->allow = [this](const web::URL& u) { return u.absoluteString().find("/watch/") == std::string::npos; };
    view_->loadHTMLString("<a id='w' href='/watch/sm9'>sm9</a><a id='m' href='/mylist/2' target='_blank'>m</a>",
                          web::URL(url("/page")));
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 5; }));
    EXPECT_EQ(delegate_->asked.back().url, url("/page"));
    delegate_->asked.clear();
    script("document.getElementById('w').click()");
    ASSERT_TRUE(spinUntil([&] { return !delegate_->asked.empty(); }));
    webkittest::spinFor(0.3);
    EXPECT_EQ(delegate_->asked[0].url, url("/watch/sm9"));
    EXPECT_EQ(delegate_->asked[0].type, web::NavigationType::LinkClicked);
    EXPECT_EQ(count("finish"), 5u) << "the refused link loaded nothing";
    // A link to a new window is asked once and opens here.
    delegate_->asked.clear();
    script("document.getElementById('m').click()");
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 6; }));
    EXPECT_EQ(delegate_->asked.size(), 1u);
    EXPECT_EQ(view_->request().url.absoluteString(), url("/mylist/2"));
}

TEST_F(WebKitEngineTest, WhatAPageReportsWakesTheProgramsRunLoopSoTheWindowDrawsWhatChanged) {
    // The window draws after a pass of the program's run loop; a report comes from WebKit's
    // own sources, so a pass must follow it, or a button the report enabled shows disabled
    // until the next input.
    makeView();
    std::vector<size_t> finishesAtWakeup;
    foundation::RunLoop::main().setWakeup([&] { finishesAtWakeup.push_back(count("finish")); });
    bool loaded = load(url("/"));
    foundation::RunLoop::main().setWakeup({});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::any_of(finishesAtWakeup.begin(), finishesAtWakeup.end(), [](size_t n) { return n >= 1; }))
        << "no pass of the run loop after the finish";
}

// A client that awaits a script when it hears of the finish, as the browser does.
class AwaitingDelegate : public RecordingDelegate {
public:
    void webViewDidFinishLoad(web::WebView& view) override {
        RecordingDelegate::webViewDidFinishLoad(view);
        toldInsideGLibDispatch.push_back(g_main_current_source() != nullptr);
        answers.push_back(view.stringByEvaluatingJavaScriptFromString("document.URL"));
    }
    std::vector<bool> toldInsideGLibDispatch;
    std::vector<std::string> answers;
};

TEST_F(WebKitEngineTest, AScriptAwaitedInTheFinishReportIsAnsweredForEveryLoad) {
    // Told inside one of WebKit's own callbacks, the wait would sit in the source being
    // dispatched, which GLib does not enter again: now and then the answer never came.
    auto awaiting = std::make_shared<AwaitingDelegate>();
    delegate_ = awaiting;
    makeView();
    const std::vector<std::string> pages = {url("/"), url("/mylist/1"), url("/watch/sm9"), url("/"), url("/mylist/2")};
    for (const auto& page : pages) ASSERT_TRUE(load(page)) << page;
    EXPECT_EQ(awaiting->answers, pages);
    EXPECT_EQ(awaiting->toldInsideGLibDispatch, std::vector<bool>(pages.size(), false))
        << "reports are told from the program's run loop";
}

TEST_F(WebKitEngineTest, APageClosedWhileItsNavigationIsAskedAboutGoesCleanly) {
    makeView();
    ASSERT_TRUE(load(url("/")));
    // The owner lets the web view go from inside should-start (a panel closed by the link).
    delegate_->allow = [this](const web::URL&) {
        view_.reset();
        return true;
    };
    script("location.href = '/mylist/1'");
    ASSERT_TRUE(spinUntil([&] { return view_ == nullptr; }));
    webkittest::spinFor(0.5);
    EXPECT_EQ(count("finish"), 1u);
    // A new view works as before.
    delegate_->allow = [](const web::URL&) { return true; };
    makeView();
    ASSERT_TRUE(load(url("/mylist/1")));
}

TEST_F(WebKitEngineTest, AStoppedOrReplacedLoadFailsWithMinus999AndFinishesNothing) {
    service_.injectFault("/watch/slow", fakeservice::Fault::stall(4));
    makeView();
    view_->loadRequest(web::URLRequest{web::URL(url("/watch/slow"))});
    ASSERT_TRUE(spinUntil([&] { return count("start") == 1; }));
    EXPECT_TRUE(view_->isLoading());
    view_->stopLoading();
    ASSERT_TRUE(spinUntil([&] { return !delegate_->errors.empty(); }));
    EXPECT_EQ(delegate_->errors[0].code, web::WebError::kCancelled);
    EXPECT_EQ(count("finish"), 0u);

    // A newer load cancels the one under way; the newer one finishes.
    view_->loadRequest(web::URLRequest{web::URL(url("/watch/slow"))});
    ASSERT_TRUE(spinUntil([&] { return count("start") == 2; }));
    view_->loadRequest(web::URLRequest{web::URL(url("/"))});
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 1; }));
    ASSERT_EQ(delegate_->errors.size(), 2u);
    EXPECT_EQ(delegate_->errors[1].code, web::WebError::kCancelled);
    EXPECT_EQ(view_->request().url.absoluteString(), url("/"));
}

TEST_F(WebKitEngineTest, ScriptsAnswerTextAndNothingForUndefinedNullAndErrorsAndNeverReenter) {
    makeView();
    view_->loadHTMLString("<body><p id='p'>本文</p></body>", web::URL(url("/page")));
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 1; }));
    struct Case {
        const char* script;
        const char* answer;
    };
    const Case cases[] = {
        {"1 + 1", "2"},
        {"'テキスト'", "テキスト"},
        {"document.getElementById('p').innerHTML;", "本文"},
        {"(function(){ return document.URL; })()", ""},  // filled below
        {"undefined", ""},
        {"null", ""},
        {"(function(){})()", ""},
        {"throw new Error('no')", ""},
        {"nosuchfunction()", ""},
        {"true", "true"},
    };
    for (const auto& c : cases) {
        std::string expected = std::string(c.script).find("document.URL") != std::string::npos ? url("/page") : c.answer;
        EXPECT_EQ(script(c.script), expected) << c.script;
    }

    // Reports that come while a script is awaited wait until the caller is done.
    bool inside = false;
    bool reportedInside = false;
    struct Watch : RecordingDelegate {
        bool* inside;
        bool* reportedInside;
        void webViewDidStartLoad(web::WebView& v) override {
            *reportedInside |= *inside;
            RecordingDelegate::webViewDidStartLoad(v);
        }
        void webViewDidFinishLoad(web::WebView& v) override {
            *reportedInside |= *inside;
            RecordingDelegate::webViewDidFinishLoad(v);
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->inside = &inside;
    watch->reportedInside = &reportedInside;
    view_->setDelegate(watch);
    view_->loadRequest(web::URLRequest{web::URL(url("/"))});
    inside = true;
    EXPECT_EQ(script("(function(){ var t = Date.now(); while (Date.now() - t < 600) {} return 'slow'; })()"), "slow");
    EXPECT_EQ(script("'again'"), "again");
    inside = false;
    ASSERT_TRUE(spinUntil([&] { return std::count(watch->events.begin(), watch->events.end(), "finish") == 1; }));
    EXPECT_FALSE(reportedInside);

    // A script that never answers gives "" at the time limit.
    web::WebKitEngine::setScriptTimeLimit(0.5);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(script("while (true) {}"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    web::WebKitEngine::setScriptTimeLimit(10);
}

TEST_F(WebKitEngineTest, WhatWebKitKeptFromAnEarlierRunGivesWayToTheStore) {
    if (web::WebKitEngine::cookiesExchangedThisRun()) GTEST_SKIP() << "needs a process of its own (as ctest runs it)";
    net::CookieStore::shared().setCookie({"kept", "store", "127.0.0.1", "/", std::nullopt, false, false});
    makeView();
    // A cookie in WebKit's own jar, as an earlier run may have left it there.
    WebKitCookieManager* jar = webkit_network_session_get_cookie_manager(
        webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(engine_->nativeWidget())));
    SoupCookie* stale = soup_cookie_new("stale", "old", "127.0.0.1", "/", 3600);
    bool added = false;
    webkit_cookie_manager_add_cookie(
        jar, stale, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer done) {
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            *static_cast<bool*>(done) = true;
        },
        &added);
    soup_cookie_free(stale);
    ASSERT_TRUE(spinUntil([&] { return added; }));

    ASSERT_TRUE(load(url("/")));
    auto sent = service_.requests("/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().cookies.count("stale"), 0u);
    EXPECT_EQ(sent.back().cookies["kept"], "store");
    for (const auto& c : net::CookieStore::shared().allCookies()) EXPECT_NE(c.name, "stale");
}

TEST_F(WebKitEngineTest, OneCookieJarForTheServiceClientAndTheBrowserBothWays) {
    auto& store = net::CookieStore::shared();
    net::Cookie session{"user_session", "from-client", "127.0.0.1", "/", std::nullopt, false, true};
    store.setCookie(session);
    makeView();

    // What the service client holds goes with the browser's requests.
    ASSERT_TRUE(load(url("/")));
    auto sent = service_.requests("/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().cookies["user_session"], "from-client");

    // What a page sets comes back into the store after the load.
    script("document.cookie = 'fromPage=yes; path=/; max-age=3600'");
    ASSERT_TRUE(load(url("/mylist/1")));
    auto has = [&](const std::string& name) {
        for (const auto& c : store.allCookies())
            if (c.name == name) return c.value;
        return std::string();
    };
    EXPECT_EQ(has("fromPage"), "yes");

    // A change made by the service client reaches the next page; one made by a page
    // (a deletion) reaches the store.
    session.value = "relogged";
    store.setCookie(session);
    script("document.cookie = 'fromPage=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT'");
    service_.clearRequests();
    ASSERT_TRUE(load(url("/")));
    sent = service_.requests("/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().cookies["user_session"], "relogged");
    EXPECT_EQ(sent.back().cookies.count("fromPage"), 0u);
    EXPECT_EQ(has("fromPage"), "");

    // A logout by the client (the store emptied) logs the browser out too.
    store.removeAll();
    service_.clearRequests();
    ASSERT_TRUE(load(url("/mylist/1")));
    sent = service_.requests("/mylist/");
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().cookies.empty());
}

TEST_F(WebKitEngineTest, TheUserAgentIsTheDefaultsOne) {
    const std::string agent = "Mozilla/5.0 (Ornivo test) AppleWebKit/605 Safari/605";
    foundation::UserDefaults::standard()->setObject("UserAgent", foundation::Value(agent));
    makeView();
    EXPECT_EQ(engine_->userAgent(), agent);
    ASSERT_TRUE(load(url("/")));
    auto sent = service_.requests("/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().header("user-agent"), agent);
    EXPECT_EQ(script("navigator.userAgent"), agent);
}

TEST_F(WebKitEngineTest, AShownWidgetLeavesASnapshotThatTheViewDrawsWhenCovered) {
    makeView();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(engine_->nativeWidget()));
    gtk_window_present(GTK_WINDOW(window));
    view_->loadHTMLString("<body style='margin:0;background:rgb(0,128,255)'><div style='height:150px;"
                          "background:rgb(255,160,0)'></div></body>",
                          web::URL(url("/page")));
    ASSERT_TRUE(spinUntil([&] { return count("finish") == 1; }));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(engine_->nativeWidget())); }));
    webkittest::spinFor(0.3);
    engine_->setWidgetShown(true, 1.0);
    ASSERT_TRUE(spinUntil([&] { return engine_->hasSnapshot(); }));
    engine_->setWidgetShown(false, 1.0);

    // Drawn by the renderer as part of the tree, in the view's frame.
    auto root = ui::View::make(graphics::Rect(0, 0, 400, 300));
    root->addSubview(view_);
    cairo_surface_t* s = host::renderToSurface(*root, 1.0, host::RenderOptions{false, {}});
    auto at = [s](int x, int y) {
        cairo_surface_flush(s);
        auto* d = cairo_image_surface_get_data(s);
        std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(s) + x * 4);
        return std::array<int, 3>{int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
    };
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) <= 8 && std::abs(a[1] - b[1]) <= 8 && std::abs(a[2] - b[2]) <= 8;
    };
    EXPECT_TRUE(near(at(200, 50), {255, 160, 0})) << at(200, 50)[0] << "," << at(200, 50)[1] << "," << at(200, 50)[2];
    EXPECT_TRUE(near(at(200, 250), {0, 128, 255})) << at(200, 250)[0] << "," << at(200, 250)[1];
    cairo_surface_destroy(s);
    view_->removeFromSuperview();
    view_.reset();
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
