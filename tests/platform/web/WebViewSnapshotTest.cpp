// An HTML description with links drawn through the real renderer: in its panel, clipped
// by its cell, and moved with the panel, against a stored image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "WebTestSupport.h"
#include "platform/host/ImageCompare.h"
#include "platform/host/Renderer.h"

using graphics::Color;
using graphics::Rect;

namespace {

constexpr double kSnapshotScale = 1.0;

struct Surface {
    cairo_surface_t* s;
    ~Surface() { cairo_surface_destroy(s); }
    // Straight-alpha red, green, blue at a point.
    std::array<int, 3> rgb(int x, int y) const {
        cairo_surface_flush(s);
        auto* d = cairo_image_surface_get_data(s);
        std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(s) + x * 4);
        return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
    }
};

const char* kDescription =
    "<div style='font-family:Helvetica;font-size:13px'>"
    "テスト動画の説明です。続きは<a href=\"http://www.example.test/watch/sm9\">sm9</a>で、"
    "マイリストは<a href=\"http://www.example.test/mylist/12345\">mylist/12345</a>へ。<br />"
    "<br /><b>太字</b>と<i>italic</i>、<font color=\"#cc0000\">赤い文字</font>。"
    "<ul><li>一つ目</li><li>二つ目</li></ul>"
    "<a href=\"http://www.example.test/watch/sm10\">http://www.example.test/watch/sm10</a>"
    "</div>";

class WebViewSnapshotTest : public webtest::WebTest {
protected:
    void expectSnapshot(ui::View& root, const std::string& name) {
        std::string path = ORNIVO_SNAPSHOT_DIR;  // appended in place: GCC 12 warned of a temporary's bounds
        path += "/" + name + ".png";
        host::RenderOptions options;
        options.drawStatusBar = false;
        Surface s{host::renderToSurface(root, kSnapshotScale, options)};
        const char* update = std::getenv("ORNIVO_UPDATE_SNAPSHOTS");
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(ORNIVO_SNAPSHOT_DIR);
            ASSERT_EQ(cairo_surface_write_to_png(s.s, path.c_str()), CAIRO_STATUS_SUCCESS);
            return;
        }
        host::ImageDifference d = host::compareWithPng(s.s, path);
        EXPECT_TRUE(host::withinTolerance(d)) << name << ": " << d.message;
        if (!host::withinTolerance(d)) {
            std::string out = ::testing::TempDir() + name + "-actual.png";
            cairo_surface_write_to_png(s.s, out.c_str());
            ADD_FAILURE() << "drawn image kept at " << out;
        }
    }
};

TEST_F(WebViewSnapshotTest, ADescriptionWithLinksDrawsInItsPanelClippedByItsCell) {
    // A panel in the movie page's grey; the description in a cell that clips it, the
    // web view clear and not opaque, sized to fit its page as the page's row is.
    auto root = ui::View::make(Rect(0, 0, 520, 300));
    root->setBackgroundColor(Color::gray(0.3));
    auto panel = ui::View::make(Rect(10, 10, 500, 280));
    panel->setBackgroundColor(Color::gray(0.88));
    root->addSubview(panel);
    auto cell = ui::View::make(Rect(10, 10, 240, 130));
    cell->setBackgroundColor(Color::whiteColor());
    cell->setClipsToBounds(true);
    panel->addSubview(cell);
    auto web = ui::View::make<web::WebView>(Rect(5, 5, 230, 44));
    web->setBackgroundColor(Color::clearColor());
    web->setOpaque(false);
    web->loadHTMLString(kDescription);
    web->sizeToFit();
    cell->addSubview(web);
    ASSERT_GT(web->frame().height(), 130) << "the page is taller than the cell that clips it";

    // The same page in a second cell, half out of the panel's right edge: the panel clips it.
    panel->setClipsToBounds(true);
    auto moved = ui::View::make(Rect(380, 10, 240, 260));
    moved->setBackgroundColor(Color::whiteColor());
    panel->addSubview(moved);
    auto web2 = ui::View::make<web::WebView>(Rect(5, 5, 230, 44));
    web2->setBackgroundColor(Color::clearColor());
    web2->setOpaque(false);
    web2->loadHTMLString(kDescription);
    web2->sizeToFit();
    moved->addSubview(web2);
    settle();

    expectSnapshot(*root, "web-description-with-links");

    // What the image must show whatever the fonts: link-blue text in the page, the cell's
    // white below the page's clipped end, and nothing of the second page past the panel.
    Surface s{host::renderToSurface(*root, 1.0, host::RenderOptions{false, {}})};
    int blue = 0;
    for (int y = 20; y < 150; ++y)
        for (int x = 20; x < 260; ++x) {
            auto c = s.rgb(x, y);
            if (c[2] > 180 && c[0] < 90 && c[1] < 90) ++blue;
        }
    EXPECT_GT(blue, 20) << "links are drawn in blue";
    auto near = [](std::array<int, 3> c, int v) {
        return std::abs(c[0] - v) <= 2 && std::abs(c[1] - v) <= 2 && std::abs(c[2] - v) <= 2;
    };
    EXPECT_TRUE(near(s.rgb(30, 10 + 10 + 130 + 5), 224)) << "the cell clips the page";
    EXPECT_TRUE(near(s.rgb(515, 100), 77)) << "the panel clips the moved page";
}

TEST_F(WebViewSnapshotTest, WhatIsDrawnFollowsANewPageANewSizeAndScrolling) {
    auto root = ui::View::make(Rect(0, 0, 200, 200));
    auto web = ui::View::make<web::WebView>(Rect(0, 0, 200, 100));
    root->addSubview(web);
    auto colourAt = [&](int x, int y) {
        Surface s{host::renderToSurface(*root, 2.0, host::RenderOptions{false, {}})};
        return s.rgb(x, y);
    };
    web->loadHTMLString("<body style='margin:0;background:#ff0000'><div style='height:400px'></div>"
                        "<div style='height:100px;background:#00ff00'></div></body>");
    EXPECT_EQ(colourAt(100, 100), (std::array<int, 3>{255, 0, 0}));
    // Drawn again unchanged (from what was kept), then a new page.
    EXPECT_EQ(colourAt(100, 100), (std::array<int, 3>{255, 0, 0}));
    web->loadHTMLString("<body style='margin:0;background:#0000ff'><div style='height:400px'></div></body>");
    settle();
    EXPECT_EQ(colourAt(100, 100), (std::array<int, 3>{0, 0, 255}));
    // Grown: the new part is drawn too; scrolled: the page moves.
    web->setFrame(Rect(0, 0, 200, 200));
    EXPECT_EQ(colourAt(100, 300), (std::array<int, 3>{0, 0, 255}));
    web->loadHTMLString("<body style='margin:0;background:#ff0000'><div style='height:400px'></div>"
                        "<div style='height:100px;background:#00ff00'></div></body>");
    settle();
    web->setContentOffset({0, 300});
    EXPECT_EQ(colourAt(100, 300), (std::array<int, 3>{0, 255, 0}));
}

}  // namespace
