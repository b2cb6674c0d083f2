#pragma once
// A settings row with a title and a text field, loaded from the interface file "InputTextCell".

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

class InputTextCell : public ui::TableViewCell {
public:
    InputTextCell() : TableViewCell(ui::TableViewCellStyle::Default, "InputTextCell") {}
    static std::shared_ptr<InputTextCell> load();
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }

private:
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TextField> textField_;
};
