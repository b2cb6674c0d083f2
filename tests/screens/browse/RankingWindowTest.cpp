// The program in a real window under Xvfb against the local service with its sample
// catalog, driven by real X input: a click on a ranking category opens that ranking, whose
// rows show their thumbnails. Skipped where xvfb-run is missing.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "BrowseTestFixture.h"

namespace browsetest {
namespace {

struct Pixel {
    int r, g, b;
};

Pixel pixelAt(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(d + size_t(y) * cairo_image_surface_get_stride(s) + size_t(x) * 4);
    return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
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
    auto white = [&](int x, int y) {
        Pixel p = pixelAt(s, x, y);
        return p.r > 252 && p.g > 252 && p.b > 252;
    };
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

// Pixels of strong colour inside the panel's area: the category list is grey on white,
// so these are the thumbnails.
long colourfulPixels(cairo_surface_t* s, const Placement& at) {
    long n = 0;
    for (int y = at.screenY(20); y < at.screenY(1000); ++y)
        for (int x = at.screenX(268); x < at.screenX(768); ++x) {
            Pixel p = pixelAt(s, x, y);
            n += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90;
        }
    return n;
}

TEST(RankingWindowTest, AClickOnACategoryOpensItsRankingWithThumbnails) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    auto& svc = service();
    ASSERT_TRUE(svc.running());
    svc.useSampleCatalog(true);
    svc.clearFaults();
    svc.clearRequests();
    std::string dir = testsupport::makeTempDir("ornivo-browse-window");
    std::string shot = dir + "/window.png", rc = dir + "/rc", log = dir + "/log", fifo = dir + "/steps";
    std::string shotTool = ORNIVO_SCREENSHOT, input = ORNIVO_XINPUT;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The program talks to this test's service, in a home of its own.
    std::string env = "ORNIVO_HOME=\"" + dir + "/home\" ORNIVO_EXTRA_CA_FILE=\"" + fakeservice::FakeService::caFile() + "\"";
    for (const auto& [name, value] : svc.environment()) env += " " + name + "=\"" + value + "\"";
    std::string script =
        env + " \"" ORNIVO_PROGRAM "\" >\"" + log + "\" 2>&1 & pid=$!; "
        "for i in $(seq 1 60); do sleep 0.5; "
        "  \"" + shotTool + "\" \"" + shot + "\" && [ $(stat -c %s \"" + shot + "\") -gt 12000 ] && break; "
        "done; sleep 1; \"" + shotTool + "\" \"" + shot + "\"; echo ready >\"" + dir + "/ready\"; "
        "while read -r cmd; do [ \"$cmd\" = end ] && break; eval \"$cmd\"; echo done >\"" + dir + "/ack\"; "
        "done <\"" + fifo + "\"; "
        "kill -TERM $pid; wait $pid; echo $? >\"" + rc + "\"";
    std::string command = "ASAN_OPTIONS=detect_leaks=0 timeout 120 xvfb-run -a -s \"-screen 0 1280x1024x24\" "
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
    auto screenshotUntil = [&](const std::string& name, const std::function<bool(cairo_surface_t*)>& shows) {
        std::string path = dir + "/" + name + ".png";
        cairo_surface_t* s = nullptr;
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (s) cairo_surface_destroy(s);
            run("\"" + shotTool + "\" \"" + path + "\"");
            s = cairo_image_surface_create_from_png(path.c_str());
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && shows(s)) break;
            usleep(250 * 1000);
        }
        std::printf("screenshot: %s\n", path.c_str());
        return s;
    };

    cairo_surface_t* first = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS) << "no screenshot at " << shot;
    Placement at = placementOf(first);
    ASSERT_GT(at.scale, 0.2) << shot;
    EXPECT_LT(colourfulPixels(first, at), 200) << "the category list has no pictures; " << shot;

    // The second category row, "音楽", 44 points high below the status bar.
    run("\"" + input + "\" click " + std::to_string(at.screenX(268 + 250)) + " " + std::to_string(at.screenY(20 + 44 + 22)));
    const long enough = long(5 * 60 * 45 * at.scale * at.scale);
    cairo_surface_t* opened = screenshotUntil("ranking", [&](cairo_surface_t* s) { return colourfulPixels(s, at) > enough; });
    EXPECT_GT(colourfulPixels(opened, at), enough) << "the ranking's rows show their thumbnails";

    auto feeds = svc.requests("/ranking/");
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].path, "/ranking/fav/hourly/music");
    EXPECT_GE(svc.requests("/sample/thumb/").size(), 5u);

    std::string end = "end\n";
    ASSERT_EQ(write(steps, end.data(), end.size()), ssize_t(end.size()));
    close(steps);
    ASSERT_TRUE(waitFor(rc));
    std::ifstream logFile(log);
    std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::ifstream rcFile(rc);
    int code = -1;
    rcFile >> code;
    EXPECT_EQ(code, 0) << logText;
    EXPECT_EQ(logText.find("CRITICAL"), std::string::npos) << logText;
    for (auto* s : {first, opened}) cairo_surface_destroy(s);
}

}  // namespace
}  // namespace browsetest
