// Cookie floods through the service client's own path (a request on a worker, as the program
// makes them, against the local service over real sockets) with a login session in the
// store: one answer from another host of the service's site with two cookies of 4 KB, many
// cookies from the session's own host, and a redirect chain through 18 other sites of 180
// cookies each; and a page in the browser (WebKit, on an X server the case starts for
// itself, and started before the case's holds are timed) that writes two cookies of 4 KB and
// 250 small ones for the login's own host. Each case reports whether the session survived
// and went with the next request.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <glib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/hostile/HostileHarness.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/View.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/XvfbServer.h"

namespace {

using fakeservice::Fault;

std::vector<std::string> cookies(const std::string& prefix, int count, std::size_t valueBytes,
                                 const std::string& attributes = "; Path=/") {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i) + "=" + std::string(valueBytes, 'v') + attributes);
    return out;
}

// Logs in (a session cookie from the service's secure host), runs the flood's request, then
// asks the service once more and reports whether the session went with that request.
void flood(hostile::Run& run, const std::function<std::string(fakeservice::FakeService&, const std::string& port)>& setUp) {
    fakeservice::FakeService service;
    const std::string base = service.httpBase();
    const std::string port = base.substr(base.rfind(':') + 1);
    auto at = [&](const std::string& host, const std::string& path) { return "http://" + host + ":" + port + path; };
    auto& store = net::CookieStore::shared();
    store.removeAll();
    // Names below "localhost" reach the loopback address; "*.svc.localhost" is the service's site.
    store.setServiceSite("svc.localhost", "user_session");
    service.injectFault("/session", Fault::setCookie("user_session=s1; Domain=svc.localhost; Path=/"));
    const std::string first = setUp(service, port);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        net::HttpClient client;
        client.perform(net::HttpRequest::get(at("secure.svc.localhost", "/session")));
        client.perform(net::HttpRequest::get(at(first.substr(0, first.find('/')), first.substr(first.find('/')))));
        client.perform(net::HttpRequest::get(at("www.svc.localhost", "/after")));
        done = true;
    });
    run.runUntil([&] { return done.load(); }, 30);
    worker.join();
    auto sent = service.requests("/after");
    const bool kept = !sent.empty() && sent.back().cookies["user_session"] == "s1";
    run.sessionKept(kept);
    run.shown(kept ? "session kept" : "session lost");
}

HOSTILE_CASE("cookie flood", "two 4 KB cookies from another host of the site", [](hostile::Run& run) {
    flood(run, [](fakeservice::FakeService& service, const std::string&) {
        auto big = cookies("big", 2, 4000, "; Domain=svc.localhost; Path=/");
        service.injectFault("/two", Fault::setCookie(big[0]).withCookies({big[1]}));
        return std::string("www.svc.localhost/two");
    });
});

HOSTILE_CASE("cookie flood", "200 cookies from the session's own host", [](hostile::Run& run) {
    flood(run, [](fakeservice::FakeService& service, const std::string&) {
        auto many = cookies("own", 200, 60);
        service.injectFault("/many", Fault::setCookie(many[0]).withCookies({many.begin() + 1, many.end()}));
        return std::string("secure.svc.localhost/many");
    });
});

HOSTILE_CASE("cookie flood", "a redirect chain through 18 sites, 180 cookies each", [](hostile::Run& run) {
    flood(run, [](fakeservice::FakeService& service, const std::string& port) {
        const int hops = 18;
        for (int i = 0; i < hops; ++i) {
            const std::string hop = std::to_string(i + 1);
            std::string next = "http://h";
            next.append(hop).append(".localhost:").append(port).append("/chain/").append(hop).append("/");
            std::string prefix = "h";
            prefix.append(std::to_string(i)).append("c");
            auto each = cookies(prefix, 180, 30);
            service.injectFault("/chain/" + std::to_string(i) + "/",
                                i + 1 < hops ? Fault::redirect(302, next).withCookies(each)
                                             : Fault::setCookie(each[0]).withCookies({each.begin() + 1, each.end()}));
        }
        return std::string("h0.localhost/chain/0/");
    });
});

