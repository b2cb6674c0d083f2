#pragma once

#include "platform/ui/View.h"

// The root view: draws the side bar's right edge.
class BaseView : public ui::View {
public:
    using View::View;
    void drawRect(graphics::DrawingContext& context, const graphics::Rect& rect) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
};
