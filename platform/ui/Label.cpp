#include "platform/ui/Label.h"

namespace ui {

Label::Label(const graphics::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(graphics::Color::whiteColor());
}

double Label::displayedFontSize() const {
    double size = font_.pointSize();
    if (!adjusts_ || lines_ != 1) return size;
    double floor = minimumFontSize_ > 0 ? minimumFontSize_ : 1;
    double width = bounds().width();
    while (size > floor && graphics::TextMeasurer::sizeOfLine(text_, font_.withSize(size)).width > width) size -= 1;
    return std::max(size, floor);
}

graphics::Size Label::sizeThatFits(graphics::Size size) const {
    if (lines_ == 1) return graphics::TextMeasurer::sizeOfLine(text_, font_);
    graphics::Size c{size.width > 0 ? size.width : 1e6, lines_ > 0 ? font_.lineHeight() * lines_ : 1e6};
    return graphics::TextMeasurer::sizeConstrained(text_, font_, c, graphics::LineBreakMode::WordWrap);
}

void Label::drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) {
    if (text_.empty()) return;
    graphics::Font f = font_.withSize(displayedFontSize());
    graphics::Size s = graphics::TextMeasurer::sizeOfLine(text_, f);
    double w = std::min(s.width, rect.width());
    double x = alignment_ == TextAlignment::Center ? (rect.width() - w) / 2
             : alignment_ == TextAlignment::Right ? rect.width() - w : 0;
    graphics::Rect r(x, (rect.height() - s.height) / 2, w, s.height);
    if (shadowColor_) {
        ctx.setFillColor(*shadowColor_);
        ctx.drawText(text_, r.offsetBy(shadowOffset_.width, shadowOffset_.height), f.fontName(), f.pointSize());
    }
    ctx.setFillColor(highlighted_ ? highlightedColor_ : textColor_);
    ctx.drawText(text_, r, f.fontName(), f.pointSize());
}

}  // namespace ui
