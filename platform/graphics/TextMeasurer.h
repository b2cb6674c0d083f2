#pragma once
// Text measuring with Pango on FreeType (72 dots per inch, so that a point is a pixel).
// Sizes come back rounded up to whole points, as the platform answers them. Tests can put
// fixed metrics in place of the fonts.

#include <functional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace graphics {

enum class LineBreakMode { WordWrap = 0, CharacterWrap = 1, Clip = 2, HeadTruncation = 3, TailTruncation = 4,
                           MiddleTruncation = 5 };

namespace TextMeasurer {

// The size of the text on one line.
Size sizeOfLine(const std::string& text, const Font& font);
// The size of the text broken into lines no wider than the constraint, and cut to the
// whole lines that fit its height.
Size sizeConstrained(const std::string& text, const Font& font, Size constraint, LineBreakMode mode);

// Fixed metrics for tests: the function answers the single-line size of a text. Wrapping
// then breaks between characters. An empty function restores the fonts.
using FixedMetrics = std::function<Size(const std::string& text, const Font& font)>;
void setFixedMetrics(FixedMetrics metrics);

}  // namespace TextMeasurer
}  // namespace graphics
