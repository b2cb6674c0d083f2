// Rankings, searches, mylists, the default-list add, related movies, tweets and the
// information feed, over real sockets.
#include "core/ServiceURLs.h"
#include "platform/net/UserAgent.h"
#include "tests/core/service/ServiceTest.h"

namespace servicetest {
namespace {

// Each test calls the service through WebRequest and then checks what reached the fake service
// with requests(). The SetUp() calls inside loops clear the requests of earlier cases, since the
// checks expect exactly one request per case on the same path.
class Lists : public ServiceTest {};

// The ranking feed is read as RSS from a path built from sort, time and category, and it is sent
// with the default user agent rather than the desktop one.
TEST_F(Lists, Ranking) {
    Value list = WebRequest::getMovieRanking(
        params({{RequestParams::sort, "fav"}, {RequestParams::time, "daily"}, {RequestParams::category, "all"}}, false));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0][RankingItem::movieId].str(), "sm9");
    // The second fixture item carries no view counter, so the record leaves that key out instead
    // of holding an empty value.
    EXPECT_FALSE(list[1].contains(RankingItem::viewCounter));
    auto got = requests("/ranking/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/ranking/fav/daily/all?rss=2.0");
    EXPECT_EQ(got[0].header("user-agent"), net::defaultUserAgent());
    // A 503 makes the whole ranking null, not an empty list.
    service().injectFault("/ranking/", Fault::http(503));
    EXPECT_TRUE(WebRequest::getMovieRanking(params({{RequestParams::sort, "fav"}}, false)).isNull());
}

// The search text is percent-encoded into the path as UTF-8, with a space as %20. The sort string
// goes into the query as it is, followed by the page.
TEST_F(Lists, SearchPages) {
    struct Case { const char* base; const char* text; const char* page; const char* target; size_t items; Value next; };
    const Case cases[] = {
        {"/search/", "あ b", "2", "/search/%E3%81%82%20b?sort=f&order=d&page=2", 6, Value("3")},
        {"/tag/", "a+b/c", "1", "/tag/a%2Bb%2Fc?sort=f&order=d&page=1", 6, Value("2")},
        {"/search/", "x", "3", "/search/x?sort=f&order=d&page=3", 6, Value()},  // the last page
    };
    for (const auto& c : cases) {
        SetUp();
        Value page = WebRequest::getMovieSearch(params({{RequestParams::url, site() + c.base}, {RequestParams::searchText, c.text},
                                                        {RequestParams::sort, "sort=f&order=d"}, {RequestParams::page, c.page}}, false));
        EXPECT_EQ(page[SearchPage::items].size(), c.items) << c.target;
        EXPECT_EQ(page[SearchPage::nextPage], c.next) << c.target;
        auto got = requests(c.base);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].target, c.target);
        EXPECT_EQ(got[0].header("user-agent"), ServiceURLs::DesktopUserAgent);
    }
}

// Three failures are told apart: the answer to the text "busy" reads as null, a 500 reads as an
// empty page, and a dropped connection reads as null.
TEST_F(Lists, SearchBusyAndFailures) {
    auto search = [&](const char* text) {
        return WebRequest::getMovieSearch(params({{RequestParams::url, site() + "/search/"}, {RequestParams::searchText, text},
                                                  {RequestParams::sort, "sort=f&order=d"}, {RequestParams::page, "1"}}, false));
    };
    EXPECT_TRUE(search("busy").isNull());
    // The status is not tested: an error page is read as a page without results.
    service().injectFault("/search/", Fault::http(500, 1));
    Value errorPage = search("x");
    EXPECT_TRUE(errorPage[SearchPage::items].isArray());
    EXPECT_TRUE(errorPage[SearchPage::items].empty());
    service().injectFault("/search/", Fault::drop());
    EXPECT_TRUE(search("x").isNull());
}

