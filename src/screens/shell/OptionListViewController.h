#pragma once
// The one single-choice list: rows of [label, key], the row whose key is selectedKey
// checked. In a popover a tap closes it and tells the popover's delegate (which reads the
// chosen row); pushed, a tap moves the check mark and sets selectedKey.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"

struct OptionListItem {
    std::string label;
    std::string key;
};

class OptionListViewController : public ui::TableViewController, public ui::TableViewRowHeightDelegate {
public:
    static constexpr double kRowHeight = 36;
    explicit OptionListViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain)
        : TableViewController(style) {}

    const std::vector<OptionListItem>& dataSource() const { return dataSource_; }
    void setDataSource(std::vector<OptionListItem> items);
    const std::string& selectedKey() const { return selectedKey_; }
    void setSelectedKey(const std::string& key) { selectedKey_ = key; }
    std::shared_ptr<ui::PopoverController> popoverController() const { return popover_.lock(); }
    // Not owned: the popover holds the list as its content.
    void setPopoverController(const std::shared_ptr<ui::PopoverController>& p) { popover_ = p; }
    const std::shared_ptr<ui::TableViewCell>& selectedCell() const { return selectedCell_; }
    std::optional<ui::IndexPath> selectedIndexPath() const { return selectedIndexPath_; }
    void setSelectedIndexPath(std::optional<ui::IndexPath> p) { selectedIndexPath_ = p; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(dataSource_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

private:
    std::vector<OptionListItem> dataSource_;
    std::string selectedKey_;
    std::weak_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::TableViewCell> selectedCell_;
    std::optional<ui::IndexPath> selectedIndexPath_;
};
