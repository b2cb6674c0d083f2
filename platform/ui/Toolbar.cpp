/*
 * Lays out a row of bar button items. setItems rebuilds one view per item, keeping views_
 * index-aligned with items_ (null for spaces), and lays them out at once. layoutSubviews reads
 * both lists, closes up the margins and gaps when the items don't fit, and gives the leftover
 * width to the flexible spaces.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

namespace ui {

using graphics::Color;
using graphics::Rect;
using S = BarButtonItem::SystemItem;

// An empty frame becomes a bar 320 wide and kHeight tall at the same origin; the mask keeps its
// width tracking the superview and keeps it at the bottom edge.
Toolbar::Toolbar(const Rect& frame) : View(frame.isEmpty() ? Rect(frame.x(), frame.y(), 320, kHeight) : frame) {
    setBackgroundColor(Color::rgba(0.427, 0.518, 0.635));
    setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
}

void Toolbar::setBarStyle(BarStyle s) {
    style_ = s;
    // Only BlackTranslucent makes the bar translucent; the other non-default styles get an opaque
    // near-black.
    translucent_ = s == BarStyle::BlackTranslucent;
    setBackgroundColor(s == BarStyle::Default ? Color::rgba(0.427, 0.518, 0.635) : Color::gray(0.07, translucent_ ? 0.5 : 1));
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // Old views are removed only while they are still subviews of this bar.
    for (auto& v : views_)
        if (v && v->superview().get() == this) v->removeFromSuperview();
    views_.clear();
    items_.clear();
    for (auto& i : items)
        if (i) items_.push_back(i);
    for (auto& i : items_) {
        bool space = i->systemItem() == S::FlexibleSpace || i->systemItem() == S::FixedSpace;
        auto v = space ? nullptr : NavigationBar::viewForItem(i, true);
        if (v) addSubview(v);
        views_.push_back(v);
    }
    setNeedsLayout();
    // Laying out at once gives the new views their frames before setItems returns.
    layoutIfNeeded();
}

std::shared_ptr<View> Toolbar::viewForItem(const BarButtonItem& item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &item) return views_[i];
    return nullptr;
}

void Toolbar::layoutSubviews() {
    Rect b = bounds();
    double widths = 0;
    int flexible = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem() == S::FlexibleSpace) ++flexible;
        else if (item->systemItem() == S::FixedSpace) widths += item->width();
        else widths += views_[i]->frame().width();
    }
    // Items that do not fit with the usual spacing close up, so the last one is not pushed
    // past the bar's edge (where the panel cuts it or the right pane covers it).
    const double slots = 2.0 + (items_.empty() ? 0.0 : double(items_.size() - 1));
    double gap = kGap, margin = kMargin;
    // Example: width 320 with two 140-wide buttons around a flexible space: 280 + 20 + 24 = 324
    // overflows, so each = 40 / 4 = 10, the gap stays 10 and the margin drops to 10; used is 320,
    // the space gets 0, and the buttons sit at x 10 and 170.
    if (widths + (slots - 2) * kGap + 2 * kMargin > b.width()) {
        const double each = std::max(0.0, (b.width() - widths) / slots);
        gap = std::min(kGap, each);
        margin = std::min(kMargin, each);
    }
    double used = widths + 2 * margin + (slots - 2) * gap;
    double share = flexible ? std::max(0.0, b.width() - used) / flexible : 0;
    double x = margin;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem() == S::FlexibleSpace) x += share;
        else if (item->systemItem() == S::FixedSpace) x += item->width();
        else {
            Rect f = views_[i]->frame();
            views_[i]->setFrame(Rect(x, (b.height() - f.height()) / 2, f.width(), f.height()));
            x += f.width();
        }
        x += gap;
    }
}

void Toolbar::drawRect(graphics::DrawingContext& ctx, const Rect& r) {
    ctx.setStrokeColor(Color::gray(0.2));
    // The half-point offset centres the one-point line on the top row; r is the whole bounds,
    // because View::draw passes them.
    ctx.strokeLine({r.x(), r.y() + 0.5}, {r.maxX(), r.y() + 0.5});
}

}  // namespace ui
