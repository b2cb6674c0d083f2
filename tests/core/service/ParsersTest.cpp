// The answer parsers on their own: fixture texts in, records out, no network.
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "core/ServiceParsers.h"
#include "core/ServiceRecords.h"
#include "tests/support/TestSupport.h"

using foundation::Value;
using namespace ServiceParsers;

namespace {

std::string fixture(const std::string& name) {
    return testsupport::readFile(std::string(ORNIVO_SERVICE_FIXTURES) + "/" + name);
}

std::string repeated(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(ServiceParsers, ThumbInfoTakesEveryChildDecodedAndOnlyJapaneseTags) {
    Value t = parseThumbInfo(fixture("thumbinfo_sm9.xml"));
    EXPECT_EQ(t[ThumbInfo::length].str(), "5:19");
    EXPECT_EQ(t[ThumbInfo::user_id].str(), "4");
    EXPECT_EQ(t["watch_url"].str(), "{{site}}/watch/sm9");
    // Text "&amp;lt;" in the document is "&lt;" after XML, "<" after entity decoding.
    EXPECT_EQ(t[ThumbInfo::description].str(), "レッツゴー！陰陽師 <b>sm9</b>");
    EXPECT_EQ(t[ThumbInfo::tags], Value::array({"陰陽師", "レッツゴー！陰陽師", "公式"}));

    Value channel = parseThumbInfo(fixture("thumbinfo_so123.xml"));
    EXPECT_EQ(channel[ThumbInfo::title].str(), "Channel episode 1");
    EXPECT_FALSE(channel.contains(ThumbInfo::tags));  // only a "tw" tag list
}

TEST(ServiceParsers, ThumbInfoErrorAnswerOrGarbageGivesEmptyRecord) {
    for (const std::string& text : {fixture("thumbinfo_error.xml"), std::string("not xml <"), std::string()}) {
        Value t = parseThumbInfo(text);
        EXPECT_TRUE(t.isDictionary());
        EXPECT_TRUE(t.empty()) << t.debugString();
    }
}

TEST(ServiceParsers, XmlEntitiesAreNeverExpandedNorFetched) {
    // A local entity stays unexpanded, an external one is never loaded.
    const char* doc = R"(<?xml version="1.0"?>
<!DOCTYPE r [<!ENTITY a "AAAAAAAAAA"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY ext SYSTEM "file:///etc/passwd">]>
<r><thumb><title>x&b;y</title><description>&ext;</description></thumb></r>)";
    Value t = parseThumbInfo(doc);
    EXPECT_EQ(t[ThumbInfo::title].str(), "xy");
    EXPECT_EQ(t[ThumbInfo::description].str(), "");
}

TEST(ServiceParsers, KeyValueAnswerDecodesAndSkipsWhatDoesNotDecode) {
    Value f = parseKeyValueAnswer(fixture("getflv_sm9.txt"));
    EXPECT_EQ(f[FlvInfo::url].str(), "http://127.0.0.1/smile?v=9.0468");
    EXPECT_EQ(f[FlvInfo::thread_id].str(), "1173108780");
    EXPECT_EQ(f["nickname"].str(), "テスト");
    EXPECT_EQ(f["title"].str(), "a&b");      // percent- then entity-decoded
    EXPECT_FALSE(f.contains("broken"));       // cut UTF-8 sequence
    EXPECT_FALSE(f.contains("noequals"));

    struct Case { const char* text; const char* key; const char* value; };
    const Case cases[] = {
        {"a=1=2", "a", "1"},          // a literal "=" ends the value
        {"a=1&a=2", "a", "2"},        // later keys win
        {"a=%zz&b=2", "a", nullptr},  // malformed escape
        {"a=", "a", ""},
        {"=v", "", "v"},
    };
    for (const auto& c : cases) {
        Value v = parseKeyValueAnswer(c.text);
        if (c.value) {
            EXPECT_EQ(v[c.key].str(), c.value) << c.text;
            EXPECT_TRUE(v.contains(c.key)) << c.text;
        } else {
            EXPECT_FALSE(v.contains(c.key)) << c.text;
        }
    }
}

TEST(ServiceParsers, CommentsKeepOrderAndDefaultTheUser) {
    Value list = parseComments(fixture("comments.xml"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], Value::dict({{"no", "1"}, {"vpos", "100"}, {"date", "1173108800"}, {"mail", "184 red big"},
                                    {"user_id", "abc"}, {"body", "最初のコメント"}}));
    EXPECT_FALSE(list[1].contains(ChatRecord::mail));
    EXPECT_EQ(list[1][ChatRecord::body].str(), "no mail & more");
    EXPECT_EQ(list[2][ChatRecord::user_id].str(), "0");
    EXPECT_EQ(list[2][ChatRecord::body], Value(""));
    EXPECT_TRUE(parseComments("<packet>").isArray());
    EXPECT_TRUE(parseComments("<packet>").empty());
}

TEST(ServiceParsers, RankingTakesDescriptionFieldsWhereTheyExist) {
    Value list = parseRanking(fixture("ranking.rss"));
    ASSERT_EQ(list.size(), 2u);
    const Value& first = list[0];
    EXPECT_EQ(first[RankingItem::movieId].str(), "sm9");
    EXPECT_EQ(first[RankingItem::viewCounter].str(), "13,851,266");
    EXPECT_EQ(first[RankingItem::commentNum].str(), "4,727,813");
    EXPECT_EQ(first[RankingItem::mylistCounter].str(), "156,432");
    EXPECT_EQ(first[RankingItem::duration].str(), "5:19");
    EXPECT_EQ(first[RankingItem::date].str(), "2007年03月06日 00：33：00");
    EXPECT_EQ(first[RankingItem::thumbUrl].str(), "{{site}}/thumb/sm9.jpg");
    EXPECT_EQ(first["guid"].str(), "tag:sm9");
    const Value& second = list[1];
    EXPECT_EQ(second[RankingItem::title].str(), "第2位：Tom & Jerry");
    EXPECT_FALSE(second.contains(RankingItem::viewCounter));
    EXPECT_EQ(second[RankingItem::commentNum].str(), "10");
    EXPECT_TRUE(parseRanking("garbage").empty());
}

TEST(ServiceParsers, SearchPageCollectsEveryBlockInOrder) {
    std::string page = fixture("search_page.html");
    std::string withNext = page;
    withNext.replace(withNext.find("{{next}}"), 8, R"(<link rel="next" href="http://x/search/a?sort=f&page=3">)");
    Value p = parseSearchPage(withNext);
    ASSERT_EQ(p[SearchPage::items].size(), 6u);
    EXPECT_EQ(p[SearchPage::nextPage].str(), "3");
    const Value& first = p[SearchPage::items][0];
    EXPECT_EQ(first, Value::dict({{"thumbUrl", "{{site}}/thumb/sm101.jpg"}, {"duration", "1:01"},
                                  {"viewCounter", "1,234"}, {"commentNum", "16"}, {"mylistCounter", "1"},
                                  {"posted", "2011年1月1日 3:04"}, {"url", "watch/sm101"},
                                  {"title", "Title 1 &amp; co"}, {"description", "Description 1"},
                                  {"movieId", "sm101"}}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[SearchPage::items][i][SearchItem::duration].str(), std::to_string(i + 1) + ":0" + std::to_string(i + 1));
    EXPECT_EQ(p[SearchPage::items][5][SearchItem::movieId].str(), "sm106");  // query cut off

    std::string last = page;
    last.replace(last.find("{{next}}"), 8, "");
    EXPECT_FALSE(parseSearchPage(last).contains(SearchPage::nextPage));
    EXPECT_TRUE(parseSearchPage(fixture("search_busy.html")).isNull());
    EXPECT_TRUE(parseSearchPage("").isNull());
    Value empty = parseSearchPage("<html></html>");
    EXPECT_TRUE(empty[SearchPage::items].isArray());
    EXPECT_TRUE(empty[SearchPage::items].empty());
}

// Pages made so that the lazy patterns would backtrack without end: past the page rules (open
// elements nest too deep) or without the call's end, they are read as empty.
TEST(ServiceParsers, RunawayPatternsEndThePageAsEmpty) {
    std::string search = fixture("search_page.html");
    search.replace(search.find("{{next}}"), 8, R"(<link rel="next" href="http://x/search/a?page=3">)");
    search += "<div id=\"item1_thumb\">";
    for (int i = 0; i < 6000; ++i) search += "</div><td>x";
    Value page = parseSearchPage(search);
    EXPECT_TRUE(page[SearchPage::items].isArray());
    EXPECT_TRUE(page[SearchPage::items].empty());
    EXPECT_FALSE(page.contains(SearchPage::nextPage));

    std::string mylist;
    for (int i = 0; i < 30000; ++i) mylist += "Mylist.preload(1,";
    EXPECT_TRUE(parsePublicMyListPage(mylist).isNull());

    // An ordinary page after a runaway one is read in full: the budget is per page.
    std::string plain = fixture("search_page.html");
    plain.replace(plain.find("{{next}}"), 8, "");
    EXPECT_EQ(parseSearchPage(plain)[SearchPage::items].size(), 6u);
}

// Pages built so that a backtracking reader of the service's patterns tries every way of
// placing each field: the scan reads them in steps linear in their bytes (the same per byte
// at four times the size), and the real results among them are still read.
TEST(ServiceParsers, SearchAndMylistPagesAreReadInStepsLinearInTheirBytes) {
    const std::string fixturePage = [] {
        std::string page = fixture("search_page.html");
        page.replace(page.find("{{next}}"), 8, R"(<link rel="next" href="http://x/search/a?page=3">)");
        return page;
    }();
    // The fixture's second block, kept whole, follows the trap.
    const std::size_t secondBlock = fixturePage.find("<div id=\"item2_thumb\"");
    const std::string realBlock = fixturePage.substr(secondBlock, fixturePage.find("</tr>") - secondBlock);
    auto searchPage = [&](const std::string& trapBlock) {
        return fixturePage.substr(0, fixturePage.find("<div id=\"item1_thumb\"")) + trapBlock + realBlock +
               "</tr></table></body></html>";
    };
    // Every field of an item but its posting time, over and over.
    auto noPostingTime = [](std::size_t n) {
        return "<div id=\"item1_thumb\">" +
               repeated(R"(<img src="a" alt="" class="img_std96"><p class="vinfo_length"><span>1</span></p>)"
                        R"(<b class="vinfo_view">1</b><b class="vinfo_res">1</b><b class="vinfo_mylist">1</b> )",
                        n) +
               "</div><td>x</td>";
    };
    // Block starts without a cell of their own: the first runs to the real block's cell.
    auto openBlocks = [](std::size_t n) { return repeated("<div id=\"item1_thumb\"></div><p>x</p>", n); };
    // An item whose link runs on through link after link, none with the link's class.
    auto longLink = [](std::size_t n) {
        return std::string("<div id=\"item1_thumb\">") +
               R"(<img src="a" alt="" class="img_std96"><p class="vinfo_length"><span>1</span></p>)"
               R"(<b class="vinfo_view">1</b><b class="vinfo_res">1</b><b class="vinfo_mylist">1</b>)"
               R"(<i>2011年1月1日 3:04</i><b title=')" +
               repeated(R"(<a href="x" title="t" )", n) + "'></b></div><td>x</td>";
    };
    struct Case {
        const char* what;
        std::function<std::string(std::size_t)> trap;
        std::size_t items;  // those of the real block after it
    };
    const Case cases[] = {
        {"items without a posting time", noPostingTime, 3},
        {"blocks without a cell", openBlocks, 3},
        {"a link through links", longLink, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double perByte[2] = {};
        const std::size_t sizes[2] = {500, 2000};
        for (int i = 0; i < 2; ++i) {
            std::string page = searchPage(c.trap(sizes[i]));
            std::size_t steps = 0;
            Value p = parseSearchPage(page, &steps);
            ASSERT_TRUE(p[SearchPage::items].isArray());
            ASSERT_EQ(p[SearchPage::items].size(), c.items);
            if (c.items) {
                EXPECT_EQ(p[SearchPage::items][0][SearchItem::movieId].str(), "sm104");
            }
            EXPECT_EQ(p[SearchPage::nextPage].str(), "3");
            perByte[i] = static_cast<double>(steps) / static_cast<double>(page.size());
            EXPECT_LE(perByte[i], 4.0) << steps << " steps over " << page.size() << " bytes";
        }
        EXPECT_LE(perByte[1], perByte[0] * 1.25 + 0.1);
    }

    // A public mylist page of calls that never close, then one that does.
    for (std::size_t n : {2000u, 8000u}) {
        std::string page = repeated("Mylist.preload(1,", n);
        std::size_t steps = 0;
        EXPECT_TRUE(parsePublicMyListPage(page, &steps).isNull());
        EXPECT_LE(steps, 3 * page.size());
    }
    std::string open = fixture("user_mylist.html");
    std::size_t steps = 0;
    Value pub = parsePublicMyListPage(repeated("Mylist.preload(x,", 5000) + open, &steps);
    ASSERT_EQ(pub.size(), 2u);
    EXPECT_EQ(pub[1][MyListItem::watch_id].str(), "sm10");
    EXPECT_LE(steps, 3 * (open.size() + 5000 * 17));
}

// Every text of a record is cut by its parser, whatever the answer carries: the cut keeps
// whole clusters ("e" and its combining accent are one), as much of the text as its limit
// holds, and the rest of the record as it is.
TEST(ServiceParsers, LongTextsOfRecordsAreCutByTheirParsers) {
    const std::string unit = "e\xCC\x81";  // three bytes, one cluster: no limit is a multiple of three
    const std::string text = repeated(unit, 70'000);  // 210 KB, past every limit
    const std::string searchPage = [&] {
        std::string page = fixture("search_page.html");
        page.replace(page.find("{{next}}"), 8, "");
        page.replace(page.find("Title 1 &amp; co\">"), 16, text);
        return page;
    }();
    auto withTitle = [](std::string answer, std::string_view from, const std::string& to) {
        answer.replace(answer.find(from), from.size(), to);
        return answer;
    };
    struct Case {
        const char* what;
        std::function<std::string()> text;  // the record's text as parsed
        std::size_t max;
    };
    const std::vector<Case> cases = {
        {"a movie's title", [&] { return parseThumbInfo(withTitle(fixture("thumbinfo_sm9.xml"), "<title>", "<title>" + text))[ThumbInfo::title].str(); },
         kMaxTitleBytes},
        {"a movie's description",
         [&] { return parseThumbInfo(withTitle(fixture("thumbinfo_sm9.xml"), "<description>", "<description>" + text))[ThumbInfo::description].str(); },
         64 * 1024},
        {"a comment's body", [&] { return parseComments("<packet><chat no=\"1\">" + text + "</chat></packet>")[0][ChatRecord::body].str(); },
         kMaxCommentBodyBytes},
        {"a comment's commands",
         [&] { return parseComments("<packet><chat mail=\"" + text + "\">c</chat></packet>")[0][ChatRecord::mail].str(); },
         kMaxRecordFieldBytes},
        {"a ranking title", [&] { return parseRanking(withTitle(fixture("ranking.rss"), "<title>第1位：", "<title>" + text))[0][RankingItem::title].str(); },
         kMaxTitleBytes},
        {"a search result's title", [&] { return parseSearchPage(searchPage)[SearchPage::items][0][SearchItem::title].str(); },
         kMaxTitleBytes},
        {"a mylist's name", [&] { return parseMyListGroups(withTitle(fixture("mylistgroup.json"), "音楽", text))[1][MyListGroup::name].str(); },
         kMaxTitleBytes},
        {"a mylist item's title",
         [&] { return parseMyListItems(R"({"mylistitem":[{"item_data":{"title":")" + text + R"("}}]})")[0][MyListItem::title].str(); },
         kMaxTitleBytes},
        {"a public mylist item's title",
         [&] { return parsePublicMyListPage(withTitle(fixture("user_mylist.html"), "Public two", text))[1][MyListItem::title].str(); },
         kMaxTitleBytes},
        {"a related movie's title",
         [&] { return parseRelation(withTitle(fixture("relation.xml"), "<title>", "<title>" + text), "1")[SearchPage::items][0][RelationItem::title].str(); },
         kMaxTitleBytes},
        {"a tweet", [&] { return parseTweets(withTitle(fixture("tweets.json"), "so good", text))[1][TweetItem::text].str(); },
         kMaxTweetTextBytes},
        {"a tweet's author", [&] { return parseTweets(withTitle(fixture("tweets.json"), "alice", text))[0][TweetItem::from_user].str(); },
         kMaxTitleBytes},
        {"a notice's title", [&] { return parseInformation(withTitle(fixture("information.xml"), "Version 1.1", text))[0][InformationItem::title].str(); },
         kMaxTitleBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = c.text();
        EXPECT_LE(got.size(), c.max);
        EXPECT_GT(got.size() + unit.size(), c.max) << "as much as the limit holds";
        EXPECT_EQ(got.size() % unit.size(), 0u) << "no accent parted from its letter";
        EXPECT_EQ(got, text.substr(0, got.size()));
    }
    // The rest of a record with a cut text reads as before.
    Value thumb = parseThumbInfo(withTitle(fixture("thumbinfo_sm9.xml"), "<title>", "<title>" + text));
    EXPECT_EQ(thumb[ThumbInfo::length].str(), parseThumbInfo(fixture("thumbinfo_sm9.xml"))[ThumbInfo::length].str());
    Value item = parseSearchPage(searchPage)[SearchPage::items][0];
    EXPECT_EQ(item[SearchItem::movieId].str(), "sm101");
    EXPECT_EQ(item[SearchItem::description].str(), "Description 1");
}

TEST(ServiceParsers, MylistJsonAnswers) {
    Value groups = parseMyListGroups(fixture("mylistgroup.json"));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1][MyListGroup::name].str(), "音楽 \"live\"");
    EXPECT_TRUE(parseMyListGroups("{not json").isNull());

    Value items = parseMyListItems(fixture("mylist.json"));
    ASSERT_EQ(items.size(), 2u);  // the element without item_data is skipped
    EXPECT_EQ(items[0][MyListItem::watch_id].str(), "sm9");
    EXPECT_EQ(items[0][MyListItem::first_retrieve].intValue(), 1173108780);
    EXPECT_EQ(items[1][MyListItem::view_counter].intValue(), 12);  // numbers stay numbers
    EXPECT_TRUE(parseMyListItems("<html>").isNull());

    Value pub = parsePublicMyListPage(fixture("user_mylist.html"));
    ASSERT_EQ(pub.size(), 2u);
    EXPECT_EQ(pub[0][MyListItem::title].str(), "Public \"one\"");
    EXPECT_TRUE(parsePublicMyListPage(fixture("user_mylist_private.html")).isNull());
}

TEST(ServiceParsers, RelationPagingTable) {
    struct Case { const char* fixture; const char* page; const char* next; size_t items; };
    const Case cases[] = {
        {"relation.xml", "1", "2", 2}, {"relation.xml", "2", "3", 2}, {"relation.xml", "3", "3", 2},
        {"relation.xml", "9", "9", 2}, {"relation_empty.xml", "1", "1", 0},
    };
    for (const auto& c : cases) {
        Value p = parseRelation(fixture(c.fixture), c.page);
        EXPECT_EQ(p[SearchPage::nextPage].str(), c.next) << c.fixture << " page " << c.page;
        EXPECT_EQ(p[SearchPage::items].size(), c.items);
    }
    Value p = parseRelation(fixture("relation.xml"), "1");
    EXPECT_EQ(p[SearchPage::items][0][RelationItem::title].str(), "Related & one");
    EXPECT_EQ(p[SearchPage::items][1][RelationItem::length].str(), "3901");
    EXPECT_EQ(parseRelation("junk", "4")[SearchPage::nextPage].str(), "4");
}

TEST(ServiceParsers, TweetsAndInformation) {
    Value tweets = parseTweets(fixture("tweets.json"));
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_EQ(tweets[0][TweetItem::text].str(), "watching sm9 あ");
    EXPECT_TRUE(parseTweets(R"({"error":"x"})").isNull());
    EXPECT_TRUE(parseTweets("").isNull());

    Value info = parseInformation(fixture("information.xml"));
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], Value::dict({{"createdAt", "2012/01/15 12:00:00"}, {"title", "Version 1.1"},
                                    {"body", "<p>New &amp; improved.</p>"}}));  // not entity-decoded
    EXPECT_EQ(info[1][InformationItem::body].str(), "<b>あけまして</b>");
    // An error page is a failed answer, not an empty feed; an empty feed is an empty list.
    EXPECT_TRUE(parseInformation("<html><body>Service Unavailable</body></html>").isNull());
    EXPECT_TRUE(parseInformation("Service Unavailable").isNull());
    EXPECT_EQ(parseInformation("<information/>"), Value(foundation::Array{}));
}

// The notices are the feed's own items, at most kMaxNotices of them, each body cut to what the
// notice page shows: an item inside an item is part of its body, however deep.
TEST(ServiceParsers, InformationFeedGivesItsOwnItemsOnlyWithBodiesCut) {
    auto item = [](const std::string& title, const std::string& body) {
        return "<item createdAt=\"2012/01/01 09:30:00\" title=\"" + title + "\">" + body + "</item>";
    };
    // As deep as the XML reader lets a feed nest.
    std::string nested;
    for (int i = 0; i < 30; ++i) nested += "<item title=\"n" + std::to_string(i) + "\">x";
    for (int i = 0; i < 30; ++i) nested += "</item>";
    std::string many;
    for (std::size_t i = 0; i < kMaxNotices + 50; ++i) many += item("m" + std::to_string(i), "b");
    // 200 KB of three-byte characters in many elements, so that the cut falls inside one.
    std::string long_;
    for (int i = 0; i < 20000; ++i) long_ += "<p>あいう</p>" + std::string(i % 7 == 0 ? "x" : "");
    struct Case {
        const char* what;
        std::string feed;
        std::vector<std::string> titles;  // the first few, with the count below
        std::size_t count;
        std::string firstBodyStart;
    };
    const std::vector<Case> cases = {
        {"an item inside an item", "<information>" + item("outer", "a" + item("inner", "b") + "c") + item("second", "d") + "</information>",
         {"outer", "second"}, 2, "abc"},
        {"30 items each inside the one before", "<information>" + nested + "</information>", {"n0"}, 1, "xxx"},
        {"items of a channel", "<rss><channel>" + item("x", "y") + "</channel></rss>", {"x"}, 1, "y"},
        {"a first item holding as many items as a list keeps",
         "<information>" + item("outer", repeated(item("inner", "i"), kMaxNotices)) + item("second", "d") +
             item("third", "e") + "</information>",
         {"outer", "second", "third"}, 3, "iii"},
        {"more items than a list keeps", "<information>" + many + "</information>", {"m0", "m1", "m2"}, kMaxNotices, "b"},
        {"a body longer than the page shows", "<information>" + item("long", long_) + "</information>", {"long"}, 1, "あいう"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Value info = parseInformation(c.feed);
        ASSERT_TRUE(info.isArray());
        ASSERT_EQ(info.size(), c.count);
        for (std::size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(info[i][InformationItem::title].str(), c.titles[i]);
        const std::string& body = info[0][InformationItem::body].str();
        EXPECT_LE(body.size(), 64u * 1024);
        EXPECT_EQ(body.rfind(c.firstBodyStart, 0), 0u) << body.substr(0, 40);
    }
    // The cut keeps whole characters and stops just short of the page's size.
    const std::string body = parseInformation("<information>" + item("long", long_) + "</information>")[0][InformationItem::body].str();
    EXPECT_GT(body.size(), 64u * 1024 - 4);
    EXPECT_EQ(body.find("\xEF\xBF\xBD"), std::string::npos) << "no character was broken";
}

TEST(ServiceParsers, JsonReaderNeverThrows) {
    for (const char* text : {"", "[", "{\"a\":\"\xff\"}", "1e99999", "[[[[[[[[", "null"}) {
        Value v = parseJson(text);
        (void)v;
    }
    std::string deep(100000, '[');
    EXPECT_TRUE(parseJson(deep + std::string(100000, ']')).isNull());
}

TEST(ServiceParsers, EntityDecodingIsOnePass) {
    EXPECT_EQ(htmlEntityDecode("&amp;lt;"), "&lt;");
    EXPECT_EQ(htmlEntityDecode("&GT;&gt;&quot;&apos;"), "&GT;>\"'");
}

TEST(ServiceParsers, DefListToken) {
    auto t = parseDefListToken("x addVideoToDeflist(1173108780, '1a2b3c-de') y");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->first, "1173108780");
    EXPECT_EQ(t->second, "1a2b3c-de");
    EXPECT_FALSE(parseDefListToken("addVideoToDeflist(12, 'ABC')"));
}
