#include "platform/web/HtmlBounds.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace web {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isNameChar(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
bool isVoid(std::string_view n) {
    return oneOf(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                     "track", "wbr", "keygen"});
}
bool isHeading(std::string_view n) { return oneOf(n, {"h1", "h2", "h3", "h4", "h5", "h6"}); }
// Elements whose start closes an open paragraph.
bool closesParagraph(std::string_view n) {
    return isHeading(n) || oneOf(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
                                     "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
                                     "main", "menu", "nav", "ol", "p", "section", "summary", "ul", "pre", "listing",
                                     "form", "hr", "xmp", "table", "li", "dd", "dt"});
}
// Where a search for an open element to close stops.
bool isScopeBoundary(std::string_view n) {
    return oneOf(n, {"html", "body", "table", "td", "th", "caption", "button", "object", "marquee", "applet"});
}
// Boundaries that make a line of their own in the plain text.
bool isBlock(std::string_view n) {
    return closesParagraph(n) || oneOf(n, {"tr", "br", "body", "html", "caption", "option"});
}

// A CSS style sheet split into what the selector matcher costs: rules with their selector
// lists, kept in order so that only the costliest selectors are left out.
struct StyleSheet {
    std::size_t outputAt = 0;  // where in the output it goes
    std::string text;
};

// The number of combinators (descendant, child, sibling) in one selector.
int combinators(std::string_view selector) {
    int n = 0;
    bool inCompound = false, pending = false;
    char quote = 0;
    int brackets = 0;
    for (char c : selector) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '[' || c == '(') ++brackets;
        if (c == ']' || c == ')') --brackets;
        if (brackets > 0) continue;
        if (isSpace(c) || c == '>' || c == '+' || c == '~') {
            if (inCompound) pending = true;
            inCompound = false;
            continue;
        }
        if (pending) ++n;
        pending = false;
        inCompound = true;
    }
    return n;
}

// The cost of matching a selector with k combinators against one element whose
// ancestors number depth, when every step but the last matches: choose(depth, k).
double matchCost(int depth, int k) {
    double c = 1;
    for (int i = 0; i < k; ++i) c = c * (depth - i) / (i + 1);
    return std::max(1.0, c);
}

// Rewrites the style sheet, leaving out its comments, unknown at-rules, and selectors past
// the work left (each selector costs elements × matchCost). Answers the selectors kept.
std::size_t boundStyleSheet(std::string_view css, std::string& out, double& work, std::size_t elements, int depth,
                            double maxWork) {
    std::size_t kept = 0;
    std::string prelude;
    int nesting = 0;  // inside @media blocks
    std::size_t i = 0, n = css.size();
    auto skipBlock = [&](std::size_t from) {  // from just past '{'; answers past its '}'
        int d = 1;
        char quote = 0;
        std::size_t j = from;
        for (; j < n && d > 0; ++j) {
            char c = css[j];
            if (quote) {
                if (c == '\\') ++j;
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '{') {
                ++d;
            } else if (c == '}') {
                --d;
            }
        }
        return j;
    };
    while (i < n) {
        char c = css[i];
        if (c == '/' && i + 1 < n && css[i + 1] == '*') {
            std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < n && css[j] != c) j += css[j] == '\\' ? 2 : 1;
            prelude.append(css.substr(i, std::min(j + 1, n) - i));
            i = j + 1;
            continue;
        }
        if (c == ';') {
            // A statement: only imports (which the container bounds) are kept.
            std::string_view p(prelude);
            while (!p.empty() && isSpace(p.front())) p.remove_prefix(1);
            if (p.size() > 7 && lower(p[1]) == 'i' && p.substr(0, 7) == "@import") out.append(p).append(";\n");
            prelude.clear();
            ++i;
            continue;
        }
        if (c == '}') {
            if (nesting > 0) {
                --nesting;
                out += "}\n";
            }
            prelude.clear();
            ++i;
            continue;
        }
        if (c == '{') {
            std::string_view p(prelude);
            while (!p.empty() && isSpace(p.front())) p.remove_prefix(1);
            if (!p.empty() && p.front() == '@') {
                if (nesting == 0 && p.substr(0, 6) == "@media") {
                    ++nesting;
                    out.append(p).append(" {\n");
                    prelude.clear();
                    ++i;
                    continue;
                }
                i = skipBlock(i + 1);
                prelude.clear();
                continue;
            }
            std::size_t end = skipBlock(i + 1);
            std::string selectors;
            std::size_t start = 0;
            while (start <= p.size()) {
                std::size_t comma = p.find(',', start);
                if (comma == std::string_view::npos) comma = p.size();
                std::string_view one = p.substr(start, comma - start);
                start = comma + 1;
                if (one.find_first_not_of(" \t\r\n\f") == std::string_view::npos) continue;
                double cost = double(std::max<std::size_t>(elements, 1)) * matchCost(depth, combinators(one));
                if (work + cost > maxWork) continue;
                work += cost;
                ++kept;
                if (!selectors.empty()) selectors += ',';
                selectors.append(one);
            }
            if (!selectors.empty()) out.append(selectors).append(css.substr(i, end - i)).append("\n");
            prelude.clear();
            i = end;
            continue;
        }
        prelude += c;
        ++i;
    }
    while (nesting-- > 0) out += "}\n";
    return kept;
}

