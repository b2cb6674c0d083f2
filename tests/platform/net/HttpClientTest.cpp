// The HTTP client over real sockets against a local server.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UserAgent.h"
#include "tests/platform/net/LocalServer.h"
#include "tests/support/TestSupport.h"

using net::HttpClient;
using net::HttpRequest;
using net::TransportError;

namespace {

// Snapshot of the last request that reached /echo. An absent header reads as an empty string
// through get_header_value, so authorization stores "(none)" to tell a missing header apart from
// an empty one.
struct Seen {
    std::string method, body, contentType, userAgent, cookie, acceptEncoding, probe, authorization;
    bool hasContentType = false;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Clearing the shared cookie store and the client session first keeps cookies left by an
    // earlier test out of the Cookie header checks below.
    void SetUp() override {
        net::CookieStore::shared().removeAll();
        HttpClient::clearSession();
        // Runs on the server thread, so every field of seen is written under mutex. hits counts
        // each request that reaches /echo, for the tests that expect no request or exactly one.
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen.method = req.method;
            seen.body = req.body;
            seen.hasContentType = req.has_header("Content-Type");
            seen.contentType = req.get_header_value("Content-Type");
            seen.userAgent = req.get_header_value("User-Agent");
            seen.cookie = req.get_header_value("Cookie");
            seen.acceptEncoding = req.get_header_value("Accept-Encoding");
            seen.probe = req.get_header_value("X-Probe");
            seen.authorization = req.has_header("Authorization") ? req.get_header_value("Authorization") : "(none)";
            ++hits;
            res.set_content("ok", "application/octet-stream");
        };
        // Registered for both GET and POST because the shape cases send either method to the same
        // path.
        server.routes().Get("/echo", echo);
        server.routes().Post("/echo", echo);
    }
    // stop releases any stalled handler before joining, so a test that fails mid-stall still ends.
    void TearDown() override { server.stop(); }

    // Returns a copy taken under the lock, so the caller never reads seen while a handler writes
    // it.
    Seen lastSeen() {
        std::lock_guard lock(mutex);
        return seen;
    }

    testsupport::TempHome home;
    nettest::LocalServer server;
    std::mutex mutex;
    Seen seen;
    // Atomic so tests can read it without taking mutex.
    std::atomic<int> hits{0};
};

// Each case builds its request from the server URL. The remaining fields are what the echo handler
// must then have seen.
struct ShapeCase {
    const char* name;
    std::function<HttpRequest(const std::string& url)> make;
    const char* method;
    const char* body;
    const char* contentType;  // nullptr: no Content-Type header at all
    const char* userAgent;    // nullptr: the client's default
};

// A fresh client per case, so one case's headers or state cannot reach the next.
TEST_F(HttpClientTest, SendsMethodBodyHeadersAndUserAgentAsAsked) {
    const ShapeCase cases[] = {
        {"get with a header",
         [](const std::string& u) {
             auto r = HttpRequest::get(u);
             r.addHeader("X-Probe", "yes");
             return r;
         },
         "GET", "", nullptr, nullptr},
        {"form fields are encoded in order",
         [](const std::string& u) {
             // Fields are joined with & in the given order. A space becomes +, while @, & and =
             // are percent-encoded, and each UTF-8 byte is encoded on its own, giving the body
             // expected below.
             return HttpRequest::form(u, {{"mail", "a b@c.jp"}, {"password", "p&=\xC3\xA4"}});
         },
         "POST", "mail=a+b%40c.jp&password=p%26%3D%C3%A4", "application/x-www-form-urlencoded; charset=utf-8", nullptr},
        {"a form without fields posts an empty body", [](const std::string& u) { return HttpRequest::form(u); },
         "POST", "", "application/x-www-form-urlencoded; charset=utf-8", nullptr},
        {"raw body with its own type",
         [](const std::string& u) {
             auto r = HttpRequest::get(u);
             // As the expected method shows, giving a GET request a body turns it into a POST.
             r.appendBody("<packet><thread/></packet>");
             r.addHeader("Content-Type", "text/xml");
             return r;
         },
         "POST", "<packet><thread/></packet>", "text/xml", nullptr},
        {"raw body claims no type",
         [](const std::string& u) {
             auto r = HttpRequest::get(u);
             // No Content-Type is added here, and the client must not invent one.
             r.appendBody("\x01\x02");
             return r;
         },
         "POST", "\x01\x02", nullptr, nullptr},
        {"user agent override",
         [](const std::string& u) {
             auto r = HttpRequest::get(u);
             r.userAgent = "Desktop/5.0";
             return r;
         },
         "GET", "", nullptr, "Desktop/5.0"},
    };
    server.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        auto response = client.perform(c.make(server.url("/echo")));
        ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
        EXPECT_EQ(response.text(), "ok");
        Seen s = lastSeen();
        EXPECT_EQ(s.method, c.method);
        EXPECT_EQ(s.body, c.body);
        // Presence is checked separately, because an empty value cannot tell an absent header from
        // an empty one.
        EXPECT_EQ(s.hasContentType, c.contentType != nullptr) << s.contentType;
        if (c.contentType) {
            EXPECT_EQ(s.contentType, c.contentType);
        }
        // A null userAgent means the request left it alone, so the client's default must appear.
        EXPECT_EQ(s.userAgent, c.userAgent ? std::string(c.userAgent) : net::defaultUserAgent());
    }
    // The last case adds no X-Probe. An empty value shows the header from the first case did not
    // leak into later requests.
    EXPECT_EQ(lastSeen().probe, "");
}

