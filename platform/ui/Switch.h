#pragma once
// The on/off switch: a tap flips it and sends ValueChanged; code that sets it sends nothing.

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(const graphics::Rect& frame = {});
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    graphics::Color onTintColor() const { return onTint_; }
    void setOnTintColor(const graphics::Color& c) { onTint_ = c; }
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;
    // The platform's switch has one size.
    static constexpr double kWidth = 79, kHeight = 27;

private:
    bool on_ = false;
    graphics::Color onTint_ = graphics::Color::rgba(0.0, 0.5, 0.92);
};

}  // namespace ui
