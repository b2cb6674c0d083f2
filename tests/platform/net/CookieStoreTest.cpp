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

// Unix seconds, the unit of Cookie::expires throughout these tests.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class CookieStoreTest : public ::testing::Test {
protected:
    // Each test has its own temporary directory, and TearDown removes it along with any leftover
    // temporary file.
    void SetUp() override { path = dir + "/Cookies.json"; }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir = testsupport::makeTempDir("ornivo-cookies");
    std::string path;
};

TEST_F(CookieStoreTest, SavedCookiesSurviveARestartWithTheirFarExpiry) {
    // Beyond 2038: the search-layout cookie lives about 46.6 years.
    const std::int64_t far = now() + 1471228928;
    {
        // No flush is called: the store's destruction at the end of the scope is what must write
        // the file.
        CookieStore store(path);
        store.setCookie({"col", "1", ".example.org", "/", far, false, false});
        store.setCookie({"user_session", "s3cr3t", ".example.org", "/", now() + 3600, true, true});
        // A cookie with no expiry lives for the session only, so just two entries are expected in
        // the saved JSON.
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
    // 2^31 is 2147483648; the expiry must round-trip above that, so it cannot have passed through
    // a 32-bit value.
    EXPECT_GT(*col->expires, std::int64_t{1} << 31);
    auto session = std::find_if(all.begin(), all.end(), [](const Cookie& c) { return c.name == "user_session"; });
    ASSERT_NE(session, all.end());
    EXPECT_TRUE(session->secure);
    EXPECT_TRUE(session->httpOnly);
    EXPECT_EQ(session->value, "s3cr3t");
}

// With TempHome, the shared store writes to the fake home's Documents folder. A second store
// opened on that file and a reload of the shared one must both send col to a subdomain, and
// removeAll leaves the singleton empty for later tests.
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

// Broken JSON must not fail construction: the store starts empty, and the next flush replaces the
// file with valid content.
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

// Each case gets a fresh store, so only its own cookie can match. A leading dot lets subdomains
// match, while a domain without one is host-only. Host names compare case-insensitively, a path
// matches only at a '/' boundary ("/api" matches "/api/list" but not "/apix"), Secure cookies go
// only over https, and ftp gets nothing.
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
        // A domain never matches an address by its last numbers.
        {".0.0.1", "/", false, "http://10.0.0.1/", false},
        {".0.1", "/", false, "http://127.0.0.1/", false},
        {"127.0.0.1", "/", false, "http://127.0.0.1/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + c.path + " -> " + c.url);
        CookieStore store("");
        store.setCookie({"k", "v", c.domain, c.path, std::nullopt, c.secure, false});
        EXPECT_EQ(store.cookieHeaderForUrl(c.url), c.sent ? "k=v" : "");
    }
}

// b's path "/api/list" is longer than a's "/", so b comes first; "gone" expired one second ago and
// is left out.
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

// base is passed in as the current time, so Max-Age values give exact results, e.g. Max-Age=60
// gives 1700000060. With no Path, the path is the request path up to its last '/': "/watch/sm9"
// gives "/watch". Domain=example.org is stored as ".example.org", Max-Age wins over Expires, and
// Max-Age=0 yields expiry 0 rather than a refusal. Other domains, a bare top-level name, an empty
// name or a field with no '=' are refused.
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

// Setting the same name, domain and path with Max-Age=0 removes the stored cookie, and the removal
// is saved as well.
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

// Four threads each set 25 distinct names while reading, so 100 cookies must exist both in memory
// and after a reload.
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

// Refused cases fill only the first four fields; accepted ones fall back to path "/" and no
// expiry.
struct RuleCase {
    const char* name;
    const char* url;
    std::string field;
    bool accepted;
    const char* domain = "";
    std::optional<std::int64_t> expires = std::nullopt;
    const char* path = "/";
};

