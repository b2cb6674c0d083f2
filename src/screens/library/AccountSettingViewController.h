#pragma once
// The account page: a mail address and a password, stored only after a real login with
// them has succeeded.

#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "screens/library/InputTextCell.h"

class AccountSettingViewController : public ui::TableViewController,
                                     public ui::TableViewRowHeightDelegate,
                                     public ui::TextFieldDelegate {
public:
    explicit AccountSettingViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);

    const std::shared_ptr<InputTextCell>& usernameCell() const { return usernameCell_; }
    const std::shared_ptr<InputTextCell>& passwordCell() const { return passwordCell_; }
    const std::shared_ptr<ui::BarButtonItem>& saveButton() const { return saveButton_; }

    // Checks the two fields' texts with a login on a thread of its own; stores them only
    // when the login succeeds.
    void saveAccount();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 2 : 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void makeCells();
    void checkAccount(const std::string& username, const std::string& password);

    std::shared_ptr<InputTextCell> usernameCell_;
    std::shared_ptr<InputTextCell> passwordCell_;
    std::shared_ptr<ui::BarButtonItem> saveButton_;
    bool focused_ = false;
};
