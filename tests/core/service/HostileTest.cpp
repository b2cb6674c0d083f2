// The service client against a hostile service: answers that never end, expand without end
// or trickle; redirects that would send a form where it must not go; cookies that would
// reach other hosts or spoil every later request.
#include <chrono>

#include "platform/net/CookieStore.h"
#include "tests/core/service/ServiceTest.h"

namespace servicetest {
namespace {

class Hostile : public ServiceTest {};

Value detailOfSm9() { return WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, "sm9"}})); }

TEST_F(Hostile, AnswersPastTheSizeLimitFail) {
    for (const Fault& f : {Fault::endless(), Fault::gzipBomb(std::size_t{64} << 20)}) {
        SetUp();
        SCOPED_TRACE(static_cast<int>(f.kind));
        service().injectFault("/api/getthumbinfo/", f);
        EXPECT_TRUE(detailOfSm9().isNull());
        EXPECT_EQ(requests("/api/getthumbinfo/").size(), 1u);
    }
}

TEST_F(Hostile, ATricklingAnswerEndsAtItsDeadline) {
    // A byte every half second is progress enough for any time-out, and takes ages.
    service().injectFault("/api/getthumbinfo/", Fault::trickle(0.5));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(detailOfSm9().isNull());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // (3 retries + 2) x the 60 s time-out, scaled: 12 s.
    EXPECT_LT(took, 5 * 60 * kTimeoutScale + 6) << "the trickle held the request";
    EXPECT_EQ(requests("/api/getthumbinfo/").size(), 1u);
}

TEST_F(Hostile, TheLoginFormIsNeverPostedAgainOverHttp) {
    for (int status : {302, 307, 308}) {
        SetUp();
        SCOPED_TRACE(status);
        service().injectFault("/secure/login", Fault::redirect(status, site() + "/secure/login?site=niconico", 1));
        // The answer itself is read (here it carries the session), the redirect not followed.
        EXPECT_EQ(WebRequest::login(account()), WEBREQUEST_LOGIN_OK);
        auto posts = loginPosts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_TRUE(posts[0].secure);
        for (const auto& r : requests()) EXPECT_TRUE(r.secure) << r.method << " " << r.target;
    }
}

TEST_F(Hostile, AFormIsNotSentAgainToAnotherHost) {
    std::string otherHost = site();
    otherHost.replace(otherHost.find("127.0.0.1"), 9, "localhost");
    struct Case {
        std::string location;
        bool listed;      // the mylist still arrives
        size_t listPosts; // posts of the form that reached the service
    };
    const Case cases[] = {
        {otherHost + "/api/mylist/list", false, 1},
        {site() + "/api/mylist/list", true, 2},  // the same origin: the form goes again
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.location);
        service().injectFault("/api/mylist/list", Fault::redirect(307, c.location, 1));
        Value list = WebRequest::getMyList(params({{RequestParams::groupId, "1"}}));
        EXPECT_EQ(list.isArray() && !list.empty(), c.listed);
        auto posts = requests("/api/mylist/list");
        ASSERT_EQ(posts.size(), c.listPosts);
        for (const auto& p : posts) {
            EXPECT_EQ(p.header("host").rfind("127.0.0.1:", 0), 0u) << p.header("host");
            EXPECT_EQ(p.form().at("group_id"), "1");
        }
    }
}

TEST_F(Hostile, CookiesReachOnlyTheHostsTheyWereSetFor) {
    service().injectFault("/api/getthumbinfo/", Fault::setCookie("spread=1; Domain=0.0.1; Path=/", 1));
    ASSERT_FALSE(detailOfSm9().isNull());
    auto& store = net::CookieStore::shared();
    EXPECT_EQ(store.cookieHeaderForUrl("http://10.0.0.1/"), "");
    EXPECT_EQ(store.cookieHeaderForUrl("http://192.168.0.1/"), "");

    // A cookie far past 4 KB is not kept, so later requests still go through.
    service().injectFault("/api/getthumbinfo/", Fault::setCookie("huge=" + std::string(90 * 1024, 'v') + "; Path=/", 1));
    EXPECT_FALSE(detailOfSm9().isNull());
    for (const auto& c : store.allCookies()) EXPECT_NE(c.name, "huge");
    EXPECT_FALSE(detailOfSm9().isNull());
    auto last = requests("/api/getthumbinfo/").back();
    EXPECT_EQ(last.cookies.count("huge"), 0u);

    // A Max-Age past any integer is the latest expiry, not an overflow.
    service().injectFault("/api/getthumbinfo/", Fault::setCookie("long=1; Max-Age=99999999999999999999; Path=/", 1));
    EXPECT_FALSE(detailOfSm9().isNull());
    bool found = false;
    for (const auto& c : store.allCookies()) {
        if (c.name != "long") continue;
        found = true;
        EXPECT_EQ(c.expires, net::CookieStore::kLatestExpiry);
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace servicetest
