/*
 * Closes the content's dialog, and puts a Done button that does the same on the content's
 * navigation bar.
 */
#include "screens/shell/ModalContent.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/ModalPopupViewController.h"

void ModalContent::doClose() {
    // The local copy keeps the dialog alive for the length of the call.
    if (auto d = dialog_) d->hideDialogView();
}

void ModalContent::addDoneButton(ui::ViewController& content) {
    std::weak_ptr<ui::ViewController> weak = content.shared_from_this();
    content.navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
        ui::BarButtonItem::SystemItem::Done, [weak](ui::BarButtonItem&) {
            // The button holds its controller weakly so it does not keep that controller alive; a
            // controller that is not a ModalContent ignores the tap.
            if (auto self = std::dynamic_pointer_cast<ModalContent>(weak.lock())) self->doClose();
        }));
}
