// The real program in a window under Xvfb against the local service's sample catalog: with
// a movie page open, Ctrl+R turns the device to landscape and the chosen side pane shows its
// rows (their pictures in the window's right-hand 256 points).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

// The window's right edge: the last column of the middle row that is not the screen's black.
int rightEdge(cairo_surface_t* s) {
    int w = cairo_image_surface_get_width(s), y = cairo_image_surface_get_height(s) / 2;
    for (int x = w - 1; x >= 0; --x) {
        Pixel p = testsupport::pixelAt(s, x, y);
        if (p.r + p.g + p.b > 30) return x;
    }
    return -1;
}

// Pixels of strong colour in the strip of that width at the window's right edge: the pane's
// pictures (the rest of the pane is grey, white and black).
long colourfulInRightStrip(cairo_surface_t* s, int width) {
    int right = rightEdge(s);
    if (right < width) return 0;
    long n = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
        for (int x = right - width; x <= right; ++x) {
            Pixel p = testsupport::pixelAt(s, x, y);
            n += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90;
        }
    return n;
}

class SidePanesWindowTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SidePanesWindowTest, CtrlROnAMoviePageShowsTheChosenPaneWithRows) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    service.useSampleCatalog(true);
    const std::string home = testsupport::makeTempDir("ornivo-panes-home");
    {
        std::filesystem::create_directories(home + "/Documents");
        foundation::UserDefaults defaults(home + "/Documents/Preferences.json");
        defaults.setObject("SLIDE_RIGHT_VIEW", foundation::Value(std::string(GetParam())));
        defaults.setObject("ALERT_SIDEBAR_POPUP", foundation::Value(true));
        ASSERT_TRUE(defaults.synchronize());
    }
    ProgramWindow::Options options;
    options.environment = service.environment();
    options.environment.push_back({"ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile()});
    options.environment.push_back({"ORNIVO_HOME", home});
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << window.log();
    // The movie page comes by the address scheme, as a second start hands it over.
    ASSERT_TRUE(window.run("\"$(readlink /proc/$pid/exe)\" ornivo://play/sm9 >/dev/null 2>&1"));
    usleep(1500 * 1000);
    const double scale = window.placement().scale;

    window.key("ctrl+r");
    const int strip = int(240 * scale);
    cairo_surface_t* shown = window.screenshotUntil(
        "landscape", [&](cairo_surface_t* s) { return colourfulInRightStrip(s, strip) > long(5000 * scale * scale); });
    EXPECT_GT(colourfulInRightStrip(shown, strip), long(5000 * scale * scale))
        << "the pane's rows with their pictures; screenshots in " << window.folder();
    cairo_surface_destroy(shown);
    const std::string asked = std::string(GetParam()) == "twitter" ? "/twitter/search.json" : "/api/getrelation";
    EXPECT_FALSE(service.requests(asked).empty());
    EXPECT_EQ(window.stop(), 0) << window.log();
}

INSTANTIATE_TEST_SUITE_P(Panes, SidePanesWindowTest, ::testing::Values("twitter", "relation"));

}  // namespace
