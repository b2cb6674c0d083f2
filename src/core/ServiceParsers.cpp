#include "core/ServiceParsers.h"

#include "core/HtmlEntities.h"
#include "core/JsonAnswer.h"
#include "core/XmlAnswer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/ServiceRecords.h"
#include "platform/foundation/Log.h"
#include "platform/web/HtmlAllowlist.h"

namespace ServiceParsers {

using foundation::Array;
using foundation::Dictionary;

namespace {

// ---- regular expressions (ICU, the same dialect the patterns were written for) ----

// Matching time that one parse of an outside page may spend in all. Patterns with lazy
// quantifiers can backtrack for minutes on a crafted page; a page that runs out of time is an
// empty answer. ICU counts its time limit in match-engine steps of roughly a millisecond.
constexpr int kPageMatchMilliseconds = 1500;

class PageBudget {
public:
    PageBudget(const char* what) : what_(what), outer_(current_) {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageMatchMilliseconds);
        current_ = this;
    }
    ~PageBudget() { current_ = outer_; }
    PageBudget(const PageBudget&) = delete;
    PageBudget& operator=(const PageBudget&) = delete;

    // True (and logged once) when the page's matching time ran out.
    bool exhausted() const { return exhausted_; }

    // The steps the next match may take; 0 when none are left.
    static int32_t remainingSteps(int32_t cap) {
        if (!current_) return cap;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(current_->deadline_ - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            current_->runOut();
            return 0;
        }
        return static_cast<int32_t>(std::min<long long>(cap, left));
    }
    static void timedOut() {
        if (current_) current_->runOut();
    }

private:
    void runOut() {
        if (!exhausted_) foundation::logf("ServiceParsers: the %s took too long to read and is taken as empty", what_);
        exhausted_ = true;
    }
    const char* what_;
    PageBudget* outer_;
    std::chrono::steady_clock::time_point deadline_;
    bool exhausted_ = false;
    static thread_local PageBudget* current_;
};
thread_local PageBudget* PageBudget::current_ = nullptr;

class Pattern {
public:
    Pattern(std::string_view source, bool dotAll) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(
                                                      icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))),
                                                  dotAll ? UREGEX_DOTALL : 0, pe, status));
        if (U_FAILURE(status)) pattern_.reset();
    }

    // Every match of the pattern over the text, each as its group texts (0 = whole match).
    // `limit` stops after that many matches.
    std::vector<std::vector<std::string>> matches(const icu::UnicodeString& text, size_t limit = SIZE_MAX) const {
        std::vector<std::vector<std::string>> out;
        if (!pattern_) return out;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
        if (U_FAILURE(status)) return out;
        // Outside text must not hold a thread for long: a runaway match is no match, and
        // within a page's budget it ends the whole page.
        while (out.size() < limit) {
            int32_t steps = PageBudget::remainingSteps(3000);
            if (steps == 0) break;
            status = U_ZERO_ERROR;
            m->setTimeLimit(steps, status);
            if (!m->find(status)) {
                if (status == U_REGEX_TIME_OUT) PageBudget::timedOut();
                break;
            }
            if (U_FAILURE(status)) break;
            std::vector<std::string> groups;
            for (int32_t g = 0; g <= m->groupCount(); ++g) {
                std::string s;
                status = U_ZERO_ERROR;
                icu::UnicodeString part = m->group(g, status);
                if (U_SUCCESS(status)) part.toUTF8String(s);
                groups.push_back(std::move(s));
            }
            out.push_back(std::move(groups));
        }
        return out;
    }

    std::optional<std::vector<std::string>> first(const icu::UnicodeString& text) const {
        auto all = matches(text, 1);
        if (all.empty()) return std::nullopt;
        return std::move(all.front());
    }
    std::optional<std::vector<std::string>> first(std::string_view text) const { return first(unicode(text)); }

    static icu::UnicodeString unicode(std::string_view text) {
        if (text.size() > INT32_MAX) return {};
        return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

std::optional<std::string> firstGroup(const Pattern& p, std::string_view text, int group = 1) {
    auto m = p.first(text);
    if (!m || static_cast<int>(m->size()) <= group) return std::nullopt;
    return (*m)[group];
}

// ---- XML ----

struct XPathFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// The tree of an answer whose form is within bounds (see core/XmlAnswer.h); null otherwise.
XmlDoc readXml(std::string_view text, XmlRecords records = {}) { return readXmlAnswer(text, records).doc; }

// The nodes of an XPath, in document order; `count` hears their number first.
template <class Fn, class Count>
void forEachNode(xmlDoc* doc, const char* xpath, Fn&& fn, Count&& count) {
    if (!doc) return;
    std::unique_ptr<xmlXPathContext, XPathFree> ctx(xmlXPathNewContext(doc));
    if (!ctx) return;
    std::unique_ptr<xmlXPathObject, XPathFree> obj(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx.get()));
    if (!obj || !obj->nodesetval) return;
    count(static_cast<size_t>(obj->nodesetval->nodeNr));
    for (int i = 0; i < obj->nodesetval->nodeNr; ++i) fn(obj->nodesetval->nodeTab[i]);
}

