// Ctrl + the wheel in a real window under Xvfb, by real X input (XTest buttons 4 and 5 with
// the Control key held): a step up spreads a pinch over the view under the pointer, a step
// down closes one, and the wheel without Ctrl pinches nothing. The window is a pad that
// turns green after a spreading pinch and red after a closing one. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "tests/support/ProgramWindow.h"

namespace {

using testsupport::countNear;
using testsupport::Pixel;
using testsupport::ProgramWindow;

struct Shot {
    cairo_surface_t* s;
    explicit Shot(cairo_surface_t* surface) : s(surface) {}
    ~Shot() {
        if (s) cairo_surface_destroy(s);
    }
};

// Where the pad is on the X screen: the middle of its white, green or red.
struct Spot {
    int x = -1, y = -1;
};

Spot padMiddle(cairo_surface_t* s) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            Pixel p = testsupport::pixelAt(s, x, y);
            if (p.r < 250 || p.g < 250 || p.b < 250) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return {};
    return {(left + right) / 2, (top + bottom) / 2};
}

TEST(WheelPinchWindowTest, CtrlAndTheWheelPinchTheViewUnderThePointer) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    ProgramWindow::Options options;
    options.program = ORNIVO_PINCH_WINDOW;
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << "the pad's window did not come up; its output:\n" << window.log();
    Shot first(window.screenshot("first"));
    const Spot at = padMiddle(first.s);
    ASSERT_GE(at.x, 0) << "no white pad on the screen";
    const std::string xinput = ORNIVO_XINPUT, where = std::to_string(at.x) + " " + std::to_string(at.y);
    const Pixel green{0, 255, 0}, red{255, 0, 0};
    auto shows = [&](Pixel c) {
        return [c, at](cairo_surface_t* s) { return countNear(s, at.x - 40, at.y - 40, 80, 80, c) > 3000; };
    };

    // Without Ctrl the wheel is no pinch: the pad stays as it was.
    ASSERT_TRUE(window.run("'" + xinput + "' scroll " + where + " up"));
    Shot plain(window.screenshot("plain-wheel"));
    EXPECT_EQ(countNear(plain.s, at.x - 40, at.y - 40, 80, 80, green), 0);
    EXPECT_EQ(window.log().find("pinch ended"), std::string::npos) << window.log();

    ASSERT_TRUE(window.run("'" + xinput + "' scroll " + where + " up ctrl"));
    Shot spread(window.screenshotUntil("spread", shows(green)));
    EXPECT_TRUE(shows(green)(spread.s)) << "a step up with Ctrl spreads: the pad is green";
    EXPECT_NE(window.log().find("pinch ended at scale 1.250"), std::string::npos) << window.log();

    ASSERT_TRUE(window.run("'" + xinput + "' scroll " + where + " down ctrl"));
    Shot closed(window.screenshotUntil("closed", shows(red)));
    EXPECT_TRUE(shows(red)(closed.s)) << "a step down with Ctrl closes: the pad is red";
    EXPECT_NE(window.log().find("pinch ended at scale 0.800"), std::string::npos) << window.log();
    EXPECT_EQ(window.stop(), 0) << window.log();
}

}  // namespace
