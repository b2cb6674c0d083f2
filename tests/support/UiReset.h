#pragma once
// Leaves the UI layer as a fresh process has it: no popover or alert up, a new
// application object. Every UI test fixture ends with it.

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"

namespace testsupport {

inline void resetUiLayer() {
    for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    ui::AlertView::dismissAllWithoutTelling();
    ui::Application::shared().reset();
}

}  // namespace testsupport
