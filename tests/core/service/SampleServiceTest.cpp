// The sample service as the program reads it, over real sockets: one movie tells one story
// (title and length) in the ranking, on its movie page, on its watch page and in its playback
// information, whether its file is served or not; the length of a movie with a file is the
// file's. A movie that does not exist gets the service's own page for it.
#include "platform/net/HttpClient.h"
#include "tests/core/service/ServiceTest.h"
#include "tests/fake_service/SampleCatalog.h"

namespace servicetest {
namespace {

class SampleService : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        service().useSampleCatalog(true);
    }
    void TearDown() override {
        service().stopServingMovies();
        service().useSampleCatalog(false);
        ServiceTest::TearDown();
    }
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(SampleService, AMovieHasOneTitleAndOneLengthOnEveryScreen) {
    // sm9 with its file served, sm10 before its file is made, and movies without files.
    service().serveMovie("sm9", std::string(4096, 'x'));
    Value ranking = WebRequest::getMovieRanking(
        params({{RequestParams::sort, "fav"}, {RequestParams::time, "daily"}, {RequestParams::category, "all"}}, false));
    ASSERT_GE(ranking.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const Value& row = ranking[i];
        const std::string id = row[RankingItem::movieId].str();
        SCOPED_TRACE(id);
        const auto* movie = fakeservice::findSampleMovie(id);
        ASSERT_TRUE(movie);
        EXPECT_TRUE(endsWith(row[RankingItem::title].str(), movie->title)) << row[RankingItem::title].str();
        const std::string length = fakeservice::sampleLengthText(movie->lengthSeconds);
        EXPECT_EQ(row[RankingItem::duration].str(), length);
        if (const auto* playable = fakeservice::findSamplePlayableMovie(id)) {
            EXPECT_EQ(movie->lengthSeconds, playable->seconds) << "the length is the file's";
        }

        Value detail = WebRequest::getMovieDetail(params({{RequestParams::movieId, id}}, false));
        EXPECT_EQ(detail[ThumbInfo::title].str(), movie->title);
        EXPECT_EQ(detail[ThumbInfo::length].str(), length);

        Value page = WebRequest::requestMoviePage(params({{RequestParams::movieId, id}}), true, false);
        EXPECT_NE(page.str().find("<title>" + movie->title + "</title>"), std::string::npos) << page.str();
        EXPECT_NE(page.str().find("addVideoToDeflist("), std::string::npos) << "a logged-in page adds to the list";
    }
    Value info = WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm9"}}));
    EXPECT_EQ(info["l"].str(), "40");
    EXPECT_EQ(info[FlvInfo::url].str(), site() + "/smile/sm9");
    Value served = WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm9"}}, false));
    EXPECT_EQ(served[ThumbInfo::size_low].str(), "4096") << "a served file can be streamed";
}

TEST_F(SampleService, AMovieThatDoesNotExistGetsTheServicesOwnPage) {
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "logged out");
        if (loggedIn) {
            ASSERT_EQ(WebRequest::login(account()), WEBREQUEST_LOGIN_OK);
        }
        net::HttpClient client;
        net::HttpResponse answer = client.perform(net::HttpRequest::get(site() + "/watch/sm1"));
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.headers.get("Content-Type").value_or(""), "text/html; charset=utf-8");
        EXPECT_NE(answer.text().find("<title>動画が見つかりません</title>"), std::string::npos) << answer.text();
        EXPECT_EQ(WebRequest::isLoggedIn(Value(answer.text())), loggedIn) << "the page shows the login link as every page does";
    }
    // The program's reader of watch pages takes it as no page.
    EXPECT_TRUE(WebRequest::requestMoviePage(params({{RequestParams::movieId, "sm1"}}), true, false).isNull());
    EXPECT_TRUE(WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm1"}})).isNull());
}

}  // namespace
}  // namespace servicetest
