#pragma once
// The program started headless on the manual clock against the local service (with its
// sample catalog), a private home folder, and helpers that wait for the screens' workers.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/UserConfig.h"
#include "core/WebRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "screens/browse/RankingCell.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"
#include "tests/engine/support/MemoryKeychain.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/ServiceForTests.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiReset.h"

namespace browsetest {

using foundation::Value;

inline fakeservice::FakeService& service() {
    return fakeservice::serviceForTests();
}

class BrowseTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ASSERT_TRUE(service().running());
        service().exportEnvironment();
        service().useSampleCatalog(true);
        service().clearFaults();
        service().clearRequests();
        service().resetState();
        net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
        net::HttpClient::clearSession();
        keychain_ = std::make_shared<enginetest::MemoryKeychain>();
        UserConfig::setKeychain(keychain_);
        foundation::UserDefaults::resetStandard();
        ui::Application::shared().reset();
        ui::AlertView::dismissAllWithoutTelling();
    }
    void TearDown() override {
        // Workers still running hand back to the main loop: let them end first.
        EXPECT_TRUE(foundation::waitForWorkers(30)) << "workers left running";
        delegate_.reset();
        testsupport::resetUiLayer();
        service().clearFaults();
        UserConfig::setKeychain(nullptr);
        foundation::UserDefaults::resetStandard();
        ManualClockTest::TearDown();
    }
    void launch() {
        delegate_ = std::make_shared<OrnivoAppDelegate>();
        ui::Application::shared().setDelegate(delegate_);
        ASSERT_TRUE(ui::Application::shared().launch());
        // Start-up clears the side bar's one-time hint, which would cover the panels with its menu.
        UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", Value(true));
        foundation::RunLoop::main().advance(1.0);
    }
    void signIn() { ASSERT_TRUE(UserConfig::saveNicoAccount(Value::dict({{"USERNAME", fakeservice::kUser}, {"PASSWORD", fakeservice::kPassword}}))); }
    SlideViewController& slide() { return *delegate_->slideViewController(); }
    // Runs the main loop (posted hand-backs included) until the condition holds.
    static bool waitUntil(const std::function<bool()>& done, double seconds = 20) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    // Until every worker has ended and handed back.
    static bool settle(double seconds = 20) { return foundation::waitForWorkers(seconds); }
    static std::shared_ptr<RankingCell> movieCell(ui::TableView& table, int row) {
        return std::dynamic_pointer_cast<RankingCell>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }
    static size_t count(const std::string& prefix) { return service().requests(prefix).size(); }
    // The panels of a group, oldest first.
    std::vector<std::shared_ptr<ui::ViewController>> panels(int group) {
        return slide().listSlideViewController(group).value_or(std::vector<std::shared_ptr<ui::ViewController>>{});
    }
    template <class T>
    std::shared_ptr<T> topPanel(int group) {
        auto list = panels(group);
        return list.empty() ? nullptr : std::dynamic_pointer_cast<T>(list.back());
    }

    testsupport::TempHome home_;
    std::shared_ptr<enginetest::MemoryKeychain> keychain_;
    std::shared_ptr<OrnivoAppDelegate> delegate_;
};

}  // namespace browsetest
