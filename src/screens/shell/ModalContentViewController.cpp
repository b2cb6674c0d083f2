#include "screens/shell/ModalContentViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "screens/shell/ModalPopupViewController.h"

void ModalContentViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
        ui::BarButtonItem::SystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = std::dynamic_pointer_cast<ModalContentViewController>(weak.lock())) self->doClose();
        }));
}

void ModalContentViewController::doClose() {
    if (auto d = dialog_) d->hideDialogView();
}
