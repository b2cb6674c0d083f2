// The rules of form of the service's answers: what breaks one is refused before (or while)
// it is read, without the tree being built; what real answers carry still reads; records
// past what a screen can use are left out, the first ones kept.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include "core/JsonAnswer.h"
#include "core/ServiceParsers.h"
#include "core/ServiceRecords.h"
#include "core/XmlAnswer.h"
#include "tests/support/TestSupport.h"

using foundation::Value;
using namespace ServiceParsers;

namespace {

std::string fixture(const std::string& name) {
    return testsupport::readFile(std::string(ORNIVO_SERVICE_FIXTURES) + "/" + name);
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Counts what libxml2 allocates while it is alive; the functions forward to the C library's,
// so memory allocated before or after it is freed the same way.
std::atomic<size_t> gXmlAllocations{0};
void* countedMalloc(size_t n) {
    ++gXmlAllocations;
    return std::malloc(n);
}
void* countedRealloc(void* p, size_t n) {
    ++gXmlAllocations;
    return std::realloc(p, n);
}
char* countedStrdup(const char* s) {
    ++gXmlAllocations;
    return strdup(s);
}
void plainFree(void* p) { std::free(p); }

class XmlAllocationCount {
public:
    XmlAllocationCount() {
        xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
        xmlMemSetup(plainFree, countedMalloc, countedRealloc, countedStrdup);
        gXmlAllocations = 0;
    }
    ~XmlAllocationCount() { xmlMemSetup(free_, malloc_, realloc_, strdup_); }
    size_t count() const { return gXmlAllocations.load(); }

private:
    xmlFreeFunc free_ = nullptr;
    xmlMallocFunc malloc_ = nullptr;
    xmlReallocFunc realloc_ = nullptr;
    xmlStrdupFunc strdup_ = nullptr;
};

// A packet with one chat of `count` distinct attributes besides its number.
std::string chatWithAttributes(size_t count) {
    std::string chat = "<packet><chat no=\"1\"";
    for (size_t i = 1; i < count; ++i) chat += " a" + std::to_string(i) + "=\"\"";
    return chat + ">body</chat></packet>";
}

std::string nestedThumb(int depth) {
    // The answer's own three levels, then more around the title's text.
    return "<r><thumb><title>" + repeat("<x>", depth - 3) + "t" + repeat("</x>", depth - 3) + "</title></thumb></r>";
}

std::string comments(size_t n) {
    std::string text = "<packet><thread thread=\"1\"/>";
    for (size_t i = 1; i <= n; ++i)
        text += "<chat no=\"" + std::to_string(i) + "\" user_id=\"u\"><b>inner</b>c" + std::to_string(i) + "</chat>";
    return text + "<leaf count=\"after\"/></packet>";
}

}  // namespace

TEST(AnswerForm, XmlElementWithTooManyAttributesIsRefusedBeforeLibxml2ReadsIt) {
    struct Case {
        size_t attributes;
        bool kept;
    };
    const Case cases[] = {{kMaxXmlAttributesPerElement, true}, {kMaxXmlAttributesPerElement + 1, false}, {3000, false}};
    for (const auto& c : cases) {
        std::string text = chatWithAttributes(c.attributes);
        Value list;
        size_t allocations;
        {
            XmlAllocationCount counted;
            list = parseComments(text);
            allocations = counted.count();
        }
        if (c.kept) {
            ASSERT_EQ(list.size(), 1u) << c.attributes;
            EXPECT_EQ(list[0][ChatRecord::body].str(), "body");
            EXPECT_GT(allocations, c.attributes);  // the tree was built
        } else {
            EXPECT_TRUE(list.isArray()) << c.attributes;
            EXPECT_TRUE(list.empty()) << c.attributes;
            // Refused by the pass over the bytes: libxml2 allocated nothing, built nothing.
            EXPECT_EQ(allocations, 0u) << c.attributes;
            EXPECT_EQ(xmlFormFault(text), AnswerFault::TooManyAttributes);
        }
    }

    // Elements just within the limit add up to the limit of pairs in the whole answer.
    std::string element = "<chat";
    for (size_t i = 0; i < kMaxXmlAttributesPerElement; ++i) element += " a" + std::to_string(i) + "=''";
    element += "/>";
    const size_t pairs = kMaxXmlAttributesPerElement * (kMaxXmlAttributesPerElement - 1) / 2;
    std::string many = "<packet>" + repeat(element, kMaxXmlAttributePairs / pairs + 1) + "</packet>";
    XmlAllocationCount counted;
    EXPECT_TRUE(parseComments(many).empty());
    EXPECT_EQ(counted.count(), 0u);
    EXPECT_EQ(xmlFormFault(many), AnswerFault::TooManyAttributePairs);
    std::string fewer = "<packet>" + repeat(element, kMaxXmlAttributePairs / pairs) + "</packet>";
    EXPECT_EQ(xmlFormFault(fewer), AnswerFault::None);
}

TEST(AnswerForm, XmlNestingAndDeclarationsPastTheirLimitsAreRefused) {
    struct Case {
        std::string text;
        AnswerFault fault;
    };
    std::string bigDoctype = "<!DOCTYPE r [" + repeat("<!ENTITY e \"x\">", 100) + "]>" + nestedThumb(3);
    const Case cases[] = {
        {nestedThumb(kMaxXmlDepth), AnswerFault::None},
        {nestedThumb(kMaxXmlDepth + 1), AnswerFault::TooDeep},
        {nestedThumb(200), AnswerFault::TooDeep},
        {bigDoctype, AnswerFault::DeclarationsTooLarge},
        // Markup that is no XML is refused by the pass too: nothing can hide behind it.
        {"<r><a b='1'c='2'/></r>", AnswerFault::NotWellFormed},
        {"<r>< a/></r>", AnswerFault::NotWellFormed},
        // Nothing that could be read as another encoding than the UTF-8 it is.
        {std::string("<\0t\0h\0u\0m\0b\0>", 12) + nestedThumb(3), AnswerFault::NotWellFormed},
        {"\x4C\x6F\xA7\x94" + nestedThumb(3), AnswerFault::NotWellFormed},
        {"\xEF\xBB\xBF" + nestedThumb(3), AnswerFault::None},
        {"\n " + nestedThumb(3), AnswerFault::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlFormFault(c.text), c.fault) << c.text.substr(0, 80);
        Value t = parseThumbInfo(c.text);
        if (c.fault == AnswerFault::None) {
            EXPECT_EQ(t[ThumbInfo::title].str(), "t");
        } else {
            EXPECT_TRUE(t.empty()) << c.text.substr(0, 80);
        }
    }
}

TEST(AnswerForm, TheXmlTreeBuilderStopsAtTheNodeLimit) {
    // Comments and text runs are nodes as elements are.
    for (const std::string& filler : {std::string("<!---->x"), std::string("<e/>")}) {
        std::string text = "<packet>" + repeat(filler, kMaxXmlNodes) + "</packet>";
        ASSERT_EQ(xmlFormFault(text), AnswerFault::None);
        XmlAnswer answer = readXmlAnswer(text);
        EXPECT_FALSE(answer.doc);
        EXPECT_EQ(answer.fault, AnswerFault::TooManyNodes);
        // Stopped at the limit, not after the whole answer was read.
        EXPECT_EQ(answer.nodesBuilt, kMaxXmlNodes + 1);
    }
    // The nodes around the records count too.
    EXPECT_TRUE(parseComments("<packet><chat/>" + repeat("<e/>", kMaxXmlNodes) + "</packet>").empty());
}

// libxml2 looks every prefixed name up through the declarations in scope, and reports each
// undeclared prefix: both are bounded before it reads a byte.
TEST(AnswerForm, XmlNamespacesAreFewAndDeclaredWhereUsed) {
    auto declaring = [](std::size_t n) {
        std::string tag = "<thumb";
        for (std::size_t i = 0; i < n; ++i) tag += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
        return tag + "><title>t</title></thumb>";
    };
    struct Case {
        const char* what;
        std::string text;
        AnswerFault fault;
    };
    const Case cases[] = {
        {"as many declarations as the limit", declaring(kMaxXmlNamespaceDeclarations), AnswerFault::None},
        {"one declaration more", declaring(kMaxXmlNamespaceDeclarations + 1), AnswerFault::TooManyNamespaces},
        {"declarations spread over elements",
         "<thumb>" + repeat("<e xmlns:a=\"u\"/>", kMaxXmlNamespaceDeclarations + 1) + "<title>t</title></thumb>",
         AnswerFault::TooManyNamespaces},
        {"a default namespace", "<thumb xmlns=\"u\"><title>t</title></thumb>", AnswerFault::None},
        {"a declared prefix", "<thumb xmlns:a=\"u\"><a:x a:y=\"1\"/><title>t</title></thumb>", AnswerFault::None},
        {"a prefix declared on its own element", "<thumb><a:x xmlns:a=\"u\"/><title>t</title></thumb>", AnswerFault::None},
        {"the xml prefix", "<thumb xml:lang=\"ja\"><title>t</title></thumb>", AnswerFault::None},
        {"an undeclared element prefix", "<thumb><a:x/><title>t</title></thumb>", AnswerFault::UndeclaredPrefix},
        {"an undeclared attribute prefix", "<thumb a:y=\"1\"><title>t</title></thumb>", AnswerFault::UndeclaredPrefix},
        {"a prefix used past its scope", "<thumb><s xmlns:a=\"u\"></s><a:x/><title>t</title></thumb>",
         AnswerFault::UndeclaredPrefix},
        {"a prefix used past an empty element's scope", "<thumb><s xmlns:a=\"u\"/><a:x/><title>t</title></thumb>",
         AnswerFault::UndeclaredPrefix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlFormFault(c.text), c.fault);
        EXPECT_EQ(static_cast<bool>(readXmlAnswer(c.text).doc), c.fault == AnswerFault::None);
    }
}

// The elements inside a record left out are read by libxml2 all the same, so they count
// toward the node limit; the rest of a left-out record costs nothing more.
TEST(AnswerForm, ElementsOfRecordsLeftOutCountTowardTheNodeLimit) {
    const std::string inside = repeat("<e/>", kMaxXmlNodes);
    XmlAnswer answer = readXmlAnswer("<packet><chat>c</chat><chat>" + inside + "</chat></packet>", {"chat", 1});
    EXPECT_FALSE(answer.doc);
    EXPECT_EQ(answer.fault, AnswerFault::TooManyNodes);
    // Records left out, each of one element, count one node each.
    XmlAnswer many = readXmlAnswer("<packet>" + repeat("<chat/>", kMaxXmlNodes) + "</packet>", {"chat", 1});
    EXPECT_EQ(many.fault, AnswerFault::TooManyNodes);
    XmlAnswer few = readXmlAnswer("<packet>" + repeat("<chat/>", 1000) + "</packet>", {"chat", 1});
    ASSERT_TRUE(few.doc);
    EXPECT_EQ(few.recordsDropped, 999u);
}

TEST(AnswerForm, XmlRecordsPastTheLimitAreLeftOutAndTheRestIsRead) {
    std::string packet = comments(kMaxComments + 5);
    XmlAnswer answer = readXmlAnswer(packet, {"chat", kMaxComments});
    ASSERT_TRUE(answer.doc);
    EXPECT_EQ(answer.recordsDropped, 5u);
    Value list = parseComments(packet);
    ASSERT_EQ(list.size(), kMaxComments);
    EXPECT_EQ(list[0][ChatRecord::no].str(), "1");
    EXPECT_EQ(list[0][ChatRecord::body].str(), "innerc1");
    EXPECT_EQ(list[kMaxComments - 1][ChatRecord::no].str(), std::to_string(kMaxComments));

    // A long packet of chats of many attributes keeps its first comments too: what libxml2
    // still compares in the chats left out is bounded by pairs, not by their number.
    std::string chat = "<chat thread=\"1\" no=\"1\" vpos=\"1\" date=\"1\" mail=\"184\" user_id=\"u\" premium=\"1\" "
                       "anonymity=\"1\">c</chat>";
    EXPECT_EQ(parseComments("<packet>" + repeat(chat, 30000) + "</packet>").size(), kMaxComments);

    // The related movies keep their first page's worth; the count after them is still read.
    std::string video = "<video><title>v</title><length>1</length></video>";
    std::string relation = "<related_video>" + repeat(video, kMaxRelatedMovies + 3) +
                           "<total_count>1000</total_count></related_video>";
    Value page = parseRelation(relation, "1");
    EXPECT_EQ(page[SearchPage::items].size(), kMaxRelatedMovies);
    EXPECT_EQ(page[SearchPage::nextPage].str(), "2");

    std::string item = "<item><title>m</title><link>x/watch/sm1</link></item>";
    std::string ranking = "<rss><channel>" + repeat(item, kMaxRankingItems + 1) + "</channel></rss>";
    EXPECT_EQ(parseRanking(ranking).size(), kMaxRankingItems);
}

TEST(AnswerForm, EveryServiceFixtureIsWithinTheRules) {
    size_t xml = 0, json = 0, html = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORNIVO_SERVICE_FIXTURES)) {
        std::string name = entry.path().filename().string();
        std::string ext = entry.path().extension().string();
        std::string text = fixture(name);
        if (ext == ".xml" || ext == ".rss") {
            ++xml;
            EXPECT_EQ(xmlFormFault(text), AnswerFault::None) << name;
            XmlAnswer answer = readXmlAnswer(text);
            EXPECT_TRUE(answer.doc) << name;
            EXPECT_EQ(answer.fault, AnswerFault::None) << name;
        } else if (ext == ".json") {
            ++json;
            JsonAnswer answer = readJsonAnswer(text);
            EXPECT_EQ(answer.fault, AnswerFault::None) << name;
            EXPECT_TRUE(answer.value.isDictionary()) << name;
        } else if (ext == ".html") {
            ++html;
            EXPECT_EQ(htmlPageFormFault(text), AnswerFault::None) << name;
        }
    }
    EXPECT_GE(xml, 8u);
    EXPECT_GE(json, 4u);
    EXPECT_GE(html, 8u);
}

