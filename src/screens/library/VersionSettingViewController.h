#pragma once
// The version page: the program's version, the licence and privacy pages shown from local
// files in the HTML view, and the author's and support addresses opened in the desktop's browser.

#include "platform/ui/TableViewController.h"

class VersionSettingViewController : public ui::TableViewController, public ui::TableViewRowHeightDelegate {
public:
    explicit VersionSettingViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped)
        : TableViewController(style) {}

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 1 : 2; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
};
