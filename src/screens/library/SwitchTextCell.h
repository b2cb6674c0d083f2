#pragma once
// A settings row with a title and an on/off switch, loaded from the interface file "SwitchTextCell".

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

class SwitchTextCell : public ui::TableViewCell {
public:
    SwitchTextCell() : TableViewCell(ui::TableViewCellStyle::Default, "SwitchTextCell") {
        setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    static std::shared_ptr<SwitchTextCell> load();
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Switch>& switchItem() const { return switchItem_; }

private:
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Switch> switchItem_;
};