TEST(AnswerForm, TooDeepJsonIsRefusedWhileItIsRead) {
    // 200,000 levels: the reading stops at the first level past the limit, having made no
    // more values than the levels it opened.
    JsonAnswer deep = readJsonAnswer(std::string(200000, '[') + std::string(200000, ']'));
    EXPECT_TRUE(deep.value.isNull());
    EXPECT_EQ(deep.fault, AnswerFault::TooDeep);
    EXPECT_EQ(deep.valuesBuilt, static_cast<size_t>(kMaxJsonDepth));

    struct Case {
        std::string text;
        bool kept;
    };
    auto nested = [](int depth) {
        return repeat("{\"a\":", depth - 1) + "[1]" + repeat("}", depth - 1);
    };
    const Case cases[] = {
        {nested(kMaxJsonDepth), true},
        {nested(kMaxJsonDepth + 1), false},
        {"[" + nested(kMaxJsonDepth) + "]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseJson(c.text).isNull(), !c.kept) << c.text.substr(0, 40);
}

TEST(AnswerForm, JsonKeysAndValuesPastTheirLimitsAreRefused) {
    auto object = [](size_t keys) {
        std::string text = "{";
        for (size_t i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    };
    auto zeros = [](size_t n) { return "[" + repeat("0,", n - 1) + "0]"; };
    struct Case {
        std::string text;
        AnswerFault fault;
    };
    const Case cases[] = {
        {object(kMaxJsonKeysPerObject), AnswerFault::None},
        {object(kMaxJsonKeysPerObject + 1), AnswerFault::TooManyKeys},
        {zeros(kMaxJsonValues - 1), AnswerFault::None},  // the array is a value too
        {zeros(kMaxJsonValues), AnswerFault::TooManyValues},
        {"{\"a\":[1,2,", AnswerFault::NotWellFormed},
    };
    for (const auto& c : cases) {
        JsonAnswer answer = readJsonAnswer(c.text);
        EXPECT_EQ(answer.fault, c.fault) << c.text.substr(0, 40);
        EXPECT_EQ(answer.value.isNull(), c.fault != AnswerFault::None);
        if (c.text.size() < 100'000) {
            EXPECT_EQ(parseJson(c.text).isNull(), c.fault != AnswerFault::None);
        }
    }
    // Later keys win, as they did.
    EXPECT_EQ(parseJson(R"({"a":1,"a":2})")["a"].intValue(), 2);
}

TEST(AnswerForm, JsonRecordsPastTheLimitAreLeftOutButStillRead) {
    auto mylist = [](size_t n, const std::string& tail) {
        std::string text = R"({"status":"ok","mylistitem":[)";
        for (size_t i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"item_data":{"watch_id":"sm)") + std::to_string(i + 1) + "\"}}";
        return text + tail + "]}";
    };
    Value items = parseMyListItems(mylist(kMaxMyListItems + 2, ""));
    ASSERT_EQ(items.size(), kMaxMyListItems);
    EXPECT_EQ(items[0][MyListItem::watch_id].str(), "sm1");
    EXPECT_EQ(items[kMaxMyListItems - 1][MyListItem::watch_id].str(), "sm" + std::to_string(kMaxMyListItems));
    JsonAnswer answer =
        readJsonAnswer(mylist(kMaxMyListItems + 2, ""), JsonRecords::underKey("mylistitem", kMaxMyListItems));
    EXPECT_EQ(answer.recordsDropped, 2u);
    EXPECT_EQ(answer.value["status"].str(), "ok");
    // A record left out is passed over by its brackets and strings, which must still match,
    // and within the depth limit.
    struct Case {
        std::string tail;
        AnswerFault fault;
    };
    const Case cases[] = {
        {R"(,{"item_data":{"a":"]}\"}"}})", AnswerFault::None},  // brackets in strings do not count
        {",{\"item_data\":", AnswerFault::NotWellFormed},
        {",{\"item_data\":[}}", AnswerFault::NotWellFormed},
        {",{\"a\":\"x}", AnswerFault::NotWellFormed},
        {"," + repeat("[", kMaxJsonDepth) + repeat("]", kMaxJsonDepth), AnswerFault::TooDeep},
        {"," + repeat("[", kMaxJsonDepth - 2) + repeat("]", kMaxJsonDepth - 2), AnswerFault::None},
    };
    for (const auto& c : cases) {
        JsonAnswer a = readJsonAnswer(mylist(kMaxMyListItems + 2, c.tail), JsonRecords::underKey("mylistitem", kMaxMyListItems));
        EXPECT_EQ(a.fault, c.fault) << c.tail;
        EXPECT_EQ(parseMyListItems(mylist(kMaxMyListItems + 2, c.tail)).size(), c.fault == AnswerFault::None ? kMaxMyListItems : 0u)
            << c.tail;
    }

    std::string tweets = R"({"results":[)" + repeat(R"({"text":"t"},)", kMaxTweets) + R"({"text":"last"}]})";
    EXPECT_EQ(parseTweets(tweets).size(), kMaxTweets);

    std::string groups = R"({"mylistgroup":[)" + repeat(R"({"id":"1"},)", kMaxMyListGroups) + R"({"id":"2"}]})";
    EXPECT_EQ(parseMyListGroups(groups).size(), kMaxMyListGroups);

    std::string page = fixture("user_mylist.html");
    std::string one = R"({"item_data":{"watch_id":"sm9"}},)";
    page.replace(page.find("Mylist.preload(12345, [") + 23, 0, repeat(one, kMaxMyListItems));
    EXPECT_EQ(parsePublicMyListPage(page).size(), kMaxMyListItems);
}