// Mylist groups are fetched with GET and the desktop user agent.
TEST_F(Lists, MylistGroups) {
    Value groups = WebRequest::getMyListGroup(account());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0][MyListGroup::id].str(), "11");
    auto got = requests("/api/mylistgroup/list");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].header("user-agent"), ServiceURLs::DesktopUserAgent);

    // With a wrong password the login fails, so the group list is never asked for.
    SetUp();
    EXPECT_TRUE(WebRequest::getMyListGroup(account(fakeservice::kUser, "wrong")).isNull());
    EXPECT_TRUE(requests("/api/mylistgroup").empty()) << "a failed login ends before the request";
}

// The id "default" goes to the default list with an empty body. A numeric id goes to the mylist
// API with group_id in the form. Both are POSTs.
TEST_F(Lists, MylistItems) {
    struct Case { const char* groupId; const char* path; const char* body; size_t items; };
    const Case cases[] = {
        {"default", "/api/deflist/list", "", 1},
        {"11", "/api/mylist/list", "group_id=11", 2},
    };
    for (const auto& c : cases) {
        SetUp();
        Value items = WebRequest::getMyList(params({{RequestParams::groupId, c.groupId}}));
        EXPECT_EQ(items.size(), c.items) << c.groupId;
        auto got = requests(c.path);
        ASSERT_EQ(got.size(), 1u) << c.groupId;
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_EQ(got[0].body, c.body);
        EXPECT_EQ(got[0].header("user-agent"), ServiceURLs::DesktopUserAgent);
    }
    SetUp();
    // With a password of "x" the list is null and nothing reaches the mylist API.
    EXPECT_TRUE(WebRequest::getMyList(params({{RequestParams::groupId, "11"}, {RequestParams::password, "x"}})).isNull());
    EXPECT_TRUE(requests("/api/mylist/").empty());
}

// A public mylist is read from the page /mylist/<id>, posted with an empty body.
TEST_F(Lists, PublicMylist) {
    Value items = WebRequest::getUserMyList(params({{RequestParams::groupId, "12345"}}));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1][MyListItem::watch_id].str(), "sm10");
    auto got = requests("/mylist/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/mylist/12345");
    EXPECT_EQ(got[0].body, "");
    // Group 999's page has no preload call, so there are no items to read and the result is null.
    EXPECT_TRUE(WebRequest::getUserMyList(params({{RequestParams::groupId, "999"}})).isNull());  // no preload call
}

// Every id that is not plain ASCII digits is refused before any request is made. This covers
// empty, negative, full-width, trailing-space and path-like ids. The final empty check over all
// paths proves that.
TEST_F(Lists, GroupIdsThatAreNotDigitsNeverReachARequest) {
    for (const char* id : {"", "1 OR 1", "12/../../api/deflist/add", "-1", "１２", "12a", "default "}) {
        EXPECT_TRUE(WebRequest::getMyList(params({{RequestParams::groupId, id}})).isNull()) << id;
        EXPECT_TRUE(WebRequest::getUserMyList(params({{RequestParams::groupId, id}})).isNull()) << id;
    }
    // "default" names the default list only for getMyList; as a public mylist id it is refused.
    EXPECT_TRUE(WebRequest::getUserMyList(params({{RequestParams::groupId, "default"}})).isNull());
    EXPECT_TRUE(requests().empty());
}

