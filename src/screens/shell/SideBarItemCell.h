#pragma once
// One row of the side bar: a section (icon and name), the blank row or the last row; the
// selected section is drawn highlighted.

#include <string>

#include "platform/ui/TableViewCell.h"

class SideBarItemCell : public ui::TableViewCell {
public:
    explicit SideBarItemCell(const std::string& reuseIdentifier)
        : TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {}
    bool isFirstItem = false, isLastItem = false, isBlankItem = false, noSelected = false;
    bool selectedItem() const { return selectedItem_; }
    void setSelectedItem(bool s) { selectedItem_ = s; setNeedsDisplay(); }
    bool isSectionRow() const { return !isBlankItem && !noSelected; }
    void layoutSubviews() override;
    void drawRect(graphics::DrawingContext& context, const graphics::Rect& rect) override;

private:
    bool selectedItem_ = false;
};
