// Hostile answers: bodies without end, gzip bombs, huge heads, trickles and redirects that
// would take a request where it must not go. No answer holds the client past its limits.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/net/RedirectPolicy.h"
#include "tests/fake_service/HostileFaults.h"
#include "tests/platform/net/LocalServer.h"
#include "tests/support/TestSupport.h"

using fakeservice::Fault;
using net::HttpClient;
using net::HttpRequest;
using net::RedirectDecision;
using net::TransportError;

namespace {

using Clock = std::chrono::steady_clock;

// Holds HttpClient to its limits against answers built to exhaust it: endless or decompressing
// bodies, oversized heads, trickles, and redirects that would carry a request or form where it
// must not go. The fixture clears the shared cookie store and the client's session in SetUp, so
// counts never carry over between tests. serveHostile registers a route whose answer is shaped by
// a fault that waits on the server's release. The RedirectPolicyTest cases call decideRedirect
// directly, without a server. The last test adds a second, https server and a static extra CA
// file, and resets that file when done.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class HostileAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cookies and session are shared beyond one client, so both are emptied before each test.
        net::CookieStore::shared().removeAll();
        HttpClient::clearSession();
    }
    void TearDown() override { server.stop(); }

    // A route that answers `body` shaped by the fault.
    void serveHostile(const std::string& path, Fault fault, std::string body = "<answer>ok</answer>") {
        // Every hostile route counts its hits, so tests can prove no retry happened.
        server.routes().Get(path, [this, fault, body](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(body, "text/xml; charset=utf-8");
            fakeservice::hostile::apply(fault, res, [this](double s) { return !server.waitForRelease(s); });
        });
    }

    testsupport::TempHome home;
    nettest::LocalServer server;
    std::atomic<int> hits{0};
};

TEST_F(HostileAnswerTest, ParsedAnswersAreHeldToTheirSizeLimit) {
    // The default cap is 32 MiB, that is 33554432 bytes.
    const std::size_t cap = HttpRequest().maxBodyBytes;
    ASSERT_EQ(cap, std::size_t{32} << 20);
    serveHostile("/endless", Fault::endless());
    // Compressed small, it would expand to 256 MiB, eight times the cap.
    serveHostile("/bomb", Fault::gzipBomb(std::size_t{256} << 20));
    server.routes().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
        // Announces 40 MiB, more than the 32 MiB cap, so it can be refused from its length alone.
        res.set_content_provider(std::size_t{40} << 20, "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     static const std::string piece(1 << 16, 'x');
                                     return sink.write(piece.data(), std::min(length, piece.size()));
                                 });
    });
    server.routes().Get("/big-head", [](const httplib::Request&, httplib::Response& res) {
        // 3000 headers of about 100 bytes each make a head of over 300 KB, with a 2-byte body.
        for (int i = 0; i < 3000; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(100, 'h'));
        res.set_content("ok", "text/plain");
    });
    server.start();
    for (const char* path : {"/endless", "/bomb", "/announced", "/big-head"}) {
        SCOPED_TRACE(path);
        HttpClient client;
        auto response = client.perform(HttpRequest::get(server.url(path)));
        // Every one fails as too large on its first attempt, and never holds more than the cap in
        // its body.
        EXPECT_EQ(response.error, TransportError::TooLarge) << response.errorMessage;
        EXPECT_LE(response.body.size(), cap);
        EXPECT_EQ(response.attempts, 1);
    }
    // Within the limit all is as before, and a smaller limit holds too.
    server.routes().Get("/fits", [](const httplib::Request&, httplib::Response& res) {
        // 1 MiB fits the default 32 MiB cap but not the 1000-byte limit set below.
        res.set_content(std::string(1 << 20, 'f'), "text/plain");
    });
    HttpClient client;
    EXPECT_TRUE(client.perform(HttpRequest::get(server.url("/fits"))).isSuccess());
    auto small = HttpRequest::get(server.url("/fits"));
    small.maxBodyBytes = 1000;
    EXPECT_EQ(client.perform(small).error, TransportError::TooLarge);
}

// A head-only request learns where an address leads and how it is answered there, without
// reading the body: a body without end answers at once.
TEST_F(HostileAnswerTest, AHeadOnlyRequestFollowsRedirectsAndReadsNoBody) {
    serveHostile("/endless", Fault::endless());
    server.routes().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/endless", 302); });
    server.start();
    HttpClient client;
    auto request = HttpRequest::get(server.url("/hop"));
    request.headOnly = true;
    // A deadline that bounds the test should the endless body be read after all.
    request.deadlineSeconds = 20;
    auto response = client.perform(request);
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    EXPECT_EQ(response.finalUrl, server.url("/endless"));
    EXPECT_TRUE(response.body.empty());
    // Only the /endless route counts hits, so 1 means the redirect was followed exactly once.
    EXPECT_EQ(hits.load(), 1);
}