TEST(AnswerForm, SearchPagesPastThePageRulesAreEmptyAnswers) {
    std::string page = fixture("search_page.html");
    page.replace(page.find("{{next}}"), 8, "");
    const std::string body = "<body>";
    auto withinBody = [&](const std::string& markup) {
        std::string p = page;
        p.insert(p.find(body) + body.size(), markup);
        return p;
    };
    auto attributes = [](size_t n) {
        std::string tag = "<span";
        for (size_t i = 0; i < n; ++i) tag += " a" + std::to_string(i) + "=x";
        return tag + "></span>";
    };
    struct Case {
        std::string markup;
        AnswerFault fault;
    };
    const Case cases[] = {
        {attributes(kMaxPageAttributesPerElement), AnswerFault::None},
        {attributes(kMaxPageAttributesPerElement + 1), AnswerFault::TooManyAttributes},
        // The page's own nesting is a few levels; closed elements do not add up.
        {repeat("<span>", kMaxPageDepth - 10) + repeat("</span>", kMaxPageDepth - 10), AnswerFault::None},
        {repeat("<div>", kMaxPageDepth), AnswerFault::TooDeep},
        // End tags that close nothing, void elements and tags in scripts open nothing.
        {repeat("</p>", 5000) + repeat("<br>", 5000) + "<script>" + repeat("<div>", 5000) + "</script>",
         AnswerFault::None},
    };
    for (const auto& c : cases) {
        std::string p = withinBody(c.markup);
        EXPECT_EQ(htmlPageFormFault(p), c.fault) << c.markup.substr(0, 60);
        Value result = parseSearchPage(p);
        EXPECT_EQ(result[SearchPage::items].size(), c.fault == AnswerFault::None ? 6u : 0u) << c.markup.substr(0, 60);
    }

    std::string deepMylist = fixture("user_mylist.html");
    deepMylist.insert(deepMylist.find("<body>") + 6, repeat("<div>", kMaxPageDepth + 1));
    EXPECT_TRUE(parsePublicMyListPage(deepMylist).isNull());
}

TEST(AnswerForm, ASearchPageKeepsItsFirstMovies) {
    std::string page = fixture("search_page.html");
    page.replace(page.find("{{next}}"), 8, "");
    size_t from = page.find("<div id=\"item1_thumb\"");
    size_t to = page.find("</td>", from) + 5;
    std::string block = page.substr(from, to - from);  // three movies
    std::string blocks;
    const size_t count = kMaxSearchItems / 3 + 2;
    for (size_t i = 1; i <= count; ++i) {
        std::string b = block;
        b.replace(b.find("item1_"), 6, "item" + std::to_string(i % 100) + "_");
        blocks += b;
    }
    page.replace(from, to - from, blocks);
    Value items = parseSearchPage(page)[SearchPage::items];
    ASSERT_EQ(items.size(), kMaxSearchItems);
    EXPECT_EQ(items[0][SearchItem::movieId].str(), "sm101");
    EXPECT_EQ(items[kMaxSearchItems - 1][SearchItem::movieId].str(), "sm10" + std::to_string((kMaxSearchItems - 1) % 3 + 1));
}
