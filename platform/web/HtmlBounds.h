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

namespace web {

struct HtmlBudget {
    int maxDepth = 256;
    std::size_t maxElements = 20000;
    std::size_t maxTextBytes = 256 * 1024;
    std::size_t maxStyleBytes = 16 * 1024;
    // The plain text shown in place of a page past the budget.
    std::size_t maxPlainTextBytes = 64 * 1024;
};

struct BoundedHtml {
    std::string html;
    std::size_t elements = 0;   // start tags kept
    std::size_t textBytes = 0;  // bytes of text kept
    std::size_t selectors = 0;  // selectors of the style sheets kept
    std::size_t styleSheets = 0;  // style elements kept
    std::size_t tables = 0;       // tables kept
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
