#pragma once
// The one single-choice list: rows of [label, key], the row whose key is selectedKey
// checked. In a popover a tap closes it and tells the popover's delegate (which reads the
// chosen row); pushed, a tap moves the check mark and sets selectedKey.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BasicTableView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"

struct OptionListItem {
    std::string label;
    std::string key;
};

class OptionListViewController : public ui::ViewController,
                                 public ui::BasicTableViewDataSource,
                                 public ui::BasicTableViewDelegate {
public:
    static constexpr double kRowHeight = 36;
    explicit OptionListViewController(ui::BasicTableView::Style style = ui::BasicTableView::Style::Plain)
        : style_(style) {}

    const std::vector<OptionListItem>& dataSource() const { return dataSource_; }
    void setDataSource(std::vector<OptionListItem> items);
    const std::string& selectedKey() const { return selectedKey_; }
    void setSelectedKey(const std::string& key) { selectedKey_ = key; }
    std::shared_ptr<ui::PopoverController> popoverController() const { return popover_.lock(); }
    // Not owned: the popover holds the list as its content.
    void setPopoverController(const std::shared_ptr<ui::PopoverController>& p) { popover_ = p; }
    const std::shared_ptr<ui::BasicTableViewCell>& selectedCell() const { return selectedCell_; }
    std::optional<int> selectedIndexPath() const { return selectedIndexPath_; }
    void setSelectedIndexPath(std::optional<int> i) { selectedIndexPath_ = i; }
    ui::BasicTableView& tableView();

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRows(ui::BasicTableView&) override { return static_cast<int>(dataSource_.size()); }
    std::shared_ptr<ui::BasicTableViewCell> cellForRow(ui::BasicTableView& table, int row) override;
    double heightForRow(ui::BasicTableView&, int) override { return kRowHeight; }
    void didSelectRow(ui::BasicTableView& table, int row) override;

private:
    ui::BasicTableView::Style style_;
    std::vector<OptionListItem> dataSource_;
    std::string selectedKey_;
    std::weak_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::BasicTableViewCell> selectedCell_;
    std::optional<int> selectedIndexPath_;
    std::shared_ptr<ui::BasicTableView> table_;
};