class Pass {
public:
    Pass(std::string_view in, const HtmlBudget& budget, bool plain) : in_(in), budget_(budget), plain_(plain) {}

    BoundedHtml run() {
        out_.reserve(std::min<std::size_t>(in_.size() + 64, 1 << 20));
        std::size_t i = 0, n = in_.size();
        while (i < n && !stopped_) {
            std::size_t lt = in_.find('<', i);
            if (lt == std::string_view::npos) lt = n;
            if (lt > i) text(in_.substr(i, lt - i));
            if (lt >= n || stopped_) break;
            i = markup(lt);
        }
        closeTo(0);
        BoundedHtml result;
        result.elements = elements_;
        result.textBytes = textBytes_;
        result.depth = deepest_;
        result.plainText = plain_;
        if (overBudget_) return result;
        result.html = plain_ ? std::move(out_) : withStyleSheets(result.selectors);
        return result;
    }
    bool wasOverBudget() const { return overBudget_; }

private:
    struct Open {
        std::string name;
        bool kept;
    };

    // ---- text ----
    void text(std::string_view t) {
        if (plain_) {
            plainText(t);
            return;
        }
        textBytes_ += t.size();
        if (textBytes_ > budget_.maxTextBytes) stopForBudget();
        for (char c : t)
            if (c != '\0') out_ += c;
    }
    void plainText(std::string_view t) {
        bool blank = t.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
        if (blank) {
            if (sawText_ && !breaks_) out_ += ' ';
            return;
        }
        frameClosed_ = true;
        if (sawText_)
            for (int b = 0; b < std::min(breaks_, 2); ++b) out_ += "<br>";
        breaks_ = 0;
        sawText_ = true;
        std::size_t room = budget_.maxPlainTextBytes - std::min(budget_.maxPlainTextBytes, textBytes_);
        bool cut = t.size() > room;
        if (cut) {
            std::size_t end = room;
            while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;  // a whole character
            std::size_t amp = t.rfind('&', end ? end - 1 : 0);
            if (amp != std::string_view::npos && amp < end && t.find(';', amp) >= end) end = amp;  // a whole entity
            t = t.substr(0, end);
        }
        textBytes_ += t.size();
        for (char c : t)
            if (c != '\0') out_ += c;
        if (cut) {
            out_ += "…";
            stopped_ = true;
        }
    }
    void lineBreak(int count) {
        if (plain_ && sawText_) breaks_ = std::max(breaks_, count);
    }

