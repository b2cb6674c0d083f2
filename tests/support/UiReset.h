#pragma once
// Leaves the UI layer as a fresh process has it: no popover or alert up, a new
// application object. Every UI test fixture ends with it.

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TweetComposeViewController.h"

namespace testsupport {

inline void resetUiLayer() {
    for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    ui::AlertView::dismissAllWithoutTelling();
    for (auto& c : ui::TweetComposeViewController::shownComposers()) c->dismiss(false);
    ui::Pasteboard::generalPasteboard().reset();
    ui::Application::shared().reset();
}

}  // namespace testsupport
