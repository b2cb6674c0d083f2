// The real program in a window under Xvfb, with a keyring of its own: the settings row
// opens the dialog, an account typed into the account page is checked against the local
// service, and the root then shows "OK".
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/fake_service/FakeService.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

TEST(AccountWindowTest, AnAccountTypedInTheWindowIsCheckedAndShowsOk) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    ProgramWindow::Options options;
    options.environment = service.environment();
    options.environment.push_back({"ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile()});
    options.environment.push_back({"ORNIVO_HOME", testsupport::makeTempDir("ornivo-account-home")});
    options.keyring = true;
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << window.log();
    const auto& at = window.placement();

    // The status of the account row, in the dialog's first row (points of the window).
    auto statusColourCount = [&](cairo_surface_t* s, Pixel colour) {
        return testsupport::countNear(s, at.screenX(450), at.screenY(282), int(220 * at.scale), int(30 * at.scale), colour, 40);
    };
    const Pixel ng{255, 41, 0}, ok{82, 102, 145};

    window.clickAt(130, 999);  // 設定
    cairo_surface_t* dialog = window.screenshotUntil("dialog", [&](cairo_surface_t* s) { return statusColourCount(s, ng) > 10; });
    EXPECT_GT(statusColourCount(dialog, ng), 10) << "the dialog shows NG without an account";
    cairo_surface_destroy(dialog);

    window.clickAt(300, 298);  // アカウント設定
    usleep(800 * 1000);
    window.clickAt(420, 298);  // the mail field
    window.type(fakeservice::kUser);
    window.key("Return");      // on to the password field
    window.type(fakeservice::kPassword);
    window.key("Return");
    cairo_surface_t* typed = window.screenshot("typed");
    cairo_surface_destroy(typed);
    window.clickAt(650, 244);  // Save, right on the dialog's bar

    cairo_surface_t* checked = window.screenshotUntil("checked", [&](cairo_surface_t* s) { return statusColourCount(s, ok) > 10; });
    EXPECT_GT(statusColourCount(checked, ok), 10) << "the root shows OK after the check; screenshots in " << window.folder();
    EXPECT_EQ(statusColourCount(checked, ng), 0);
    cairo_surface_destroy(checked);
    EXPECT_FALSE(service.requests("/secure/login").empty());
    EXPECT_EQ(window.stop(), 0) << window.log();
}

}  // namespace
