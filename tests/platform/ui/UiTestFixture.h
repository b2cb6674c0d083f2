#pragma once
// A fresh application on the manual clock for each test.

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewAnimation.h"
#include "tests/support/TestSupport.h"

class UiTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ui::Application::shared().reset();
        ui::AlertView::dismissAllWithoutTelling();
    }
    void TearDown() override {
        for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
        ui::AlertView::dismissAllWithoutTelling();
        ui::Application::shared().reset();
        ManualClockTest::TearDown();
    }
};
