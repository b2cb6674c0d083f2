// The cookie store: matching, Set-Cookie parsing and saving across runs.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/net/CookieStore.h"
#include "tests/support/TestSupport.h"

using net::Cookie;
using net::CookieStore;

namespace {

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override { path = dir + "/Cookies.json"; }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir = testsupport::makeTempDir("ornivo-cookies");
    std::string path;
};

TEST_F(CookieStoreTest, SavedCookiesSurviveARestartWithTheirFarExpiry) {
    // Beyond 2038: the search-layout cookie lives about 46.6 years.
    const std::int64_t far = now() + 1471228928;
    {
        CookieStore store(path);
        store.setCookie({"col", "1", ".example.org", "/", far, false, false});
        store.setCookie({"user_session", "s3cr3t", ".example.org", "/", now() + 3600, true, true});
        store.setCookie({"temporary", "x", ".example.org", "/", std::nullopt, false, false});
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    auto json = nlohmann::json::parse(std::ifstream(path));
    EXPECT_EQ(json.size(), 2u);

    CookieStore again(path);
    auto all = again.allCookies();
    ASSERT_EQ(all.size(), 2u);
    auto col = std::find_if(all.begin(), all.end(), [](const Cookie& c) { return c.name == "col"; });
    ASSERT_NE(col, all.end());
    EXPECT_EQ(col->expires, far);
    EXPECT_GT(*col->expires, std::int64_t{1} << 31);
    auto session = std::find_if(all.begin(), all.end(), [](const Cookie& c) { return c.name == "user_session"; });
    ASSERT_NE(session, all.end());
    EXPECT_TRUE(session->secure);
    EXPECT_TRUE(session->httpOnly);
    EXPECT_EQ(session->value, "s3cr3t");
}

TEST(SharedCookieStoreTest, LivesInTheDocumentsFolder) {
    testsupport::TempHome home;
    auto& shared = CookieStore::shared();
    shared.removeAll();
    shared.setCookie({"col", "1", ".example.org", "/", now() + 1471228928, false, false});
    shared.flush();
    const std::string file = home.path() + "/Documents/Cookies.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    CookieStore copy(file);
    EXPECT_EQ(copy.cookieHeaderForUrl("http://www.example.org/search"), "col=1");
    shared.reload();
    EXPECT_EQ(shared.cookieHeaderForUrl("http://www.example.org/search"), "col=1");
    shared.removeAll();
}

TEST_F(CookieStoreTest, AnUnreadableFileStartsEmptyAndIsReplacedOnTheNextChange) {
    std::ofstream(path) << "{ not json";
    CookieStore store(path);
    EXPECT_TRUE(store.allCookies().empty());
    store.setCookie({"a", "1", "example.org", "/", now() + 60, false, false});
    store.flush();
    CookieStore again(path);
    EXPECT_EQ(again.allCookies().size(), 1u);
}

struct MatchCase {
    const char* domain;
    const char* path;
    bool secure;
    const char* url;
    bool sent;
};

TEST_F(CookieStoreTest, SendsCookiesByDomainPathAndScheme) {
    const MatchCase cases[] = {
        {".example.org", "/", false, "http://example.org/", true},
        {".example.org", "/", false, "http://www.example.org/watch/sm9", true},
        {".example.org", "/", false, "http://badexample.org/", false},
        {"example.org", "/", false, "http://www.example.org/", false},  // host-only
        {"example.org", "/", false, "http://EXAMPLE.org/", true},
        {".example.org", "/api", false, "http://example.org/api/list", true},
        {".example.org", "/api", false, "http://example.org/api", true},
        {".example.org", "/api", false, "http://example.org/apix", false},
        {".example.org", "/", true, "http://example.org/", false},
        {".example.org", "/", true, "https://example.org/", true},
        {".example.org", "/", false, "ftp://example.org/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + c.path + " -> " + c.url);
        CookieStore store("");
        store.setCookie({"k", "v", c.domain, c.path, std::nullopt, c.secure, false});
        EXPECT_EQ(store.cookieHeaderForUrl(c.url), c.sent ? "k=v" : "");
    }
}

TEST_F(CookieStoreTest, LongerPathsComeFirstAndExpiredCookiesAreNeverSent) {
    CookieStore store("");
    store.setCookie({"a", "1", ".example.org", "/", std::nullopt, false, false});
    store.setCookie({"b", "2", ".example.org", "/api/list", std::nullopt, false, false});
    store.setCookie({"gone", "3", ".example.org", "/", now() - 1, false, false});
    EXPECT_EQ(store.cookieHeaderForUrl("http://example.org/api/list/x"), "b=2; a=1");
}

struct ParseCase {
    const char* url;
    const char* field;
    bool accepted;
    const char* domain;
    const char* path;
    std::optional<std::int64_t> expires;  // relative to base below when small
};

TEST_F(CookieStoreTest, ParsesSetCookieFields) {
    const std::int64_t base = 1700000000;
    const ParseCase cases[] = {
        {"http://www.example.org/watch/sm9", "a=1", true, "www.example.org", "/watch", std::nullopt},
        {"http://www.example.org/", "a=1; Domain=.example.org; Path=/api", true, ".example.org", "/api", std::nullopt},
        {"http://www.example.org/", "a=1; Domain=example.org; Max-Age=60", true, ".example.org", "/", base + 60},
        {"http://www.example.org/", "a=1; Expires=Wed, 09 Jun 2077 10:18:14 GMT", true, "www.example.org", "/",
         std::int64_t{3390459494}},
        {"http://www.example.org/", "a=1; Max-Age=10; Expires=Wed, 09 Jun 2077 10:18:14 GMT", true, "www.example.org",
         "/", base + 10},
        {"http://www.example.org/", "a=1; Max-Age=0", true, "www.example.org", "/", std::int64_t{0}},
        {"http://www.example.org/", "a=1; Domain=other.org", false, "", "", std::nullopt},
        {"http://www.example.org/", "a=1; Domain=org", false, "", "", std::nullopt},
        {"http://www.example.org/", "=1", false, "", "", std::nullopt},
        {"http://www.example.org/", "novalue", false, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto cookie = net::parseSetCookie(c.url, c.field, base);
        ASSERT_EQ(cookie.has_value(), c.accepted);
        if (!cookie) continue;
        EXPECT_EQ(cookie->name, "a");
        EXPECT_EQ(cookie->value, "1");
        EXPECT_EQ(cookie->domain, c.domain);
        EXPECT_EQ(cookie->path, c.path);
        EXPECT_EQ(cookie->expires, c.expires);
    }
}

TEST_F(CookieStoreTest, ASetCookieThatExpiresDeletesTheStoredOne) {
    CookieStore store(path);
    store.setCookiesFromResponse("http://example.org/", {"user_session=abc; Max-Age=3600"});
    ASSERT_EQ(store.cookieHeaderForUrl("http://example.org/"), "user_session=abc");
    store.setCookiesFromResponse("http://example.org/", {"user_session=deleted; Max-Age=0"});
    EXPECT_EQ(store.cookieHeaderForUrl("http://example.org/"), "");
    store.flush();
    CookieStore again(path);
    EXPECT_TRUE(again.allCookies().empty());
}

TEST_F(CookieStoreTest, ConcurrentWritersLoseNothing) {
    CookieStore store(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                store.setCookie({"c" + std::to_string(t) + "_" + std::to_string(i), "v", ".example.org", "/",
                                 now() + 600, false, false});
                store.cookieHeaderForUrl("http://example.org/");
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(store.allCookies().size(), 100u);
    store.flush();
    CookieStore again(path);
    EXPECT_EQ(again.allCookies().size(), 100u);
}

}  // namespace
