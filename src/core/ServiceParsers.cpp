#include "core/ServiceParsers.h"

#include "core/HtmlEntities.h"
#include "core/JsonAnswer.h"
#include "core/XmlAnswer.h"

#include <algorithm>
#include <array>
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
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/ServiceRecords.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextServices.h"
#include "platform/foundation/Utf8.h"
#include "platform/web/HtmlAllowlist.h"

namespace ServiceParsers {

using foundation::Array;
using foundation::Dictionary;

namespace {

// ---- regular expressions (ICU, the same dialect the patterns were written for) ----

// The patterns left are those whose every quantified run is stopped by a character the run
// cannot hold (the ranking's fields, the default-list token, the canonical link), so a match
// costs time linear in the text; the search and public mylist pages, whose lazy chains
// could backtrack without end, are read by scanners of their own (below).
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
        while (out.size() < limit) {
            status = U_ZERO_ERROR;
            if (!m->find(status)) break;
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

// A record's text cut to maxBytes at a grapheme boundary (see the cuts in the header).
std::string cutText(std::string_view text, std::size_t maxBytes) { return foundation::text::graphemeCut(text, maxBytes); }

// The cut for each field of a record: its own, or kMaxRecordFieldBytes.
struct FieldCuts {
    std::initializer_list<std::pair<std::string_view, std::size_t>> fields;
    std::size_t of(std::string_view key) const {
        for (const auto& [name, max] : fields)
            if (name == key) return max;
        return kMaxRecordFieldBytes;
    }
};

// An element's entity-decoded text, cut: read no further than the longest text that can
// decode to the cut (an entity is six bytes at most, for one character).
std::string cutDecodedText(const xmlNode* node, std::size_t maxBytes) {
    return cutText(htmlEntityDecode(nodeTextUpTo(node, 6 * maxBytes + 16)), maxBytes);
}

// One entry per child element: its name and its entity-decoded text, cut; later names win.
Value childElementsRecord(const xmlNode* node, const FieldCuts& cuts) {
    Value rec = Value(Dictionary{});
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        std::string name = nodeName(c);
        const std::size_t max = cuts.of(name);
        rec.set(name, cutDecodedText(c, max));
    }
    return rec;
}

// The texts of a record from a JSON answer, cut; values inside its values are no texts that
// a screen reads and stay as they are.
void cutRecordTexts(Value& rec, const FieldCuts& cuts) {
    Dictionary* d = rec.mutableDictionary();
    if (!d) return;
    for (auto& [key, value] : *d) {
        const std::size_t max = cuts.of(key);
        if (value.isString() && value.str().size() > max) value = Value(cutText(value.str(), max));
    }
}
void cutTextsOfEach(Value& records, const FieldCuts& cuts) {
    if (Array* a = records.mutableArray())
        for (Value& rec : *a) cutRecordTexts(rec, cuts);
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

// The "item_data" objects of a mylist, their texts cut.
Value myListItemsOf(const Value& elements) {
    Value items = itemDataOf(elements);
    cutTextsOfEach(items, {{{MyListItem::title, kMaxTitleBytes}}});
    return items;
}

// A page's text as the page has it (entities are left to the reader), cut: an entity that the
// cut would break goes whole.
std::string cutPageText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::string cut = cutText(text, maxBytes);
    std::size_t amp = cut.rfind('&');
    if (amp != std::string::npos && cut.size() - amp <= 8 && cut.find(';', amp) == std::string::npos) cut.resize(amp);
    return cut;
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
    return p->first(text);
}

Value parseJson(std::string_view text) { return readJsonAnswer(text).value; }

// ---- the answers ----

Value parseThumbInfo(std::string_view xml) {
    static const FieldCuts thumbCuts{{{ThumbInfo::title, kMaxTitleBytes}, {ThumbInfo::description, web::kMaxServiceTextBytes}}};
    Value rec = Value(Dictionary{});
    XmlDoc doc = readXml(xml);
    if (!doc) return rec;
    forEachNode(doc.get(), "//thumb/*", [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return;
        std::string name = nodeName(n);
        if (name == "tags") return;
        rec.set(name, cutDecodedText(n, thumbCuts.of(name)));
    });
    Value tags = Value(Array{});
    forEachNode(doc.get(), "//thumb/tags[@domain='jp']/*",
                [&](xmlNode* n) { tags.append(cutDecodedText(n, kMaxTitleBytes)); });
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

namespace {

constexpr auto npos = std::string_view::npos;

// The movie id of a ranking item's link: what follows "watch/" to the end of the text (a
// final line break aside), when no line break comes between them; the first such "watch/".
std::optional<std::string> movieIdOfLink(std::string_view link) {
    auto endsLine = [](std::string_view t, std::size_t i, std::size_t& length) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        length = 1;
        if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') length = 2;
        if (c >= 0x0A && c <= 0x0D) return true;
        if (t.compare(i, 2, "\xC2\x85") == 0 || t.compare(i, 3, "\xE2\x80\xA8") == 0 || t.compare(i, 3, "\xE2\x80\xA9") == 0) {
            length = c == 0xC2 ? 2 : 3;
            return true;
        }
        return false;
    };
    // The text runs to its end or to one line break that ends it; a link holds no break
    // before that, or only its last line can match.
    std::size_t end = link.size();
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < link.size();) {
        std::size_t length;
        if (endsLine(link, i, length)) {
            if (i + length == link.size()) {
                end = i;
                break;
            }
            lineStart = i + length;
        }
        i += length;
    }
    std::size_t k = link.find("watch/", lineStart);
    if (k == npos || k + 6 >= end) return std::nullopt;
    return std::string(link.substr(k + 6, end - k - 6));
}

// The movie id of a search result's link: what follows "watch/" at its start, up to a query.
std::optional<std::string> movieIdOfResultLink(std::string_view url) {
    if (!url.starts_with("watch/")) return std::nullopt;
    std::string_view id = url.substr(6, url.find('?', 6) == npos ? npos : url.find('?', 6) - 6);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

// The page number of a "next" link: the digits after its first "page=" that has some.
std::optional<std::string> pageNumberOf(std::string_view link) {
    for (std::size_t k = link.find("page="); k != npos; k = link.find("page=", k + 1)) {
        std::size_t j = k + 5;
        while (j < link.size() && link[j] >= '0' && link[j] <= '9') ++j;
        if (j > k + 5) return std::string(link.substr(k + 5, j - k - 5));
    }
    return std::nullopt;
}

// A forward reader of a service page (valid UTF-8) that takes what the search and public
// mylist pages carry where the service's own patterns found it: each field after the one
// before it, at its first place that the rest can follow. Every search moves forward from
// where the last one ended, and a field that is missing ends the reading (no later start
// could find it either), so a page costs time linear in its bytes whatever it holds; the
// bytes passed over are counted in `steps`.
class PageReader {
public:
    PageReader(std::string_view text, std::size_t& steps) : t_(text), steps_(steps) {}

    // The text of the next result block from `from`: from past its "<div id="itemNN_thumb"...>"
    // to its first "</td>" after a "</div>" and a "<td...>"; `from` moves past it.
    std::optional<std::string_view> nextResultBlock(std::size_t& from) {
        for (std::size_t s = find("<div id=\"item", from); s != npos; s = find("<div id=\"item", s + 1)) {
            std::size_t q = s + 13;
            std::size_t digits = 0;
            while (digits < 2 && digitAt(q)) q += digitAt(q), ++digits;
            if (digits == 0 || t_.compare(q, 7, "_thumb\"") != 0) continue;
            std::size_t gt = find(">", q + 7);
            if (gt == npos) return std::nullopt;
            std::size_t div = find("</div>", gt + 1);
            if (div == npos) return std::nullopt;
            std::size_t td = find("<td", div + 6);
            if (td == npos) return std::nullopt;
            std::size_t tdEnd = find(">", td + 3);
            if (tdEnd == npos) return std::nullopt;
            std::size_t end = find("</td>", tdEnd + 1);
            if (end == npos) return std::nullopt;
            from = end + 5;
            return t_.substr(gt + 1, end - gt - 1);
        }
        return std::nullopt;
    }

    // The nine fields of the next result item from `at` (thumbnail, length, views, comments,
    // mylists, posting time, link, title, description); `at` moves past it.
    std::optional<std::array<std::string_view, 9>> nextResultItem(std::size_t& at) {
        std::array<std::string_view, 9> f;
        std::size_t p = at;
        std::size_t img = find("<img src=\"", p);
        if (img == npos) return std::nullopt;
        if (!field(img + 10, "\" alt=\"\" class=\"img_std96\"", f[0], p)) return std::nullopt;
        std::size_t gt = find(">", p);
        if (gt == npos) return std::nullopt;
        std::size_t length = find("\"vinfo_length\"><span>", after(gt + 1));
        if (length == npos) return std::nullopt;
        if (!field(length + 21, "</span>", f[1], p)) return std::nullopt;
        if (!count("\"vinfo_view\">", false, f[2], p)) return std::nullopt;
        if (!count("\"vinfo_res\">", true, f[3], p)) return std::nullopt;
        if (!count("\"vinfo_mylist\">", true, f[4], p)) return std::nullopt;
        if (!postingTime(f[5], p)) return std::nullopt;
        if (!watchLink(f[6], p)) return std::nullopt;
        if (!field(p, "\"", f[7], p)) return std::nullopt;
        std::size_t title = find("title=\"", after(p));
        if (title == npos) return std::nullopt;
        if (!field(title + 7, "\"", f[8], p)) return std::nullopt;
        at = p;
        return f;
    }

    // The address of the page's "next" link: the run after its first marker that has one, up
    // to a quote or the end.
    std::optional<std::string_view> nextPageLink() {
        static constexpr std::string_view marker = "<link rel=\"next\" href=\"";
        for (std::size_t k = find(marker, 0); k != npos; k = find(marker, k + 1)) {
            std::size_t r = k + marker.size();
            std::size_t q = find("\"", r);
            if (q == npos) q = t_.size();
            if (q > r) return t_.substr(r, q - r);
        }
        return std::nullopt;
    }

    // The data of a public mylist's preload call: from past "Mylist.preload(<digits>," of the
    // first such call to the page's last "]);".
    std::optional<std::string_view> preloadedMyList() {
        std::size_t last = t_.rfind("]);");
        steps_ += t_.size();
        if (last == npos) return std::nullopt;
        for (std::size_t k = find("preload(", 0); k != npos; k = find("preload(", k + 1)) {
            // "Mylist" and any one character before it.
            if (k == 0) continue;
            std::size_t c = k - 1;
            while (c > 0 && (static_cast<unsigned char>(t_[c]) & 0xC0) == 0x80) --c;
            if (c < 6 || t_.compare(c - 6, 6, "Mylist") != 0) continue;
            std::size_t d = k + 8;
            std::size_t digitsEnd = d;
            while (std::size_t n = digitAt(digitsEnd)) digitsEnd += n;
            if (digitsEnd == d || digitsEnd >= t_.size() || t_[digitsEnd] != ',') continue;
            std::size_t data = digitsEnd + 1;
            if (data >= t_.size() || after(data) > last) return std::nullopt;  // no later call has more
            return t_.substr(data, last - data);
        }
        return std::nullopt;
    }

private:
    // The first `what` at or after `from`, and the bytes passed over to find it.
    std::size_t find(std::string_view what, std::size_t from) {
        if (from > t_.size()) return npos;
        std::size_t k = t_.find(what, from);
        steps_ += (k == npos ? t_.size() : k + what.size()) - from;
        return k;
    }

    // Past the character at p (one at least: the patterns' ".+?" take one).
    std::size_t after(std::size_t p) const {
        if (p >= t_.size()) return t_.size() + 1;
        unsigned char c = static_cast<unsigned char>(t_[p]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        return p + n;
    }

    // The byte length of a decimal digit of any script at p (as the patterns' "\d" read), or 0.
    std::size_t digitAt(std::size_t p) const {
        if (p >= t_.size()) return 0;
        unsigned char c = static_cast<unsigned char>(t_[p]);
        if (c < 0x80) return c >= '0' && c <= '9' ? 1 : 0;
        int32_t i = static_cast<int32_t>(p);
        UChar32 cp;
        U8_NEXT(t_.data(), i, static_cast<int32_t>(t_.size()), cp);
        return cp >= 0 && u_charType(cp) == U_DECIMAL_DIGIT_NUMBER ? static_cast<std::size_t>(i) - p : 0;
    }

    // A field of one character or more from `start` up to the first `end` after it.
    bool field(std::size_t start, std::string_view end, std::string_view& out, std::size_t& p) {
        if (start >= t_.size()) return false;
        std::size_t k = find(end, after(start));
        if (k == npos) return false;
        out = t_.substr(start, k - start);
        p = k + end.size();
        return true;
    }

    // The count (digits and commas) after the first `marker` past p that is followed by one;
    // with `closed`, the count must end at a "<", which is read too.
    bool count(std::string_view marker, bool closed, std::string_view& out, std::size_t& p) {
        for (std::size_t k = find(marker, after(p)); k != npos; k = find(marker, k + 1)) {
            std::size_t r = k + marker.size();
            std::size_t e = r;
            while (e < t_.size()) {
                std::size_t n = t_[e] == ',' ? 1 : digitAt(e);
                if (n == 0) break;
                e += n;
            }
            steps_ += e - r;
            if (e == r || (closed && (e >= t_.size() || t_[e] != '<'))) continue;
            out = t_.substr(r, e - r);
            p = closed ? e + 1 : e;
            return true;
        }
        return false;
    }

    // The digits of one or two characters at p, then `literal`: past them, or npos.
    std::size_t digitsThen(std::size_t p, int most, std::string_view literal) const {
        std::size_t q = p;
        for (int i = 0; i < most && digitAt(q); ++i) q += digitAt(q);
        if (q == p || t_.compare(q, literal.size(), literal) != 0) return npos;
        return q + literal.size();
    }

    // The first posting time past p: four digits, "年", a month, "月", a day, "日", a space,
    // hours, ":" and minutes (one or two digits each).
    bool postingTime(std::string_view& out, std::size_t& p) {
        const std::size_t earliest = after(p);
        for (std::size_t y = find("年", earliest); y != npos; y = find("年", y + 1)) {
            // Four digits just before it.
            std::size_t start = y;
            int digits = 0;
            while (digits < 4 && start > earliest) {
                std::size_t c = start - 1;
                while (c > earliest && (static_cast<unsigned char>(t_[c]) & 0xC0) == 0x80) --c;
                if (!digitAt(c) || c + digitAt(c) != start) break;
                start = c;
                ++digits;
            }
            if (digits < 4) continue;
            std::size_t q = y + std::string_view("年").size();
            if ((q = digitsThen(q, 2, "月")) == npos) continue;
            if ((q = digitsThen(q, 2, "日 ")) == npos) continue;
            if ((q = digitsThen(q, 2, ":")) == npos) continue;
            std::size_t minutes = q;
            for (int i = 0; i < 2 && digitAt(q); ++i) q += digitAt(q);
            if (q == minutes) continue;
            out = t_.substr(start, q - start);
            p = q;
            return true;
        }
        return false;
    }

    // The watch link past p: after "<a href="", the longest run without ">" that ends at
    // "" class="watch" title="" (one character at least).
    bool watchLink(std::string_view& out, std::size_t& p) {
        static constexpr std::string_view open = "<a href=\"";
        static constexpr std::string_view marker = "\" class=\"watch\" title=\"";
        std::size_t from = after(p);
        for (std::size_t h = find(open, from); h != npos; h = find(open, from)) {
            const std::size_t r = h + open.size();
            std::size_t runEnd = t_.find('>', r);
            if (runEnd == npos) runEnd = t_.size();
            steps_ += runEnd - r;
            const std::size_t first = after(r);
            std::size_t w = runEnd >= marker.size() ? t_.rfind(marker, runEnd - marker.size()) : npos;
            if (w != npos && w >= first && w >= r) {
                out = t_.substr(r, w - r);
                p = w + marker.size();
                return true;
            }
            // Every link that opens inside this run ends with it, and has no marker in it either.
            from = runEnd;
        }
        return false;
    }

    std::string_view t_;
    std::size_t& steps_;
};

}  // namespace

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
                rec[std::string(key)] = Value(v.size() > kMaxRecordFieldBytes ? cutText(v, kMaxRecordFieldBytes) : std::move(v));
            }
        }
        if (!hasUser) rec[ChatRecord::user_id] = Value("0");
        rec[ChatRecord::body] = Value(cutText(nodeTextUpTo(n, kMaxCommentBodyBytes + 16), kMaxCommentBodyBytes));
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
    static const std::pair<const Pattern*, const char*> fromDescription[] = {
        {&date, RankingItem::date},         {&view, RankingItem::viewCounter},
        {&res, RankingItem::commentNum},    {&mylist, RankingItem::mylistCounter},
        {&length, RankingItem::duration},   {&thumb, RankingItem::thumbUrl},
    };

