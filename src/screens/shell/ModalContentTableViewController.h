#pragma once

#include "platform/ui/TableViewController.h"
#include "screens/shell/ModalContent.h"

// The base of a dialog's table content: the back reference to its dialog and a Done button.
class ModalContentTableViewController : public ui::TableViewController, public ModalContent {
public:
    explicit ModalContentTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain)
        : TableViewController(style) {}
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};