// The add posts item_type 0, the numeric item id and the page's token, not the sm id.
TEST_F(Lists, AddToDefaultList) {
    using WebRequest::DefListStatus;
    auto add = [&](const char* movieId, const char* password = fakeservice::kPassword) {
        return WebRequest::addDefList(params({{RequestParams::movieId, movieId}, {RequestParams::password, password}}));
    };
    auto first = add("sm9");
    EXPECT_TRUE(first.ok());
    auto posts = requests("/api/deflist/add");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].form(), (std::map<std::string, std::string>{{"item_type", "0"}, {"item_id", "1173108780"},
                                                                   {"token", "1a2b3c4d-5e6f"}}));
    EXPECT_EQ(posts[0].header("user-agent"), ServiceURLs::DesktopUserAgent);

    // Adding the same movie again fails, and it carries the service's own error text.
    auto again = add("sm9");
    EXPECT_EQ(again.status, DefListStatus::Failed);
    EXPECT_EQ(again.errorDescription, "既に登録されています");

    // The posted column separates failures found before the post (login, missing token, missing
    // page) from failures of the post itself. For the first three cases faultPath is empty, so no
    // fault is injected.
    struct Case { const char* name; const char* movieId; const char* password; Fault fault; const char* faultPath; DefListStatus status; bool posted; };
    const Case cases[] = {
        {"not logged in", "sm10", "wrong", {}, "", DefListStatus::NotLoggedIn, false},
        {"no token on the page", "sm404", fakeservice::kPassword, {}, "", DefListStatus::NoToken, false},
        {"page missing", "sm77", fakeservice::kPassword, {}, "", DefListStatus::PageUnavailable, false},
        {"5xx", "sm10", fakeservice::kPassword, Fault::http(500), "/api/deflist/add", DefListStatus::HttpError, true},
        {"dropped", "sm10", fakeservice::kPassword, Fault::drop(), "/api/deflist/add", DefListStatus::NetworkError, true},
        {"not the service's answer", "sm10", fakeservice::kPassword, Fault::http(200), "/api/deflist/add", DefListStatus::BadAnswer, true},
    };
    for (const auto& c : cases) {
        SetUp();
        if (*c.faultPath) service().injectFault(c.faultPath, c.fault);
        EXPECT_EQ(add(c.movieId, c.password).status, c.status) << c.name;
        EXPECT_EQ(requests("/api/deflist/add").size(), c.posted ? 1u : 0u) << c.name;
    }
}

// On page 3 the next page stays "3", which marks the last page. sm0 has no related movies, so its
// next page stays "1".
TEST_F(Lists, RelatedMovies) {
    struct Case { const char* movieId; const char* page; const char* next; size_t items; };
    const Case cases[] = {{"sm9", "2", "3", 2}, {"sm9", "3", "3", 2}, {"sm0", "1", "1", 0}};
    for (const auto& c : cases) {
        SetUp();
        Value page = WebRequest::getMovieRelation(
            params({{RequestParams::movieId, c.movieId}, {RequestParams::page, c.page}, {RequestParams::sort, "p"},
                    {RequestParams::order, "d"}}, false));
        EXPECT_EQ(page[SearchPage::nextPage].str(), c.next);
        EXPECT_EQ(page[SearchPage::items].size(), c.items);
        auto got = requests("/api/getrelation");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].target, std::string("/api/getrelation?video=") + c.movieId + "&page=" + c.page + "&sort=p&order=d");
        EXPECT_EQ(got[0].header("user-agent"), net::defaultUserAgent());
    }
    // On a 500 the related movies are not null: there are no items, and nextPage is the page that
    // was asked for.
    SetUp();
    service().injectFault("/api/getrelation", Fault::http(500));
    Value failed = WebRequest::getMovieRelation(params({{RequestParams::movieId, "sm9"}, {RequestParams::page, "2"}}, false));
    EXPECT_EQ(failed, Value::dict({{"items", Value(foundation::Array{})}, {"nextPage", "2"}}));
}

TEST_F(Lists, Tweets) {
    // The keyword is percent-encoded into q, with the space as %20, and rpp is passed on as given.
    Value tweets = WebRequest::getTweetList(params({{RequestParams::keyword, "sm9 あ"}, {RequestParams::rpp, "20"}}, false));
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_EQ(tweets[0][TweetItem::from_user].str(), "alice");
    auto got = requests("/twitter/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/twitter/search.json?q=sm9%20%E3%81%82&rpp=20");
    EXPECT_EQ(got[0].header("user-agent"), net::defaultUserAgent());
    service().injectFault("/twitter/", Fault::http(500));
    EXPECT_TRUE(WebRequest::getTweetList(params({{RequestParams::keyword, "x"}}, false)).isNull());
}

TEST_F(Lists, InformationFeed) {
    Value items = WebRequest::getInformation();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1][InformationItem::title].str(), "新年");
    EXPECT_EQ(requests("/information.xml").size(), 1u);
    // A 404 on the feed makes the result null.
    service().injectFault("/information.xml", Fault::http(404));
    EXPECT_TRUE(WebRequest::getInformation().isNull());
}

}  // namespace
}  // namespace servicetest
