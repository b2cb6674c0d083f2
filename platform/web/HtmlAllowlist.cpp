#include "platform/web/HtmlAllowlist.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/foundation/TextServices.h"
#include "platform/web/HtmlBounds.h"

namespace web {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i]) return false;
    return true;
}

bool isKept(std::string_view n) { return oneOf(n, {"b", "strong", "i", "em", "u", "s", "strike", "font", "a", "p"}); }
// Dropped elements whose edges are line edges: their text keeps its lines.
bool isBlock(std::string_view n) {
    return oneOf(n, {"div", "li", "ul", "ol", "dl", "dt", "dd", "tr", "table", "caption", "blockquote", "pre",
                     "center", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "section", "article", "header", "footer",
                     "address", "aside", "nav", "figure", "figcaption", "listing", "details", "summary", "form",
                     "fieldset", "main", "menu", "dir"});
}
// Elements whose content is not markup. The first ones a browser never shows.
bool isHiddenRawText(std::string_view n) {
    return oneOf(n, {"script", "style", "title", "iframe", "noembed", "noframes", "noscript", "template"});
}
bool isShownRawText(std::string_view n) { return oneOf(n, {"textarea", "xmp", "plaintext"}); }

constexpr std::size_t kMaxDepth = 16;
// The layout engine makes a box of every word, every run of blanks, every character that a
// line may break after (most Japanese ones) and every element, and walks all of them on
// each paint: a text of one-letter words has thousands more than a real description.
constexpr std::size_t kMaxBoxes = 16384;
constexpr std::size_t kMaxHrefBytes = 2048;

class Reducer {
public:
    explicit Reducer(std::string_view in) : in_(in) {}

    std::string run() {
        out_.reserve(in_.size() + 64);
        std::size_t i = 0, n = in_.size();
        while (i < n && !full()) {
            std::size_t lt = in_.find('<', i);
            if (lt == std::string_view::npos) lt = n;
            text(in_.substr(i, lt - i));
            if (lt >= n || full()) break;
            i = markup(lt);
        }
        if (full()) out_ += "…";
        closeTo(0);
        return std::move(out_);
    }

private:
    bool full() const { return boxes_.boxes >= kMaxBoxes; }
    void count(char c) { boxes_.add(c); }
    void text(std::string_view t) {
        for (char c : t) {
            if (c == '\0') continue;
            count(c);
            if (full() && (static_cast<unsigned char>(c) & 0xC0) != 0x80) return;
            out_ += c;
            if (!isSpace(c)) sawText_ = true;
        }
    }
    // Text that the page meant as characters: escaped, its lines kept.
    void literalText(std::string_view t) {
        for (char c : t) {
            count(c);
            if (full() && (static_cast<unsigned char>(c) & 0xC0) != 0x80) return;
            switch (c) {
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                case '&': out_ += "&amp;"; break;
                case '\n': lineBreak(true); continue;
                case '\0': continue;
                default: out_ += c;
            }
            if (!isSpace(c)) sawText_ = true;
        }
    }
    void lineBreak(bool always = false) {
        if (!always && !sawText_) return;
        boxes_.element();
        out_ += "<br>";
        sawText_ = false;
    }