TEST_F(CookieStoreTest, SetCookieFollowsTheBrowsersRules) {
    const std::int64_t base = 1700000000;
    const std::string big(4096 - 1, 'v');  // with the name "a": exactly 4 KB
    // "a" plus 4095 bytes is 4096, so the limit counts name and value together; one more byte in
    // the next case makes 4097 and is refused. An oversized Path attribute is ignored, so the
    // default "/x" from "/x/y" applies. Max-Age values that overflow are expected to become
    // kLatestExpiry, and negative ones 0.
    const RuleCase cases[] = {
        {"an address keeps its cookies to itself", "http://127.0.0.1:8080/", "a=1; Domain=0.0.1", false},
        {"an address's own Domain is host-only", "http://127.0.0.1/", "a=1; Domain=127.0.0.1", true, "127.0.0.1"},
        {"an IPv6 address", "http://[::1]/", "a=1; Domain=1", false},
        {"a public suffix", "http://www.example.co.jp/", "a=1; Domain=.co.jp", false},
        {"a top-level name", "http://www.example.jp/", "a=1; Domain=jp", false},
        {"the registrable domain", "http://www.example.co.jp/", "a=1; Domain=example.co.jp", true, ".example.co.jp"},
        {"a suffix that is the host", "http://localhost/", "a=1; Domain=localhost", true, "localhost"},
        {"4 KB", "http://example.org/", "a=" + big, true, "example.org"},
        {"past 4 KB", "http://example.org/", "a=" + big + "v", false},
        {"90 KB", "http://example.org/", "a=" + std::string(90 * 1024, 'v'), false},
        {"an attribute past 1 KB is ignored", "http://example.org/x/y", "a=1; Path=/" + std::string(1100, 'p'), true,
         "example.org", std::nullopt, "/x"},
        {"a control character", "http://example.org/", std::string("a=1\x01; Path=/"), false},
        {"a huge Max-Age saturates", "http://example.org/", "a=1; Max-Age=9223372036854775807", true, "example.org",
         CookieStore::kLatestExpiry},
        {"a Max-Age past any integer", "http://example.org/", "a=1; Max-Age=99999999999999999999999999", true,
         "example.org", CookieStore::kLatestExpiry},
        {"a negative Max-Age", "http://example.org/", "a=1; Max-Age=-9223372036854775808", true, "example.org",
         std::int64_t{0}},
        {"the latest Expires", "http://example.org/", "a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", true, "example.org",
         CookieStore::kLatestExpiry},
    };
    // Each case is checked through the parser and through the store, each store starting empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cookie = net::parseSetCookie(c.url, c.field, base);
        CookieStore store("");
        store.setCookiesFromResponse(c.url, {c.field});
        if (!c.accepted) {
            // This fails only when the parser accepted the cookie and the store also kept it; a
            // refusal at either layer is enough, as long as nothing is stored.
            EXPECT_FALSE(cookie && store.allCookies().size() == 1) << (cookie ? cookie->domain : "");
            EXPECT_TRUE(store.allCookies().empty());
            continue;
        }
        ASSERT_TRUE(cookie.has_value());
        EXPECT_EQ(cookie->domain, c.domain);
        EXPECT_EQ(cookie->path, c.path);
        EXPECT_EQ(cookie->expires, c.expires);
        if (cookie->expires) {
            EXPECT_LE(*cookie->expires, CookieStore::kLatestExpiry);
        }
    }
    // What an address set reaches that address only.
    CookieStore store("");
    store.setCookiesFromResponse("http://127.0.0.1:8080/", {"a=1; Domain=127.0.0.1", "b=2; Domain=0.0.1"});
    EXPECT_EQ(store.cookieHeaderForUrl("http://127.0.0.1:9090/"), "a=1");
    EXPECT_EQ(store.cookieHeaderForUrl("http://10.0.0.1/"), "");
}

