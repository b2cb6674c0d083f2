/*
 * Measures text through a replaceable measurer that falls back to a byte-counting estimate, and
 * sets up the label, activity indicator and image view, none of which take touches.
 */
#include "platform/ui/BasicControls.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

TextMeasurer& measurer() {
    static TextMeasurer m;
    return m;
}

// Without font files: half the size per byte of ASCII, the full size per other
// character, one line high, wrapped at the constrained width.
graphics::Size estimate(const std::string& text, const Font& font, graphics::Size constrained) {
    double width = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the UTF-8 sequence length, so each multi-byte character counts once:
        // at size 17, "ab" is 17 wide, and so is one non-ASCII character.
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += c < 0x80 ? font.size * 0.5 : font.size;
        i += len;
    }
    double line = std::ceil(font.size * 1.2);
    // At size 10 a line is 12 high; text 250 wide in a 100-wide box needs 3 lines, so 36 high, cut
    // to whole lines when a height limit is given.
    if (constrained.width > 0 && width > constrained.width) {
        double lines = std::ceil(width / constrained.width);
        double height = lines * line;
        if (constrained.height > 0) height = std::min(height, std::floor(constrained.height / line) * line);
        return {constrained.width, height};
    }
    return {std::ceil(width), line};
}

}  // namespace

graphics::Size measureText(const std::string& text, const Font& font, graphics::Size constrained,
                           LineBreakMode mode) {
    // A set measurer wins; assigning an empty function brings back the estimate.
    if (measurer()) return measurer()(text, font, constrained, mode);
    return estimate(text, font, constrained);
}

void setTextMeasurer(TextMeasurer m) { measurer() = std::move(m); }

BasicLabel::BasicLabel(const graphics::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void BasicLabel::drawRect(graphics::DrawingContext& context, const graphics::Rect& rect) {
    if (text_.empty()) return;
    context.setFillColor(textColor_);
    // Boldness is passed as the font name with "-bold" appended.
    context.drawText(text_, rect, font_.bold ? font_.name + "-bold" : font_.name, font_.size);
}

BasicActivityIndicator::BasicActivityIndicator(Style style)
    : View(style == Style::WhiteLarge ? graphics::Rect(0, 0, 37, 37) : graphics::Rect(0, 0, 20, 20)),
      style_(style) {
    setUserInteractionEnabled(false);
}

BasicImageView::BasicImageView(const graphics::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

}  // namespace ui
