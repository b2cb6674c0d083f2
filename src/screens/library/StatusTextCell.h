#pragma once
// A settings row with a label on the left and a status text on the right ("OK"/"NG"),
// loaded from the interface file "StatusTextCell".

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class StatusTextCell : public ui::TableViewCell {
public:
    StatusTextCell() : TableViewCell(ui::TableViewCellStyle::Default, "StatusTextCell") {}
    // A new cell from its interface file; null (logged) when the file is faulty.
    static std::shared_ptr<StatusTextCell> load();
    const std::shared_ptr<ui::Label>& titleTextLabel() const { return textLabel_; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }

private:
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> statusLabel_;
};
