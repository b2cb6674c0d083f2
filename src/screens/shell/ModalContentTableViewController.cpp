#include "screens/shell/ModalContentTableViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "screens/shell/ModalPopupViewController.h"

void ModalContentTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
        ui::BarButtonItem::SystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<ModalContentTableViewController>(weak.lock())) self->doClose();
        }));
}

void ModalContentTableViewController::doClose() {
    if (auto d = dialog_) d->hideDialogView();
}
