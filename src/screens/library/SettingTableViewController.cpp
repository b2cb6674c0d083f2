/*
 * Shows the settings dialog's root table from settingTitleArray_, one inner vector per section. A
 * row's page name does two jobs: it picks the kind of cell to show, and makePage turns it into the
 * page to push. In viewDidLoad the controller makes itself the navigation delegate, so
 * willShowViewController reloads the table whenever this page comes back. That reload refreshes
 * the account status and the disk usage.
 */
#include "screens/library/SettingTableViewController.h"

#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "platform/graphics/Font.h"
#include "screens/library/AccountSettingViewController.h"
#include "screens/library/AdvancedSettingViewController.h"
#include "screens/library/StatusTextCell.h"
#include "screens/library/TwitterSettingViewController.h"
#include "screens/library/VersionSettingViewController.h"

using graphics::Color;

// Three sections: the three option pages, the disk-usage row, then the version page. The
// disk-usage row's empty page name marks it as having no page.
SettingTableViewController::SettingTableViewController(ui::TableViewStyle style)
    : ModalContentTableViewController(style),
      settingTitleArray_{{{"アカウント設定", "AccountSettingViewController"},
                          {"高度な設定", "AdvancedSettingViewController"},
                          {"Twitter連携設定", "TwitterSettingViewController"}},
                         {{"現在のキャッシュ容量", ""}},
                         {{"バージョン情報", "VersionSettingViewController"}}} {}

// Clears the delegate set in viewDidLoad, so the navigation controller is not left pointing at
// this controller.
SettingTableViewController::~SettingTableViewController() {
    if (auto nav = navigationController()) nav->setDelegate({});
}

// Names must match the page strings in settingTitleArray_ exactly; an empty or unknown name gives
// null, which is what keeps the disk-usage row from opening anything.
std::shared_ptr<ui::ViewController> SettingTableViewController::makePage(const std::string& name) {
    if (name == "AccountSettingViewController") return std::make_shared<AccountSettingViewController>(ui::TableViewStyle::Grouped);
    if (name == "AdvancedSettingViewController") return std::make_shared<AdvancedSettingViewController>(ui::TableViewStyle::Grouped);
    if (name == "TwitterSettingViewController") return std::make_shared<TwitterSettingViewController>(ui::TableViewStyle::Grouped);
    if (name == "VersionSettingViewController") return std::make_shared<VersionSettingViewController>(ui::TableViewStyle::Grouped);
    return nullptr;
}

void SettingTableViewController::viewDidLoad() {
    ModalContentTableViewController::viewDidLoad();
    setTitle("設定変更");
    navigationItem().setTitle("設定変更");
    // shared_from_this requires the controller to be owned by a shared_ptr by the time its view
    // loads.
    if (auto nav = navigationController())
        nav->setDelegate(std::static_pointer_cast<SettingTableViewController>(shared_from_this()));
}

int SettingTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // A section outside the array has no rows instead of indexing past the end.
    if (section < 0 || static_cast<size_t>(section) >= settingTitleArray_.size()) return 0;
    return static_cast<int>(settingTitleArray_[static_cast<size_t>(section)].size());
}

std::shared_ptr<ui::TableViewCell> SettingTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& p) {
    // at() throws for an index path outside the array rather than reading out of bounds.
    const Row& row = settingTitleArray_.at(static_cast<size_t>(p.section)).at(static_cast<size_t>(p.row));
    auto styleLabel = [](ui::Label& label) {
        label.setFont(graphics::Font::boldSystemFontOfSize(14));
        label.setTextColor(Color::darkGrayColor());
    };
    // The account row is recognised by its page name and gets the two-label status cell.
    if (row.page == "AccountSettingViewController") {
        auto cell = std::dynamic_pointer_cast<StatusTextCell>(table.dequeueReusableCellWithIdentifier("StatusTextCell"));
        if (!cell) cell = StatusTextCell::load();
        // If the interface file fails to load, there is no cell to return.
        if (!cell) return nullptr;
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        styleLabel(*cell->titleTextLabel());
        cell->titleTextLabel()->setText(row.label);
        // The status is checked again each time the cell is filled, which is why the reload on
        // return updates it.
        const bool ok = UserConfig::existsNicoAccount();
        cell->statusLabel()->setText(ok ? "OK" : "NG");
        cell->statusLabel()->setTextColor(ok ? Color::rgba(0.32, 0.40, 0.57, 1.0) : Color::rgba(1.0, 0.16, 0.0, 1.0));
        return cell;
    }
    if (row.page.empty()) {
        // The disk usage is measured on every fill, and the row cannot be selected.
        auto cell = table.dequeueReusableCellWithIdentifier("DiskUsageTextCell");
        if (!cell) {
            cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "DiskUsageTextCell");
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            styleLabel(*cell->textLabel());
        }
        cell->textLabel()->setText(row.label);
        cell->detailTextLabel()->setText(UtilEx::diskUsageInCaches());
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    // Styling is applied only when the cell is created; reused cells keep it and only get their
    // text set.
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        styleLabel(*cell->textLabel());
    }
    cell->textLabel()->setText(row.label);
    return cell;
}

void SettingTableViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    const Row& row = settingTitleArray_.at(static_cast<size_t>(p.section)).at(static_cast<size_t>(p.row));
    auto page = makePage(row.page);
    // The disk-usage row, or any unknown name, yields no page, so a tap does nothing.
    if (!page) return;
    page->setTitle(row.label);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// The address check makes this react only when this page itself is about to show again, not when
// other pages are pushed; isViewLoaded keeps tableView() from being touched earlier.
void SettingTableViewController::willShowViewController(ui::NavigationController&, ui::ViewController& controller,
                                                        bool) {
    // Fresh account status and disk usage after returning.
    if (&controller == this && isViewLoaded()) tableView()->reloadData();
}
