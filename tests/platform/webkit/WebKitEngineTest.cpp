// The WebKit engine behind the web view, in a real WebKit under Xvfb against the local
// service: loads and history, should-start, cancelling, scripts, the cookie jar shared with
// the service client's store in both directions, the user agent and snapshots; and what a
// hostile page may not do: download, set cookies past the store's rules, keep site data.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <webkit/webkit.h>

#include "WebKitTestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Renderer.h"
#include "platform/net/CookieStore.h"
#include "platform/web/CookieExchange.h"
#include "platform/web/URLCache.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "tests/fake_service/FakeService.h"
#include "tests/platform/web/WebTestSupport.h"

using webkittest::spinUntil;
using webtest::RecordingDelegate;

namespace {

const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new webkittest::XServer);

// A small site of the test's own on a loopback address of its choice: pages by path, each
// with its Set-Cookie fields and headers; the Cookie header of every request is kept.
class Site {
public:
    struct Page {
        std::string body = "<html><body>page</body></html>";
        std::string type = "text/html";
        std::vector<std::string> setCookies;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    explicit Site(const std::string& address) : address_(address) {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            cookies_[req.path].push_back(req.get_header_value("Cookie"));
            auto it = pages_.find(req.path);
            Page page = it == pages_.end() ? Page{} : it->second;
            for (const auto& c : page.setCookies) res.headers.emplace("Set-Cookie", c);
            for (const auto& [name, value] : page.headers) res.set_header(name, value);
            res.set_content(page.body, page.type);
        });
        port_ = server_.bind_to_any_port(address_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    bool running() const { return port_ > 0; }
    std::string url(const std::string& path) const { return "http://" + address_ + ":" + std::to_string(port_) + path; }
    void page(const std::string& path, Page p) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(p);
    }
    // The Cookie headers the path was asked with, in order.
    std::vector<std::string> cookiesSent(const std::string& path) {
        std::lock_guard lock(mutex_);
        return cookies_[path];
    }

private:
    std::string address_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::map<std::string, std::vector<std::string>> cookies_;
};

// Every file below the folder whose name or content holds the text.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string path = it->path().string();
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (path.find(text) != std::string::npos || ss.str().find(text) != std::string::npos) found.push_back(path);
    }
    return found;
}

WebKitCookieManager* jarOf(web::WebKitEngine* engine) {
    return webkit_network_session_get_cookie_manager(
        webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(engine->nativeWidget())));
}

// WebKit's own jar as it is now.
std::vector<net::Cookie> webKitJar(web::WebKitEngine* engine) {
    struct Read {
        bool done = false;
        std::vector<net::Cookie> cookies;
    } read;
    webkit_cookie_manager_get_all_cookies(
        jarOf(engine), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Read*>(data);
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            for (GList* l = list; l; l = l->next) {
                auto* c = static_cast<SoupCookie*>(l->data);
                net::Cookie k;
                k.name = soup_cookie_get_name(c);
                k.value = soup_cookie_get_value(c);
                k.domain = soup_cookie_get_domain(c);
                k.path = soup_cookie_get_path(c);
                if (GDateTime* when = soup_cookie_get_expires(c)) k.expires = g_date_time_to_unix(when);
                k.secure = soup_cookie_get_secure(c);
                k.httpOnly = soup_cookie_get_http_only(c);
                auto policy = soup_cookie_get_same_site_policy(c);
                k.sameSite = policy == SOUP_SAME_SITE_POLICY_STRICT ? net::SameSite::Strict
                             : policy == SOUP_SAME_SITE_POLICY_LAX  ? net::SameSite::Lax
                                                                    : net::SameSite::None;
                r->cookies.push_back(k);
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            r->done = true;
        },
        &read);
    EXPECT_TRUE(spinUntil([&] { return read.done; }));
    return read.cookies;
}

const net::Cookie* named(const std::vector<net::Cookie>& list, const std::string& name) {
    for (const auto& c : list)
        if (c.name == name) return &c;
    return nullptr;
}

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
        net::CookieStore::shared().setServiceSite("", "");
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