// An X server of the case's own (it goes with the case's process); false when none starts.
bool startXServer() { return testsupport::startXvfb() > 0; }

struct Loads : web::WebViewDelegate {
    int finished = 0;
    void webViewDidFinishLoad(web::WebView&) override { ++finished; }
    void didFailLoadWithError(web::WebView&, const web::WebError&) override { ++finished; }
};

void pageFlood(hostile::Run& run) {
    char home[] = "/tmp/ornivo-hostile-cookies-XXXXXX";
    if (!mkdtemp(home) || !startXServer() || !web::WebKitEngine::available()) {
        run.refused("no X server for WebKit");
        return;
    }
    setenv("ORNIVO_HOME", home, 1);
    setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);

    httplib::Server site;
    std::mutex mutex;
    std::string nextCookies;
    bool askedNext = false;
    site.Get("/flood", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<script>var big = 'x'.repeat(4000); document.cookie = 'big1=' + big + '; path=/';"
                        " document.cookie = 'big2=' + big + '; path=/'; var v = 'y'.repeat(60);"
                        " for (var i = 0; i < 250; i++) document.cookie = 's' + i + '=' + v + '; path=/';</script>",
                        "text/html");
    });
    site.Get("/next", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        nextCookies = req.get_header_value("Cookie");
        askedNext = true;
        res.set_content("<p>next</p>", "text/html");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { site.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    auto& store = net::CookieStore::shared();
    store.removeAll();
    store.setServiceSite("127.0.0.1", "user_session");
    store.setCookie({"user_session", "s1", "127.0.0.1", "/", std::nullopt, false, true});
    auto loads = std::make_shared<Loads>();
    std::shared_ptr<web::WebView> view;
    // The window's host turns GLib's loop and the program's run loop as one.
    auto until = [&](const std::function<bool()>& done, double seconds) {
        const double deadline = run.elapsed() + seconds;
        while (!done() && run.elapsed() < deadline) {
            run.hold("main loop pass", [] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                foundation::RunLoop::main().processDue();
            });
            g_usleep(2000);
        }
        return done();
    };
    // WebKit's start (its processes, the first page) is the browser's, not the flood's: it
    // comes first, untimed as a hold.
    view = ui::View::make<web::WebView>(graphics::Rect(0, 0, 400, 300), std::make_unique<web::WebKitEngine>());
    view->setDelegate(loads);
    view->loadRequest(web::URLRequest{web::URL(base + "/next")});
    for (const double deadline = run.elapsed() + 60; loads->finished < 1 && run.elapsed() < deadline; g_usleep(2000)) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        foundation::RunLoop::main().processDue();
    }
    run.startsNow();
    const double floodStart = run.elapsed();
    run.hold("opening the page", [&] { view->loadRequest(web::URLRequest{web::URL(base + "/flood")}); });
    bool ok = until([&] { return loads->finished >= 2; }, 60);
    auto wrote = [&] {
        for (const auto& c : store.allCookies())
            if (c.name == "s249") return true;
        return false;
    };
    ok = ok && until(wrote, 20);
    run.hold("next page", [&] { view->loadRequest(web::URLRequest{web::URL(base + "/next")}); });
    ok = until([&] { return loads->finished >= 3; }, 60) && ok;
    bool kept = false;
    {
        std::lock_guard lock(mutex);
        kept = askedNext && nextCookies.find("user_session=s1") != std::string::npos;
    }
    run.sessionKept(kept);
    const std::string took = std::to_string(static_cast<int>((run.elapsed() - floodStart) * 1000));
    run.shown(ok ? (kept ? "session kept, " : "session lost, ") + took + " ms after the flood's page was asked for"
                 : std::string("the pages did not load"));
    run.hold("letting go", [&] { view.reset(); });
    site.stop();
    serving.join();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

HOSTILE_CASE("cookie flood", "a page's 250 cookies and two of 4 KB for the login's host", pageFlood);

}  // namespace
