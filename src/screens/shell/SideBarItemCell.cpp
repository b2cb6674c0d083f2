/*
 * Lays out and draws one side-bar row. The icon sits centered in a 50-point column and the label
 * starts at x 60. Each row has a two-line bottom border, and a selected section row also gets a
 * dim fill.
 */
#include "screens/shell/SideBarItemCell.h"

#include <algorithm>

#include "platform/graphics/DrawingContext.h"

using graphics::Color;
using graphics::Rect;

namespace {
const Color kRowGrey = Color::rgba(0.88, 0.88, 0.88, 1.0);
}

void SideBarItemCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    double h = contentView()->bounds().height();
    auto icon = imageView();
    icon->setFrame({4, 0, 50, h});
    icon->setContentMode(ui::ContentMode::Center);
    auto label = textLabel();
    Rect t = label->frame();
    // The width is clamped at 0: 60 points go to the icon column and 10 to the right margin.
    label->setFrame({60, t.y(), std::max(0.0, contentView()->bounds().width() - 60 - 10), t.height()});
}

void SideBarItemCell::drawRect(graphics::DrawingContext& c, const Rect& r) {
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    c.setLineCap(graphics::LineCap::Round);
    // The line at h - 1 is dark and 1 point wide only for a selected row that is neither the last
    // nor the blank row; otherwise it is thin and grey. The dark line at h - 1.5 is drawn on every
    // row.
    if (selectedItem_ && !isLastItem && !isBlankItem) {
        c.setLineWidth(1.0);
        c.setStrokeColor(Color::darkGrayColor());
    } else {
        c.setLineWidth(0.5);
        c.setStrokeColor(kRowGrey);
    }
    c.strokeLine({x, h - 1}, {w, h - 1});
    c.setLineWidth(1.0);
    c.setStrokeColor(Color::darkGrayColor());
    c.strokeLine({x, h - 1.5}, {w, h - 1.5});
    if (selectedItem_ && isSectionRow()) {
        c.setFillColor(Color::viewFlipsideBackgroundColor().withAlpha(0.78));
        // The fill stops 2.5 points above the bottom, leaving both border lines uncovered.
        c.fillRect({x, y, w, h - 2.5});
    }
}