template <class Fn>
void forEachNode(xmlDoc* doc, const char* xpath, Fn&& fn) {
    forEachNode(doc, xpath, std::forward<Fn>(fn), [](size_t) {});
}

// The text of a node and its descendants. Entity references are skipped, never expanded.
void appendText(const xmlNode* node, std::string& out) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (c->content) out += reinterpret_cast<const char*>(c->content);
            break;
        case XML_ELEMENT_NODE: appendText(c, out); break;
        default: break;
        }
    }
}

std::string nodeText(const xmlNode* node) {
    // The common case, one text child, without building up a string.
    const xmlNode* c = node->children;
    if (c && !c->next && c->type == XML_TEXT_NODE && c->content) return reinterpret_cast<const char*>(c->content);
    std::string out;
    appendText(node, out);
    return out;
}

std::string nodeName(const xmlNode* node) { return node->name ? reinterpret_cast<const char*>(node->name) : ""; }

// The text of a node and its descendants, read no further than what a cut at maxBytes keeps
// (a character may straddle the cut, so a few bytes more).
std::string nodeTextUpTo(const xmlNode* node, std::size_t maxBytes) {
    std::string out;
    const std::size_t enough = maxBytes + 4;
    const xmlNode* c = node->children;
    while (c && out.size() < enough) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            const char* text = reinterpret_cast<const char*>(c->content);
            out.append(text, std::min(std::strlen(text), enough - out.size()));
        }
        if (c->type == XML_ELEMENT_NODE && c->children) {
            c = c->children;
            continue;
        }
        while (c && c != node && !c->next) c = c->parent;
        if (!c || c == node) break;
        c = c->next;
    }
    return out;
}

// Elements of that name that lie in no other of the name, in document order, at most limit
// of them; what lies inside one is its own content, not another match.
template <class Fn>
void forEachOutermost(const xmlNode* root, const char* name, Fn&& fn) {
    const xmlNode* n = root;
    while (n) {
        const bool element = n->type == XML_ELEMENT_NODE;
        if (element && n->name && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name))) {
            fn(n);
        } else if (element && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) break;
        n = n->next;
    }
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (a->name && xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>(name))) {
            std::string v;
            appendText(reinterpret_cast<const xmlNode*>(a), v);
            return v;
        }
    }
    return std::nullopt;
}

// One entry per child element: its name and its entity-decoded text; later names win.
Value childElementsRecord(const xmlNode* node) {
    Value rec = Value(Dictionary{});
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        rec.set(nodeName(c), htmlEntityDecode(nodeText(c)));
    }
    return rec;
}

// The "item_data" object of each element that has one, in order.
Value itemDataOf(const Value& elements) {
    Value items = Value(Array{});
    for (const Value& e : elements.arr()) {
        const Value& data = e["item_data"];
        if (data.isDictionary()) items.append(data);
    }
    return items;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (n < 0 || s.size() - i <= static_cast<size_t>(n)) return false;
        uint32_t cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Reads a leading decimal integer the way the service's counts are read: optional blanks
// and sign, then digits; anything else gives 0.
long long leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (v > (LLONG_MAX - 9) / 10) return neg ? LLONG_MIN : LLONG_MAX;
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

}  // namespace

