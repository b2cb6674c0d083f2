/*
 * Base fixture for UI tests: the manual clock is set up before the shared application is reset and
 * alerts are dismissed, and it is torn down only after the UI layer is reset.
 */
#pragma once
// A fresh application on the manual clock for each test.

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewAnimation.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiReset.h"

class UiTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ui::Application::shared().reset();
        ui::AlertView::dismissAllWithoutTelling();
    }
    void TearDown() override {
        testsupport::resetUiLayer();
        ManualClockTest::TearDown();
    }
};