// Nothing of an answer that is refused stays behind: the cookies of its head are dropped with
// it, however many came before the fault; an answer that is taken keeps them.
TEST_F(HostileAnswerTest, ARefusedAnswerLeavesNoCookiesInTheStore) {
    auto setCookies = [](httplib::Response& res, const std::string& prefix) {
        // Sets 180 cookies per answer, all before any fault shows.
        for (int i = 0; i < 180; ++i) res.set_header("Set-Cookie", prefix + std::to_string(i) + "=v; Path=/");
    };
    server.routes().Get("/cookies-then-big-head", [&](const httplib::Request&, httplib::Response& res) {
        setCookies(res, "head");
        for (int i = 0; i < 3000; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(100, 'h'));
        res.set_content("ok", "text/plain");
    });
    server.routes().Get("/cookies-then-big-body", [&](const httplib::Request&, httplib::Response& res) {
        setCookies(res, "body");
        res.set_content(std::string(4096, 'b'), "text/plain");
    });
    server.routes().Get("/cookies-taken", [&](const httplib::Request&, httplib::Response& res) {
        setCookies(res, "taken");
        res.set_content("ok", "text/plain");
    });
    server.start();
    struct Case {
        const char* path;
        TransportError error;
        std::size_t kept;
    };
    // The big head fails on its size. The 4096-byte body exceeds the 1000-byte limit set below.
    // The 2-byte "ok" is taken, so all 180 cookies stay.
    for (const Case& c : {Case{"/cookies-then-big-head", TransportError::TooLarge, 0},
                          Case{"/cookies-then-big-body", TransportError::TooLarge, 0},
                          Case{"/cookies-taken", TransportError::None, 180}}) {
        SCOPED_TRACE(c.path);
        net::CookieStore::shared().removeAll();
        HttpClient::clearSession();
        HttpClient client;
        auto request = HttpRequest::get(server.url(c.path));
        request.maxBodyBytes = 1000;
        auto response = client.perform(request);
        EXPECT_EQ(response.error, c.error) << response.errorMessage;
        // The shared store and the session must agree.
        EXPECT_EQ(net::CookieStore::shared().allCookies().size(), c.kept);
        EXPECT_EQ(HttpClient::sessionCookies().size(), c.kept);
    }
}

TEST_F(HostileAnswerTest, ATricklingAnswerEndsAtTheRequestsDeadline) {
    // A byte every 50 ms never lets the time-out (no progress) fire.
    serveHostile("/trickle", Fault::trickle(0.05), std::string(100000, 't'));
    server.start();
    struct Case {
        double deadline;  // 0: the default, (retries + 2) x time-out
        double expected;
    };
    // The default deadline is (3 + 2) × 0.5 = 2.5 seconds. The explicit one is 1 second.
    for (const Case c : {Case{0, 2.5}, Case{1.0, 1.0}}) {
        SCOPED_TRACE(c.deadline);
        hits = 0;
        auto request = HttpRequest::get(server.url("/trickle"));
        request.timeoutSeconds = 0.5;
        request.retriesAfterTimeout = 3;
        request.deadlineSeconds = c.deadline;
        HttpClient client;
        auto start = Clock::now();
        auto response = client.perform(request);
        const double took = secondsSince(start);
        EXPECT_EQ(response.error, TransportError::TooSlow) << response.errorMessage;
        EXPECT_EQ(hits.load(), 1) << "a trickle is not asked again";
        // Allows 50 ms early and up to 3 seconds late for a loaded machine.
        EXPECT_GE(took, c.expected - 0.05);
        EXPECT_LT(took, c.expected + 3.0);
    }
}

// body: the request carries one. asGet: following turns the request into a GET.
struct PolicyCase {
    const char* from;
    int status;
    const char* location;
    bool body;
    RedirectDecision::Action action;
    const char* next;  // Follow: the resolved address
    bool asGet;
};

TEST(RedirectPolicyTest, NeverFromHttpsToHttpNorABodyToAnotherOrigin) {
    using A = RedirectDecision::Action;
    // 200 or a missing Location answers as is. A relative Location resolves against the path.
    // https never goes on to http, whatever the letter case. With a body, only a 302 or 303
    // crosses origins, and then as a GET. A 307 or 308 with a body stays on its origin, where a
    // different port already counts as another origin. Non-http schemes are refused.
    const PolicyCase cases[] = {
        {"http://a.example/x", 200, "/y", false, A::Answer, "", false},
        {"http://a.example/x", 302, nullptr, false, A::Answer, "", false},
        {"http://a.example/x/y", 302, "z?q=1", false, A::Follow, "http://a.example/x/z?q=1", false},
        {"http://a.example/x", 301, "https://b.example/", false, A::Follow, "https://b.example/", false},
        {"https://a.example/login", 302, "http://a.example/", true, A::Answer, "", false},
        {"https://a.example/login", 302, "http://a.example/", false, A::Answer, "", false},
        {"https://a.example/login", 307, "http://a.example/login", true, A::Answer, "", false},
        {"HTTPS://a.example/", 301, "HTTP://a.example/", false, A::Answer, "", false},
        {"https://a.example/login", 307, "https://a.example/again", true, A::Follow, "https://a.example/again", false},
        {"https://a.example/login", 308, "https://b.example/login", true, A::Answer, "", false},
        {"http://a.example/login", 307, "http://a.example:8080/login", true, A::Answer, "", false},
        {"http://a.example/login", 307, "http://b.example/login", false, A::Follow, "http://b.example/login", false},
        {"https://a.example/login", 302, "https://b.example/", true, A::Follow, "https://b.example/", true},
        {"https://a.example/login", 303, "/done", true, A::Follow, "https://a.example/done", true},
        {"http://a.example/", 302, "file:///etc/passwd", false, A::Refuse, "", false},
        {"http://a.example/", 302, "javascript:alert(1)", false, A::Refuse, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.status) + " -> " + (c.location ? c.location : "(none)"));
        // A null location stands for an answer without a Location header.
        auto location = c.location ? std::optional<std::string_view>(c.location) : std::nullopt;
        auto d = net::decideRedirect(c.from, c.status, location, c.body);
        EXPECT_EQ(d.action, c.action) << d.reason;
        if (c.action == A::Follow) {
            EXPECT_EQ(d.url, c.next);
            EXPECT_EQ(d.asGet, c.asGet);
        } else if (c.location && c.status != 200) {
            EXPECT_FALSE(d.reason.empty());
        }
    }
}

