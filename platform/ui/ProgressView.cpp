/*
 * Draws a fraction from 0 to 1 as a bar: the whole rect is filled in a track grey, then a
 * left-aligned part as wide as the fraction of the width, in a colour picked by the style.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

namespace ui {

ProgressView::ProgressView(Style style) : View(graphics::Rect(0, 0, 150, kHeight)), style_(style) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void ProgressView::setProgress(double p, bool) {
    // The NaN test comes first because std::clamp passes NaN through unchanged; 1.4 becomes 1 and
    // -0.2 becomes 0.
    progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::drawRect(graphics::DrawingContext& ctx, const graphics::Rect& r) {
    ctx.setFillColor(style_ == Style::Bar ? graphics::Color::gray(0.3) : graphics::Color::gray(0.85));
    ctx.fillRect(r);
    ctx.setFillColor(style_ == Style::Bar ? graphics::Color::whiteColor() : graphics::Color::rgba(0.2, 0.45, 0.9));
    // At a width of 150 and progress 0.4, the fill is 60 points wide.
    ctx.fillRect(graphics::Rect(r.x(), r.y(), r.width() * progress_, r.height()));
}

}  // namespace ui