// A server on loopback that closes the first requests it takes without a word (as a server
// does that closes an idle connection just as a request goes out on it), then answers every
// request with a small page. Each connection has a thread of its own, since WebKit may open
// one ahead of its request.
class DroppingServer {
public:
    explicit DroppingServer(int drops) : drops_(drops) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] {
            for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                std::lock_guard lock(mutex_);
                connections_.push_back(c);
                threads_.emplace_back([this, c] { serve(c); });
            }
        });
    }
    ~DroppingServer() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int c : connections_) ::shutdown(c, SHUT_RDWR);
        }
        for (auto& t : threads_) t.join();
        for (int c : connections_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    bool running() const { return port_ > 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

private:
    void serve(int c) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        ++requests_;
        if (drops_-- > 0) {
            ::shutdown(c, SHUT_RDWR);
            return;
        }
        const std::string body = "<html><body>here</body></html>";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_WR);
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> drops_;
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
};

TEST_F(WebKitEngineTest, APageWhoseConnectionClosesBeforeItsAnswerIsAskedOnceMoreAndThenReported) {
    // Closed once: the page loads, told as one load. Closed every time: one failure, after
    // one more request.
    struct Case {
        int drops;
        std::vector<std::string> events;
        int requests;
    };
    makeView();
    for (const Case& c : {Case{1, {"start", "finish"}, 2}, Case{100, {"start", "fail -1"}, 2}}) {
        SCOPED_TRACE(c.drops);
        DroppingServer server(c.drops);
        ASSERT_TRUE(server.running());
        delegate_->events.clear();
        ASSERT_TRUE(load(server.url("/")));
        std::vector<std::string> expected = {"should-start " + server.url("/")};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(delegate_->events, expected);
        EXPECT_EQ(server.requests(), c.requests);
        if (c.drops == 1) {
            EXPECT_EQ(view_->request().url.absoluteString(), server.url("/"));
        }
    }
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

TEST_F(WebKitEngineTest, ADownloadAPageStartsOnItsOwnIsCancelledAndWritesNoFile) {
    Site site("127.0.0.1");
    ASSERT_TRUE(site.running());
    Site::Page attachment;
    attachment.body = "#!/bin/sh\necho evil\n";
    attachment.type = "text/plain";  // a type WebKit could show: the attachment makes it a download
    attachment.headers = {{"Content-Disposition", "attachment; filename=\"evil.sh\""}};
    site.page("/evil.sh", attachment);
    Site::Page watchPage;
    watchPage.body = "<html>the session's watch page</html>";
    site.page("/watch.html", watchPage);
    makeView();

    // Every download WebKit starts is watched to its end.
    struct Watch {
        int started = 0, failed = 0, finished = 0;
    } watch;
    WebKitNetworkSession* session = webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(engine_->nativeWidget()));
    gulong handler = g_signal_connect(
        session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer data) {
            auto* w = static_cast<Watch*>(data);
            ++w->started;
            g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer x) {
                                 ++static_cast<Watch*>(x)->failed;
                             }),
                             w);
            g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer x) {
                                 ++static_cast<Watch*>(x)->finished;
                             }),
                             w);
        }),
        &watch);

    struct Case {
        const char* what;
        std::string page;
        const char* file;
    };
    const Case cases[] = {
        {"a link with a download name, clicked by the page's script",
         "<a id='a' download='watch.html' href='/watch.html'>x</a><script>document.getElementById('a').click()</script>",
         "watch.html"},
        {"a page of its own script's making, saved under a name", 
         "<script>var a = document.createElement('a'); a.download = 'evil.sh';"
         "a.href = URL.createObjectURL(new Blob(['#!/bin/sh\\n'])); document.body.appendChild(a); a.click()</script>",
         "evil.sh"},
        {"an answer sent as an attachment", "<script>location.href = '/evil.sh'</script>", "evil.sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int before = watch.finished;
        view_->loadHTMLString("<html><body>" + c.page + "</body></html>", web::URL(site.url("/")));
        ASSERT_TRUE(spinUntil([&] { return watch.finished > before; })) << "the page starts a download";
        EXPECT_EQ(watch.failed, watch.finished) << "each is cancelled";
        EXPECT_TRUE(filesHolding(webkittest::XServer::home(), c.file).empty());
        EXPECT_TRUE(filesHolding(webkittest::XServer::home(), "evil").empty());
    }
    g_signal_handler_disconnect(session, handler);
}

