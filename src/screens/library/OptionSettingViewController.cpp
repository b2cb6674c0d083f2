/*
 * Shows a settings table whose rows are either switches bound to a UserConfig key or choice rows
 * showing the label of the stored choice. A switch saves its key as soon as it is toggled. Tapping
 * a choice row pushes an OptionListViewController seeded with the row's index path, current key
 * and choices. When this screen appears again, saveSettings reads the list's chosen key back,
 * stores it, passes the old and new values to didStore and reloads that row.
 */
#include "screens/library/OptionSettingViewController.h"

#include "core/UserConfig.h"
#include "platform/graphics/Font.h"
#include "platform/ui/NavigationController.h"
#include "screens/library/SwitchTextCell.h"

using foundation::Value;

OptionSettingViewController::OptionSettingViewController(ui::TableViewStyle style, std::vector<Row> rows)
    : TableViewController(style), rows_(std::move(rows)) {}

std::string OptionSettingViewController::valueText(const Row& row) const {
    // The stored value is read as a string; if no choice key matches, the detail text is empty.
    const std::string stored = UserConfig::getConfig(row.key).str();
    for (const auto& choice : row.choices)
        if (choice.key == stored) return choice.label;
    return "";
}

std::shared_ptr<ui::TableViewCell> OptionSettingViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& p) {
    // at() throws when the row is outside rows_.
    const Row& row = rows_.at(static_cast<size_t>(p.row));
    if (row.kind == RowKind::Switch) {
        auto cell = std::dynamic_pointer_cast<SwitchTextCell>(table.dequeueReusableCellWithIdentifier("SwitchTextCell"));
        if (!cell) cell = SwitchTextCell::load();
        // Returns null when no switch cell can be loaded.
        if (!cell) return nullptr;
        cell->titleLabel()->setText(row.label);
        auto toggle = cell->switchItem();
        toggle->setOn(UserConfig::getConfig(row.key).boolValue());
        // A reused cell's switch now stands for this row's key.
        toggle->removeAllTargets();
        std::string key = row.key;
        // The key is copied into the handler, so it does not depend on rows_ or on this
        // controller.
        toggle->addTarget(ui::ValueChanged, [key](ui::Control& control) {
            if (auto* s = dynamic_cast<ui::Switch*>(&control)) UserConfig::saveConfig(key, Value(s->isOn()));
        });
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Cell");
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(graphics::Color::darkGrayColor());
        cell->detailTextLabel()->setFont(graphics::Font::systemFontOfSize(15));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    }
    cell->textLabel()->setText(row.label);
    cell->detailTextLabel()->setText(valueText(row));
    return cell;
}

void OptionSettingViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    const Row& row = rows_.at(static_cast<size_t>(p.row));
    if (row.kind == RowKind::Switch) {
        // A tap on a switch row is only undone; the switch itself saves the value.
        table.deselectRowAtIndexPath(p, false);
        return;
    }
    auto list = std::make_shared<OptionListViewController>(ui::TableViewStyle::Grouped);
    // Kept so that viewWillAppear can read the choice after navigation comes back here.
    optionListViewController_ = list;
    list->setSelectedIndexPath(p);
    list->setSelectedKey(UserConfig::getConfig(row.key).str());
    list->setDataSource(row.choices);
    list->setTitle(row.label);
    if (auto nav = navigationController()) nav->pushViewController(list, true);
}

void OptionSettingViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Saves only when a list was opened and it holds an index path.
    if (optionListViewController_ && optionListViewController_->selectedIndexPath()) saveSettings();
}

void OptionSettingViewController::saveSettings() {
    if (!optionListViewController_) return;
    auto path = optionListViewController_->selectedIndexPath();
    // Guards against a path outside rows_.
    if (!path || path->row < 0 || static_cast<size_t>(path->row) >= rows_.size()) return;
    const Row& row = rows_[static_cast<size_t>(path->row)];
    // The old value is read before it is overwritten, so didStore gets both values.
    const std::string previous = UserConfig::getConfig(row.key).str();
    const std::string chosen = optionListViewController_->selectedKey();
    UserConfig::saveConfig(row.key, Value(chosen));
    didStore(row, previous, chosen);
    // Reloads the row only if the view is loaded.
    if (isViewLoaded()) tableView()->reloadRowsAtIndexPaths({*path}, ui::TableViewRowAnimation::Right);
}
