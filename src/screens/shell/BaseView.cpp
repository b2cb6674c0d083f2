/*
 * Draws the side bar's right edge as a white half-point line at x 268 with a one-point black line
 * beside it at 268.5, and passes ended touches on to the next responder.
 */
#include "screens/shell/BaseView.h"

#include "platform/graphics/DrawingContext.h"
#include "platform/ui/Touch.h"

using graphics::Color;

void BaseView::drawRect(graphics::DrawingContext& c, const graphics::Rect& rect) {
    double h = rect.height();
    c.setLineCap(graphics::LineCap::Round);
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(0.5);
    c.strokeLine({268, 0}, {268, h});
    c.setStrokeColor(Color::blackColor());
    c.setLineWidth(1.0);
    c.strokeLine({268.5, 0}, {268.5, h});
}

void BaseView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}