TEST_F(WebKitEngineTest, ACookieForAnAddressDomainReachesNeitherTheStoreNorAnotherAddress) {
    Site site("127.0.0.1");
    Site other("127.1.0.1");  // also ends in ".0.1"
    ASSERT_TRUE(site.running());
    ASSERT_TRUE(other.running());
    Site::Page setter;
    setter.setCookies = {"answer=1; Domain=.0.1; Path=/", "kept=1; Path=/"};
    setter.body = "<script>document.cookie = 'script=1; domain=.0.1; path=/'</script>";
    site.page("/set", setter);
    makeView();

    ASSERT_TRUE(load(site.url("/set")));
    auto& store = net::CookieStore::shared();
    auto held = store.allCookies();
    ASSERT_NE(named(held, "kept"), nullptr) << "a cookie for the host itself is kept";
    EXPECT_EQ(named(held, "kept")->domain, "127.0.0.1");
    EXPECT_EQ(named(held, "answer"), nullptr);
    EXPECT_EQ(named(held, "script"), nullptr);

    // Nor does WebKit keep them, or send them to the other address.
    ASSERT_TRUE(spinUntil([&] {
        auto jar = webKitJar(engine_);
        return !named(jar, "answer") && !named(jar, "script");
    }));
    ASSERT_TRUE(load(other.url("/")));
    auto sent = other.cookiesSent("/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().find("answer"), std::string::npos) << sent.back();
    EXPECT_EQ(sent.back().find("script"), std::string::npos) << sent.back();
    EXPECT_EQ(sent.back().find("kept"), std::string::npos) << sent.back();
}

// Before any scrub could remove it: a page's request to another address, made at once,
// carries no cookie that a script of the page's own address set for a "domain" of its last
// numbers.
TEST_F(WebKitEngineTest, ACookieForAnAddressDomainIsNotSentToAnotherAddressEvenAtOnce) {
    Site site("127.0.0.1");
    Site other("127.5.0.1");
    ASSERT_TRUE(site.running());
    ASSERT_TRUE(other.running());
    Site::Page page;
    page.body = "<script>document.cookie = 'js4=4; domain=.0.1; path=/'; new Image().src = '" + other.url("/img") +
                "';</script>";
    site.page("/p", page);
    makeView();
    ASSERT_TRUE(load(site.url("/p")));
    ASSERT_TRUE(spinUntil([&] { return !other.cookiesSent("/img").empty(); }));
    EXPECT_EQ(other.cookiesSent("/img").front(), "");
}

// A page leaves 200 cookies of 100 bytes for its host: the store keeps what the site's
// limits allow, and WebKit's jar is brought to that before the next navigation goes out,
// which a server that takes 8 KB header lines then answers.
TEST_F(WebKitEngineTest, APagesFloodOfCookiesIsCutToTheSitesLimitsBeforeTheNextRequest) {
    Site site("127.0.0.1");
    ASSERT_TRUE(site.running());
    Site::Page flood;
    flood.body = "<script>var v = 'x'.repeat(100); for (var i = 0; i < 200; i++)"
                 " document.cookie = 'f' + i + '=' + v + '; path=/; max-age=3600';</script>";
    site.page("/flood", flood);
    makeView();
    ASSERT_TRUE(load(site.url("/flood")));
    // The page's writes reach WebKit's jar on their own time (a loaded machine takes a while).
    ASSERT_TRUE(spinUntil([] { return named(net::CookieStore::shared().allCookies(), "f199") != nullptr; }))
        << "the newest are kept";
    ASSERT_TRUE(load(site.url("/next")));

    auto held = net::CookieStore::shared().allCookies();
    ASSERT_NE(named(held, "f199"), nullptr) << "the newest are kept";
    EXPECT_EQ(webKitJar(engine_).size(), held.size());
    auto sent = site.cookiesSent("/next");
    ASSERT_FALSE(sent.empty()) << "the request was refused";
    EXPECT_LE(sent.back().size(), net::CookieStore::kMaxSiteBytes);
    EXPECT_NE(sent.back().find("f199="), std::string::npos);
}

// What a page writes outside the exchange's moments is kept as well: a write made after its
// load finished (no navigation follows to bring it in), and one that reaches WebKit's jar
// after the exchange read it, while the exchange still has many changes to make (a flood
// was cut, the client added a hundred cookies) before the navigation goes out.
TEST_F(WebKitEngineTest, APagesWritesReachTheStoreWheneverTheyComeEvenDuringAnExchange) {
    Site site("127.0.0.1");
    ASSERT_TRUE(site.running());
    Site::Page flood;
    flood.body = "<script>var v = 'x'.repeat(100); for (var i = 0; i < 200; i++)"
                 " document.cookie = 'f' + i + '=' + v + '; path=/; max-age=3600';"
                 " setTimeout(function () { document.cookie = 'late=1; path=/; max-age=3600'; }, 300);</script>";
    site.page("/flood", flood);
    makeView();
    ASSERT_TRUE(load(site.url("/flood")));
    auto& store = net::CookieStore::shared();
    ASSERT_TRUE(spinUntil([&] { return named(store.allCookies(), "late") != nullptr; }))
        << "a write after the load never reached the store";
    ASSERT_TRUE(spinUntil([&] { return named(store.allCookies(), "f199") != nullptr; }));

    for (int i = 0; i < 100; ++i)
        store.setCookie({"client" + std::to_string(i), "1", "example.org", "/", std::nullopt, false, false});
    // The write reaches WebKit's jar just after the exchange before /next read it.
    delegate_->allow = [this](const web::URL& u) {
        if (u.absoluteString().find("/next") != std::string::npos)
            g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer jar) -> gboolean {
                SoupCookie* c = soup_cookie_new("between", "1", "127.0.0.1", "/", 3600);
                webkit_cookie_manager_add_cookie(static_cast<WebKitCookieManager*>(jar), c, nullptr, nullptr, nullptr);
                soup_cookie_free(c);
                return G_SOURCE_REMOVE;
            }, jarOf(engine_), nullptr);
        return true;
    };
    ASSERT_TRUE(load(site.url("/next")));
    auto sent = site.cookiesSent("/next");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find("between=1"), std::string::npos) << sent.back();
    EXPECT_NE(sent.back().find("late=1"), std::string::npos) << sent.back();
    EXPECT_TRUE(spinUntil([&] { return named(store.allCookies(), "between") != nullptr; }));
    EXPECT_NE(named(webKitJar(engine_), "between"), nullptr);
}

