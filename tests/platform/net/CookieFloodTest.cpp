// Floods of cookies over real sockets, from the local service and hosts around it: whatever an
// answer, a redirect chain or a host of the service's own site sets, the login session stays
// and goes with the next request to the service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/TestSupport.h"

using fakeservice::Fault;
using net::HttpClient;
using net::HttpRequest;

namespace {

// Names below "localhost" reach the loopback address: "*.svc.localhost" is one site (the
// service's), and each "hN.localhost" a site of its own.
class CookieFloodTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(service.running());
        net::CookieStore::shared().removeAll();
        HttpClient::clearSession();
        net::CookieStore::shared().setServiceSite("svc.localhost", "user_session");
        const std::string base = service.httpBase();
        port = base.substr(base.rfind(':') + 1);
    }
    void TearDown() override {
        // The store and session are process-wide singletons, so the site setting and all cookies
        // are reset here; otherwise they would leak into later tests.
        net::CookieStore::shared().setServiceSite("", "");
        net::CookieStore::shared().removeAll();
        HttpClient::clearSession();
    }
    // Any host name can be used because names under "localhost" reach the loopback address, and
    // the port picks the fake service.
    std::string at(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + port + path;
    }
    // A new client is made per call, but cookies still carry over between calls: the checks below
    // read what answers left in CookieStore::shared().
    net::HttpResponse get(const std::string& url) {
        HttpClient client;
        return client.perform(HttpRequest::get(url));
    }
    // Builds count Set-Cookie values named prefix0, prefix1 and so on, each of valueBytes 'v'
    // bytes, e.g. cookies("own", 2, 3) gives "own0=vvv; Path=/" and "own1=vvv; Path=/".
    static std::vector<std::string> cookies(const std::string& prefix, int count, std::size_t valueBytes,
                                            const std::string& attributes = "; Path=/") {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(prefix + std::to_string(i) + "=" + std::string(valueBytes, 'v') + attributes);
        return out;
    }

    testsupport::TempHome home;
    fakeservice::FakeService service;
    std::string port;
    // Tells a flood whether the login cookie is already stored; the "fill" flood checks its own
    // count only when nothing else is in the store.
    bool loggedIn = false;
};

// Each flood runs in both orders relative to the login. The request to /after must carry
// user_session=s1, and its Cookie header must stay within kMaxCookieHeaderBytes.
TEST_F(CookieFloodTest, TheLoginSessionSurvivesEveryFlood) {
    struct Flood {
        const char* what;
        std::function<void(CookieFloodTest&)> run;
    };
    const Flood floods[] = {
        {"two cookies of 4 KB from another host of the site",
         [](CookieFloodTest& t) {
             // Each is "bigN" plus 4000 bytes, about 4 KB of name and value, set for the whole
             // domain so that www and secure share them with the login.
             auto big = cookies("big", 2, 4000, "; Domain=svc.localhost; Path=/");
             // One answer carries both Set-Cookie lines; a status above zero only shows that an
             // answer arrived.
             t.service.injectFault("/two", Fault::setCookie(big[0]).withCookies({big[1]}));
             EXPECT_GT(t.get(t.at("www.svc.localhost", "/two")).status, 0);
         }},
        {"two cookies for a year that fill the site but for a short login",
         [](CookieFloodTest& t) {
             // Each "fillN=" plus 3990 bytes is 3996 bytes, so the pair makes a 7994-byte header.
             // A year's Max-Age means expiry never frees that room during the test.
             auto big = cookies("fill", 2, 3990, "; Domain=svc.localhost; Path=/; Max-Age=31536000");
             t.service.injectFault("/fill", Fault::setCookie(big[0]).withCookies({big[1]}));
             EXPECT_GT(t.get(t.at("www.svc.localhost", "/fill")).status, 0);
             // With no login stored, both fill cookies must fit on their own; after the login,
             // only the session's survival is checked.
             if (!t.loggedIn) {
                 EXPECT_EQ(net::CookieStore::shared().allCookies().size(), std::size_t{2}) << "the site is not full";
             }
         }},
        {"many cookies from the session's own host",
         [](CookieFloodTest& t) {
             // 200 cookies from the host that set the session are more than the per-site count of
             // 180 that CookieStoreTest derives, so some must be dropped from this site.
             auto many = cookies("own", 200, 60);
             // The first cookie goes through setCookie, and the other 199 go through withCookies
             // from the iterator range.
             t.service.injectFault("/many", Fault::setCookie(many[0]).withCookies({many.begin() + 1, many.end()}));
             EXPECT_GT(t.get(t.at("secure.svc.localhost", "/many")).status, 0);
         }},
        {"a redirect chain through 18 other sites, 180 cookies each",
         [](CookieFloodTest& t) {
             // Every hop is served by the same fake service, matched on its path only.
             // hN.localhost is a separate site each time, so the per-site limit never binds here,
             // but the total does: 18 × 180 = 3240 cookies.
             const int hops = 18;
             for (int i = 0; i < hops; ++i) {
                 std::string path = "/chain/" + std::to_string(i) + "/";
                 std::string next = t.at("h" + std::to_string(i + 1) + ".localhost", "/chain/" + std::to_string(i + 1) + "/");
                 auto each = cookies("h" + std::to_string(i) + "c", 180, 30);
                 // Hops 0 to 16 answer 302 to the next host with their cookies; the last hop only
                 // sets its cookies.
                 t.service.injectFault(path, i + 1 < hops ? Fault::redirect(302, next).withCookies(each)
                                                          : Fault::setCookie(each[0]).withCookies({each.begin() + 1, each.end()}));
             }
             auto response = t.get(t.at("h0.localhost", "/chain/0/"));
             EXPECT_GT(response.status, 0) << response.errorMessage;
             // 16 hops would leave at most 2880 + 1 cookies and 17 hops 3060, so passing needs at
             // least 17 answers' cookies to have been stored.
             EXPECT_GT(net::CookieStore::shared().allCookies().size(), std::size_t{2900}) << "the chain was not followed";
         }},
    };
    // Each flood comes after the login and, as from a page seen before it, before the login.
    for (bool floodFirst : {false, true}) {
        for (const auto& flood : floods) {
            SCOPED_TRACE(std::string(flood.what) + (floodFirst ? ", before the login" : ", after the login"));
            // Each case starts with an empty store, no faults and no recorded requests, so its
            // checks see only its own cookies and requests.
            net::CookieStore::shared().removeAll();
            service.clearFaults();
            service.clearRequests();
            loggedIn = false;
            if (floodFirst) flood.run(*this);
            service.injectFault("/session", Fault::setCookie("user_session=s1; Domain=svc.localhost; Path=/"));
            ASSERT_GT(get(at("secure.svc.localhost", "/session")).status, 0);
            loggedIn = true;
            // Confirms the login is stored and sendable before any flood that runs after it.
            ASSERT_NE(net::CookieStore::shared().cookieHeaderForUrl(at("www.svc.localhost", "/")).find("user_session=s1"),
                      std::string::npos);

            if (!floodFirst) flood.run(*this);

            // The check is on what the service actually received, not on the store, so any
            // trimming done at send time is included.
            ASSERT_GT(get(at("www.svc.localhost", "/after")).status, 0);
            auto sent = service.requests("/after");
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().cookies["user_session"], "s1");
            EXPECT_LE(sent.back().header("cookie").size(), net::CookieStore::kMaxCookieHeaderBytes);
        }
    }
}

}  // namespace
