#pragma once
// The settings dialog's root: the account (with "OK"/"NG"), the advanced and Twitter
// options, the saved movies' disk usage, and the version page. It pushes the pages inside
// the dialog and refreshes itself whenever it shows again.

#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "screens/shell/ModalPopupViewController.h"

class SettingTableViewController : public ModalContentTableViewController,
                                   public ui::NavigationControllerDelegate,
                                   public ui::TableViewRowHeightDelegate {
public:
    struct Row {
        std::string label;
        std::string page;  // the page it opens; empty: none
    };

    explicit SettingTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);
    ~SettingTableViewController() override;

    const std::vector<std::vector<Row>>& settingTitleArray() const { return settingTitleArray_; }
    // A page by its name, with the grouped style; null for an unknown name.
    static std::shared_ptr<ui::ViewController> makePage(const std::string& name);

    void viewDidLoad() override;
    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(settingTitleArray_.size()); }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }

    void willShowViewController(ui::NavigationController&, ui::ViewController& controller, bool animated) override;

private:
    std::vector<std::vector<Row>> settingTitleArray_;
};