// A page of the login's own host leaves two cookies of 4 KB and a flood of small ones: they
// make room with what that host set, never with the login, which the next request carries.
TEST_F(WebKitEngineTest, APagesFloodLeavesTheLoginSession) {
    Site site("127.0.0.1");
    ASSERT_TRUE(site.running());
    auto& store = net::CookieStore::shared();
    store.setServiceSite("127.0.0.1", "user_session");
    store.setCookie({"user_session", "s1", "127.0.0.1", "/", std::nullopt, false, true});
    Site::Page flood;
    flood.body = "<script>var big = 'x'.repeat(4000); document.cookie = 'big1=' + big + '; path=/';"
                 " document.cookie = 'big2=' + big + '; path=/'; var v = 'y'.repeat(60);"
                 " for (var i = 0; i < 250; i++) document.cookie = 's' + i + '=' + v + '; path=/';</script>";
    site.page("/flood", flood);
    makeView();
    ASSERT_TRUE(load(site.url("/flood")));
    ASSERT_TRUE(spinUntil([&] { return named(store.allCookies(), "s249") != nullptr; }));
    ASSERT_TRUE(load(site.url("/next")));
    auto held = store.allCookies();
    ASSERT_NE(named(held, "user_session"), nullptr);
    auto sent = site.cookiesSent("/next");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find("user_session=s1"), std::string::npos) << sent.back();
    EXPECT_LE(sent.back().size(), net::CookieStore::kMaxSiteBytes);
}