    // ---- markup; answers where the text goes on ----
    std::size_t markup(std::size_t lt) {
        std::size_t n = in_.size();
        if (lt + 1 >= n) {
            escapedText("<");
            return n;
        }
        char c = in_[lt + 1];
        if (in_.substr(lt, 4) == "<!--") {
            if (in_.substr(lt, 5) == "<!-->") return lt + 5;
            if (in_.substr(lt, 6) == "<!--->") return lt + 6;
            std::size_t end = in_.find("-->", lt + 4);
            return end == std::string_view::npos ? n : end + 3;
        }
        if (c == '!' || c == '?') {
            std::size_t end = in_.find('>', lt + 2);
            return end == std::string_view::npos ? n : end + 1;
        }
        if (c == '/') {
            if (lt + 2 < n && isAlpha(in_[lt + 2])) {
                std::string name;
                std::size_t j = lt + 2;
                while (j < n && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>') name += lower(in_[j++]);
                std::size_t end = in_.find('>', j);
                endTag(name);
                return end == std::string_view::npos ? n : end + 1;
            }
            std::size_t end = in_.find('>', lt + 2);
            return end == std::string_view::npos ? n : end + 1;
        }
        if (!isAlpha(c)) {
            escapedText("<");
            return lt + 1;
        }
        return startTag(lt);
    }

    void escapedText(std::string_view t) {
        std::string s;
        for (char c : t) {
            if (c == '<') s += "&lt;";
            else if (c == '>') s += "&gt;";
            else if (c != '\0') s += c;
        }
        if (plain_) {
            plainText(s);
        } else {
            textBytes_ += t.size();
            out_ += s;
        }
    }

    std::size_t startTag(std::size_t lt) {
        std::size_t n = in_.size(), j = lt + 1;
        std::string name;
        while (j < n && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>') name += lower(in_[j++]);
        bool validName = std::all_of(name.begin(), name.end(), isNameChar);
        std::string attrs;
        std::vector<std::string> seen;
        bool selfClosing = false;
        for (;;) {
            while (j < n && (isSpace(in_[j]) || in_[j] == '/')) {
                selfClosing = in_[j] == '/';
                ++j;
            }
            if (j >= n) return n;  // a tag cut off by the end is no tag
            if (in_[j] == '>') {
                ++j;
                break;
            }
            selfClosing = false;
            std::string attr;
            attr += lower(in_[j++]);
            while (j < n && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>' && in_[j] != '=') attr += lower(in_[j++]);
            std::size_t k = j;
            while (k < n && isSpace(in_[k])) ++k;
            std::string_view value;
            bool hasValue = false;
            if (k < n && in_[k] == '=') {
                ++k;
                while (k < n && isSpace(in_[k])) ++k;
                if (k >= n) return n;
                if (in_[k] == '"' || in_[k] == '\'') {
                    std::size_t close = in_.find(in_[k], k + 1);
                    if (close == std::string_view::npos) return n;
                    value = in_.substr(k + 1, close - k - 1);
                    j = close + 1;
                } else {
                    std::size_t e = k;
                    while (e < n && !isSpace(in_[e]) && in_[e] != '>') ++e;
                    value = in_.substr(k, e - k);
                    j = e;
                }
                hasValue = true;
            }
            // No scripts run, so their handlers go; an attribute given twice keeps its first value.
            if (!std::all_of(attr.begin(), attr.end(), isNameChar) || attr.rfind("on", 0) == 0 ||
                std::find(seen.begin(), seen.end(), attr) != seen.end() || seen.size() >= 64)
                continue;
            seen.push_back(attr);
            attrs += ' ';
            attrs += attr;
            if (hasValue) {
                attrs += "=\"";
                for (char v : value) {
                    if (v == '"') attrs += "&quot;";
                    else if (v != '\0') attrs += v;
                }
                attrs += '"';
            }
        }
        if (!validName) return j;
        if (oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
                         "plaintext"}))
            return rawText(name, attrs, j);
        element(name, attrs, selfClosing);
        return j;
    }

    // The content of an element that holds text, not markup: up to its own end tag.
    std::size_t rawText(const std::string& name, const std::string& attrs, std::size_t from) {
        std::size_t n = in_.size(), end = n, next = n;
        if (name != "plaintext") {
            for (std::size_t k = in_.find("</", from); k != std::string_view::npos; k = in_.find("</", k + 2)) {
                std::size_t m = 0;
                while (m < name.size() && k + 2 + m < n && lower(in_[k + 2 + m]) == name[m]) ++m;
                std::size_t after = k + 2 + m;
                if (m == name.size() && (after >= n || isSpace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
                    end = k;
                    std::size_t close = in_.find('>', after);
                    next = close == std::string_view::npos ? n : close + 1;
                    break;
                }
            }
        }
        std::string_view content = in_.substr(from, end - from);
        if (name == "style") {
            if (plain_) return next;
            if (!countElement()) return next;
            out_ += "<style" + attrs + ">";
            std::size_t room = budget_.maxStyleBytes - std::min(budget_.maxStyleBytes, styleBytes_);
            content = content.substr(0, std::min(room, content.size()));
            styleBytes_ += content.size();
            styles_.push_back({out_.size(), std::string(content)});
            out_ += "</style>";
            return next;
        }
        if (oneOf(name, {"textarea", "title", "xmp", "plaintext"})) {
            if (plain_) {
                if (name != "title") {
                    lineBreak(1);
                    escapedText(content);
                    lineBreak(1);
                }
                return next;
            }
            if (!countElement()) return next;
            std::string tag = name == "plaintext" ? "xmp" : name;
            out_ += "<" + tag + attrs + ">";
            escapedText(content);
            out_ += "</" + tag + ">";
        }
        return next;  // scripts and frames show nothing
    }

    bool countElement() {
        if (++elements_ > budget_.maxElements) {
            stopForBudget();
            return false;
        }
        return true;
    }
    void stopForBudget() {
        overBudget_ = true;
        stopped_ = true;
    }

    bool isOpen(std::string_view name) const {
        auto found = openCounts_.find(std::string(name));
        return found != openCounts_.end() && found->second > 0;
    }

    // Finds an open element (from the innermost) before the search meets a boundary. The
    // search looks a bounded way down: what lies deeper is not closed by a tag.
    std::size_t findOpen(std::initializer_list<std::string_view> names, bool (*boundary)(std::string_view)) const {
        if (std::none_of(names.begin(), names.end(), [this](std::string_view n) { return isOpen(n); }))
            return std::string::npos;
        std::size_t stop = open_.size() > kMaxSearch ? open_.size() - kMaxSearch : 0;
        for (std::size_t k = open_.size(); k-- > stop;) {
            if (oneOf(open_[k].name, names)) return k;
            if (boundary(open_[k].name)) return std::string::npos;
        }
        return std::string::npos;
    }

    void element(const std::string& name, const std::string& attrs, bool selfClosing) {
        if (name == "html" || name == "body" || name == "head") {
            if (std::find(singletons_.begin(), singletons_.end(), name) != singletons_.end()) return;
            singletons_.push_back(name);
        }
        // What a browser closes by itself before this element.
        if (closesParagraph(name)) {
            std::size_t p = findOpen({"p"}, isScopeBoundary);
            if (p != std::string::npos) closeTo(p);
        }
        if (name == "li") {
            std::size_t k = findOpen({"li"}, [](std::string_view x) {
                return isScopeBoundary(x) || oneOf(x, {"ul", "ol", "menu", "dir"});
            });
            if (k != std::string::npos) closeTo(k);
        } else if (name == "dt" || name == "dd") {
            std::size_t k = findOpen({"dt", "dd"}, [](std::string_view x) { return isScopeBoundary(x) || x == "dl"; });
            if (k != std::string::npos) closeTo(k);
        } else if (isHeading(name) && !open_.empty() && isHeading(open_.back().name)) {
            closeTo(open_.size() - 1);
        } else if (name == "a") {
            std::size_t k = findOpen({"a"}, isScopeBoundary);
            if (k != std::string::npos) closeTo(k);
        } else if (name == "option" && !open_.empty() && open_.back().name == "option") {
            closeTo(open_.size() - 1);
        } else if (name == "tr") {
            std::size_t k = findOpen({"tr"}, [](std::string_view x) { return x == "table"; });
            if (k != std::string::npos) closeTo(k);
        } else if (name == "td" || name == "th") {
            std::size_t k = findOpen({"td", "th"}, [](std::string_view x) { return x == "table" || x == "tr"; });
            if (k != std::string::npos) closeTo(k);
        }

        bool isVoidElement = isVoid(name);
        if (plain_) {
            if (name == "br") lineBreak(breaks_ + 1);
            else if (isBlock(name)) lineBreak(1);
            // The page's frame: the elements opened before its first text.
            bool frame = !frameClosed_ && !isVoidElement && keptDepth_ < 4 && elements_ < 8;
            if (!frame) {
                if (!isVoidElement) push(name, false);
                return;
            }
        }
        // Each table lays its cells out more than once to find their widths, so tables
        // nested in tables cost a power of their depth.
        bool tablePart = oneOf(name, {"table", "tr", "td", "th", "tbody", "thead", "tfoot", "caption", "col", "colgroup"});
        if (tablePart && !plain_ && openTables_ >= kMaxTableNesting && name != "table") {
            if (!isVoidElement) push(name, false);
            return;
        }
        if (name == "table" && openTables_ >= kMaxTableNesting) {
            push(name, false);
            return;
        }
        if (!isVoidElement && keptDepth_ >= budget_.maxDepth) {
            push(name, false);  // flattened: its text goes to the element around it
            return;
        }
        if (!countElement()) return;
        out_ += '<';
        out_ += name;
        out_ += attrs;
        out_ += '>';
        if (isVoidElement) return;
        (void)selfClosing;  // only void elements close themselves in HTML
        push(name, true);
        if (name == "table") ++openTables_;
        deepest_ = std::max(deepest_, ++keptDepth_);
    }

    void endTag(const std::string& name) {
        if (name == "br") {  // a stray </br> is a break, as browsers take it
            element("br", "", false);
            return;
        }
        if (!isOpen(name)) return;
        bool table = oneOf(name, {"table", "td", "th", "tr", "caption", "tbody", "thead", "tfoot"});
        std::size_t stop = open_.size() > kMaxSearch ? open_.size() - kMaxSearch : 0;
        for (std::size_t k = open_.size(); k-- > stop;) {
            if (open_[k].name == name) {
                closeTo(k);
                if (plain_ && isBlock(name)) lineBreak(1);
                return;
            }
            if (!table && oneOf(open_[k].name, {"td", "th", "caption", "table"})) return;
        }
    }

    // Closes the open elements from the innermost down to (and with) the one at index k.
    void closeTo(std::size_t k) {
        while (open_.size() > k) {
            const Open& o = open_.back();
            if (o.kept) {
                if (o.name == "table") --openTables_;
                out_ += "</";
                out_ += o.name;
                out_ += '>';
                --keptDepth_;
            }
            --openCounts_[o.name];
            open_.pop_back();
        }
    }
    void push(const std::string& name, bool kept) {
        open_.push_back({name, kept});
        ++openCounts_[name];
    }

    std::string withStyleSheets(std::size_t& selectors) {
        if (styles_.empty()) return std::move(out_);
        std::string result;
        result.reserve(out_.size() + styleBytes_);
        std::size_t at = 0;
        double work = 0;
        // Each selector is tried on every element; one with combinators may walk every
        // choice of the element's ancestors.
        constexpr double kMaxSelectorWork = 4e6;
        for (const auto& s : styles_) {
            result.append(out_, at, s.outputAt - at);
            selectors += boundStyleSheet(s.text, result, work, elements_, deepest_, kMaxSelectorWork);
            at = s.outputAt;
        }
        result.append(out_, at, std::string::npos);
        return result;
    }

    std::string_view in_;
    const HtmlBudget& budget_;
    bool plain_;
    std::string out_;
    static constexpr std::size_t kMaxSearch = 1024;
    static constexpr int kMaxTableNesting = 3;
    int openTables_ = 0;
    std::vector<Open> open_;
    std::unordered_map<std::string, int> openCounts_;
    std::vector<std::string> singletons_;
    std::vector<StyleSheet> styles_;
    std::size_t elements_ = 0, textBytes_ = 0, styleBytes_ = 0;
    int keptDepth_ = 0, deepest_ = 0;
    bool stopped_ = false, overBudget_ = false;
    // The plain text's state: text seen, line breaks owed before the next text, the frame done.
    bool sawText_ = false, frameClosed_ = false;
    int breaks_ = 0;
};

}  // namespace

BoundedHtml boundHtml(std::string_view html, const HtmlBudget& budget) {
    Pass pass(html, budget, false);
    BoundedHtml bounded = pass.run();
    if (pass.wasOverBudget()) return plainTextOf(html, budget);
    return bounded;
}

BoundedHtml plainTextOf(std::string_view html, const HtmlBudget& budget) { return Pass(html, budget, true).run(); }

}  // namespace web
