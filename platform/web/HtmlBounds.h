#pragma once
// Service HTML is hostile until proven otherwise. Before the layout engine sees a page,
// one linear pass rewrites it as well-formed HTML with its nesting bounded (elements past
// the depth limit are dropped, their text stays), scripts and comments gone, its style
// sheets cut to a size, and its tables' grids bounded (the layout engine keeps a cell for
// every column of every row). The layout engine builds its tree recursively and matches
// selectors by backtracking, so neither depth nor style text may be left to the page.
//
// The pass also counts what it kept, so the engine can tell how much layout the page will
// cost: a page past the element budget is shown as its plain text instead.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

struct HtmlBudget {
    int maxDepth = 256;
    std::size_t maxElements = 20000;
    std::size_t maxTextBytes = 256 * 1024;
    std::size_t maxStyleBytes = 16 * 1024;
    // The plain text shown in place of a page past the budget.
    std::size_t maxPlainTextBytes = 64 * 1024;
};

// A start tag as a browser reads it, from its "<" (followed by a letter).
struct HtmlTag {
    struct Attribute {
        std::string name;  // lower case
        std::string_view value;
        bool hasValue = false;
    };
    std::string name;  // lower case
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    std::size_t end = std::string_view::npos;  // past its ">"; npos: cut off by the end, no tag
};
HtmlTag readStartTag(std::string_view html, std::size_t lt);
// The content of a raw-text element (script, style, xmp...) that starts at from: where it
// ends (at its own end tag, or at the end of the text) and where the text goes on.
std::pair<std::size_t, std::size_t> rawTextExtent(std::string_view html, std::size_t from, std::string_view name);

// Counts the boxes the layout engine makes of a text, byte by byte: one for every word,
// every run of blanks and every character past ASCII (a line may break after most Japanese
// ones). It walks every box on each paint, however few are seen.
struct BoxCount {
    std::size_t boxes = 0;
    void add(char c) {
        auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) == 0x80) return;  // inside a character
        bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (u >= 0xC0 || (blank ? !inBlank_ : !inWord_)) ++boxes;
        inBlank_ = blank;
        inWord_ = !blank && u < 0x80;
    }
    void element() {
        ++boxes;
        inWord_ = inBlank_ = false;
    }

private:
    bool inWord_ = false, inBlank_ = false;
};

struct BoundedHtml {
    std::string html;
    std::size_t elements = 0;   // start tags kept
    std::size_t textBytes = 0;  // bytes of text kept
    std::size_t selectors = 0;  // selectors of the style sheets kept
    std::size_t styleSheets = 0;  // style elements kept
    std::size_t tables = 0;       // tables kept
    std::size_t boxes = 0;        // the boxes of its text and elements (see BoxCount)
    int depth = 0;              // the deepest nesting kept
    bool plainText = false;     // the page was past the budget: html is its text
};

// The page, bounded; past the element budget, its plain text (see plainTextOf).
BoundedHtml boundHtml(std::string_view html, const HtmlBudget& budget = {});

// The page's text with line breaks where its blocks and breaks were, as HTML, inside the
// page's outermost frame (the elements opened before its first text, a few at most), cut
// to the budget's plain-text size.
BoundedHtml plainTextOf(std::string_view html, const HtmlBudget& budget = {});

}  // namespace web