TEST(UserAgentTest, NamesProgramVersionSystemAndLocale) {
    std::string agent = net::defaultUserAgent();
    // rfind with position 0 can only match at the start, so comparing its result with 0 is a
    // starts-with test.
    EXPECT_EQ(agent.rfind("Ornivo 1.0.0 rv:1 (", 0), 0u) << agent;
    EXPECT_NE(agent.find("; Linux "), std::string::npos) << agent;
    EXPECT_EQ(agent.back(), ')');
}

struct StallCase {
    int stalls;       // answers that stall past the time-out before one is given
    int retries;
    int expectedHits;
    TransportError expectedError;
};

TEST_F(HttpClientTest, RetriesOnlyAfterTimeoutsAndThenFails) {
    // With 99 stalls and 3 retries, 1 try plus 3 retries all time out: 4 hits and Timeout. With 2
    // stalls, tries one and two stall and the third answers: 3 hits and no error. With 0 retries,
    // one stalled try ends in Timeout.
    const StallCase cases[] = {
        {99, 3, 4, TransportError::Timeout},
        {2, 3, 3, TransportError::None},
        {99, 0, 1, TransportError::Timeout},
    };
    std::atomic<int> stallHits{0};
    std::atomic<int> stallsWanted{0};
    server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // A hit is counted even when it stalls. Stalls wait up to 10 s because release only comes
        // from stop, so each one outlasts the 1 s time-out.
        if (++stallHits <= stallsWanted) server.waitForRelease(10);
        res.set_content("late", "application/octet-stream");
    });
    server.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stalls);
        // Both counters are captured by reference in the handler, so they are reset before each
        // case.
        stallHits = 0;
        stallsWanted = c.stalls;
        auto request = HttpRequest::get(server.url("/slow"));
        request.timeoutSeconds = 1.0;  // loose enough for a loaded machine running sanitised builds
        request.retriesAfterTimeout = c.retries;
        HttpClient client;
        auto response = client.perform(request);
        EXPECT_EQ(response.error, c.expectedError) << response.errorMessage;
        EXPECT_EQ(stallHits.load(), c.expectedHits);
        // attempts must equal the server's hit count, so every try, retries included, really
        // reached the server.
        EXPECT_EQ(response.attempts, c.expectedHits);
        if (c.expectedError == TransportError::None) {
            EXPECT_EQ(response.text(), "late");
        }
    }
}

TEST_F(HttpClientTest, ConnectionDroppedMidBodyIsATransportErrorAndNotRetried) {
    std::atomic<int> calls{0};
    server.routes().Get("/drop", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        // The provider declares 100000 bytes but writes only 30000 and then returns false, so the
        // connection ends with the body short.
        res.set_content_provider(100000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // hang up after the first piece
                                     std::string piece(30000, 'x');
                                     sink.write(piece.data(), piece.size());
                                     return true;
                                 });
    });
    server.start();
    HttpClient client;
    auto response = client.perform(HttpRequest::get(server.url("/drop")));
    EXPECT_EQ(response.error, TransportError::Connection) << response.errorMessage;
    EXPECT_FALSE(response.isSuccess());
    // A single call shows that a dropped connection is not retried, unlike a time-out.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(HttpClientTest, ServerErrorsAreAnswersNotTransportErrors) {
    // The status to answer with is taken from the number captured in the path.
    server.routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("busy", "application/octet-stream");
    });
    server.start();
    // 5xx and 404 answers keep their body and status. One attempt each shows that server errors
    // are never retried.
    for (int status : {500, 503, 404}) {
        SCOPED_TRACE(status);
        HttpClient client;
        auto response = client.perform(HttpRequest::get(server.url("/status/" + std::to_string(status))));
        EXPECT_FALSE(response.hasTransportError()) << response.errorMessage;
        EXPECT_EQ(response.status, status);
        EXPECT_FALSE(response.isSuccess());
        EXPECT_EQ(response.attempts, 1);
        EXPECT_EQ(response.text(), "busy");
    }
}