    Value list = Value(Array{});
    XmlDoc doc = readXml(xml, {"item", kMaxRankingItems});
    if (!doc) return list;
    forEachNode(doc.get(), "//channel/item", [&](xmlNode* n) {
        Value rec = childElementsRecord(
            n, {{{RankingItem::title, kMaxTitleBytes}, {RankingItem::description, kMaxRankingDescriptionBytes}}});
        icu::UnicodeString description = Pattern::unicode(rec[RankingItem::description].str());
        for (const auto& [pattern, key] : fromDescription) {
            auto m = pattern->first(description);
            if (m && m->size() > 1) rec.set(key, (*m)[1]);
        }
        if (auto id = movieIdOfLink(rec[RankingItem::link].str())) rec.set(RankingItem::movieId, *id);
        list.append(std::move(rec));
    });
    return list;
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

Value parseSearchPage(std::string_view html, std::size_t* steps) {
    static const char* const itemKeys[] = {SearchItem::thumbUrl,      SearchItem::duration, SearchItem::viewCounter,
                                           SearchItem::commentNum,    SearchItem::mylistCounter,
                                           SearchItem::posted,        SearchItem::url,      SearchItem::title,
                                           SearchItem::description};

    if (html.empty() || isBusyPage(html)) return Value();
    if (AnswerFault fault = htmlPageFormFault(html); fault != AnswerFault::None) {
        foundation::logf("ServiceParsers: a search page of %zu bytes is refused: %s", html.size(), describe(fault));
        return Value::dict({{SearchPage::items, Value(Array{})}});
    }
    // Read as the patterns read it: bytes that are not UTF-8 are U+FFFD.
    std::string repaired;
    if (!foundation::isValidUtf8(html)) html = repaired = foundation::text::validUtf8(html);
    std::size_t cost = 0;
    PageReader page(html, cost);
    Value items = Value(Array{});
    // Past the item limit's number of blocks there is nothing left to keep.
    std::size_t from = 0;
    for (std::size_t blocks = 0; blocks < kMaxSearchItems && items.size() < kMaxSearchItems; ++blocks) {
        auto block = page.nextResultBlock(from);
        if (!block) break;
        PageReader inBlock(*block, cost);
        std::size_t at = 0;
        while (items.size() < kMaxSearchItems) {
            auto fields = inBlock.nextResultItem(at);
            if (!fields) break;
            Value rec = Value(Dictionary{});
            for (std::size_t g = 0; g < fields->size(); ++g)
                rec.set(itemKeys[g], cutPageText((*fields)[g], itemKeys[g] == SearchItem::title ? kMaxTitleBytes : kMaxRecordFieldBytes));
            if (auto id = movieIdOfResultLink((*fields)[6])) rec.set(SearchItem::movieId, *id);
            items.append(std::move(rec));
        }
    }
    Value result = Value::dict({{SearchPage::items, std::move(items)}});
    if (auto link = page.nextPageLink()) {
        if (auto n = pageNumberOf(*link)) result.set(SearchPage::nextPage, *n);
    }
    if (steps) *steps = cost;
    return result;
}

Value parseMyListGroups(std::string_view json) {
    Value v = readJsonAnswer(json, JsonRecords::underKey("mylistgroup", kMaxMyListGroups)).value;
    Value groups = v["mylistgroup"];
    if (!groups.isArray()) return Value();
    cutTextsOfEach(groups, {{{MyListGroup::name, kMaxTitleBytes}}});
    return groups;
}

Value parseMyListItems(std::string_view json) {
    Value v = readJsonAnswer(json, JsonRecords::underKey("mylistitem", kMaxMyListItems)).value;
    if (!v.isDictionary()) return Value();
    return myListItemsOf(v["mylistitem"]);
}

Value parsePublicMyListPage(std::string_view html, std::size_t* steps) {
    if (AnswerFault fault = htmlPageFormFault(html); fault != AnswerFault::None) {
        foundation::logf("ServiceParsers: a mylist page of %zu bytes is refused: %s", html.size(), describe(fault));
        return Value();
    }
    std::string repaired;
    if (!foundation::isValidUtf8(html)) html = repaired = foundation::text::validUtf8(html);
    std::size_t cost = 0;
    auto data = PageReader(html, cost).preloadedMyList();
    if (steps) *steps = cost;
    if (!data) return Value();
    Value v = readJsonAnswer(std::string(*data) + "]", JsonRecords::topLevel(kMaxMyListItems)).value;
    if (!v.isArray()) return Value();
    return myListItemsOf(v);
}

Value parseRelation(std::string_view xml, const std::string& page) {
    Value items = Value(Array{});
    std::string nextPage = page;
    XmlDoc doc = readXml(xml, {"video", kMaxRelatedMovies});
    if (doc) {
        forEachNode(doc.get(), "//video", [&](xmlNode* n) {
            items.append(childElementsRecord(n, {{{RelationItem::title, kMaxTitleBytes}}}));
        });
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
    Value results = v["results"];
    if (!results.isArray()) return Value();
    cutTextsOfEach(results, {{{TweetItem::text, kMaxTweetTextBytes}, {TweetItem::from_user, kMaxTitleBytes}}});
    return results;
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
        if (auto v = attribute(n, InformationItem::createdAt)) rec.set(InformationItem::createdAt, cutText(*v, kMaxRecordFieldBytes));
        if (auto v = attribute(n, InformationItem::title)) rec.set(InformationItem::title, cutText(*v, kMaxTitleBytes));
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
