// The program in a real window under Xvfb, driven by real X input: it starts, draws the
// side bar and the first panel where the shell lays them out, a click on the side bar
// switches the section, Ctrl+R turns the device, and it ends cleanly on SIGTERM.
// Skipped where Xvfb is missing.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "HostTestFixture.h"
#include "tests/support/TestSupport.h"

namespace {

bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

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

// Where the device's screen sits in the screenshot, found from the first panel's white
// (268 to 768 points across, from 20 points down).
struct Placement {
    double scale = 0, x = 0, y = 0;
    int screenX(double pt) const { return int(x + pt * scale); }
    int screenY(double pt) const { return int(y + pt * scale); }
};

Placement placementOf(cairo_surface_t* s) {
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    auto white = [&](int x, int y) { return hosttest::pixel(s, x, y).near({255, 255, 255, 255}, 2); };
    int row = h / 2, left = -1, right = -1;
    for (int x = 0; x < w; ++x)
        if (white(x, row)) {
            if (left < 0) left = x;
            right = x;
        }
    Placement p;
    if (left < 0) return p;
    p.scale = double(right - left + 1) / 500;
    p.x = left - 268 * p.scale;
    int mid = (left + right) / 2, top = -1;
    for (int y = 0; y < h && top < 0; ++y)
        if (white(mid, y)) top = y;
    p.y = top - 20 * p.scale;
    return p;
}

int brightness(cairo_surface_t* s, int x, int y) {
    auto p = hosttest::pixel(s, x, y);
    return p.r + p.g + p.b;
}

TEST(WindowStartTest, StartsInAWindowUnderXvfbClicksSwitchSectionsAndTheKeyRotates) {
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    std::string dir = testsupport::makeTempDir("ornivo-window");
    std::string shot = dir + "/window.png", rc = dir + "/rc", log = dir + "/log", fifo = dir + "/steps";
    std::string shotTool = ORNIVO_SCREENSHOT, input = ORNIVO_XINPUT;
    const std::string program = testsupport::programUnderTest(ORNIVO_PROGRAM);
    // The script starts the program, waits for its window to draw, keeps a screenshot,
    // then takes commands from this test through a FIFO (input, screenshots, the end)
    // and finally stops the program as the system would.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string script =
        "\"" + program + "\" >\"" + log + "\" 2>&1 & pid=$!; "
        "for i in $(seq 1 60); do sleep 0.5; "
        "  \"" + shotTool + "\" \"" + shot + "\" && [ $(stat -c %s \"" + shot + "\") -gt 12000 ] && break; "
        "done; sleep 1; \"" + shotTool + "\" \"" + shot + "\"; echo ready >\"" + dir + "/ready\"; "
        "while read -r cmd; do [ \"$cmd\" = end ] && break; eval \"$cmd\"; echo done >\"" + dir + "/ack\"; "
        "done <\"" + fifo + "\"; "
        "kill -TERM $pid; wait $pid; echo $? >\"" + rc + ".part\"; mv \"" + rc + ".part\" \"" + rc + "\"";
    // A private session bus that ends with the script: the desktop services the window asks
    // for (accessibility, settings) would otherwise start a bus daemon that outlives the test,
    // and the program runs once per session bus, while other tests start it too.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 timeout 120 " ORNIVO_WITH_XVFB " 1280x1024x24 "
                          "dbus-run-session -- bash -c '" + script + "' >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto waitFor = [&](const std::string& file) {
        for (int i = 0; i < 600; ++i) {
            if (std::filesystem::exists(file)) return true;
            usleep(100 * 1000);
        }
        return false;
    };
    ASSERT_TRUE(waitFor(dir + "/ready")) << "the window did not come up";
    int steps = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(steps, 0);
    auto run = [&](const std::string& cmd) {
        std::filesystem::remove(dir + "/ack");
        std::string line = cmd + "\n";
        ASSERT_EQ(write(steps, line.data(), line.size()), ssize_t(line.size()));
        ASSERT_TRUE(waitFor(dir + "/ack")) << cmd;
    };
    // Screenshots until what the step should show is there (the window redraws in its own
    // time, slower under load), or until about ten seconds have gone.
    auto screenshotUntil = [&](const std::string& name, const std::function<bool(cairo_surface_t*)>& shows) {
        std::string path = dir + "/" + name + ".png";
        cairo_surface_t* s = nullptr;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (s) cairo_surface_destroy(s);
            run("\"" + shotTool + "\" \"" + path + "\"");
            s = cairo_image_surface_create_from_png(path.c_str());
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && shows(s)) break;
            usleep(200 * 1000);
        }
        EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
        std::printf("screenshot: %s\n", path.c_str());
        return s;
    };

    cairo_surface_t* first = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS) << "no screenshot at " << shot;
    // The side bar's grey and the first panel's white fill large areas of the window.
    EXPECT_GT(countNear(first, 111, 114, 125), 150L * 700) << "side bar grey; screenshot kept at " << shot;
    EXPECT_GT(countNear(first, 255, 255, 255, 2), 400L * 800) << "first panel white; screenshot kept at " << shot;
    Placement at = placementOf(first);
    ASSERT_GT(at.scale, 0.2) << shot;

    // The selected section's row is the dark one; a click on the search row moves it.
    auto rowY = [&](int row) { return at.screenY(20 + 50.0 * row + 25); };
    int sampleX = at.screenX(240);
    EXPECT_LT(brightness(first, sampleX, rowY(0)), brightness(first, sampleX, rowY(1)) - 30) << shot;
    run("\"" + input + "\" click " + std::to_string(at.screenX(130)) + " " + std::to_string(rowY(1)));
    cairo_surface_t* switched = screenshotUntil("switched", [&](cairo_surface_t* s) {
        return brightness(s, sampleX, rowY(1)) < brightness(s, sampleX, rowY(0)) - 30;
    });
    EXPECT_LT(brightness(switched, sampleX, rowY(1)), brightness(switched, sampleX, rowY(0)) - 30)
        << "the search section is selected after the click";

    // Ctrl+R turns the device: the window becomes landscape, wider than it is high.
    int beyond = at.screenX(900);
    EXPECT_EQ(brightness(switched, beyond, at.screenY(300)), 0) << "nothing right of the portrait screen";
    run("\"" + input + "\" key ctrl+r");
    cairo_surface_t* turned = screenshotUntil("landscape", [&](cairo_surface_t* s) {
        Placement p = placementOf(s);
        return p.scale > 0.2 && brightness(s, beyond, p.screenY(300)) > 0;
    });
    Placement landscape = placementOf(turned);
    EXPECT_GT(brightness(turned, beyond, landscape.screenY(300)), 0) << "the landscape screen reaches further right";

    // No termination signal is blocked, so the processes the program starts (the desktop's
    // helper daemons) do not inherit a mask that makes them outlive it.
    run("grep '^SigBlk' /proc/$pid/status >\"" + dir + "/sigblk\"");
    {
        std::ifstream mask(dir + "/sigblk");
        std::string label, hex;
        mask >> label >> hex;
        ASSERT_FALSE(hex.empty());
        const unsigned long long blocked = std::stoull(hex, nullptr, 16);
        EXPECT_EQ(blocked & ((1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1))), 0ull) << "SigBlk " << hex;
    }

    // The end is not acknowledged: the script stops the program and leaves.
    std::string end = "end\n";
    ASSERT_EQ(write(steps, end.data(), end.size()), ssize_t(end.size()));
    close(steps);
    ASSERT_TRUE(waitFor(rc));
    usleep(200 * 1000);
    std::ifstream rcFile(rc);
    int code = -1;
    rcFile >> code;
    std::ifstream logFile(log);
    std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << "the program should end cleanly on SIGTERM; its output:\n" << logText;
    EXPECT_NE(logText.find("window open"), std::string::npos) << logText;
    EXPECT_EQ(logText.find("CRITICAL"), std::string::npos) << logText;
    for (auto* s : {first, switched, turned}) cairo_surface_destroy(s);
}

}  // namespace