// defaultEncoding applies only when Content-Type names no charset. declared is the charset the
// client must report after parsing the header.
struct CharsetCase {
    const char* contentType;
    std::string bytes;
    const char* defaultEncoding;
    const char* declared;
};

TEST_F(HttpClientTest, TextIsConvertedFromTheDeclaredCharsetElseTheDefault) {
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";   // 日本語
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA";
    const std::string eucjp = "\xC6\xFC\xCB\xDC\xB8\xEC";
    // Cases in order: no charset, so the default decides. A charset parameter overrides the
    // default. A quoted value is unquoted. No space is needed after the semicolon. With an unknown
    // charset, text() still returns the UTF-8 bytes unchanged rather than decoding them as
    // Shift_JIS.
    const CharsetCase cases[] = {
        {"text/html", utf8, "UTF-8", ""},
        {"text/html", sjis, "Shift_JIS", ""},
        {"text/html; charset=Shift_JIS", sjis, "UTF-8", "Shift_JIS"},
        {"text/xml; charset=\"EUC-JP\"", eucjp, "UTF-8", "EUC-JP"},
        {"application/xml;charset=utf-8", utf8, "Shift_JIS", "utf-8"},
        {"text/plain; charset=x-no-such-set", utf8, "Shift_JIS", "x-no-such-set"},
    };
    // Shared by reference with the handler. perform blocks until the answer arrives, so the
    // handler always reads the case the loop is on.
    size_t which = 0;
    server.routes().Get("/text", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(cases[which].bytes, cases[which].contentType);
    });
    server.start();
    for (which = 0; which < std::size(cases); ++which) {
        const auto& c = cases[which];
        SCOPED_TRACE(c.contentType + std::string(" / ") + c.defaultEncoding);
        auto request = HttpRequest::get(server.url("/text"));
        request.defaultTextEncoding = c.defaultEncoding;
        HttpClient client;
        auto response = client.perform(request);
        ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
        // body keeps the raw bytes as sent. Only text() converts them to UTF-8.
        EXPECT_EQ(response.body, c.bytes);
        EXPECT_EQ(response.declaredCharset, c.declared);
        EXPECT_EQ(response.text(), utf8);
    }
}

TEST_F(HttpClientTest, GzipAnswersAreDecoded) {
    std::string original;
    // 2000 repetitive rows give a body large enough for decoding errors to show.
    for (int i = 0; i < 2000; ++i) original += "<item id=\"" + std::to_string(i) + "\">row</item>\n";
    server.routes().Get("/gz", [&](const httplib::Request&, httplib::Response& res) {
        // The header is set by hand next to already compressed bytes, so the client must undo the
        // gzip itself.
        res.set_header("Content-Encoding", "gzip");
        res.set_content(nettest::gzip(original), "application/octet-stream");
    });
    server.start();
    HttpClient client;
    auto response = client.perform(HttpRequest::get(server.url("/gz")));
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    EXPECT_EQ(response.body, original);
    // A second request to /echo shows the client advertises gzip in Accept-Encoding.
    client.perform(HttpRequest::get(server.url("/echo")));
    EXPECT_NE(lastSeen().acceptEncoding.find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, RedirectSetsCookieThatTheNextHopCarriesAndTheSessionRecords) {
    server.routes().Post("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "user_session=abc123; Path=/; Max-Age=3600; HttpOnly");
        // A 302 answer to the POST. The home handler must then see a GET.
        res.set_redirect("/home", 302);
    });
    std::string homeCookie, homeMethod;
    server.routes().Get("/home", [&](const httplib::Request& req, httplib::Response& res) {
        homeCookie = req.get_header_value("Cookie");
        homeMethod = req.method;
        res.set_content("welcome", "text/html; charset=utf-8");
    });
    server.start();

    // A cookie placed straight into the shared store for 127.0.0.1. It must travel alongside the
    // cookie the login answer sets.
    net::Cookie layout{"col", "1", "127.0.0.1", "/", std::int64_t{4102444800}, false, false};
    net::CookieStore::shared().setCookie(layout);

    HttpClient client;
    auto response = client.perform(HttpRequest::form(server.url("/login"), {{"mail", "m"}, {"password", "p"}}));
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    EXPECT_EQ(response.finalUrl, server.url("/home"));
    EXPECT_EQ(response.text(), "welcome");
    EXPECT_EQ(homeMethod, "GET");
    EXPECT_NE(homeCookie.find("user_session=abc123"), std::string::npos) << homeCookie;
    EXPECT_NE(homeCookie.find("col=1"), std::string::npos) << homeCookie;

    // Only the cookie set by the answer is recorded in the session, not the one placed in the
    // store directly, even though both were sent.
    auto session = HttpClient::sessionCookies();
    ASSERT_EQ(session.size(), 1u);
    EXPECT_EQ(session[0].name, "user_session");
    EXPECT_TRUE(session[0].httpOnly);

    // Clearing the session removes user_session but leaves the directly stored col cookie in the
    // shared store.
    HttpClient::clearSession();
    EXPECT_TRUE(HttpClient::sessionCookies().empty());
    EXPECT_EQ(net::CookieStore::shared().cookieHeaderForUrl(server.url("/")), "col=1");
}

