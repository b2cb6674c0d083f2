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
constexpr std::string_view kScope[] = {"html", "body", "table", "td", "th", "caption", "button", "object", "marquee", "applet"};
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

// The combinators of one selector: those that walk ancestors (descendant, child) and those
// that walk earlier siblings (~, +), and whether it counts an element's place among its
// siblings (:nth-child and the like, which the matcher counts by walking them).
struct SelectorShape {
    int ancestors = 0, siblings = 0;
    bool countsPlace = false;
};

SelectorShape shapeOf(std::string_view selector) {
    SelectorShape shape;
    bool inCompound = false;
    char pending = 0;
    char quote = 0;
    int brackets = 0;
    for (std::size_t i = 0; i < selector.size(); ++i) {
        char c = selector[i];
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
        if (c == ':') {
            std::string_view rest = selector.substr(i + 1);
            for (std::string_view p : {"nth-", "last-", "only-", "first-of-type"})
                if (rest.substr(0, p.size()) == p) shape.countsPlace = true;
        }
        if (isSpace(c) || c == '>' || c == '+' || c == '~') {
            if (inCompound || pending) pending = (c == '~' || c == '+') ? c : (pending == '~' || pending == '+' ? pending : ' ');
            inCompound = false;
            continue;
        }
        if (pending) {
            if (pending == '~' || pending == '+') ++shape.siblings;
            else ++shape.ancestors;
        }
        pending = 0;
        inCompound = true;
    }
    return shape;
}

// The ways to choose up to k of m elements: what a backtracking matcher may try for a
// selector whose k combinators each walk m ancestors (or siblings) when every step but the
// last matches.
double choices(int m, int k) {
    double sum = 1, term = 1;
    for (int j = 1; j <= std::min(k, m); ++j) {
        term = term * (m - j + 1) / j;
        sum += term;
        if (sum > 1e18) return 1e18;
    }
    return sum;
}

double matchCost(const SelectorShape& shape, int depth, int siblings) {
    double cost = choices(depth, shape.ancestors) * choices(siblings, shape.siblings);
    if (shape.countsPlace) cost *= siblings + 1;
    return std::min(cost, 1e18);
}

