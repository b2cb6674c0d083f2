// The program's window on the desktop, as users start it under Xvfb: with the title bar
// drawn by GTK itself the tablet's picture still fills the content area at the scale rule,
// the window names the desktop entry it belongs to, and a lost display ends the program
// through its termination steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ProgramWindow.h"

namespace {

using testsupport::ProgramWindow;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DesktopWindowTest, ADecoratedWindowShowsThePictureAtTheScaleRuleAndNamesItsDesktopEntry) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    if (std::system("command -v weston >/dev/null 2>&1") != 0) GTEST_SKIP() << "Weston is not installed";
    // Nine tenths of the monitor's height for the portrait screen's 1024 points.
    const double rule = std::min(1280 * 0.9 / 768, 1100 * 0.9 / 1024);
    {
        // Under Weston, GTK draws the title bar inside the window, as under GNOME's Wayland.
        ProgramWindow::Options options;
        options.screen = "1280x1100x24";
        options.wayland = true;
        ProgramWindow window(options);
        ASSERT_TRUE(window.started()) << window.log();
        // The window learns the title bar's size from its first drawing and takes its size
        // once more: the picture that follows is the one that must hold.
        cairo_surface_t* settled = window.screenshotUntil(
            "settled", [&](cairo_surface_t* s) { return std::abs(ProgramWindow::placementOf(s).scale - rule) < 0.004; });
        const double scale = ProgramWindow::placementOf(settled).scale;
        cairo_surface_destroy(settled);
        EXPECT_NEAR(scale, rule, 0.004) << "screenshots in " << window.folder();
        EXPECT_EQ(window.stop(), 0) << window.log();
    }
    // On X11 the taskbar matches the window to org.ornivo.Ornivo.desktop by its class.
    ProgramWindow window(ProgramWindow::Options{});
    ASSERT_TRUE(window.started()) << window.log();
    EXPECT_NEAR(window.placement().scale, rule, 0.004) << "screenshots in " << window.folder();
    const std::string classes = window.folder() + "/class";
    ASSERT_TRUE(window.run("\"" ORNIVO_XINPUT "\" class >\"" + classes + "\""));
    EXPECT_EQ(readFile(classes), "org.ornivo.Ornivo\norg.ornivo.Ornivo\n");
    EXPECT_EQ(window.stop(), 0) << window.log();
}

TEST(DesktopWindowTest, ALostDisplayEndsTheProgramThroughItsTerminationSteps) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    ProgramWindow window(ProgramWindow::Options{});
    ASSERT_TRUE(window.started()) << window.log();
    // The X server the window is on goes (the driving shell's grandparent started it), and
    // the program ends by itself: the shell waits for that before its own end.
    ASSERT_TRUE(window.run("kill -TERM $(pgrep -x Xvfb -P $(ps -o ppid= -p $PPID))"));
    const std::string gone = window.folder() + "/gone";
    ASSERT_TRUE(window.run("for i in $(seq 1 500); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
                           "kill -0 $pid 2>/dev/null || echo gone >\"" + gone + "\""));
    EXPECT_TRUE(std::filesystem::exists(gone)) << "the program still runs without its display";
    EXPECT_EQ(window.stop(), 0) << "ends as a normal end does:\n" << window.log();
    const std::string log = window.log();
    EXPECT_NE(log.find("connection to the display is lost"), std::string::npos) << log;
    EXPECT_NE(log.find("ornivo: stopped"), std::string::npos) << "its usual last line:\n" << log;
}

}  // namespace