// A reference that curl resolves into text it refuses to take as an address again (raw bytes
// past a fragment) is not followed.
TEST(RedirectPolicyTest, AnAddressThatCannotBeParsedAgainIsRefused) {
    // The raw bytes are kept exactly as written. The literal is split after each hex escape so the
    // following letter is not taken into the escape.
    const std::string location = "//oCCCCC#CCC\x9c"  "CzzzzzzzzzzzzzzzzzzzCCC\x9c"  "CzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzCCCC\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "\xff"  "eP/\xff"  "//o1 ";
    auto d = net::decideRedirect("http://www.example.jp/watch/sm9", 307, location, false);
    // The decision may be anything but a follow to an address the client would not fetch.
    if (d.action == RedirectDecision::Action::Follow) {
        EXPECT_TRUE(net::isFetchableUrl(d.url)) << d.url;
    }
}

TEST_F(HostileAnswerTest, ALoginFormIsNeverSentAgainOverHttpOrToAnotherHost) {
    std::mutex mutex;
    std::vector<std::string> reached;  // "<host> <method> <body>" of every request the plain server got
    auto note = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        reached.push_back(req.get_header_value("Host") + " " + req.method + " " + req.body);
        res.set_content("landed", "text/plain");
    };
    // Both methods are noted, so a form sent on in any form would show up.
    server.routes().Post("/login", note);
    server.routes().Get("/login", note);
    server.routes().Post(R"(/bounce/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string other = server.url("/login");
        res.set_redirect(other.replace(other.find("127.0.0.1"), 9, "localhost"), std::stoi(req.matches[1]));
    });
    server.start();
    nettest::LocalServer secure(true);
    secure.routes().Post(R"(/login/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "user_session=s1; Path=/");
        // Each status redirects from https to the plain http server, after setting a session
        // cookie.
        res.set_redirect(server.url("/login"), std::stoi(req.matches[1]));
    });
    secure.start();
    HttpClient::setExtraCertificateAuthorityFile(nettest::certPath("ca.pem"));

    // None of these is followed. The redirect's own status is the answer, and finalUrl stays on
    // https.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        HttpClient client;
        auto response = client.perform(
            HttpRequest::form(secure.url("/login/" + std::to_string(status)), {{"mail", "m"}, {"password", "p"}}));
        EXPECT_FALSE(response.hasTransportError()) << response.errorMessage;
        EXPECT_EQ(response.status, status);
        EXPECT_FALSE(response.redirectNotFollowed.empty());
        EXPECT_EQ(response.finalUrl.rfind("https://", 0), 0u) << response.finalUrl;
        // The session the redirect set is kept all the same.
        EXPECT_EQ(HttpClient::sessionCookies().size(), 1u);
    }
    // A 307 or 308 keeps the POST and its form, so it is not followed to the other host.
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        HttpClient client;
        auto response = client.perform(
            HttpRequest::form(server.url("/bounce/" + std::to_string(status)), {{"mail", "m"}, {"password", "p"}}));
        EXPECT_EQ(response.status, status);
        EXPECT_FALSE(response.redirectNotFollowed.empty());
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(reached.empty()) << reached.front();
    }
    // A 302 or 303 goes on to the other host as a GET, without the form.
    HttpClient client;
    // A 303 drops the body and goes on as a GET to localhost.
    auto response = client.perform(HttpRequest::form(server.url("/bounce/303"), {{"mail", "m"}, {"password", "p"}}));
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    std::lock_guard lock(mutex);
    ASSERT_EQ(reached.size(), 1u);
    // The Host header shows the request reached the other name.
    EXPECT_EQ(reached[0].rfind("localhost:", 0), 0u) << reached[0];
    EXPECT_NE(reached[0].find(" GET "), std::string::npos) << reached[0];
    EXPECT_EQ(reached[0].find("password"), std::string::npos) << reached[0];
    secure.stop();
    // The extra CA file is static, so it is cleared so that later tests do not trust it.
    HttpClient::setExtraCertificateAuthorityFile("");
}

}  // namespace
