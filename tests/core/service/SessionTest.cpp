// Login, the watch page with automatic login, and the search cookie, over real sockets.
#include <chrono>
#include <future>
#include <thread>

#include "core/ServiceURLs.h"
#include "platform/net/CookieStore.h"
#include "tests/core/service/ServiceTest.h"

namespace servicetest {
namespace {

class Session : public ServiceTest {};

TEST_F(Session, LoginCodes) {
    struct Case { const char* user; const char* password; int code; };
    const Case cases[] = {
        {fakeservice::kUser, fakeservice::kPassword, WEBREQUEST_LOGIN_OK},
        {fakeservice::kUser, "wrong", WEBREQUEST_LOGIN_ERROR},
        {"nobody@example.com", "", WEBREQUEST_LOGIN_ERROR},
        // The lock page also hands out a session; the lock wins.
        {fakeservice::kLockedUser, fakeservice::kPassword, WEBREQUEST_LOGIN_LOCK},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so loginPosts sees only this case's single post.
        service().clearRequests();
        EXPECT_EQ(WebRequest::login(account(c.user, c.password)), c.code) << c.user << " / " << c.password;
        auto posts = loginPosts();
        ASSERT_EQ(posts.size(), 1u);
        // The login post must go over the secure base, while later requests go to the plain http
        // site.
        EXPECT_TRUE(posts[0].secure);
        EXPECT_EQ(posts[0].method, "POST");
        EXPECT_EQ(posts[0].target, "/secure/login?site=niconico");
        EXPECT_EQ(posts[0].form(), (std::map<std::string, std::string>{{"mail", c.user}, {"password", c.password}}));
        EXPECT_EQ(posts[0].header("user-agent"), ServiceURLs::DesktopUserAgent);
    }
}

TEST_F(Session, LoginWithoutAnswerIsAnError) {
    // Points the secure base at port 1 on the local machine, where nothing answers, so the login
    // gets no reply at all; TearDown undoes the override.
    overrideSetting("ServiceSecureURL", "https://127.0.0.1:1");
    EXPECT_EQ(WebRequest::login(account()), WEBREQUEST_ERROR);
}

TEST_F(Session, LoginSessionComesFromTheRedirectAndReachesTheSite) {
    ASSERT_EQ(WebRequest::login(account()), WEBREQUEST_LOGIN_OK);
    // The login answered over https with a redirect to the http site, which is not followed;
    // the session cookie set on that redirect is sent to the site from then on.
    for (const auto& r : requests()) EXPECT_TRUE(r.secure) << r.target;
    // The group list is the first request to the http site after login. It must reach the site
    // without https and carry the user_session cookie that the login redirect set.
    ASSERT_FALSE(WebRequest::getMyListGroup(account()).isNull());
    auto lists = requests("/api/mylistgroup/list");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(lists[0].secure);
    EXPECT_TRUE(lists[0].cookies.count("user_session"));
}

TEST_F(Session, ConcurrentLoginsDoNotSpoilEachOther) {
    // A wrong login that is slow to answer, and a right one that starts meanwhile: unless
    // logins take turns, the wrong one finds the right one's session and reports success.
    service().injectFault("/secure/login", Fault::stall(0.2, 1));
    auto wrong = std::async(std::launch::async, [] { return WebRequest::login(account(fakeservice::kUser, "wrong")); });
    // The pause lets the wrong login reach its stalled post before the right one starts, so the
    // two overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto right = std::async(std::launch::async, [] { return WebRequest::login(account()); });
    // Both results are read only after both threads have run. If a session were shared between
    // them, the wrong password would come back as success.
    EXPECT_EQ(wrong.get(), WEBREQUEST_LOGIN_ERROR);
    EXPECT_EQ(right.get(), WEBREQUEST_LOGIN_OK);
}

TEST_F(Session, WatchPageAndAutomaticLogin) {
    struct Case {
        const char* name;
        bool loginFirst;
        const char* password;
        const char* movieId;
        bool autoLogin;
        bool returnMovieId;
        Value expected;   // text; "<logged-out page>" stands for that page
        // Watch page requests made by the case. With automatic login the program fetches a
        // logged-out page, posts the login, then fetches again, which gives the 2 of "auto login".
        size_t watchFetches;
        // Login posts counted after the optional first login, because requests are cleared once
        // that login is done.
        size_t logins;
    };
    // When a case expects this value, the result is only checked for a link to the login form,
    // because the logged-out page is not compared whole.
    const Value loggedOut("<logged-out page>");
    const Case cases[] = {
        {"logged in", true, fakeservice::kPassword, "sm9", true, true, Value("sm9"), 1, 0},
        {"channel movie", true, fakeservice::kPassword, "so123", true, true, Value("1300000001"), 1, 0},
        {"auto login", false, fakeservice::kPassword, "sm9", true, true, Value("sm9"), 2, 1},
        {"wrong password", false, "wrong", "sm9", true, true, Value(), 1, 1},
        {"wrong password, page", false, "wrong", "sm9", true, false, loggedOut, 1, 1},
        {"no auto login", false, fakeservice::kPassword, "sm9", false, true, Value(), 1, 0},
        {"no canonical link", true, fakeservice::kPassword, "sm404", true, true, Value(), 1, 0},
        {"unknown movie", true, fakeservice::kPassword, "sm77", true, true, Value(), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again for each case, so one case's session, cookies and records do not
        // carry over to the next; the fixture ran it only once before the loop.
        SetUp();
        if (c.loginFirst) {
            ASSERT_EQ(WebRequest::login(account()), WEBREQUEST_LOGIN_OK);
        }
        // Cleared after the optional first login, so its post is not counted in the case's logins.
        service().clearRequests();
        Value p = params({{RequestParams::movieId, c.movieId}, {RequestParams::password, c.password}});
        Value got = WebRequest::requestMoviePage(p, c.autoLogin, c.returnMovieId);
        if (c.expected == loggedOut) {
            EXPECT_NE(got.str().find("/secure/login_form"), std::string::npos);
        } else {
            // Returned ids come from the page's canonical link. "so123" gives the numeric
            // 1300000001, while sm404 (no canonical link) and sm77 (unknown) give null.
            EXPECT_EQ(got, c.expected);
        }
        auto watches = requests("/watch/");
        EXPECT_EQ(watches.size(), c.watchFetches);
        EXPECT_EQ(loginPosts().size(), c.logins);
        for (const auto& w : watches) {
            // Every watch fetch, the second one after an automatic login included, asks with
            // watch_harmful=1 and the desktop user agent.
            EXPECT_EQ(w.target, std::string("/watch/") + c.movieId + "?watch_harmful=1");
            EXPECT_EQ(w.header("user-agent"), ServiceURLs::DesktopUserAgent);
        }
    }
}

TEST_F(Session, WatchPageAfterLoginIsTheSecondFetch) {
    // No login was done beforehand, so a logged-in page with addVideoToDeflist can only come from
    // the automatic login and the second fetch.
    Value page = WebRequest::requestMoviePage(params({{RequestParams::movieId, "sm9"}}), true, false);
    EXPECT_TRUE(WebRequest::isLoggedIn(page));
    EXPECT_NE(page.str().find("addVideoToDeflist"), std::string::npos);
}

TEST_F(Session, OptionGoesBeforeTheHarmfulFlag) {
    // The option from the params comes first in the query, joined to watch_harmful=1 with an
    // ampersand.
    WebRequest::requestMoviePage(params({{RequestParams::movieId, "sm9"}, {RequestParams::option, "eco=1"}}), false, true);
    auto watches = requests("/watch/");
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].target, "/watch/sm9?eco=1&watch_harmful=1");
}

TEST_F(Session, PageTests) {
    const std::string form = ServiceURLs::ServiceSecureURL() + "/secure/login_form";
    // A null page reads as logged out, but an empty page reads as logged in, because only a link
    // to the login form marks a page as logged out.
    struct Case { Value page; bool loggedIn; Value movieId; };
    // A form link counts only when it starts with the service's secure base. Only the first
    // double-quoted canonical link gives the id; single quotes give none.
    const Case cases[] = {
        {Value(), false, Value()},
        {Value(""), true, Value()},
        {Value("<a href=\"" + form + "?x\">"), false, Value()},
        {Value("<a href=\"http://elsewhere/secure/login_form\">"), true, Value()},
        {Value(R"(<link rel="canonical" href="/watch/sm9"><link rel="canonical" href="/watch/sm8">)"), true, Value("sm9")},
        {Value(R"(<link rel="canonical" href="/watch/1300000001">)"), true, Value("1300000001")},
        {Value(R"(<link rel='canonical' href='/watch/sm9'>)"), true, Value()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebRequest::isLoggedIn(c.page), c.loggedIn) << c.page.debugString();
        // The id is the text after /watch/ in the first canonical link, whether it has the sm
        // prefix or is numeric.
        EXPECT_EQ(WebRequest::parseMovieId(c.page), c.movieId) << c.page.debugString();
    }
}

TEST_F(Session, SearchPutsTheLayoutCookieFirst) {
    // Taken before the search, so the cookie's expiry minus this time can be compared with the
    // expected lifetime, with 30 s of slack for a slow run.
    auto before = std::chrono::system_clock::now();
    WebRequest::getMovieSearch(params({{RequestParams::url, site() + "/search/"}, {RequestParams::searchText, "a"},
                                       {RequestParams::sort, "sort=f&order=d"}, {RequestParams::page, "1"}}));
    bool found = false;
    // The col cookie is looked for in the program's shared cookie store, with its value, path,
    // domain and expiry.
    for (const auto& c : net::CookieStore::shared().allCookies()) {
        if (c.name != "col") continue;
        found = true;
        EXPECT_EQ(c.value, "1");
        EXPECT_EQ(c.path, "/");
        EXPECT_EQ(c.domain, ServiceURLs::ServiceCookieDomain());
        ASSERT_TRUE(c.expires);
        auto now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
        EXPECT_NEAR(static_cast<double>(*c.expires - now), 1471228928.0, 30.0);  // about 46.6 years
    }
    EXPECT_TRUE(found);
    auto searches = requests("/search/");
    ASSERT_EQ(searches.size(), 1u);
    // The search request itself must already carry col=1, so the cookie is stored before the
    // request is sent. A missing cookie reads as empty and fails the check.
    EXPECT_EQ(searches[0].cookies.count("col") ? searches[0].cookies.at("col") : "", "1");
}

}  // namespace
}  // namespace servicetest
