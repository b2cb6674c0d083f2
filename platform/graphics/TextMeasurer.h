#pragma once
// Text measuring and line breaking with Pango on FreeType (72 dots per inch, so that a point
// is a pixel), with the font options the renderer draws with, so that a line measured to fit
// is drawn whole. Sizes come back rounded up to whole points, as the platform answers them.
// Tests can put fixed metrics in place of the fonts.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

enum class LineBreakMode { WordWrap = 0, CharacterWrap = 1, Clip = 2, HeadTruncation = 3, TailTruncation = 4,
                           MiddleTruncation = 5 };

namespace TextMeasurer {

// The size of the text on one line.
Size sizeOfLine(const std::string& text, const Font& font);

// Which ends of a line that passes its width show: its start (a line cut or truncated at its
// end), its end (truncated at its head) or both (truncated in its middle).
enum class LineEnds { Start, End, Both };
struct ShownLine {
    std::string text;  // the text, or as much of the ends that show as passes the width
    Size size;         // its size on one line; wider than the width when it passes it
};
// The part of a one-line text that can show at the width, which draws as the whole text
// would: only that part is laid out, however long the text.
ShownLine lineAtWidth(const std::string& text, const Font& font, double width, LineEnds keep);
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

// The window draws a point as this many of its pixels (1 until the window says otherwise).
// Texts are laid out in those pixels, so that each glyph keeps a whole-pixel advance, as the
// renderer draws them at that scale, and sizes, carets and breaks answer in points what is
// drawn. At a scale such as 0.9, glyphs on whole points land a pixel apart unevenly.
void setDeviceScale(double scale);
double deviceScale();

// The characters given to the layout engine so far, in the whole process (tests see how much
// of a text was laid out).
std::size_t charactersLaidOut();

// Caret places on one line of text, from Pango's cursor positions (whole grapheme clusters)
// and the line's glyph extents. Indices are byte offsets into the UTF-8 text; an index that
// is no cursor position is taken as the one before it.
// The caret's x before the index, in points from the line's start.
double caretX(const std::string& text, const Font& font, size_t index);
// The cursor position nearest to x (in points from the line's start): the one between the
// characters that x falls on.
size_t caretIndexAtX(const std::string& text, const Font& font, double x);
// One cursor position to the right (direction > 0) or the left, as the line is shown; the
// ends stay where they are.
size_t moveCaretVisually(const std::string& text, const Font& font, size_t index, int direction);
// The cursor positions before and after the index, in the text's order (the ends stay).
size_t previousCaretIndex(const std::string& text, size_t index);
size_t nextCaretIndex(const std::string& text, size_t index);
// The word the index lies in or at the end of, [first, second); an empty range at the index
// when there is none (a blank between words).
std::pair<size_t, size_t> wordAround(const std::string& text, size_t index);

// Fixed metrics for tests: the function answers the single-line size of a text. Wrapping
// then breaks after blanks (word wrap) or between characters, by the widths the function
// gives each character. An empty function restores the fonts. Either way the layouts kept
// are let go.
using FixedMetrics = std::function<Size(const std::string& text, const Font& font)>;
void setFixedMetrics(FixedMetrics metrics);

}  // namespace TextMeasurer
}  // namespace graphics