    std::size_t markup(std::size_t lt) {
        std::size_t n = in_.size();
        auto past = [&](std::size_t from, std::string_view what) {
            std::size_t end = in_.find(what, from);
            return end == std::string_view::npos ? n : end + what.size();
        };
        if (in_.substr(lt, 4) == "<!--") {
            if (in_.substr(lt, 5) == "<!-->") return lt + 5;
            if (in_.substr(lt, 6) == "<!--->") return lt + 6;
            return past(lt + 4, "-->");
        }
        char c = lt + 1 < n ? in_[lt + 1] : '\0';
        if (c == '!' || c == '?') return past(lt + 2, ">");
        if (c == '/') {
            if (lt + 2 < n && isAlpha(in_[lt + 2])) {
                std::size_t j = lt + 2;
                std::string name;
                while (j < n && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>') name += lower(in_[j++]);
                endTag(name);
                return past(j, ">");
            }
            return past(lt + 2, ">");
        }
        if (!isAlpha(c)) {
            count('<');
            out_ += "&lt;";
            sawText_ = true;
            return lt + 1;
        }
        return startTag(lt);
    }

    std::size_t startTag(std::size_t lt) {
        HtmlTag tag = readStartTag(in_, lt);
        if (tag.end == std::string_view::npos) return in_.size();  // a tag cut off by the end is no tag
        if (isHiddenRawText(tag.name) || isShownRawText(tag.name)) {
            auto [end, next] = rawTextExtent(in_, tag.end, tag.name);
            if (isShownRawText(tag.name)) {
                lineBreak();
                literalText(in_.substr(tag.end, end - tag.end));
                lineBreak();
            }
            return next;
        }
        element(tag.name, tag.attributes);
        return tag.end;
    }

    // Breaks, and the elements dropped (a block's edges are line edges): answers whether the
    // tag is done with.
    bool breakOrDropped(const std::string& name) {
        if (name == "br") {
            lineBreak(true);
            return true;
        }
        if (isKept(name)) return false;
        if (isBlock(name)) lineBreak();
        return true;
    }

    void element(const std::string& name, const std::vector<HtmlTag::Attribute>& attrs) {
        if (breakOrDropped(name)) return;
        // A link in a link, or a paragraph in a paragraph, ends the one before, as in a browser.
        if (name == "a" || name == "p") {
            auto open = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.name == name; });
            if (open != open_.end()) closeTo(static_cast<std::size_t>(open - open_.begin()));
        }
        if (open_.size() >= kMaxDepth) return;
        std::string tag = "<" + name;
        // Only the few attributes kept are looked at; the first of a name counts.
        bool href = false, color = false, size = false;
        for (const auto& a : attrs) {
            if (name == "a" && a.name == "href" && !std::exchange(href, true) && isWebAddress(a.value))
                attribute(tag, a);
            if (name == "font" && a.name == "color" && !std::exchange(color, true) && isColor(a.value))
                attribute(tag, a);
            if (name == "font" && a.name == "size" && !std::exchange(size, true) && isFontSize(a.value))
                attribute(tag, a);
        }
        tag += '>';
        // An element that starts again just as it ended goes on instead: a run of them
        // ("<i>i</i><i>i</i>...") would make a box of every letter to draw.
        if (name != "p" && tag == lastClosed_.tag && out_.size() == lastClosed_.end) {
            out_.resize(lastClosed_.at);
            open_.push_back({name, tag});
            lastClosed_ = {};
            return;
        }
        out_ += tag;
        boxes_.element();
        open_.push_back({name, tag});
        if (name == "p") sawText_ = false;
    }

    static void attribute(std::string& out, const HtmlTag::Attribute& a) {
        out += ' ';
        out += a.name;
        out += "=\"";
        std::string_view v = trimmed(a.value);
        for (char c : v) {
            if (c == '"') out += "&quot;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else if (c != '\0') out += c;
        }
        out += '"';
    }

    static std::string_view trimmed(std::string_view v) {
        while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
        while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
        return v;
    }
    static bool isWebAddress(std::string_view v) {
        v = trimmed(v);
        return v.size() <= kMaxHrefBytes && (startsWithNoCase(v, "http://") || startsWithNoCase(v, "https://"));
    }
    static bool isColor(std::string_view v) {
        v = trimmed(v);
        return !v.empty() && v.size() <= 24 && std::all_of(v.begin(), v.end(), [](char c) {
                   return isAlpha(c) || (c >= '0' && c <= '9') || c == '#';
               });
    }
    static bool isFontSize(std::string_view v) {
        v = trimmed(v);
        if (!v.empty() && (v.front() == '+' || v.front() == '-')) v.remove_prefix(1);
        return v.size() == 1 && v[0] >= '1' && v[0] <= '7';
    }

    void endTag(const std::string& name) {
        if (breakOrDropped(name)) return;
        for (std::size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name == name) {
                closeTo(k);
                return;
            }
        }
    }

    void closeTo(std::size_t k) {
        while (open_.size() > k) {
            if (open_.back().name == "p") sawText_ = false;
            std::size_t at = out_.size();
            out_ += "</";
            out_ += open_.back().name;
            out_ += '>';
            lastClosed_ = {std::move(open_.back().tag), at, out_.size()};
            open_.pop_back();
        }
    }

    struct Open {
        std::string name, tag;  // the name and the start tag as written out
    };
    struct Closed {
        std::string tag;
        std::size_t at = 0, end = 0;  // where its end tag is in the output
    };
    std::string_view in_;
    std::string out_;
    std::vector<Open> open_;
    Closed lastClosed_;
    bool sawText_ = false;  // text since the last line edge
    BoxCount boxes_;
};

}  // namespace

std::string cutServiceText(std::string_view text, std::size_t maxBytes) {
    return foundation::text::utf8Prefix(text, maxBytes);
}

std::string allowlistedHtml(std::string_view html) { return Reducer(html).run(); }

}  // namespace web
