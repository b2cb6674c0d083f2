#pragma once
// The toolbar: a row of bar button items. Fixed spaces take their width, flexible spaces
// share the room left over equally, custom views keep their own width, and the other
// items become button views that run their item's action.

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"

namespace ui {

class Toolbar : public View {
public:
    explicit Toolbar(const graphics::Rect& frame = {});

    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The view shown for each item, in the items' order (null for spaces).
    const std::vector<std::shared_ptr<View>>& itemViews() const { return views_; }
    std::shared_ptr<View> viewForItem(const BarButtonItem& item) const;

    void layoutSubviews() override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;
    static constexpr double kHeight = 44;
    // The gap at each end and between neighbouring items.
    static constexpr double kMargin = 12;
    static constexpr double kGap = 10;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_;
    BarStyle style_ = BarStyle::Default;
    bool translucent_ = false;
};

}  // namespace ui