// ---- shared text helpers ----

std::string htmlEntityDecode(std::string_view text) { return htmlentities::decode(text); }

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    if (!isUtf8(out)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> firstMatch(std::string_view pattern, std::string_view text, bool dotAll) {
    // Callers pass a handful of fixed patterns; compiling each once keeps this cheap.
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::shared_ptr<Pattern>> cache;
    std::shared_ptr<Pattern> p;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto& slot = cache[{std::string(pattern), dotAll}];
        if (!slot) slot = std::make_shared<Pattern>(pattern, dotAll);
        p = slot;
    }
    PageBudget budget("page");
    auto m = p->first(text);
    if (budget.exhausted()) return std::nullopt;
    return m;
}

Value parseJson(std::string_view text) { return readJsonAnswer(text).value; }

// ---- the answers ----

Value parseThumbInfo(std::string_view xml) {
    Value rec = Value(Dictionary{});
    XmlDoc doc = readXml(xml);
    if (!doc) return rec;
    forEachNode(doc.get(), "//thumb/*", [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return;
        std::string name = nodeName(n);
        if (name == "tags") return;
        rec.set(name, htmlEntityDecode(nodeText(n)));
    });
    Value tags = Value(Array{});
    forEachNode(doc.get(), "//thumb/tags[@domain='jp']/*",
                [&](xmlNode* n) { tags.append(htmlEntityDecode(nodeText(n))); });
    if (!tags.empty()) rec.set(ThumbInfo::tags, std::move(tags));
    return rec;
}

Value parseKeyValueAnswer(std::string_view text) {
    Value rec = Value(Dictionary{});
    size_t start = 0;
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        std::string_view part = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        size_t eq = part.find('=');
        if (eq != std::string_view::npos) {
            std::string_view rawKey = part.substr(0, eq);
            std::string_view rawValue = part.substr(eq + 1);
            // A value with a literal "=" keeps only what comes before it.
            rawValue = rawValue.substr(0, rawValue.find('='));
            auto key = percentDecode(rawKey);
            auto value = percentDecode(rawValue);
            if (key && value) rec.set(*key, htmlEntityDecode(*value));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return rec;
}

Value parseComments(std::string_view xml) {
    Value list = Value(Array{});
    XmlDoc doc = readXml(xml, {"chat", kMaxComments});
    if (!doc) return list;
    Array& out = *list.mutableArray();
    forEachNode(doc.get(), "//chat", [&](xmlNode* n) {
        Dictionary rec;
        bool hasUser = false;
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            const char* name = reinterpret_cast<const char*>(a->name);
            if (!name) continue;
            std::string_view key(name);
            if (key == ChatRecord::no || key == ChatRecord::vpos || key == ChatRecord::mail || key == ChatRecord::date ||
                key == ChatRecord::user_id) {
                std::string v;
                appendText(reinterpret_cast<const xmlNode*>(a), v);
                if (key == ChatRecord::user_id) hasUser = true;
                rec[std::string(key)] = Value(std::move(v));
            }
        }
        if (!hasUser) rec[ChatRecord::user_id] = Value("0");
        rec[ChatRecord::body] = Value(nodeText(n));
        out.emplace_back(std::move(rec));
    }, [&](size_t n) { out.reserve(n); });
    return list;
}