TEST_F(CookieStoreTest, KeepsPerSiteAndTotalLimitsDroppingTheOldest) {
    CookieStore store(path);
    const std::int64_t later = now() + 3600;
    // Two hosts of one registrable domain share its allowance.
    for (int i = 0; i < 200; ++i) {
        // Both hosts belong to the registrable domain example.co.jp and share one per-site
        // allowance.
        std::string host = i % 2 ? "a.example.co.jp" : "b.example.co.jp";
        store.setCookie({"c" + std::to_string(i), "v", host, "/", later, false, false});
    }
    auto all = store.allCookies();
    // 200 were set and c0 to c19 are gone, so kMaxPerSite is 180, with allCookies expected to list
    // the oldest first.
    ASSERT_EQ(all.size(), CookieStore::kMaxPerSite);
    EXPECT_EQ(all.front().name, "c20");  // the 20 oldest went
    EXPECT_EQ(all.back().name, "c199");

    // Over the total, the oldest of the whole store go, whatever their site.
    store.removeAll();
    // One cookie per distinct site means only the total limit applies: the 100 oldest (values 0 to
    // 99) go, and a reload still holds exactly kMaxCookies.
    const std::size_t many = CookieStore::kMaxCookies + 100;
    for (std::size_t i = 0; i < many; ++i) {
        store.setCookie({"k", std::to_string(i), "h" + std::to_string(i) + ".org", "/", later, false, false});
    }
    all = store.allCookies();
    ASSERT_EQ(all.size(), CookieStore::kMaxCookies);
    EXPECT_EQ(all.front().value, "100");
    EXPECT_EQ(store.cookieHeaderForUrl("http://h99.org/"), "");
    EXPECT_EQ(store.cookieHeaderForUrl("http://h100.org/"), "k=100");
    store.flush();
    CookieStore again(path);
    EXPECT_EQ(again.allCookies().size(), CookieStore::kMaxCookies);
}

// Every byte a server may put in a cookie: what the rules take survives a save, a new run
// and the way out in a request; what they refuse is never stored, by either way in (an
// answer, or a cookie set directly as the web view's exchange does), and never ends a save.
TEST_F(CookieStoreTest, CookieBytesSurviveASaveAndARestartOrAreRefusedAlike) {
    struct ValueCase {
        const char* what;
        std::string value;
        bool kept;
    };
    // The name "k" plus kMaxCookieBytes - 1 bytes sits exactly at the limit.
    const std::string longest(CookieStore::kMaxCookieBytes - 1, 'v');  // with the name "k": 4 KB
    const ValueCase cases[] = {
        {"plain text", "abc123", true},
        {"UTF-8 text", "\xe6\x97\xa5\xe6\x9c\xac", true},
        {"a tab", "a\tb", true},
        {"4 KB", longest, true},
        {"bytes that are not UTF-8", "\xff\xfe", false},
        {"a lone continuation byte", "ok\x80", false},
        {"an overlong slash", "\xc0\xaf", false},
        {"a surrogate", "\xed\xa0\x80", false},
        {"a cut sequence", "\xe6\x97", false},
        {"NUL", std::string("a\0b", 3), false},
        {"a control byte", "a\x01b", false},
        {"DEL", "a\x7f", false},
        {"a newline", "a\nSet-Cookie: x=1", false},
        {"past 4 KB", longest + "v", false},
    };
    const std::string url = "http://www.example.org/";
    // Each case runs once through an answer and once through setCookie, removing the file first so
    // that the reload sees only this case.
    for (bool fromAnswer : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fromAnswer ? " (answer)" : " (set)"));
            std::filesystem::remove(path);
            {
                CookieStore store(path);
                // "before" is a neighbour: its presence after the reload shows that a refused
                // value did not abort or truncate the save.
                store.setCookie({"before", "1", "www.example.org", "/", now() + 3600, false, false});
                if (fromAnswer)
                    store.setCookiesFromResponse(url, {"k=" + c.value + "; Max-Age=3600"});
                else
                    store.setCookie({"k", c.value, "www.example.org", "/", now() + 3600, false, false});
                // isAcceptable is static and takes a four-field cookie with the remaining fields
                // left at their defaults; it must agree with both ways in.
                EXPECT_EQ(CookieStore::isAcceptable({"k", c.value, "www.example.org", "/"}), c.kept);
                store.flush();
            }
            CookieStore again(path);
            auto all = again.allCookies();
            ASSERT_NE(std::find_if(all.begin(), all.end(), [](const Cookie& x) { return x.name == "before"; }), all.end())
                << "the save lost the cookies beside it";
            auto k = std::find_if(all.begin(), all.end(), [](const Cookie& x) { return x.name == "k"; });
            const std::string header = again.cookieHeaderForUrl(url);
            if (c.kept) {
                ASSERT_NE(k, all.end());
                EXPECT_EQ(k->value, c.value);
                // Both cookies have path "/", so the one created first is expected first in the
                // header.
                EXPECT_EQ(header, "before=1; k=" + c.value);
            } else {
                EXPECT_EQ(k, all.end());
                EXPECT_EQ(header, "before=1");
            }
        }
    }
}