// Answers that leave 180 cookies of 3.9 KB for the host: every later request to it still
// gets through a server that takes header lines of 8 KB, as common servers do.
TEST_F(HttpClientTest, AHostFullOfLargeCookiesStillGetsItsRequestsThrough) {
    // Ten answers with 18 cookies each give 180 cookies, f0 to f179, with 3900-byte values. That
    // is far more than a Cookie header may carry, so the client must cap it at
    // kMaxCookieHeaderBytes.
    for (int answer = 0; answer < 10; ++answer) {
        server.routes().Get("/flood" + std::to_string(answer), [answer](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 18; ++i)
                res.headers.emplace("Set-Cookie", "f" + std::to_string(answer * 18 + i) + "=" + std::string(3900, 'x') +
                                                      "; Max-Age=3600; Path=/");
            res.set_content("ok", "text/plain");
        });
    }
    server.start();
    HttpClient client;
    for (int answer = 0; answer < 10; ++answer)
        ASSERT_TRUE(client.perform(HttpRequest::get(server.url("/flood" + std::to_string(answer)))).isSuccess());
    HttpRequest request = HttpRequest::get(server.url("/echo"));
    // The caller's own Cookie value must come first, with stored cookies appended after "; ", as
    // the prefix check below requires.
    request.headers.set("Cookie", "own=1");
    auto response = client.perform(request);
    EXPECT_EQ(response.status, 200);
    // Reads seen directly under the same lock that lastSeen uses.
    std::lock_guard lock(mutex);
    EXPECT_LE(seen.cookie.size(), net::CookieStore::kMaxCookieHeaderBytes);
    EXPECT_EQ(seen.cookie.rfind("own=1; f", 0), 0u) << seen.cookie.substr(0, 20);
}

