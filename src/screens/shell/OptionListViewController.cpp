#include "screens/shell/OptionListViewController.h"

using ui::BasicTableViewCell;

void OptionListViewController::setDataSource(std::vector<OptionListItem> items) {
    dataSource_ = std::move(items);
    if (table_) table_->reloadData();
}

ui::BasicTableView& OptionListViewController::tableView() {
    view();
    return *table_;
}

void OptionListViewController::loadView() {
    table_ = ui::View::make<ui::BasicTableView>(graphics::Rect(0, 0, 320, 480), style_);
    table_->setAutoresizingMask(ui::FlexibleSize);
    auto self = shared_from_this();
    table_->setDataSource(std::shared_ptr<ui::BasicTableViewDataSource>(self, this));
    table_->setTableDelegate(std::shared_ptr<ui::BasicTableViewDelegate>(self, this));
    setView(table_);
    table_->reloadData();
}

std::shared_ptr<BasicTableViewCell> OptionListViewController::cellForRow(ui::BasicTableView& table, int row) {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) {
        cell = ui::View::make<BasicTableViewCell>("Cell");
        cell->textLabel().setFont(ui::Font::boldSystemFont(14));
        cell->textLabel().setTextColor(graphics::Color::darkGrayColor());
        cell->textLabel().setAdjustsFontSizeToFitWidth(true);
        cell->setSelectionStyle(BasicTableViewCell::SelectionStyle::Gray);
        cell->setOpaque(false);
    }
    const auto& item = dataSource_[static_cast<size_t>(row)];
    cell->textLabel().setText(item.label);
    if (item.key == selectedKey_) {
        cell->setAccessoryType(BasicTableViewCell::Accessory::Checkmark);
        selectedCell_ = cell;
    } else {
        cell->setAccessoryType(BasicTableViewCell::Accessory::None);
    }
    return cell;
}

void OptionListViewController::didSelectRow(ui::BasicTableView& table, int row) {
    auto keep = shared_from_this();
    if (auto popover = popover_.lock()) {
        // The row stays selected so that the delegate can read the choice.
        popover->dismissPopoverAnimated(true);
        if (auto d = popover->delegate()) d->popoverControllerDidDismissPopover(*popover);
        return;
    }
    auto cell = table.cellForRow(row);
    if (cell && cell != selectedCell_) {
        cell->setAccessoryType(BasicTableViewCell::Accessory::Checkmark);
        selectedKey_ = dataSource_[static_cast<size_t>(row)].key;
        if (selectedCell_) selectedCell_->setAccessoryType(BasicTableViewCell::Accessory::None);
        selectedCell_ = cell;
    }
    table.deselectRow(row, true);
}
