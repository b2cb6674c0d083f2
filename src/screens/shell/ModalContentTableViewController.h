#pragma once

#include <memory>

#include "platform/ui/TableViewController.h"
#include "screens/shell/ModalContent.h"

// The base of a dialog's table content: the back reference to its dialog and a Done
// button. The reference owns the dialog while it is open, so that a caller may let go of it.
class ModalContentTableViewController : public ui::TableViewController, public ModalContent {
public:
    explicit ModalContentTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain)
        : TableViewController(style) {}
    const std::shared_ptr<ModalPopupViewController>& modalPopupViewController() const override { return dialog_; }
    void setModalPopupViewController(std::shared_ptr<ModalPopupViewController> d) override { dialog_ = std::move(d); }
    void doClose() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    std::shared_ptr<ModalPopupViewController> dialog_;
};
