// The program in a real window under Xvfb: it starts, draws the side bar and the first
// panel where the shell lays them out, and ends cleanly on SIGTERM. Skipped where
// xvfb-run is missing.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "HostTestFixture.h"

namespace {

bool haveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// Counts the screen's pixels near a colour.
long countNear(cairo_surface_t* s, int r, int g, int b, int tolerance = 8) {
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto p = hosttest::pixel(s, x, y);
            n += std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
        }
    return n;
}

TEST(WindowStartTest, StartsInAWindowUnderXvfbAndDrawsTheShell) {
    if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    std::string dir = testsupport::makeTempDir("ornivo-window");
    std::string shot = dir + "/window.png", rc = dir + "/rc", log = dir + "/log";
    // Waits for the window to draw (the screenshot stops being all black), keeps that
    // screenshot, then stops the program as the system would.
    std::string script =
        "\"" ORNIVO_PROGRAM "\" >\"" + log + "\" 2>&1 & pid=$!; "
        "for i in $(seq 1 60); do sleep 0.5; "
        "  \"" ORNIVO_SCREENSHOT "\" \"" + shot + "\" && [ $(stat -c %s \"" + shot + "\") -gt 12000 ] && break; "
        "done; sleep 1; \"" ORNIVO_SCREENSHOT "\" \"" + shot + "\"; "
        "kill -TERM $pid; wait $pid; echo $? >\"" + rc + "\"";
    std::string command = "ASAN_OPTIONS=detect_leaks=0 timeout 90 xvfb-run -a -s \"-screen 0 1280x1024x24\" bash -c '" +
                          script + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;

    std::ifstream rcFile(rc);
    int code = -1;
    rcFile >> code;
    std::ifstream logFile(log);
    std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << "the program should end cleanly on SIGTERM; its output:\n" << logText;
    EXPECT_NE(logText.find("window open"), std::string::npos) << logText;

    cairo_surface_t* s = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << "no screenshot at " << shot;
    // The side bar's grey and the first panel's white fill large areas of the window.
    long sideBar = countNear(s, 111, 114, 125);
    long panel = countNear(s, 255, 255, 255, 2);
    EXPECT_GT(sideBar, 150L * 700) << "side bar grey; screenshot kept at " << shot;
    EXPECT_GT(panel, 400L * 800) << "first panel white; screenshot kept at " << shot;
    cairo_surface_destroy(s);
    std::printf("window screenshot: %s\n", shot.c_str());
}

}  // namespace
