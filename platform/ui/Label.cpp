/*
 * Measures and draws a label's text. displayedFontSize shrinks a single-line label's font one
 * point at a time until the line fits the width. drawRect draws at that size, either one line cut
 * to what shows or as many broken lines as the height allows. It centres the block vertically,
 * places each line by alignment, and draws the shadow before the text. sizeThatFits measures at
 * the font's own size, without the shrinking.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Labels start out ignoring touches and with a white background; a caller can change either after
// construction.
Label::Label(const graphics::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(graphics::Color::whiteColor());
}

double Label::displayedFontSize() const {
    double size = font_.pointSize();
    if (!adjusts_ || lines_ != 1) return size;
    // A minimum of zero or below falls back to 1 point, so the loop always ends. Example: font 17,
    // minimum 12, text 120 wide at 17 in a 100 wide label; the size steps down from 17 until the
    // line fits or reaches 12.
    double floor = minimumFontSize_ > 0 ? minimumFontSize_ : 1;
    double width = bounds().width();
    while (size > floor &&
           graphics::TextMeasurer::lineAtWidth(text_, font_.withSize(size), width, graphics::TextMeasurer::LineEnds::Start)
                   .size.width > width)
        size -= 1;
    // A font already smaller than the minimum comes back raised to it: point size 10 with minimum
    // 12 gives 12.
    return std::max(size, floor);
}

namespace {

// Character wrap is kept and every other mode, the truncating ones included, breaks multi-line
// text at words.
graphics::LineBreakMode wrapOf(graphics::LineBreakMode m) {
    return m == graphics::LineBreakMode::CharacterWrap ? m : graphics::LineBreakMode::WordWrap;
}

// How a line that does not fit loses its end: the truncating modes put an ellipsis in, the
// others cut the line at the label's edge.
graphics::TextTruncation truncationOf(graphics::LineBreakMode m) {
    switch (m) {
        case graphics::LineBreakMode::TailTruncation: return graphics::TextTruncation::Tail;
        case graphics::LineBreakMode::HeadTruncation: return graphics::TextTruncation::Head;
        case graphics::LineBreakMode::MiddleTruncation: return graphics::TextTruncation::Middle;
        default: return graphics::TextTruncation::None;
    }
}

// Which ends of a line that passes the label's width show.
graphics::TextMeasurer::LineEnds endsOf(graphics::LineBreakMode m) {
    switch (m) {
        case graphics::LineBreakMode::HeadTruncation: return graphics::TextMeasurer::LineEnds::End;
        case graphics::LineBreakMode::MiddleTruncation: return graphics::TextMeasurer::LineEnds::Both;
        default: return graphics::TextMeasurer::LineEnds::Start;
    }
}

}  // namespace

graphics::Size Label::sizeThatFits(graphics::Size size) const {
    // A single-line label answers its whole one-line size, whatever size is offered.
    if (lines_ == 1) return graphics::TextMeasurer::sizeOfLine(text_, font_);
    // A width of zero or below, or a line count of zero or below, is treated as unbounded (1e6); 3
    // lines at a line height of 20 cap the height at 60.
    graphics::Size c{size.width > 0 ? size.width : 1e6, lines_ > 0 ? font_.lineHeight() * lines_ : 1e6};
    return graphics::TextMeasurer::sizeConstrained(text_, font_, c, wrapOf(lineBreak_));
}

void Label::drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) {
    if (text_.empty()) return;
    graphics::Font f = font_.withSize(displayedFontSize());
    std::vector<graphics::TextMeasurer::TextLine> lines;
    double lineHeight = 0;
    graphics::TextTruncation lastTruncation = truncationOf(lineBreak_);
    if (lines_ == 1) {
        // Only what can show of a long text goes to the drawing, which lays it out again.
        auto shown = graphics::TextMeasurer::lineAtWidth(text_, f, rect.width(), endsOf(lineBreak_));
        lines.push_back({std::move(shown.text), std::min(shown.size.width, rect.width())});
        lineHeight = shown.size.height;
    } else {
        // As many lines as are allowed and fit the height (at least one), the block centred.
        double one = f.lineHeight();
        // The small epsilon keeps 60 / 20 computed as 2.9999999 at 3 lines; a zero line height
        // still allows one line.
        int fit = one > 0 ? std::max(1, int(std::floor(rect.height() / one + 1e-9))) : 1;
        int allowed = lines_ > 0 ? std::min(lines_, fit) : fit;
        auto broken = graphics::TextMeasurer::breakLines(text_, f, rect.width(), wrapOf(lineBreak_), allowed);
        lines = std::move(broken.lines);
        lineHeight = broken.lineHeight;
    }
    // Rect height 50 with two lines of 20 starts at y = 5; a block taller than the rect starts
    // above zero.
    double y = (rect.height() - lineHeight * double(lines.size())) / 2;
    for (size_t i = 0; i < lines.size(); ++i, y += lineHeight) {
        const auto& line = lines[i];
        if (line.text.empty()) continue;
        double w = std::min(line.width, rect.width());
        double x = alignment_ == TextAlignment::Center ? (rect.width() - w) / 2
                 : alignment_ == TextAlignment::Right ? rect.width() - w : 0;
        graphics::Rect r(x, y, w, lineHeight);
        // Only the last line shown gets the truncation, so the ellipsis marks where the text was
        // cut off.
        auto truncation = i + 1 == lines.size() ? lastTruncation : graphics::TextTruncation::None;
        // The shadow goes first so that the text is drawn over it.
        if (shadowColor_) {
            ctx.setFillColor(*shadowColor_);
            ctx.drawText(line.text, r.offsetBy(shadowOffset_.width, shadowOffset_.height), f.fontName(),
                         f.pointSize(), truncation);
        }
        ctx.setFillColor(highlighted_ ? highlightedColor_ : textColor_);
        ctx.drawText(line.text, r, f.fontName(), f.pointSize(), truncation);
    }
}

}  // namespace ui
