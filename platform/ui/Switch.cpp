/*
 * Draws and toggles a fixed-size on/off switch. The constructor keeps only the frame's origin, and
 * a tap that ends inside the bounds of an enabled switch flips it and sends ValueChanged. drawRect
 * paints the ground, the knob and the label from the current state.
 */
#include "platform/ui/Switch.h"

#include "platform/graphics/Font.h"
#include "platform/ui/Touch.h"

namespace ui {

Switch::Switch(const graphics::Rect& frame) : Control(graphics::Rect(frame.x(), frame.y(), kWidth, kHeight)) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const TouchSet& t, const Event& e) {
    // Whether the touch ended inside is read before the base class handles the end.
    bool inside = !t.empty() && bounds().contains(t.front()->locationInView(this));
    Control::touchesEnded(t, e);
    if (!inside || !isEnabled()) return;
    setOn(!on_, true);
    sendActionsForControlEvents(ValueChanged);
}

void Switch::drawRect(graphics::DrawingContext& ctx, const graphics::Rect& r) {
    ctx.setFillColor(on_ ? onTint_ : graphics::Color::gray(0.93));
    ctx.fillRect(r);
    ctx.setFillColor(graphics::Color::whiteColor());
    double knob = r.height();
    // The knob is a square as tall as the switch, at the right end when on and the left end when
    // off.
    ctx.fillRect(graphics::Rect(on_ ? r.maxX() - knob : r.x(), r.y(), knob, knob));
    ctx.drawText(on_ ? "ON" : "OFF", graphics::Rect(on_ ? r.x() + 8 : r.x() + knob + 6, r.y() + 5, 30, 17),
                 graphics::Font::boldSystemFontOfSize(14).fontName(), 14);
}

}  // namespace ui
