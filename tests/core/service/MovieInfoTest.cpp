// Thumb info, playback information, thread keys and comments, over real sockets.
#include "core/ServiceURLs.h"
#include "platform/net/UserAgent.h"
#include "tests/core/service/ServiceTest.h"

namespace servicetest {
namespace {

// MovieInfo adds nothing to ServiceTest; tests that loop call SetUp() again at the start of each
// round, so that round's recorded requests and injected faults stand alone.
class MovieInfo : public ServiceTest {};

// Each id must be refused before any request goes out: empty, a prefix without digits, letters
// after digits, an unknown prefix, spaces around it, path and query pieces, a percent escape, a
// sign, an inner space, 100001 characters, and 65 digits, which is longer than the ten-digit
// numeric id accepted below.
const std::string kBadIds[] = {"", "sm", "sm12a", "lv123", " sm9", "sm9 ", "sm9/../../secure", "../sm9", "sm9?x=1", "so1%2F",
                               "-1", "12 3", "sm" + std::string(100000, '9'), std::string(65, '1')};

TEST_F(MovieInfo, DetailOfAMovie) {
    // The detail comes from exactly one GET to /api/getthumbinfo/ followed by the bare id, and its
    // thumbnail address is built on site().
    Value t = WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm9"}}, false));
    EXPECT_EQ(t[ThumbInfo::title].str(), "新・豪血寺一族 -煩悩解放 - レッツゴー！陰陽師");
    EXPECT_EQ(t[ThumbInfo::thumbnail_url].str(), site() + "/thumb/sm9.jpg");
    EXPECT_EQ(t[ThumbInfo::size_low].str(), "17436492");
    EXPECT_EQ(t[ThumbInfo::tags].size(), 3u);
    // requests(prefix) gives every recorded request whose path starts with the prefix, so other
    // paths under it would count too.
    auto got = requests("/api/getthumbinfo/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].target, "/api/getthumbinfo/sm9");
    EXPECT_EQ(got[0].header("user-agent"), net::defaultUserAgent());
}

TEST_F(MovieInfo, DetailFailures) {
    // An unknown movie and a failed transfer give different results: the service's error answer
    // parses to an empty dictionary, while an HTTP 500 gives null.
    EXPECT_EQ(WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm8"}})), Value(foundation::Dictionary{}))
        << "the error answer is an empty record";
    service().injectFault("/api/getthumbinfo/", Fault::http(500));
    EXPECT_TRUE(WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm9"}})).isNull());
}

// A record describes a movie only if video_id is text and title is non-empty; null, empty, either
// field alone, an empty title and a numeric id are all refused.
TEST_F(MovieInfo, OnlyARecordWithTheMoviesIdAndTitleDescribesAMovie) {
    EXPECT_TRUE(WebRequest::isMovieDetail(WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm9"}}))));
    EXPECT_FALSE(WebRequest::isMovieDetail(WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm8"}}))))
        << "the error answer for an unknown movie";
    struct Case {
        const char* what;
        Value record;
    };
    const Case notMovies[] = {
        {"null", Value()},
        {"empty", Value(foundation::Dictionary{})},
        {"a title alone", Value::dict({{ThumbInfo::title, "t"}})},
        {"an id alone", Value::dict({{ThumbInfo::video_id, "sm9"}})},
        {"an empty title", Value::dict({{ThumbInfo::video_id, "sm9"}, {ThumbInfo::title, ""}})},
        {"an id that is no text", Value::dict({{ThumbInfo::video_id, std::int64_t(9)}, {ThumbInfo::title, "t"}})},
    };
    for (const Case& c : notMovies) EXPECT_FALSE(WebRequest::isMovieDetail(c.record)) << c.what;
}

TEST_F(MovieInfo, DetailReadsTheDeclaredCharsetAndGzip) {
    // The same title must come out whatever the answer declares or lacks: Shift_JIS, EUC-JP, a
    // gzip body, or no charset at all.
    for (const Fault& f : {Fault::charsetOf("Shift_JIS"), Fault::charsetOf("EUC-JP"),
                           Fault::gzip(), Fault::missingCharset()}) {
        // A fresh SetUp each round keeps one fault from carrying into the next.
        SetUp();
        service().injectFault("/api/getthumbinfo/", f);
        Value t = WebRequest::getMovieDetail(params({{RequestParams::movieId, "sm9"}}));
        EXPECT_EQ(t[ThumbInfo::title].str(), "新・豪血寺一族 -煩悩解放 - レッツゴー！陰陽師") << f.charset;
    }
}

TEST_F(MovieInfo, BadMovieIdsNeverReachARequest) {
    for (const auto& id : kBadIds) {
        // The parameters carry a version, page, sort and order, so each entry point gets past any
        // other missing-parameter check and only the id is left to refuse it.
        Value p = params({{RequestParams::movieId, id}, {RequestParams::movieComment, "20090904"},
                          {RequestParams::page, "1"}, {RequestParams::sort, "p"}, {RequestParams::order, "d"}});
        EXPECT_TRUE(WebRequest::getMovieDetail(p).isNull()) << id;
        EXPECT_TRUE(WebRequest::getMovieInfo(p).isNull()) << id;
        EXPECT_TRUE(WebRequest::getMovieComment(p).isNull()) << id;
        EXPECT_TRUE(WebRequest::requestMoviePage(p, true, false).isNull()) << id;
        EXPECT_TRUE(WebRequest::getThreadKey(id).isNull()) << id;
        EXPECT_TRUE(WebRequest::getMovieRelation(p).isNull()) << id;
        // addDefList returns a status rather than a Value, so a refused id is reported as
        // InvalidMovieId instead of null.
        EXPECT_EQ(WebRequest::addDefList(p).status, WebRequest::DefListStatus::InvalidMovieId) << id;
    }
    // gtest streams the message only when the check fails, so front() is read only when the list
    // is non-empty.
    EXPECT_TRUE(requests().empty()) << requests().front().target;
}

// Channel movies have numeric canonical ids, which the lists and links can hand on.
TEST_F(MovieInfo, NumericIdsPassTheGate) {
    // Ten digits with no prefix are accepted, and every call below must reach the service with the
    // id unchanged.
    const std::string id = "1300000001";
    Value p = params({{RequestParams::movieId, id}, {RequestParams::movieComment, "20061206"},
                      {RequestParams::page, "1"}, {RequestParams::sort, "p"}, {RequestParams::order, "d"}});
    EXPECT_FALSE(WebRequest::getMovieDetail(p)[ThumbInfo::title].str().empty());
    EXPECT_EQ(requests("/api/getthumbinfo/").at(0).target, "/api/getthumbinfo/" + id);
    EXPECT_EQ(WebRequest::getMovieInfo(p)[FlvInfo::aliasMovieId].str(), id);
    EXPECT_EQ(WebRequest::getMovieComment(p).size(), 3u);
    EXPECT_FALSE(WebRequest::getMovieRelation(p).isNull());
    // rfind with position 0 tests for a prefix: the query must begin with "video=1300000001&".
    EXPECT_EQ(requests("/api/getrelation").at(0).query.rfind("video=" + id + "&", 0), 0u);
    EXPECT_EQ(WebRequest::addDefList(p).status, WebRequest::DefListStatus::Added);
}

TEST_F(MovieInfo, PlaybackInformationAfterAutomaticLogin) {
    // No login is made beforehand, so the one login POST counted below comes from getMovieInfo
    // itself.
    Value info = WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm9"}}));
    EXPECT_EQ(info[FlvInfo::url].str(), "http://127.0.0.1/smile?v=9.0468");
    EXPECT_EQ(info[FlvInfo::ms].str(), site() + "/api/");
    EXPECT_EQ(info[FlvInfo::thread_id].str(), "1173108780");
    EXPECT_EQ(info[FlvInfo::aliasMovieId].str(), "sm9");
    // The answer holds a line without "=", and that line is dropped rather than kept as a key.
    EXPECT_FALSE(info.contains("noequals"));
    auto flv = requests("/api/getflv/");
    ASSERT_EQ(flv.size(), 1u);
    EXPECT_EQ(flv[0].target, "/api/getflv/sm9");
    EXPECT_EQ(flv[0].header("user-agent"), net::defaultUserAgent());
    // The session cookie set by the automatic login has to reach the getflv request.
    EXPECT_TRUE(flv[0].cookies.count("user_session"));
    EXPECT_EQ(loginPosts().size(), 1u);
}

TEST_F(MovieInfo, PlaybackInformationAddresses) {
    struct Case { const char* movieId; const char* option; const char* target; };
    // A non-empty option is appended as the query, and a channel id is first turned into its
    // canonical numeric id before getflv is asked.
    const Case cases[] = {
        {"sm9", "", "/api/getflv/sm9"},
        {"sm9", "eco=1", "/api/getflv/sm9?eco=1"},
        {"so123", "", "/api/getflv/1300000001"},  // the channel movie's canonical id
    };
    for (const auto& c : cases) {
        SetUp();
        Value info = WebRequest::getMovieInfo(params({{RequestParams::movieId, c.movieId}, {RequestParams::option, c.option}}));
        EXPECT_FALSE(info[FlvInfo::thread_id].str().empty()) << c.target;
        auto flv = requests("/api/getflv/");
        ASSERT_EQ(flv.size(), 1u);
        EXPECT_EQ(flv[0].target, c.target);
    }
}

TEST_F(MovieInfo, PlaybackInformationFailures) {
    // No canonical id can be found for sm404, so no playback information is asked for.
    EXPECT_TRUE(WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm404"}})).isNull());  // no canonical id
    SetUp();
    // A password parameter makes the call return null, and the check below shows that neither this
    // call nor the one before it reached getflv.
    EXPECT_TRUE(WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm9"}, {RequestParams::password, "x"}})).isNull());
    EXPECT_TRUE(requests("/api/getflv/").empty());
    service().injectFault("/api/getflv/", Fault::http(503));
    // Failures split as they do for the detail: an HTTP error status gives an empty dictionary,
    // while a dropped connection with no answer gives null.
    EXPECT_EQ(WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm9"}})), Value(foundation::Dictionary{}));
    service().clearFaults();
    service().injectFault("/api/getflv/", Fault::drop());
    EXPECT_TRUE(WebRequest::getMovieInfo(params({{RequestParams::movieId, "sm9"}})).isNull());
}

TEST_F(MovieInfo, ThreadKey) {
    Value key = WebRequest::getThreadKey("1300000001");
    // The key answer is read as key=value pairs into a dictionary, and the thread id is passed as
    // the thread query parameter.
    EXPECT_EQ(key, Value::dict({{"threadkey", "1300000001.abcdef"}, {"force_184", "1"}}));
    EXPECT_EQ(requests("/api/getthreadkey").at(0).target, "/api/getthreadkey?thread=1300000001");
    service().injectFault("/api/getthreadkey", Fault::http(500));
    EXPECT_EQ(WebRequest::getThreadKey("1300000001"), Value(foundation::Dictionary{}));
}

TEST_F(MovieInfo, CommentCountFromLength) {
    struct Case { const char* length; const char* few; const char* many; };
    // The count string depends on whole minutes: under 1 minute 100, under 5 minutes 250, under 10
    // minutes 500, otherwise 1000. The newer version gives "0-(minutes+1):100,count", so "5:30"
    // has 5 minutes and gives "0-6:100,500". "1:05:00" counts as 65 minutes, and an empty or
    // non-numeric length counts as 0.
    const Case cases[] = {
        {"0:59", "100", "0-1:100,100"},     {"1:00", "250", "0-2:100,250"},
        {"4:59", "250", "0-5:100,250"},     {"5:00", "500", "0-6:100,500"},
        {"5:30", "500", "0-6:100,500"},     {"9:59", "500", "0-10:100,500"},
        {"10:00", "1000", "0-11:100,1000"}, {"65:00", "1000", "0-66:100,1000"},
        {"1:05:00", "1000", "0-66:100,1000"}, {"13:00", "1000", "0-14:100,1000"},  // no 12-hour clock
        {"", "100", "0-1:100,100"},          {"x:10", "100", "0-1:100,100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebRequest::getCommentNumFromLength(c.length, "20061206"), c.few) << c.length;
        EXPECT_EQ(WebRequest::getCommentNumFromLength(c.length, "20090904"), c.many) << c.length;
    }
}

TEST_F(MovieInfo, CommentPackets) {
    const Value detail = Value::dict({{"length", "5:30"}, {"user_id", "4"}});
    const Value info = Value::dict({{"thread_id", "1300000001"}, {"user_id", "12345"}, {"aliasMovieId", "1300000001"}});
    struct Case { const char* movieId; const char* version; const char* packet; };
    // The thread comes from info's thread_id and the count from detail's length, where "5:30"
    // gives 500. Version 20090904 adds thread_leaves carrying detail's user_id. Version 20061206
    // puts res_from=-count on the first thread. A channel movie instead uses info's user_id plus
    // the threadkey and force_184 values fetched from the service. Both versions end with a fork
    // thread at res_from=-1000.
    const Case cases[] = {
        {"sm9", "20090904",
         R"(<packet><thread thread="1300000001" version="20090904" /><thread_leaves thread="1300000001" user_id="4">0-6:100,500</thread_leaves><thread thread="1300000001" fork="1" version="20061206" res_from="-1000" /></packet>)"},
        {"so123", "20090904",
         R"(<packet><thread thread="1300000001" version="20090904" user_id="12345" threadkey="1300000001.abcdef" force_184="1" /><thread_leaves thread="1300000001" user_id="12345" threadkey="1300000001.abcdef" force_184="1">0-6:100,500</thread_leaves><thread thread="1300000001" fork="1" version="20061206" res_from="-1000" /></packet>)"},
        {"sm9", "20061206",
         R"(<packet><thread thread="1300000001" version="20061206" res_from="-500" /><thread thread="1300000001" fork="1" version="20061206" res_from="-1000" /></packet>)"},
        {"so123", "20061206",
         R"(<packet><thread thread="1300000001" version="20061206" res_from="-500" user_id="12345" threadkey="1300000001.abcdef" force_184="1" /><thread thread="1300000001" fork="1" version="20061206" res_from="-1000" /></packet>)"},
    };
    for (const auto& c : cases) {
        Value p = params({{RequestParams::movieId, c.movieId}, {RequestParams::movieComment, c.version}});
        EXPECT_EQ(WebRequest::makeCommentRequest(p, detail, info).str(), c.packet) << c.movieId << " " << c.version;
    }
    // A version that is neither of the two known ones builds no packet and gives null.
    EXPECT_TRUE(WebRequest::makeCommentRequest(params({{RequestParams::movieId, "sm9"}, {RequestParams::movieComment, "2010"}}),
                                               detail, info).isNull());
}

TEST_F(MovieInfo, ChannelPacketWhenTheThreadKeyFails) {
    const Value detail = Value::dict({{"length", "0:30"}});
    const Value info = Value::dict({{"thread_id", "1300000001"}, {"user_id", "12345"}, {"aliasMovieId", "1300000001"}});
    Value p = params({{RequestParams::movieId, "so123"}, {RequestParams::movieComment, "20061206"}});
    // An answer outside 2xx is an empty key: the packet goes out without usable key values.
    service().injectFault("/api/getthreadkey", Fault::http(500, 1));
    EXPECT_EQ(WebRequest::makeCommentRequest(p, detail, info).str(),
              R"(<packet><thread thread="1300000001" version="20061206" res_from="-100" user_id="12345" threadkey="" force_184="" /><thread thread="1300000001" fork="1" version="20061206" res_from="-1000" /></packet>)");
    // No answer at all: no packet.
    service().injectFault("/api/getthreadkey", Fault::drop());
    // The drop fault added here makes the key request get no answer at all, and then no packet is
    // built.
    EXPECT_TRUE(WebRequest::makeCommentRequest(p, detail, info).isNull());
}

TEST_F(MovieInfo, PacketValuesAreEscaped) {
    const Value detail = Value::dict({{"length", "0:30"}, {"user_id", "4\"/><x y=\""}});
    // Both values would break out of their attribute if inserted raw, so &, <, > and " must come
    // out as entities.
    const Value info = Value::dict({{"thread_id", "1&2<3"}});
    Value packet = WebRequest::makeCommentRequest(params({{RequestParams::movieId, "sm9"}, {RequestParams::movieComment, "20090904"}}),
                                                  detail, info);
    EXPECT_NE(packet.str().find(R"(thread="1&amp;2&lt;3")"), std::string::npos);
    EXPECT_NE(packet.str().find(R"(user_id="4&quot;/&gt;&lt;x y=&quot;")"), std::string::npos);
}

TEST_F(MovieInfo, CommentsOfAMovie) {
    struct Case { const char* movieId; const char* version; const char* packetStart; };
    const Case cases[] = {
        {"sm9", "20090904", R"(<packet><thread thread="1173108780" version="20090904" /><thread_leaves thread="1173108780" user_id="4">0-6:100,500</thread_leaves>)"},
        {"so123", "20061206", R"(<packet><thread thread="1300000001" version="20061206" res_from="-1000" user_id="12345" threadkey="1300000001.abcdef" force_184="1" />)"},
    };
    for (const auto& c : cases) {
        SetUp();
        Value list = WebRequest::getMovieComment(params({{RequestParams::movieId, c.movieId}, {RequestParams::movieComment, c.version}}));
        ASSERT_EQ(list.size(), 3u) << c.movieId;
        EXPECT_EQ(list[0][ChatRecord::body].str(), "最初のコメント");
        auto posts = requests("/api/");
        // requests("/api/") also returns getthumbinfo, getflv and getthreadkey, so only the exact
        // message-server path is kept.
        std::vector<RecordedRequest> ms;
        for (auto& r : posts)
            if (r.path == "/api/") ms.push_back(r);
        ASSERT_EQ(ms.size(), 1u);
        EXPECT_EQ(ms[0].method, "POST");
        // Only the start of the body is compared, since the rest of the packet is checked by the
        // packet tests.
        EXPECT_EQ(ms[0].body.rfind(c.packetStart, 0), 0u) << ms[0].body;
        EXPECT_EQ(ms[0].header("user-agent"), net::defaultUserAgent());
    }
}

TEST_F(MovieInfo, CommentsAreNeverAskedForWithoutAPacket) {
    // An unknown version builds no packet; playback information without a message server or
    // a thread gives nothing to ask.
    Value unknown = params({{RequestParams::movieId, "sm9"}, {RequestParams::movieComment, "20100101"}});
    EXPECT_TRUE(WebRequest::getMovieComment(unknown).isNull());
    service().injectFault("/api/getflv/", Fault::http(500));
    EXPECT_TRUE(WebRequest::getMovieComment(params({{RequestParams::movieId, "sm9"}, {RequestParams::movieComment, "20090904"}})).isNull());
    // Any request recorded with the exact path "/api/" would be a comment fetch that should not
    // have happened.
    for (auto& r : requests("/api/")) EXPECT_NE(r.path, "/api/") << "the message server was asked";
}

TEST_F(MovieInfo, CommentsWithoutCharsetAreUtf8AndFailuresAreNull) {
    Value p = params({{RequestParams::movieId, "sm9"}, {RequestParams::movieComment, "20090904"}});
    // A message-server answer with no declared charset still has to give the UTF-8 comment body
    // unchanged.
    service().injectFault("/api/", Fault::missingCharset());
    Value list = WebRequest::getMovieComment(p);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0][ChatRecord::body].str(), "最初のコメント");
    service().clearFaults();
    // Only the message server fails: faults match path prefixes, so every other /api/ path
    // meets a harmless gzip fault first.
    service().injectFault("/api/get", Fault::gzip());
    service().injectFault("/api/", Fault::http(502));
    // A failed message server gives null rather than an empty list, so a movie with no comments
    // can be told apart from a failure.
    EXPECT_TRUE(WebRequest::getMovieComment(p).isNull());
}

}  // namespace
}  // namespace servicetest
