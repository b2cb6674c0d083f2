#pragma once
// A fresh application on the manual clock, a private home folder, and plain panels.

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/SlideViewController.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiReset.h"

class ShellTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        // A task that start-up resumes talks to nothing but a closed local port.
        for (const char* name : {"ServiceSiteURL", "ServiceApiURL", "ServiceSecureURL", "TwitterSearchURL"})
            setenv(name, "http://127.0.0.1:1", 0);
        foundation::UserDefaults::resetStandard();
        ui::Application::shared().reset();
        ui::AlertView::dismissAllWithoutTelling();
    }
    void TearDown() override {
        testsupport::resetUiLayer();
        foundation::UserDefaults::resetStandard();
        ManualClockTest::TearDown();
    }
    testsupport::TempHome home_;
};

// The application started with its own delegate, as the program starts it.
class LaunchFixture : public ShellTest {
protected:
    void launch() {
        delegate_ = std::make_shared<OrnivoAppDelegate>();
        ui::Application::shared().setDelegate(delegate_);
        ASSERT_TRUE(ui::Application::shared().launch());
    }
    void TearDown() override {
        // Screens' workers hand back to screens and the store: they end before those go.
        EXPECT_TRUE(foundation::waitForWorkers(60)) << "workers left running";
        delegate_.reset();
        ShellTest::TearDown();
    }
    SlideViewController& slide() { return *delegate_->slideViewController(); }
    std::shared_ptr<OrnivoAppDelegate> delegate_;
};

// A screen of a given width, as the panels choose their own width.
class TestPanel : public ui::ViewController {
public:
    TestPanel(double width, std::string title) : width_(width) { setTitle(std::move(title)); }
    void loadView() override { setView(ui::View::make(graphics::Rect(0, 0, width_, 1004))); }

private:
    double width_;
};

class LockedTestPanel : public TestPanel, public SlideViewLockable {
public:
    using TestPanel::TestPanel;
    bool isViewLocked() override { return true; }
};
