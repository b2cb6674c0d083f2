#pragma once
// Service text (a movie's description, a notice's body) is hostile until proven otherwise.
// It is cut to a size that no real one reaches before anything reads it, then reduced to
// the markup such texts use: text, line breaks, http(s) links, bold, italic, underline,
// strike, font colour and size, and paragraphs. Every other element and attribute goes and
// its text stays (what a browser shows of it); style sheets, scripts and titles go whole.
// What is left costs the layout engine a bounded amount per byte: no selectors of the
// page's own, no tables, no floats, nesting of a few levels, and a bounded number of words
// (a text of tens of thousands of one-letter words is cut, with "…").

#include <cstddef>
#include <string>
#include <string_view>

namespace web {

inline constexpr std::size_t kMaxServiceTextBytes = 64 * 1024;

// The text's first maxBytes at a character boundary, ill-formed UTF-8 made U+FFFD.
std::string cutServiceText(std::string_view text, std::size_t maxBytes = kMaxServiceTextBytes);

// The markup reduced to the allowlist, well-formed, in one linear pass.
std::string allowlistedHtml(std::string_view html);

}  // namespace web