// A page may leave 180 cookies of nearly 4 KB for its host. Browsers keep at most 180 a
// site; here a site's cookies also fit in one Cookie header of 8,000 bytes (the oldest go),
// which servers take, and no request carries more.
TEST_F(CookieStoreTest, OneHostsCookiesAddUpToOneHeaderThatServersTake) {
    // 180 cookies of about 3.9 KB each come from one host, far more than one site's byte
    // allowance; the session cookie set before them is the oldest.
    const std::string url = "http://flood.example.org/";
    CookieStore store(path);
    store.setCookiesFromResponse(url, {"user_session=s3cr3t; Max-Age=3600"});
    std::vector<std::string> flood;
    for (int i = 0; i < 180; ++i)
        flood.push_back("f" + std::to_string(i) + "=" + std::string(3900, 'x') + "; Max-Age=3600");
    store.setCookiesFromResponse(url, flood);
    // Another site is not touched by the flood.
    store.setCookie({"other", "1", "other.org", "/", now() + 3600, false, false});

    // "a=1; b=2": what the site's cookies make as one header.
    auto headerSize = [](const std::vector<Cookie>& list, const std::string& domain) {
        std::size_t n = 0, count = 0;
        for (const auto& c : list)
            if (c.domain == domain) n += c.name.size() + 1 + c.value.size(), ++count;
        return count ? n + 2 * (count - 1) : 0;
    };
    auto all = store.allCookies();
    EXPECT_LE(headerSize(all, "flood.example.org"), CookieStore::kMaxSiteBytes);
    // Each flood cookie is about 3905 bytes, so keeping within 4100 bytes of the allowance shows
    // that eviction stopped as soon as the site fit.
    EXPECT_GT(headerSize(all, "flood.example.org"), CookieStore::kMaxSiteBytes - 4100) << "no more went than needed";
    // "other" was set last and is a different site, so it stays at the end; the newest flood
    // cookie f179 comes right before it.
    EXPECT_EQ(all.back().name, "other");
    EXPECT_EQ(all[all.size() - 2].name, "f179") << "the newest are kept";
    // The header sent must hold every kept cookie of the site, and nothing from other.org.
    EXPECT_EQ(store.cookieHeaderForUrl(url).size(), headerSize(all, "flood.example.org"));

    // What the caller's own Cookie header leaves is filled with the cookies that fit.
    store.setCookie({"small", "1", "flood.example.org", "/", now() + 3600, false, false});
    EXPECT_EQ(store.cookieHeaderForUrl(url, 100), "small=1");

    // A file written with more than the limits (an earlier version's) is read within them.
    store.flush();
    // 180 × 3900 bytes of values for one host, written straight to disk without passing the
    // store's limits.
    nlohmann::json big = nlohmann::json::array();
    for (int i = 0; i < 180; ++i)
        big.push_back({{"name", "g" + std::to_string(i)}, {"value", std::string(3900, 'y')}, {"domain", "flood.example.org"},
                       {"path", "/"}, {"expires", now() + 3600}});
    std::ofstream(path) << big.dump();
    CookieStore again(path);
    EXPECT_LE(headerSize(again.allCookies(), "flood.example.org"), CookieStore::kMaxSiteBytes);
    // Limits are applied on load too, both to what is kept and to the header sent.
    EXPECT_LE(again.cookieHeaderForUrl(url).size(), CookieStore::kMaxCookieHeaderBytes);
}

