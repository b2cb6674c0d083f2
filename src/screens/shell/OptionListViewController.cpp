/*
 * Lists option labels in a 320 x 480 table and checks the row whose key is the selected one,
 * keeping the checked cell so that a tap can move the mark. Inside a popover a tap instead
 * dismisses the popover and reports to the popover's delegate.
 */
#include "screens/shell/OptionListViewController.h"

#include "platform/graphics/Font.h"

using ui::TableViewCell;
using ui::TableViewCellAccessoryType;

void OptionListViewController::setDataSource(std::vector<OptionListItem> items) {
    dataSource_ = std::move(items);
    // Before the view loads, the new items wait for the table's first load.
    if (isViewLoaded()) tableView()->reloadData();
}

void OptionListViewController::loadView() {
    TableViewController::loadView();
    view()->setFrame(graphics::Rect(0, 0, 320, 480));
}

std::shared_ptr<TableViewCell> OptionListViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& p) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        auto label = cell->textLabel();
        label->setFont(graphics::Font::boldSystemFontOfSize(14));
        label->setTextColor(graphics::Color::darkGrayColor());
        label->setAdjustsFontSizeToFitWidth(true);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        cell->setOpaque(false);
    }
    // Rows index the items directly, so every row must be below the item count.
    const auto& item = dataSource_[static_cast<size_t>(p.row)];
    cell->textLabel()->setText(item.label);
    if (item.key == selectedKey_) {
        cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        selectedCell_ = cell;
    } else {
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        // A checked cell that scrolled away now shows another row: it no longer stands for
        // the choice, or a tap on its new row would be taken for the checked one.
        if (cell == selectedCell_) selectedCell_.reset();
    }
    return cell;
}

void OptionListViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Holds the controller while the dismissal and the delegate call may let go of it.
    auto keep = shared_from_this();
    if (auto popover = popover_.lock()) {
        // The row stays selected so that the delegate can read the choice.
        popover->dismissPopoverAnimated(true);
        if (auto d = popover->delegate()) d->popoverControllerDidDismissPopover(*popover);
        return;
    }
    auto cell = table.cellForRowAtIndexPath(p);
    // A tap on the already checked cell changes nothing; any other tap moves both the mark and the
    // selected key to the tapped row.
    if (cell && cell != selectedCell_) {
        cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        selectedKey_ = dataSource_[static_cast<size_t>(p.row)].key;
        if (selectedCell_) selectedCell_->setAccessoryType(TableViewCellAccessoryType::None);
        selectedCell_ = cell;
    }
    // Outside a popover the selection highlight is cleared, leaving the checkmark alone to show
    // the choice.
    table.deselectRowAtIndexPath(p, true);
}