TEST_F(WebKitEngineTest, TheExchangeKeepsEveryAttributeBothWays) {
    Site site("127.0.0.1");
    ASSERT_TRUE(site.running());
    Site::Page setter;
    setter.setCookies = {"strict=1; SameSite=Strict; HttpOnly; Max-Age=3600; Path=/",
                         "lax=1; SameSite=Lax; Path=/", "plain=1; Path=/"};
    site.page("/set", setter);
    auto& store = net::CookieStore::shared();
    const std::int64_t later = std::time(nullptr) + 7200;
    const std::vector<net::Cookie> fromStore = {
        {"s-strict", "1", "127.0.0.1", "/", later, false, true, net::SameSite::Strict},
        {"s-lax", "1", "127.0.0.1", "/a", std::nullopt, true, false, net::SameSite::Lax},
        {"s-domain", "1", ".example.org", "/", later, false, false, net::SameSite::None},
        {"s-host", "1", "example.org", "/", std::nullopt, false, false, net::SameSite::None},
    };
    for (const auto& c : fromStore) store.setCookie(c);
    makeView();

    ASSERT_TRUE(load(site.url("/set")));
    // The store's cookies in WebKit, as they are in the store.
    auto jar = webKitJar(engine_);
    for (const auto& c : fromStore) {
        SCOPED_TRACE(c.name);
        const net::Cookie* there = named(jar, c.name);
        ASSERT_NE(there, nullptr);
        EXPECT_TRUE(web::sameCookie(*there, c));
    }
    // The page's cookies in the store, as the page set them.
    auto held = store.allCookies();
    struct Expect {
        const char* name;
        net::SameSite sameSite;
        bool httpOnly, expires;
    };
    for (const auto& e : {Expect{"strict", net::SameSite::Strict, true, true},
                          Expect{"lax", net::SameSite::Lax, false, false},
                          Expect{"plain", net::SameSite::None, false, false}}) {
        SCOPED_TRACE(e.name);
        const net::Cookie* c = named(held, e.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->sameSite, e.sameSite);
        EXPECT_EQ(c->httpOnly, e.httpOnly);
        EXPECT_EQ(c->expires.has_value(), e.expires);
        EXPECT_EQ(c->domain, "127.0.0.1");
    }
}

TEST_F(WebKitEngineTest, AChangeOfTheStoreChangesOnlyThatCookieInWebKit) {
    auto& store = net::CookieStore::shared();
    for (int i = 0; i < 20; ++i)
        store.setCookie({"c" + std::to_string(i), "1", "127.0.0.1", "/", std::nullopt, false, false});
    makeView();
    ASSERT_TRUE(load(url("/")));

    // A search sets its layout cookie again: one cookie changes.
    int changes = 0;
    gulong handler = g_signal_connect(jarOf(engine_), "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer n) {
                                          ++*static_cast<int*>(n);
                                      }),
                                      &changes);
    store.setCookie({"col", "1", "127.0.0.1", "/", std::time(nullptr) + 1471228928, false, false});
    ASSERT_TRUE(load(url("/mylist/1")));
    webkittest::spinFor(0.3);
    g_signal_handler_disconnect(jarOf(engine_), handler);
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, 2) << "the jar was replaced rather than changed";
    auto sent = service_.requests("/mylist/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().cookies["col"], "1");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sent.back().cookies["c" + std::to_string(i)], "1");
}

