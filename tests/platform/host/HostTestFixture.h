#pragma once
// A fresh application on the manual clock, surfaces the renderer draws into, and reading
// their pixels back.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <ostream>

#include "platform/foundation/Screen.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace hosttest {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    bool near(const Rgba& o, int tolerance = 6) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance &&
               std::abs(a - o.a) <= tolerance;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Straight-alpha pixel of an ARGB32 surface.
inline Rgba pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    std::uint32_t v =
        *reinterpret_cast<const std::uint32_t*>(d + size_t(y) * cairo_image_surface_get_stride(s) + size_t(x) * 4);
    int a = int(v >> 24);
    auto un = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
    return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

// Owns a surface for the length of a test.
struct Surface {
    cairo_surface_t* s = nullptr;
    explicit Surface(cairo_surface_t* surface) : s(surface) {}
    ~Surface() {
        if (s) cairo_surface_destroy(s);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    Rgba at(int x, int y) const { return pixel(s, x, y); }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
};

class HostTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        ui::Application::shared().reset();
        foundation::Screen::reset();
    }
    void TearDown() override {
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        ui::Application::shared().reset();
        foundation::Screen::reset();
        ManualClockTest::TearDown();
    }
    // A plain root of the given size, no status bar, drawn at a scale.
    static Surface draw(ui::View& root, double scale = 1.0) {
        host::RenderOptions o;
        o.drawStatusBar = false;
        return Surface(host::renderToSurface(root, scale, o));
    }
};

// A plain view filled with one colour.
inline std::shared_ptr<ui::View> box(const graphics::Rect& frame, const graphics::Color& color) {
    auto v = ui::View::make(frame);
    v->setBackgroundColor(color);
    return v;
}

}  // namespace hosttest
