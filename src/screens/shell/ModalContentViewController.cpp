/*
 * Runs the base controller's setup, then adds the dialog-closing Done button.
 */
#include "screens/shell/ModalContentViewController.h"

void ModalContentViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    addDoneButton(*this);
}