// The store stays alive and is never flushed, so only a background save can create the file;
// polling every 20 ms gives it up to 20 seconds.
TEST_F(CookieStoreTest, AChangeIsSavedSoonWithoutAFlush) {
    CookieStore store(path);
    store.setCookie({"a", "1", "example.org", "/", now() + 60, false, false});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CookieStore again(path);
    EXPECT_EQ(again.cookieHeaderForUrl("http://example.org/"), "a=1");
}

}  // namespace

namespace {

// The attribute name and value are matched case-insensitively ("samesite=lax"), a missing
// attribute is read as None, and the eighth field of a directly set cookie must also survive a
// restart.
TEST_F(CookieStoreTest, SameSiteIsReadFromAnswersAndKeptAcrossARestart) {
    const std::int64_t later = now() + 3600;
    {
        CookieStore store(path);
        store.setCookiesFromResponse("http://www.example.org/",
                                     {"strict=1; SameSite=Strict; Max-Age=3600", "lax=1; samesite=lax; Max-Age=3600",
                                      "none=1; SameSite=None; Max-Age=3600", "unset=1; Max-Age=3600"});
        store.setCookie({"set", "1", ".example.org", "/", later, false, false, net::SameSite::Strict});
    }
    CookieStore again(path);
    const std::pair<const char*, net::SameSite> expected[] = {{"strict", net::SameSite::Strict},
                                                             {"lax", net::SameSite::Lax},
                                                             {"none", net::SameSite::None},
                                                             {"unset", net::SameSite::None},
                                                             {"set", net::SameSite::Strict}};
    auto all = again.allCookies();
    for (const auto& [name, sameSite] : expected) {
        SCOPED_TRACE(name);
        auto c = std::find_if(all.begin(), all.end(), [&](const Cookie& x) { return x.name == name; });
        ASSERT_NE(c, all.end());
        EXPECT_EQ(c->sameSite, sameSite);
    }
}

// Cookies that come without the answer that set them (a web view's jar) meet the rules
// that answers meet.
TEST(CookieRulesTest, ACookieWithoutItsAnswerIsKeptOnlyWhenAnAnswerCouldHaveSetIt) {
    // A value of kMaxCookieBytes plus the one-byte name "a" is one byte past the limit.
    const std::string big(CookieStore::kMaxCookieBytes, 'x');
    // The bare domain "co.jp" is accepted as host-only, while ".co.jp", ".org", "." and
    // "..example.org" are refused, as are a newline in the value and an empty name.
    const std::pair<Cookie, bool> cases[] = {
        {{"a", "1", "127.0.0.1", "/"}, true},            // an address, host-only
        {{"a", "1", ".0.1", "/"}, false},                // a domain of an address's last numbers
        {{"a", "1", ".0.0.1", "/"}, false},
        {{"a", "1", ".127.0.0.1", "/"}, false},
        {{"a", "1", "[::1]", "/"}, true},
        {{"a", "1", ".example.org", "/"}, true},
        {{"a", "1", "www.example.org", "/"}, true},
        {{"a", "1", ".org", "/"}, false},                // public suffixes
        {{"a", "1", ".co.jp", "/"}, false},
        {{"a", "1", "co.jp", "/"}, true},                // the host itself, host-only
        {{"a", "1", ".", "/"}, false},
        {{"a", "1", "..example.org", "/"}, false},
        {{"a", big, "example.org", "/"}, false},         // past the size limit
        {{"a", "1\n2", "example.org", "/"}, false},
        {{"", "1", "example.org", "/"}, false},
    };
    for (const auto& [cookie, accepted] : cases) {
        // The trace gives the value's length rather than the value, because one case's value is
        // over 4 KB.
        SCOPED_TRACE(cookie.domain + " " + std::to_string(cookie.value.size()));
        EXPECT_EQ(CookieStore::isAcceptable(cookie), accepted);
    }
}

}  // namespace
