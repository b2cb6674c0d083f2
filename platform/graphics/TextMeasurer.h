#pragma once
// Text measuring and line breaking with Pango on FreeType (72 dots per inch, so that a point
// is a pixel), with the font options the renderer draws with, so that a line measured to fit
// is drawn whole. Sizes come back rounded up to whole points, as the platform answers them.
// Tests can put fixed metrics in place of the fonts.

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

enum class LineBreakMode { WordWrap = 0, CharacterWrap = 1, Clip = 2, HeadTruncation = 3, TailTruncation = 4,
                           MiddleTruncation = 5 };

namespace TextMeasurer {

// The size of the text on one line.
Size sizeOfLine(const std::string& text, const Font& font);
// The size of the text broken into lines no wider than the constraint, and cut to the
// whole lines that fit its height (at least one line). The truncating and clipping modes
// measure one line, cut to the width.
Size sizeConstrained(const std::string& text, const Font& font, Size constraint, LineBreakMode mode);

struct TextLine {
    std::string text;   // without the line's trailing blanks and newline
    double width = 0;   // measured, whole points, at most the width broken at
};
struct BrokenText {
    std::vector<TextLine> lines;
    double lineHeight = 0;
    // The text goes on after the last line kept; that line then holds all the rest (its
    // newlines as blanks), for the drawing to truncate or clip.
    bool truncated = false;
};
// The lines the text breaks into at the width: character wrap breaks between characters,
// every other mode between words (and inside a word longer than a line). Newlines always
// break. At most maxLines lines (0 means no limit).
BrokenText breakLines(const std::string& text, const Font& font, double width, LineBreakMode mode, int maxLines = 0);

// Fixed metrics for tests: the function answers the single-line size of a text. Wrapping
// then breaks after blanks (word wrap) or between characters, by the widths the function
// gives each character. An empty function restores the fonts.
using FixedMetrics = std::function<Size(const std::string& text, const Font& font)>;
void setFixedMetrics(FixedMetrics metrics);

}  // namespace TextMeasurer
}  // namespace graphics
