/*
 * Runs the table controller's own setup first, then adds the Done button.
 */
#include "screens/shell/ModalContentTableViewController.h"

void ModalContentTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    addDoneButton(*this);
}
