// Cookie floods through the service client's own path (a request on a worker, as the program
// makes them, against the local service over real sockets) with a login session in the
// store: one answer from another host of the service's site with two cookies of 4 KB, many
// cookies from the session's own host, and a redirect chain through 18 other sites of 180
// cookies each. Each case reports whether the session survived and went with the next
// request. (A page's flood needs WebKit on an X server, which the forked cases do not have;
// the WebKit tests cover it.)
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/hostile/HostileHarness.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "tests/fake_service/FakeService.h"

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

}  // namespace