// Rewrites the style sheet, leaving out its comments, unknown at-rules, and selectors past
// the work left (each selector costs elements × matchCost). Answers the selectors kept.
std::size_t boundStyleSheet(std::string_view css, std::string& out, double& work, std::size_t elements, int depth,
                            int siblings, double maxWork) {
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
                double cost = double(std::max<std::size_t>(elements, 1)) * matchCost(shapeOf(one), depth, siblings);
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
        result.styleSheets = styleSheets_;
        result.tables = tables_;
        result.boxes = boxes_.boxes + elements_;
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
            if (c != '\0') {
                out_ += c;
                boxes_.add(c);
            }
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
            // Counted as the text it becomes: raw text and runs of "<" are text like any other.
            textBytes_ += s.size();
            if (textBytes_ > budget_.maxTextBytes) {
                stopForBudget();
                return;
            }
            out_ += s;
            for (char c : s) boxes_.add(c);
        }
    }

    std::size_t startTag(std::size_t lt) {
        std::size_t n = in_.size();
        HtmlTag tag = readStartTag(in_, lt);
        if (tag.end == std::string_view::npos) return n;  // a tag cut off by the end is no tag
        const std::string& name = tag.name;
        std::size_t j = tag.end;
        bool validName = std::all_of(name.begin(), name.end(), isNameChar);
        std::string attrs;
        std::vector<std::string> seen;
        long long colspan = 1;
        for (const auto& a : tag.attributes) {
            const std::string& attr = a.name;
            std::string_view value = a.value;
            // No scripts run, so their handlers go; an attribute given twice keeps its first value.
            if (!std::all_of(attr.begin(), attr.end(), isNameChar) || attr.rfind("on", 0) == 0 ||
                std::find(seen.begin(), seen.end(), attr) != seen.end() || seen.size() >= 64)
                continue;
            seen.push_back(attr);
            // The layout engine keeps a cell for every column a span covers.
            std::string span;
            if (attr == "colspan" || attr == "rowspan") {
                long long v = 0;
                for (std::size_t d = 0; d < value.size() && value[d] >= '0' && value[d] <= '9'; ++d)
                    v = std::min(kMaxSpan, v * 10 + (value[d] - '0'));
                v = std::max(1LL, v);
                if (attr == "colspan") colspan = v;
                span = std::to_string(v);
                value = span;
            }
            attrs += ' ';
            attrs += attr;
            if (a.hasValue) {
                attrs += "=\"";
                for (char v : value) {
                    if (v == '"') attrs += "&quot;";
                    else if (v != '\0') attrs += v;
                }
                attrs += '"';
            }
        }
        if (!validName) return j;
        // Attribute values are text the layout engine keeps too.
        textBytes_ += attrs.size();
        if (!plain_ && textBytes_ > budget_.maxTextBytes) {
            stopForBudget();
            return n;
        }
        colspan_ = colspan;
        if (oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
                         "plaintext"}))
            return rawText(name, attrs, j);
        element(name, attrs, tag.selfClosing);
        return j;
    }

    // The content of an element that holds text, not markup: up to its own end tag.
    std::size_t rawText(const std::string& name, const std::string& attrs, std::size_t from) {
        auto [end, next] = rawTextExtent(in_, from, name);
        std::string_view content = in_.substr(from, end - from);
        if (name == "style") {
            if (plain_) return next;
            if (!countElement()) return next;
            ++styleSheets_;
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
        mostSiblings_ = std::max(mostSiblings_, ++children_.back());
        return true;
    }
    void stopForBudget() {
        overBudget_ = true;
        stopped_ = true;
    }

    bool isOpen(const std::string& name) const {
        auto found = openAt_.find(name);
        return found != openAt_.end() && !found->second.empty();
    }
    // Where the innermost open element of these names is (npos: none).
    template <typename Names>
    std::size_t innermost(const Names& names) const {
        std::size_t at = std::string::npos;
        for (std::string_view n : names) {
            auto found = openAt_.find(std::string(n));
            if (found != openAt_.end() && !found->second.empty() &&
                (at == std::string::npos || found->second.back() > at))
                at = found->second.back();
        }
        return at;
    }
    std::size_t innermost(std::initializer_list<std::string_view> names) const {
        return innermost<std::initializer_list<std::string_view>>(names);
    }
    // Finds the innermost open element of the names unless a boundary (or, in scope, a
    // scope boundary) lies nearer, as the search down the open elements would; each open
    // element's place is kept by name, so this takes the same few steps however deep the
    // page is.
    std::size_t findOpen(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> boundaries,
                         bool inScope = false) const {
        std::size_t at = innermost(names);
        if (at == std::string::npos) return at;
        for (std::size_t wall : {innermost(boundaries), inScope ? innermost(kScope) : std::string::npos})
            if (wall != std::string::npos && wall > at) return std::string::npos;
        return at;
    }

    void element(const std::string& name, const std::string& attrs, bool selfClosing) {
        if (name == "html" || name == "body" || name == "head") {
            if (std::find(singletons_.begin(), singletons_.end(), name) != singletons_.end()) return;
            singletons_.push_back(name);
        }
        // What a browser closes by itself before this element.
        if (closesParagraph(name)) {
            std::size_t p = findOpen({"p"}, {}, true);
            if (p != std::string::npos) closeTo(p);
        }
        if (name == "li") {
            std::size_t k = findOpen({"li"}, {"ul", "ol", "menu", "dir"}, true);
            if (k != std::string::npos) closeTo(k);
        } else if (name == "dt" || name == "dd") {
            std::size_t k = findOpen({"dt", "dd"}, {"dl"}, true);
            if (k != std::string::npos) closeTo(k);
        } else if (isHeading(name) && !open_.empty() && isHeading(open_.back().name)) {
            closeTo(open_.size() - 1);
        } else if (name == "a") {
            std::size_t k = findOpen({"a"}, {}, true);
            if (k != std::string::npos) closeTo(k);
        } else if (name == "option" && !open_.empty() && open_.back().name == "option") {
            closeTo(open_.size() - 1);
        } else if (name == "tr") {
            std::size_t k = findOpen({"tr"}, {"table"});
            if (k != std::string::npos) closeTo(k);
        } else if (name == "td" || name == "th") {
            std::size_t k = findOpen({"td", "th"}, {"table", "tr"});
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
        // A table's rows times its widest row stay within the grid's bound; rows and cells
        // past it are flattened into the last cell kept.
        if (!plain_ && !grids_.empty() && (name == "tr" || name == "td" || name == "th")) {
            Grid& g = grids_.back();
            if (name == "tr") {
                if ((g.rows + 1) * std::max(1LL, g.widest) > kMaxGridCells) {
                    push(name, false);
                    return;
                }
                ++g.rows;
                g.columns = 0;
            } else {
                long long columns = g.columns + colspan_;
                if (std::max(1LL, g.rows) * std::max(g.widest, columns) > kMaxGridCells) {
                    push(name, false);
                    return;
                }
                g.columns = columns;
                g.widest = std::max(g.widest, columns);
            }
        }
        if (!countElement()) return;
        out_ += '<';
        out_ += name;
        out_ += attrs;
        out_ += '>';
        if (isVoidElement) return;
        (void)selfClosing;  // only void elements close themselves in HTML
        push(name, true);
        if (name == "table") {
            ++openTables_;
            ++tables_;
            grids_.emplace_back();
        }
        deepest_ = std::max(deepest_, ++keptDepth_);
    }

    void endTag(const std::string& name) {
        if (name == "br") {  // a stray </br> is a break, as browsers take it
            element("br", "", false);
            return;
        }
        if (!isOpen(name)) return;
        bool table = oneOf(name, {"table", "td", "th", "tr", "caption", "tbody", "thead", "tfoot"});
        std::size_t k = table ? innermost({name}) : findOpen({name}, {"td", "th", "caption", "table"});
        if (k == std::string::npos) return;
        closeTo(k);
        if (plain_ && isBlock(name)) lineBreak(1);
    }

    // Closes the open elements from the innermost down to (and with) the one at index k.
    void closeTo(std::size_t k) {
        while (open_.size() > k) {
            const Open& o = open_.back();
            if (o.kept) {
                if (o.name == "table") {
                    --openTables_;
                    grids_.pop_back();
                }
                out_ += "</";
                out_ += o.name;
                out_ += '>';
                --keptDepth_;
            }
            openAt_[o.name].pop_back();
            open_.pop_back();
            children_.pop_back();
        }
    }
    void push(const std::string& name, bool kept) {
        // Past this many open elements, one flattened more is not even remembered: its end
        // tag may then close an element around it early, which only a page of tens of
        // thousands of unclosed tags can tell.
        if (!kept && open_.size() >= kMaxOpen) return;
        openAt_[name].push_back(open_.size());
        open_.push_back({name, kept});
        children_.push_back(0);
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
            selectors += boundStyleSheet(s.text, result, work, elements_, deepest_, mostSiblings_, kMaxSelectorWork);
            at = s.outputAt;
        }
        result.append(out_, at, std::string::npos);
        return result;
    }

    std::string_view in_;
    const HtmlBudget& budget_;
    bool plain_;
    std::string out_;
    static constexpr long long kMaxSpan = 64;
    static constexpr std::size_t kMaxOpen = 65536;
    static constexpr long long kMaxGridCells = 20000;
    static constexpr int kMaxTableNesting = 3;
    int openTables_ = 0;
    long long colspan_ = 1;  // the colspan of the tag being read
    std::vector<Open> open_;
    // Where each name's open elements are, innermost last.
    std::unordered_map<std::string, std::vector<std::size_t>> openAt_;
    // The elements kept inside each open element (and the page), for the siblings a
    // selector may walk.
    std::vector<int> children_ = {0};
    int mostSiblings_ = 0;
    // Each open table's grid: its rows, the columns of its current row, its widest row.
    struct Grid {
        long long rows = 0, columns = 0, widest = 0;
    };
    std::vector<Grid> grids_;
    std::size_t tables_ = 0, styleSheets_ = 0;
    BoxCount boxes_;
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

HtmlTag readStartTag(std::string_view in, std::size_t lt) {
    HtmlTag tag;
    std::size_t n = in.size(), j = lt + 1;
    while (j < n && !isSpace(in[j]) && in[j] != '/' && in[j] != '>') tag.name += lower(in[j++]);
    for (;;) {
        while (j < n && (isSpace(in[j]) || in[j] == '/')) {
            tag.selfClosing = in[j] == '/';
            ++j;
        }
        if (j >= n) return tag;
        if (in[j] == '>') {
            tag.end = j + 1;
            return tag;
        }
        tag.selfClosing = false;
        HtmlTag::Attribute a;
        a.name += lower(in[j++]);
        while (j < n && !isSpace(in[j]) && in[j] != '/' && in[j] != '>' && in[j] != '=') a.name += lower(in[j++]);
        std::size_t k = j;
        while (k < n && isSpace(in[k])) ++k;
        if (k < n && in[k] == '=') {
            ++k;
            while (k < n && isSpace(in[k])) ++k;
            if (k >= n) return tag;
            if (in[k] == '"' || in[k] == '\'') {
                std::size_t close = in.find(in[k], k + 1);
                if (close == std::string_view::npos) return tag;
                a.value = in.substr(k + 1, close - k - 1);
                j = close + 1;
            } else {
                std::size_t e = k;
                while (e < n && !isSpace(in[e]) && in[e] != '>') ++e;
                a.value = in.substr(k, e - k);
                j = e;
            }
            a.hasValue = true;
        }
        tag.attributes.push_back(std::move(a));
    }
}

std::pair<std::size_t, std::size_t> rawTextExtent(std::string_view in, std::size_t from, std::string_view name) {
    std::size_t n = in.size();
    if (name == "plaintext") return {n, n};
    for (std::size_t k = in.find("</", from); k != std::string_view::npos; k = in.find("</", k + 2)) {
        std::size_t m = 0;
        while (m < name.size() && k + 2 + m < n && lower(in[k + 2 + m]) == name[m]) ++m;
        std::size_t after = k + 2 + m;
        if (m == name.size() && (after >= n || isSpace(in[after]) || in[after] == '/' || in[after] == '>')) {
            std::size_t close = in.find('>', after);
            return {k, close == std::string_view::npos ? n : close + 1};
        }
    }
    return {n, n};
}

BoundedHtml boundHtml(std::string_view html, const HtmlBudget& budget) {
    Pass pass(html, budget, false);
    BoundedHtml bounded = pass.run();
    if (pass.wasOverBudget()) return plainTextOf(html, budget);
    return bounded;
}

BoundedHtml plainTextOf(std::string_view html, const HtmlBudget& budget) { return Pass(html, budget, true).run(); }

}  // namespace web