TEST_F(HttpClientTest, CallerCredentialsDoNotFollowARedirectToAnotherHost) {
    server.routes().Get("/away", [this](const httplib::Request&, httplib::Response& res) {
        std::string local = server.url("/echo");
        res.set_redirect(local.replace(local.find("127.0.0.1"), 9, "localhost"), 302);
    });
    std::string authorization = "unset";
    server.routes().Get("/echo-auth", [&](const httplib::Request& req, httplib::Response& res) {
        authorization = req.get_header_value("Authorization");
        res.set_content("ok", "application/octet-stream");
    });
    // A redirect within the same host, where Authorization must survive.
    server.routes().Get("/near", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/echo-auth", 302);
    });
    server.start();
    HttpClient client;
    auto near = HttpRequest::get(server.url("/near"));
    near.addHeader("Authorization", "Bearer t0ken");
    near.addHeader("X-Probe", "kept");
    ASSERT_TRUE(client.perform(near).isSuccess());
    EXPECT_EQ(authorization, "Bearer t0ken");

    auto away = HttpRequest::get(server.url("/away"));
    away.addHeader("Authorization", "Bearer t0ken");
    away.addHeader("X-Probe", "kept");
    auto response = client.perform(away);
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    EXPECT_EQ(response.finalUrl.rfind("http://localhost:", 0), 0u) << response.finalUrl;
    EXPECT_EQ(lastSeen().probe, "kept");
    // X-Probe followed the cross-host redirect, but Authorization did not. "(none)" means the
    // header was absent, not empty.
    EXPECT_EQ(lastSeen().authorization, "(none)");
    // Only the cross-host redirect reached /echo, because the /near hop lands on /echo-auth, which
    // does not count hits.
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetched) {
    server.start();
    std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
    // The ftp, gopher and dict URLs point at the live server port, so any fetch that slipped
    // through would show up in hits.
    const std::string refused[] = {
        "file:///etc/passwd", "ftp://127.0.0.1:" + port + "/echo", "gopher://127.0.0.1:" + port + "/echo",
        "dict://127.0.0.1:" + port + "/", "javascript:alert(1)", "not a url", "",
    };
    std::string dir = testsupport::makeTempDir("ornivo-net");
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        HttpClient client;
        auto response = client.perform(HttpRequest::get(url));
        EXPECT_EQ(response.error, TransportError::RefusedScheme);
        // Zero attempts means the scheme is refused before any connection is made.
        EXPECT_EQ(response.attempts, 0);
        auto download = client.download(HttpRequest::get(url), dir + "/out");
        EXPECT_EQ(download.error, TransportError::RefusedScheme);
        // A refused download must not leave a partial file next to the target.
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.part"));
    }
    EXPECT_EQ(hits.load(), 0);

    server.routes().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        // A redirect to a file URL must be refused just like a direct request.
        res.set_redirect("file:///etc/passwd", 302);
    });
    HttpClient client;
    auto response = client.perform(HttpRequest::get(server.url("/to-file")));
    EXPECT_EQ(response.error, TransportError::RefusedScheme);
    std::filesystem::remove_all(dir);
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsAStalledRequestAndLaterOnes) {
    std::atomic<int> calls{0};
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        // Stalls up to 30 s, since release only comes from stop. Only the cancel can end this
        // request early.
        server.waitForRelease(30);
        res.set_content("late", "text/plain");
    });
    server.start();
    HttpClient client;
    // Waits until the handler has been entered, then 50 ms more, so the cancel lands while the
    // request is in flight.
    std::thread canceller([&] {
        while (calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client.cancel();
    });
    auto request = HttpRequest::get(server.url("/stall"));
    // A 60 s time-out, so a time-out cannot be what ends the request.
    request.timeoutSeconds = 60;
    auto response = client.perform(request);
    canceller.join();
    EXPECT_EQ(response.error, TransportError::Cancelled);
    EXPECT_EQ(response.attempts, 1);

    // The client stays cancelled. A later request ends as Cancelled without reaching the server,
    // which is why hits stays 0.
    auto again = client.perform(HttpRequest::get(server.url("/echo")));
    EXPECT_EQ(again.error, TransportError::Cancelled);
    EXPECT_EQ(hits.load(), 0);
}

// --- TLS -----------------------------------------------------------------------------------

class TlsTest : public ::testing::Test {
protected:
    void TearDown() override {
        server.stop();
        // The extra authority file is set through a static call, so it is reset here to keep later
        // tests from inheriting it.
        HttpClient::setExtraCertificateAuthorityFile("");
    }
    // true makes the server use TLS with the test certificates.
    nettest::LocalServer server{true};
};

TEST_F(TlsTest, TrustsTheExtraAuthorityAndRefusesAnUnknownOne) {
    std::atomic<int> calls{0};
    server.routes().Get("/secure", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        res.set_content("secret", "application/octet-stream");
    });
    server.start();
    ASSERT_EQ(server.url("/").rfind("https://", 0), 0u);

    HttpClient::setExtraCertificateAuthorityFile(nettest::certPath("ca.pem"));
    HttpClient client;
    auto trusted = client.perform(HttpRequest::get(server.url("/secure")));
    ASSERT_TRUE(trusted.isSuccess()) << trusted.errorMessage;
    EXPECT_EQ(trusted.text(), "secret");

    // Changing the authority file affects the existing client's next request. One handler call
    // shows the refused handshake never reached the route.
    HttpClient::setExtraCertificateAuthorityFile(nettest::certPath("other-ca.pem"));
    auto unknown = client.perform(HttpRequest::get(server.url("/secure")));
    EXPECT_EQ(unknown.error, TransportError::Tls) << unknown.errorMessage;
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