Value parseRanking(std::string_view xml) {
    static const Pattern date(R"re(<strong class="nico-info-date">([^<]+)<)re", false);
    static const Pattern view(R"re(<strong class="nico-info-total-view">([^<]+)<)re", false);
    static const Pattern res(R"re(<strong class="nico-info-total-res">([^<]+)<)re", false);
    static const Pattern mylist(R"re(<strong class="nico-info-total-mylist">([^<]+)<)re", false);
    static const Pattern length(R"re(<strong class="nico-info-length">([^<]+)<)re", false);
    static const Pattern thumb(R"re(src="([^"]+)")re", false);
    static const Pattern link(R"re(watch/(.+)$)re", false);
    static const std::pair<const Pattern*, const char*> fromDescription[] = {
        {&date, RankingItem::date},         {&view, RankingItem::viewCounter},
        {&res, RankingItem::commentNum},    {&mylist, RankingItem::mylistCounter},
        {&length, RankingItem::duration},   {&thumb, RankingItem::thumbUrl},
    };

    Value list = Value(Array{});
    XmlDoc doc = readXml(xml, {"item", kMaxRankingItems});
    if (!doc) return list;
    PageBudget budget("ranking feed");
    forEachNode(doc.get(), "//channel/item", [&](xmlNode* n) {
        Value rec = childElementsRecord(n);
        icu::UnicodeString description = Pattern::unicode(rec[RankingItem::description].str());
        for (const auto& [pattern, key] : fromDescription) {
            auto m = pattern->first(description);
            if (m && m->size() > 1) rec.set(key, (*m)[1]);
        }
        if (auto id = firstGroup(link, rec[RankingItem::link].str())) rec.set(RankingItem::movieId, *id);
        list.append(std::move(rec));
    });
    return budget.exhausted() ? Value(Array{}) : list;
}

namespace {

bool isPageSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isVoidElement(std::string_view name) {
    static constexpr std::string_view names[] = {"area", "base",  "br",   "col",   "embed",  "hr",    "img",
                                                 "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}
bool isRawTextElement(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp";
}

// One pass over a page as a browser reads its tags. An end tag closes the nearest open
// element of its name (and those open inside it); one that matches none is ignored, as
// the count of open elements by name tells at once, so every element is opened and closed
// once at most.
class PageScan {
public:
    explicit PageScan(std::string_view html) : html_(html) {}

    AnswerFault run() {
        const std::size_t n = html_.size();
        std::size_t i = 0;
        while (i < n) {
            std::size_t lt = html_.find('<', i);
            if (lt == std::string_view::npos || lt + 1 >= n) break;
            std::string_view rest = html_.substr(lt);
            std::size_t next;
            if (rest.starts_with("<!--")) {
                next = html_.find("-->", lt + 4);
                next = next == std::string_view::npos ? n : next + 3;
            } else if (html_[lt + 1] == '!' || html_[lt + 1] == '?') {
                next = html_.find('>', lt + 2);
                next = next == std::string_view::npos ? n : next + 1;
            } else if (html_[lt + 1] == '/' && lt + 2 < n && isAsciiLetter(html_[lt + 2])) {
                next = endTag(lt + 2);
            } else if (isAsciiLetter(html_[lt + 1])) {
                next = startTag(lt + 1);
                if (fault_ != AnswerFault::None) return fault_;
            } else {
                next = lt + 1;  // text
            }
            i = next;
        }
        return AnswerFault::None;
    }

private:
    std::string readName(std::size_t& j) const {
        std::string name;
        while (j < html_.size() && !isPageSpace(html_[j]) && html_[j] != '/' && html_[j] != '>')
            name += lowerAscii(html_[j++]);
        return name;
    }

    std::size_t endTag(std::size_t j) {
        std::string name = readName(j);
        auto open = openByName_.find(name);
        if (open != openByName_.end() && open->second > 0) {
            while (!stack_.empty()) {
                std::string top = std::move(stack_.back());
                stack_.pop_back();
                --openByName_[top];
                if (top == name) break;
            }
        }
        std::size_t gt = html_.find('>', j);
        return gt == std::string_view::npos ? html_.size() : gt + 1;
    }

    std::size_t startTag(std::size_t j) {
        const std::size_t n = html_.size();
        std::string name = readName(j);
        std::size_t attributes = 0;
        bool selfClosing = false;
        for (;;) {
            while (j < n && (isPageSpace(html_[j]) || html_[j] == '/')) selfClosing = html_[j++] == '/';
            if (j >= n) return n;
            if (html_[j] == '>') break;
            selfClosing = false;
            ++j;
            while (j < n && !isPageSpace(html_[j]) && html_[j] != '/' && html_[j] != '>' && html_[j] != '=') ++j;
            std::size_t k = j;
            while (k < n && isPageSpace(html_[k])) ++k;
            if (k < n && html_[k] == '=') {
                ++k;
                while (k < n && isPageSpace(html_[k])) ++k;
                if (k < n && (html_[k] == '"' || html_[k] == '\'')) {
                    std::size_t close = html_.find(html_[k], k + 1);
                    if (close == std::string_view::npos) return n;  // the rest of the page is this value
                    j = close + 1;
                } else {
                    while (k < n && !isPageSpace(html_[k]) && html_[k] != '>') ++k;
                    j = k;
                }
            }
            if (++attributes > kMaxPageAttributesPerElement) {
                fault_ = AnswerFault::TooManyAttributes;
                return n;
            }
        }
        ++j;
        if (isRawTextElement(name)) {
            // Its text runs to its own end tag; the tags inside are text.
            std::string close = "</" + name;
            for (std::size_t k = j; k < n; ++k) {
                k = html_.find("</", k);
                if (k == std::string_view::npos) return n;
                std::size_t m = 0;
                while (m < close.size() && k + m < n && lowerAscii(html_[k + m]) == close[m]) ++m;
                if (m == close.size()) return k;
            }
            return n;
        }
        if (selfClosing || isVoidElement(name)) return j;
        if (static_cast<int>(stack_.size()) >= kMaxPageDepth) {
            fault_ = AnswerFault::TooDeep;
            return n;
        }
        ++openByName_[name];
        stack_.push_back(std::move(name));
        return j;
    }

    std::string_view html_;
    std::vector<std::string> stack_;
    std::map<std::string, std::size_t> openByName_;
    AnswerFault fault_ = AnswerFault::None;
};

}  // namespace

AnswerFault htmlPageFormFault(std::string_view html) { return PageScan(html).run(); }

bool isBusyPage(std::string_view html) { return html.find("<h1>混雑中です</h1>") != std::string_view::npos; }

Value parseSearchPage(std::string_view html) {
    static const Pattern block(R"re(<div id="item\d{1,2}_thumb".*?>(.*?</div>.*?<td.*?>.*?)</td>)re", true);
    static const Pattern item(
        R"re(<img src="(.+?)" alt="" class="img_std96".*?>.+?"vinfo_length"><span>(.+?)</span>.+?"vinfo_view">([\d,]+).+?"vinfo_res">([\d,]+)<.+?"vinfo_mylist">([\d,]+)<.+?(\d{4}年\d{1,2}月\d{1,2}日 \d{1,2}:\d{1,2}).+?<a href="([^>]+)" class="watch" title="(.+?)".+?title="(.+?)")re",
        true);
    static const Pattern next(R"re(<link rel="next" href="([^"]+))re", false);
    static const Pattern pageNumber(R"re(page=([0-9]+))re", false);
    static const Pattern watchId(R"re(^watch/([^?]+))re", false);
    static const char* const itemKeys[] = {SearchItem::thumbUrl,      SearchItem::duration, SearchItem::viewCounter,
                                           SearchItem::commentNum,    SearchItem::mylistCounter,
                                           SearchItem::posted,        SearchItem::url,      SearchItem::title,
                                           SearchItem::description};

    if (html.empty() || isBusyPage(html)) return Value();
    if (AnswerFault fault = htmlPageFormFault(html); fault != AnswerFault::None) {
        foundation::logf("ServiceParsers: a search page of %zu bytes is refused: %s", html.size(), describe(fault));
        return Value::dict({{SearchPage::items, Value(Array{})}});
    }
    PageBudget budget("search page");
    icu::UnicodeString page = Pattern::unicode(html);
    Value items = Value(Array{});
    // Past the item limit's number of blocks there is nothing left to keep.
    for (const auto& b : block.matches(page, kMaxSearchItems)) {
        if (b.size() < 2) continue;
        for (const auto& m : item.matches(Pattern::unicode(b[1]), kMaxSearchItems - items.size())) {
            if (m.size() < 10) continue;
            Value rec = Value(Dictionary{});
            for (size_t g = 0; g < 9; ++g) rec.set(itemKeys[g], m[g + 1]);
            if (auto id = firstGroup(watchId, m[7])) rec.set(SearchItem::movieId, *id);
            items.append(std::move(rec));
        }
        if (items.size() >= kMaxSearchItems) break;
    }
    Value result = Value::dict({{SearchPage::items, std::move(items)}});
    if (auto link = next.first(page); link && link->size() > 1) {
        if (auto n = firstGroup(pageNumber, (*link)[1])) result.set(SearchPage::nextPage, *n);
    }
    if (budget.exhausted()) return Value::dict({{SearchPage::items, Value(Array{})}});
    return result;
}

Value parseMyListGroups(std::string_view json) {
    Value v = readJsonAnswer(json, JsonRecords::underKey("mylistgroup", kMaxMyListGroups)).value;
    const Value& groups = v["mylistgroup"];
    return groups.isArray() ? groups : Value();
}

Value parseMyListItems(std::string_view json) {
    Value v = readJsonAnswer(json, JsonRecords::underKey("mylistitem", kMaxMyListItems)).value;
    if (!v.isDictionary()) return Value();
    return itemDataOf(v["mylistitem"]);
}

Value parsePublicMyListPage(std::string_view html) {
    static const Pattern preload(R"re(Mylist.preload\(\d+,(.+)]\);)re", true);
    if (AnswerFault fault = htmlPageFormFault(html); fault != AnswerFault::None) {
        foundation::logf("ServiceParsers: a mylist page of %zu bytes is refused: %s", html.size(), describe(fault));
        return Value();
    }
    PageBudget budget("public mylist page");
    auto data = firstGroup(preload, html);
    if (!data || budget.exhausted()) return Value();
    Value v = readJsonAnswer(*data + "]", JsonRecords::topLevel(kMaxMyListItems)).value;
    if (!v.isArray()) return Value();
    return itemDataOf(v);
}

Value parseRelation(std::string_view xml, const std::string& page) {
    Value items = Value(Array{});
    std::string nextPage = page;
    XmlDoc doc = readXml(xml, {"video", kMaxRelatedMovies});
    if (doc) {
        forEachNode(doc.get(), "//video", [&](xmlNode* n) { items.append(childElementsRecord(n)); });
        if (xmlNode* root = xmlDocGetRootElement(doc.get())) {
            for (xmlNode* c = root->children; c; c = c->next) {
                if (c->type != XML_ELEMENT_NODE || nodeName(c) != "total_count") continue;
                long long total = leadingInteger(nodeText(c));
                if (total != 0) {
                    double pages = std::ceil(static_cast<double>(total) / 15.0);
                    long long requested = leadingInteger(page);
                    if (requested < LLONG_MAX && static_cast<double>(requested + 1) <= pages)
                        nextPage = std::to_string(requested + 1);
                }
                break;
            }
        }
    }
    return Value::dict({{SearchPage::items, std::move(items)}, {SearchPage::nextPage, nextPage}});
}

Value parseTweets(std::string_view json) {
    Value v = readJsonAnswer(json, JsonRecords::underKey("results", kMaxTweets)).value;
    const Value& results = v["results"];
    return results.isArray() ? results : Value();
}

Value parseInformation(std::string_view xml) {
    Value list = Value(Array{});
    // The feed's own items past the notices kept are left out of the tree; an item inside a
    // kept one is its body's, and counts for no notice.
    XmlDoc doc = readXml(xml, {"item", kMaxNotices, true});
    // An answer that is not XML, or is an (X)HTML error page, is a failure, not an empty feed.
    if (!doc) return Value();
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || nodeName(root) == "html") return Value();
    forEachOutermost(root, "item", [&](const xmlNode* n) {
        Value rec = Value(Dictionary{});
        if (auto v = attribute(n, InformationItem::createdAt)) rec.set(InformationItem::createdAt, *v);
        if (auto v = attribute(n, InformationItem::title)) rec.set(InformationItem::title, *v);
        rec.set(InformationItem::body, web::cutServiceText(nodeTextUpTo(n, web::kMaxServiceTextBytes)));
        list.append(std::move(rec));
    });
    return list;
}

std::optional<std::pair<std::string, std::string>> parseDefListToken(std::string_view page) {
    static const Pattern token(R"re(addVideoToDeflist\((\d+),\s'([\da-z-]+)'\))re", true);
    auto m = token.first(page);
    if (!m || m->size() < 3) return std::nullopt;
    return std::make_pair((*m)[1], (*m)[2]);
}

}  // namespace ServiceParsers