TEST_F(WebKitEngineTest, NothingAPageStoresOutlivesTheRunAndTheCacheEmptiesOnRequest) {
    Site site("127.0.0.1");
    ASSERT_TRUE(site.running());
    const std::string marker = "ornivo-site-data-marker";
    Site::Page keeper;
    keeper.body = "<script>localStorage.setItem('k', '" + marker + "');"
                  "window.stored = false;"
                  "caches.open('c').then(c => c.put('/x', new Response('" + marker + "')))"
                  ".then(() => { window.stored = true; }, () => { window.stored = true; });</script>";
    keeper.body = "<link rel=stylesheet href=/keep.css>" + keeper.body;
    keeper.headers = {{"Cache-Control", "max-age=3600"}};
    site.page("/keep", keeper);
    site.page("/keep.css", {"body { color: #123456; }", "text/css", {}, {{"Cache-Control", "max-age=3600"}}});
    makeView();
    // The engine's cache has no size, so a page leaves nothing in it to empty. So that the
    // emptying is seen to work, WebKit keeps what it loads for this test.
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(engine_->nativeWidget()));
    ASSERT_EQ(webkit_web_context_get_cache_model(context), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    struct KeepingCache {
        WebKitWebContext* context;
        ~KeepingCache() { webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER); }
    } keeping{context};
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    ASSERT_TRUE(load(site.url("/keep")));
    ASSERT_TRUE(spinUntil([&] { return script("String(window.stored)") == "true"; }));
    EXPECT_EQ(script("localStorage.getItem('k')"), marker);

    // WebKit holds the page and its style sheet; the emptying that the browser asks for after
    // each finished load leaves it nothing.
    WebKitWebsiteDataManager* data =
        webkit_network_session_get_website_data_manager(webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(engine_->nativeWidget())));
    auto cached = [&] {
        struct Fetch {
            bool done = false;
            int records = -1;
        } fetch;
        webkit_website_data_manager_fetch(
            data, static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE),
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer f) {
                GList* list = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                static_cast<Fetch*>(f)->records = static_cast<int>(g_list_length(list));
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                static_cast<Fetch*>(f)->done = true;
            },
            &fetch);
        EXPECT_TRUE(spinUntil([&] { return fetch.done; }));
        return fetch.records;
    };
    ASSERT_GT(cached(), 0) << "the page left nothing in WebKit's cache to empty";
    web::URLCache::sharedURLCache().removeAllCachedResponses();
    EXPECT_TRUE(spinUntil([&] { return cached() == 0; }));

    // Nothing of it was written to disk, where a later run would find it.
    view_.reset();
    webkittest::spinFor(0.5);
    EXPECT_FALSE(std::filesystem::exists(foundation::paths::cachesDirectory() + "/WebKit"));
    EXPECT_EQ(filesHolding(webkittest::XServer::home(), marker), std::vector<std::string>{});
}

// The folder that earlier versions kept WebKit's data in, below the caches, goes when WebKit
// starts; the rest of the caches stays.
TEST_F(WebKitEngineTest, TheFolderEarlierVersionsLeftIsRemovedWhenWebKitStarts) {
    if (web::WebKitEngine::started()) GTEST_SKIP() << "needs a process of its own (as ctest runs it)";
    const std::string caches = foundation::paths::cachesDirectory();
    const std::string old = caches + "/WebKit";
    std::filesystem::create_directories(old + "/WebsiteData/LocalStorage");
    std::ofstream(old + "/WebsiteData/LocalStorage/http_127.0.0.1_0.localstorage") << "kept from an earlier run";
    std::filesystem::create_directories(caches + "/Movies");
    std::ofstream(caches + "/Movies/sm9.flv") << "a saved movie";
    ASSERT_TRUE(std::filesystem::exists(old + "/WebsiteData/LocalStorage/http_127.0.0.1_0.localstorage"));

    makeView();
    EXPECT_TRUE(web::WebKitEngine::started());
    EXPECT_TRUE(spinUntil([&] { return !std::filesystem::exists(old) && foundation::liveWorkers() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(caches + "/Movies/sm9.flv"));
}

}  // namespace

