#pragma once

#include "platform/ui/ViewController.h"
#include "screens/shell/ModalContent.h"

// The base of a dialog's plain-view content: the back reference to its dialog and a Done
// button.
class ModalContentViewController : public ui::ViewController, public ModalContent {
public:
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};
