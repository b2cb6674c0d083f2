// Comments past twice their overlay's area of bitmaps, shown as a worker's pictures: the
// frame that starts composing draws them itself, the pictures show what the comments show,
// and the overlay leaves the pictures only below once its area, so it does not flip between
// the two drawings at one threshold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostTestFixture.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Damage.h"
#include "platform/ui/TextLayer.h"

using graphics::Color;
using graphics::Rect;
using hosttest::HostTest;
using hosttest::Surface;

namespace {

class ComposedOverlayTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        root = hosttest::box(Rect(0, 0, 320, 200), Color::gray(0.3));
        overlay = ui::Layer::create();
        overlay->setAnchorPoint({0, 0});
        overlay->setFrame(Rect(10, 10, 240, 120));
        overlay->setMasksToBounds(true);
        root->layer().addSublayer(overlay);
    }
    void TearDown() override {
        overlay->removeFromSuperlayer();
        frame();  // lets the composed overlay go
        foundation::waitForWorkers(60);
        HostTest::TearDown();
    }
    // Comments over one another, each bitmap about a sixth of the overlay.
    void addComments(int count) {
        for (int i = 0; i < count; ++i) {
            auto l = ui::TextLayer::create();
            l->setString("WWWWWWWW " + std::to_string(comments.size()));
            l->setFontSize(22);
            l->setForegroundColor(comments.size() % 2 ? Color::whiteColor() : Color{1, 0.5, 0, 1});
            l->setShadowOpacity(0.8);
            l->setShadowOffset({2, 2});
            l->setShouldRasterize(true);
            l->setAnchorPoint({0, 0});
            l->setFrame(Rect(double(comments.size() * 7 % 90), double(comments.size() * 13 % 90), 180, 28));
            overlay->addSublayer(l);
            comments.push_back(l);
        }
    }
    void keep(size_t count) {
        while (comments.size() > count) {
            comments.back()->removeFromSuperlayer();
            comments.pop_back();
        }
    }
    // How much of the overlay the comments' bitmaps cover.
    double coverage() {
        double area = 0;
        for (auto& l : comments)
            if (auto b = host::rasterBitmapOf(*l))
                area += double(cairo_image_surface_get_width(b->surface)) * cairo_image_surface_get_height(b->surface);
        return area / (240.0 * 120.0);
    }
    // A frame of the window over the last one.
    void frame() {
        cairo_t* cr = cairo_create(shown.s);
        host::RenderOptions o;
        o.drawStatusBar = false;
        host::renderTree(cr, *root, o);
        cairo_destroy(cr);
    }
    Surface snapshot() { return draw(*root); }
    // Pixels whose channels differ by more than the tolerance.
    static int differing(const Surface& a, const Surface& b, int tolerance) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (!a.at(x, y).near(b.at(x, y), tolerance)) ++n;
        return n;
    }
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::Layer> overlay;
    std::vector<std::shared_ptr<ui::TextLayer>> comments;
    Surface shown{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 200)};
};

TEST_F(ComposedOverlayTest, PastTwiceItsAreaTheOverlayShowsPicturesOfWhatItsCommentsShow) {
    addComments(24);
    Surface exact = snapshot();  // makes every bitmap, and composes nothing
    ASSERT_GT(coverage(), 2.0);
    ASSERT_FALSE(host::overlayIsComposed(*overlay));

    const long pictures = host::composedPictures();
    frame();
    EXPECT_TRUE(host::overlayIsComposed(*overlay));
    EXPECT_EQ(differing(shown, exact, 0), 0) << "before its first picture the frame draws the comments itself";

    ASSERT_TRUE(foundation::waitForWorkers(60));
    EXPECT_EQ(host::composedPictures(), pictures + 1);
    cairo_t* cr = cairo_create(shown.s);
    cairo_set_source_rgb(cr, 1, 0, 1);  // nothing of the last frame may show through
    cairo_paint(cr);
    cairo_destroy(cr);
    frame();
    // Blended into a clear picture first, a pixel may round a step otherwise.
    EXPECT_EQ(differing(shown, exact, 2), 0) << "the picture shows what the comments show";
}

TEST_F(ComposedOverlayTest, TheOverlayLeavesItsPicturesOnlyBelowOnceItsArea) {
    addComments(24);
    Surface made = snapshot();
    const double each = coverage() / 24;
    // Comments kept, and whether the frames after show pictures.
    struct Step {
        size_t kept;
        bool composed;
    } steps[] = {
        {24, true},
        {size_t(1.5 / each), true},   // between the thresholds: as it was
        {size_t(0.8 / each), false},  // below once: drawn one by one
        {size_t(1.5 / each), false},  // between again: as it was
        {size_t(1.9 / each), false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.kept) + " comments");
        keep(s.kept);
        // A frame decides on the area of the frame before.
        for (int f = 0; f < 4; ++f) {
            frame();
            ASSERT_TRUE(foundation::waitForWorkers(60));
            if (f > 0) {
                EXPECT_EQ(host::overlayIsComposed(*overlay), s.composed) << "frame " << f;
            }
        }
        EXPECT_EQ(differing(shown, snapshot(), 2), 0);
    }
}

// While the overlay shows pictures, a window's repaint covers all of it: a newer picture may
// come any frame.
TEST_F(ComposedOverlayTest, AComposedOverlayIsRepaintedWhole) {
    addComments(24);
    Surface made = snapshot();
    host::RenderOptions o;
    o.drawStatusBar = false;
    host::DamageTracker tracker;
    auto repaint = [&](const host::Damage& d) {
        cairo_t* cr = cairo_create(shown.s);
        host::renderDamaged(cr, *root, d, o);
        cairo_destroy(cr);
    };
    repaint(tracker.update(*root, o));
    ASSERT_TRUE(host::overlayIsComposed(*overlay));
    ASSERT_TRUE(foundation::waitForWorkers(60));
    host::Damage d = tracker.update(*root, o);
    ASSERT_FALSE(d.full);
    EXPECT_GE(d.area(), 240.0 * 120.0) << "the whole overlay";
    repaint(d);
    EXPECT_EQ(differing(shown, snapshot(), 2), 0);
}

}  // namespace
