// Text layers through the renderer: the glyphs in their colour at the presentation
// position, the shadow that follows them, alignment, and the rasterised bitmap that is
// drawn once, cut to the pixels that show, and reused while the layer moves; a burst of new
// layers in a window's frame, whose bitmaps the text worker draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "HostTestFixture.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/TextLayer.h"

using graphics::Color;
using graphics::Rect;
using hosttest::HostTest;
using hosttest::Rgba;

namespace {

class TextLayerRenderTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        root = ui::View::make(Rect(0, 0, 440, 120));
        root->setBackgroundColor(Color::gray(0.5));
    }
    std::shared_ptr<ui::TextLayer> text(const std::string& s, const Rect& frame, bool rasterize = true) {
        auto l = ui::TextLayer::create();
        l->setString(s);
        l->setFont(graphics::Font::boldSystemFontOfSize(20));
        l->setFontSize(20);
        l->setForegroundColor(Color::redColor());
        l->setShadowOpacity(0.8);
        l->setShadowOffset({2, 2});
        l->setShouldRasterize(rasterize);
        l->setAnchorPoint({0, 0});
        l->setFrame(frame);
        root->layer().addSublayer(l);
        return l;
    }
    static bool reddish(const Rgba& c) { return c.r > 200 && c.g < 80 && c.b < 80; }
    static bool darkened(const Rgba& c) { return c.r < 100 && c.g < 100 && std::abs(c.r - c.g) < 10; }
    // The box around the pixels that the predicate picks, in points of a 1× drawing.
    template <class Pred>
    static Rect inkBox(const hosttest::Surface& s, Pred pick) {
        int x0 = s.width(), y0 = s.height(), x1 = -1, y1 = -1;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (pick(s.at(x, y))) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0) return {};
        return Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }
    std::shared_ptr<ui::View> root;
};

TEST_F(TextLayerRenderTest, GlyphsDrawAtThePresentationPositionWithTheirShadowBelowRight) {
    auto l = text("WWWW", Rect(300, 10, 100, 30));
    ui::BasicAnimation a;
    a.keyPath = "position";
    a.fromValue = ui::AnimatableValue::point({300, 10});
    a.toValue = ui::AnimatableValue::point({0, 10});
    a.duration = 5;
    a.curve = ui::AnimationCurve::Linear;
    l->addAnimation(a, "Comment");
    foundation::RunLoop::main().advance(2.5);  // half-way: x 150

    hosttest::Surface s = draw(*root);
    Rect red = inkBox(s, reddish);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.minX(), 151, 3) << "glyphs start at the presentation position";
    EXPECT_LT(red.maxX(), 260) << "nothing at the model position";
    EXPECT_GT(red.minY(), 10) << "the line hangs from the top of the bounds";
    EXPECT_LT(red.maxY(), 40);
    // The shadow is dark grey, reaching beyond the glyphs' lower right.
    Rect shade = inkBox(s, darkened);
    ASSERT_FALSE(shade.isEmpty());
    EXPECT_GT(shade.maxX(), red.maxX() + 1);
    EXPECT_GT(shade.maxY(), red.maxY() + 1);
    EXPECT_EQ(s.at(150, 80), (Rgba{128, 128, 128, 255})) << "the grey below is untouched";

    // The same layer without a shadow casts none.
    l->setShadowOpacity(0);
    hosttest::Surface plain = draw(*root);
    EXPECT_TRUE(inkBox(plain, darkened).isEmpty());
}

TEST_F(TextLayerRenderTest, AlignmentPlacesTheLineAcrossTheBounds) {
    struct Case { ui::TextAlignmentMode mode; double expectedMid; } cases[] = {
        {ui::TextAlignmentMode::Natural, -1}, {ui::TextAlignmentMode::Center, 220}, {ui::TextAlignmentMode::Right, -1}};
    for (const auto& c : cases) {
        auto l = text("中央", Rect(0, 40, 440, 30), false);
        l->setShadowOpacity(0);
        l->setAlignmentMode(c.mode);
        hosttest::Surface s = draw(*root);
        Rect red = inkBox(s, reddish);
        ASSERT_FALSE(red.isEmpty());
        if (c.mode == ui::TextAlignmentMode::Center) {
            EXPECT_NEAR(red.midX(), c.expectedMid, 3);
        } else if (c.mode == ui::TextAlignmentMode::Natural) {
            EXPECT_LT(red.minX(), 5);
        } else {
            EXPECT_GT(red.maxX(), 434);
        }
        l->removeFromSuperlayer();
    }
}

// A moving rasterised layer is drawn into its bitmap once; the frames after reuse it, and
// look as the layer drawn directly does. What it draws changing draws it again.
TEST_F(TextLayerRenderTest, RasterisedLayerIsDrawnOnceAndReusedWhileItMoves) {
    auto l = text("再利用 Reuse", Rect(200, 20, 150, 30));
    ui::BasicAnimation a;
    a.keyPath = "position";
    a.fromValue = ui::AnimatableValue::point({200, 20});
    a.toValue = ui::AnimatableValue::point({0, 20});
    a.duration = 2;
    a.curve = ui::AnimationCurve::Linear;
    l->addAnimation(a, "Comment");

    auto before = host::rasterCacheStats();
    for (int frame = 0; frame < 5; ++frame) {
        foundation::RunLoop::main().advance(0.25);
        hosttest::Surface s = draw(*root);
    }
    auto after = host::rasterCacheStats();
    EXPECT_EQ(after.rasterizations - before.rasterizations, 1);
    EXPECT_EQ(after.reuses - before.reuses, 4);

    // The bitmap draws what the direct drawing draws.
    hosttest::Surface cached = draw(*root);
    l->setShouldRasterize(false);
    hosttest::Surface direct = draw(*root);
    int differing = 0;
    for (int y = 0; y < cached.height(); ++y)
        for (int x = 0; x < cached.width(); ++x)
            if (!cached.at(x, y).near(direct.at(x, y), 2)) ++differing;
    EXPECT_EQ(differing, 0);
    l->setShouldRasterize(true);

    struct Change { const char* what; std::function<void()> apply; } changes[] = {
        {"text", [&] { l->setString("別の文字"); }},
        {"colour", [&] { l->setForegroundColor(Color::blueColor()); }},
        {"size", [&] { l->setFontSize(14); }},
        {"shadow", [&] { l->setShadowOffset({3, 3}); }},
    };
    for (const auto& c : changes) {
        c.apply();
        auto s0 = host::rasterCacheStats();
        hosttest::Surface s = draw(*root);
        hosttest::Surface again = draw(*root);
        auto s1 = host::rasterCacheStats();
        EXPECT_EQ(s1.rasterizations - s0.rasterizations, 1) << c.what;
        EXPECT_EQ(s1.reuses - s0.reuses, 1) << c.what;
    }
    // Another scale is another bitmap, sharp at that scale.
    auto s0 = host::rasterCacheStats();
    hosttest::Surface twice = draw(*root, 2.0);
    EXPECT_EQ(host::rasterCacheStats().rasterizations - s0.rasterizations, 1);
}

// A rasterised layer's bitmap is cut to the pixels that show (the line's ascent and descent
// and the shadow's reach leave clear margins that every frame would blend), and the cut
// lands where it was: on a clear ground the layer draws the very pixels it draws without a
// bitmap, whether it stands on whole pixels or between them.
TEST_F(TextLayerRenderTest, ARasterisedBitmapIsCutToWhatShowsAndDrawsWhatTheLayerDraws) {
    root->setBackgroundColor(Color::clearColor());
    struct Case {
        const char* text;
        double size;
        ui::TextAlignmentMode alignment;
        Rect frame;
        double scale;
        double shadowOpacity;
    } cases[] = {
        {"wwww", 20, ui::TextAlignmentMode::Natural, Rect(30, 20, 80, 30), 1.0, 0.8},
        {"上のコメント", 18, ui::TextAlignmentMode::Center, Rect(0, 40, 440, 27), 2.0, 0.8},
        {"Agjpqy 8888", 14, ui::TextAlignmentMode::Natural, Rect(201.3, 60.6, 120, 21), 1.5, 0.8},
        {"影なし", 32, ui::TextAlignmentMode::Natural, Rect(300, 5, 110, 48), 1.0, 0},
    };
    auto word = [](const hosttest::Surface& s, int x, int y) {
        cairo_surface_flush(s.s);
        return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.s) +
                                                       size_t(y) * cairo_image_surface_get_stride(s.s) + size_t(x) * 4);
    };
    for (const auto& c : cases) {
        auto l = text(c.text, c.frame);
        l->setFontSize(c.size);
        l->setAlignmentMode(c.alignment);
        l->setShadowOpacity(c.shadowOpacity);
        hosttest::Surface cached = draw(*root, c.scale);
        auto bitmap = host::rasterBitmapOf(*l);
        ASSERT_TRUE(bitmap) << c.text;
        hosttest::Surface held(cairo_surface_reference(bitmap->surface));
        // Each edge row and column of the bitmap holds a pixel that shows.
        bool top = false, bottom = false, left = false, right = false;
        for (int x = 0; x < held.width(); ++x)
            top |= held.at(x, 0).a > 0, bottom |= held.at(x, held.height() - 1).a > 0;
        for (int y = 0; y < held.height(); ++y)
            left |= held.at(0, y).a > 0, right |= held.at(held.width() - 1, y).a > 0;
        EXPECT_TRUE(top && bottom && left && right) << c.text << ": a clear edge (top, bottom, left, right shows: " << top
                                                    << bottom << left << right << ")";

        l->setShouldRasterize(false);
        hosttest::Surface direct = draw(*root, c.scale);
        int differing = 0, shown = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                differing += word(cached, x, y) != word(direct, x, y);
                shown += direct.at(x, y).a > 0;
            }
        EXPECT_GT(shown, 100) << c.text;
        EXPECT_EQ(differing, 0) << c.text << " at scale " << c.scale;
        l->removeFromSuperlayer();
    }
}

// Comment bitmaps are blended with pixman straight onto an image target where Cairo would make
// that very blend, and through Cairo elsewhere: both give the same pixels, in a clipping overlay
// whatever clip, group, device offset, format and scale the drawing has around it.
TEST_F(TextLayerRenderTest, BitmapsBlendedStraightOntoTheTargetDrawWhatCairoDraws) {
    auto overlay = ui::View::make(Rect(20, 10, 380, 90));
    overlay->setBackgroundColor(std::nullopt);
    overlay->setClipsToBounds(true);
    root->addSubview(overlay);
    struct Comment { const char* text; Rect frame; } comments[] = {
        {"wwwww きたー", Rect(300, 5, 140, 24)},       // past the overlay's right edge
        {"8888888", Rect(-30, 30, 90, 24)},            // past its left edge
        {"長めのコメント", Rect(100.4, 70.6, 150, 24)},  // between pixels, past its bottom edge
        {"ここ好き", Rect(150, 40, 90, 24)},
    };
    for (const auto& c : comments) {
        auto l = text(c.text, c.frame);
        l->setFontSize(18);
        l->removeFromSuperlayer();
        overlay->layer().addSublayer(l);
    }
    auto top = text("上のコメント", Rect(0, 0, 380, 24));
    top->setAlignmentMode(ui::TextAlignmentMode::Center);
    top->setForegroundColor(Color{1, 0.5, 0, 1});
    top->removeFromSuperlayer();
    overlay->layer().addSublayer(top);
    // Between the comments, boxes that clip one of their own, the second translucent (drawn
    // into a group of the renderer's): a clip and a target that the comments after them do
    // not share.
    struct Box { Rect frame; double opacity; } boxes[] = {{Rect(205, 12, 60, 40), 0.6}, {Rect(60, 55, 50, 30), 1}};
    for (const auto& b : boxes) {
        auto box = ui::Layer::create();
        box->setFrame(b.frame);
        box->setMasksToBounds(true);
        box->setOpacity(b.opacity);
        auto inner = text("箱の中", Rect(-12, 6, 90, 24));
        inner->setForegroundColor(Color{0.2, 1, 0.4, 1});
        inner->removeFromSuperlayer();
        box->addSublayer(inner);
        overlay->layer().insertSublayer(box, 2);
    }
    // And one outside the overlay, past the surface's left and bottom edges.
    auto loose = text("はみ出し", Rect(-20, 100, 100, 24));
    loose->setFontSize(18);
    const long layers = long(std::size(comments)) + 2 + long(std::size(boxes));

    enum class Clip { None, TwoRects, OneRect, PartPixels, Round };
    struct Case {
        const char* what;
        cairo_format_t format;
        double scale;
        double dx, dy;  // the surface's device offset
        Clip clip;
        bool group;
        bool direct;  // blended without Cairo
    } cases[] = {
        {"plain", CAIRO_FORMAT_ARGB32, 1, 0, 0, Clip::None, false, true},
        {"two clip rectangles across comments", CAIRO_FORMAT_ARGB32, 1, 0, 0, Clip::TwoRects, false, true},
        {"a group of a clip's extent", CAIRO_FORMAT_ARGB32, 1, 0, 0, Clip::OneRect, true, true},
        {"a group within two rectangles", CAIRO_FORMAT_ARGB32, 1, 0, 0, Clip::TwoRects, true, true},
        {"a device offset", CAIRO_FORMAT_ARGB32, 1, -13, 9, Clip::TwoRects, false, true},
        {"a window's format", CAIRO_FORMAT_RGB24, 1, 0, 0, Clip::TwoRects, false, true},
        {"twice the scale", CAIRO_FORMAT_ARGB32, 2, 0, 0, Clip::OneRect, true, true},
        {"a clip of part pixels", CAIRO_FORMAT_ARGB32, 1, 0, 0, Clip::PartPixels, false, false},
        {"a round clip", CAIRO_FORMAT_ARGB32, 1, 0, 0, Clip::Round, false, false},
    };
    auto render = [&](const Case& c) {
        cairo_surface_t* s = cairo_image_surface_create(c.format, int(440 * c.scale), int(120 * c.scale));
        cairo_surface_set_device_offset(s, c.dx, c.dy);
        cairo_t* cr = cairo_create(s);
        const double k = c.scale;
        switch (c.clip) {
            case Clip::None: break;
            case Clip::TwoRects:
                cairo_rectangle(cr, 0, 0, 190 * k, 120 * k);
                cairo_rectangle(cr, 230 * k, 30 * k, 150 * k, 60 * k);
                cairo_clip(cr);
                break;
            case Clip::OneRect:
                cairo_rectangle(cr, 37 * k, 23 * k, 300 * k, 70 * k);
                cairo_clip(cr);
                break;
            case Clip::PartPixels:
                cairo_rectangle(cr, 100.5, 30.5, 200, 50);  // its edges cut through the boxes too
                cairo_clip(cr);
                break;
            case Clip::Round:
                cairo_arc(cr, 200, 60, 130, 0, 2 * M_PI);  // round about the boxes too
                cairo_clip(cr);
                break;
        }
        if (c.group) cairo_push_group(cr);
        cairo_scale(cr, k, k);
        host::RenderOptions o;
        o.drawStatusBar = false;
        host::renderTree(cr, *root, o);
        if (c.group) {
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return s;
    };
    auto word = [](const hosttest::Surface& s, int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.s) +
                                                       size_t(y) * cairo_image_surface_get_stride(s.s) + size_t(x) * 4);
    };
    for (const auto& c : cases) {
        const long before = host::rasterCacheStats().directBlends;
        hosttest::Surface direct(render(c));
        const long blended = host::rasterCacheStats().directBlends - before;
        host::setDirectBlending(false);
        hosttest::Surface through(render(c));
        host::setDirectBlending(true);
        EXPECT_EQ(host::rasterCacheStats().directBlends - before, blended) << c.what << ": all through Cairo";
        EXPECT_EQ(blended, c.direct ? layers : 0) << c.what;
        int differing = 0, inked = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                differing += word(direct, x, y) != word(through, x, y);
                // A glyph or its shadow, not the grey ground nor what the clip left clear.
                const std::uint32_t w = word(through, x, y);
                const int r = int(w >> 16) & 255, g = int(w >> 8) & 255;
                inked += w != 0 && (c.format == CAIRO_FORMAT_RGB24 || w >> 24 == 255) && (r > 200 || g < 100);
            }
        EXPECT_GT(inked, 500) << c.what;
        EXPECT_EQ(differing, 0) << c.what;
    }
}

// A line too wide for any bitmap gets none, once: the frames after do not lay it out again.
TEST_F(TextLayerRenderTest, ALineTooWideForABitmapIsNotTriedAgainEachFrame) {
    auto l = text(std::string(4000, 'w'), Rect(0, 20, 150, 40));
    l->setFontSize(36);
    auto s0 = host::rasterCacheStats();
    for (int frame = 0; frame < 3; ++frame) hosttest::Surface s = draw(*root);
    auto s1 = host::rasterCacheStats();
    EXPECT_EQ(s1.rasterizations - s0.rasterizations, 1);
    EXPECT_EQ(s1.reuses - s0.reuses, 2);
}

TEST_F(TextLayerRenderTest, APausedLayerNeedsNoNewFrames) {
    auto l = text("停止", Rect(200, 20, 100, 30));
    ui::BasicAnimation a;
    a.keyPath = "position";
    a.fromValue = ui::AnimatableValue::point({200, 20});
    a.toValue = ui::AnimatableValue::point({0, 20});
    a.duration = 5;
    l->addAnimation(a, "Comment");
    EXPECT_TRUE(host::treeIsAnimating(*root));
    double t = l->convertTime(ui::Layer::mediaTime(), nullptr);
    l->setSpeed(0);
    l->setTimeOffset(t);
    EXPECT_FALSE(host::treeIsAnimating(*root));
    l->setSpeed(1);
    EXPECT_TRUE(host::treeIsAnimating(*root));
}

// A frame of the window, drawn over the last one at a scale.
void windowFrame(cairo_surface_t* target, ui::View& root, double scale = 1.0) {
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scale, scale);
    host::RenderOptions o;
    o.drawStatusBar = false;
    host::renderTree(cr, root, o);
    cairo_destroy(cr);
}

// A window's frame makes at most kTextBitmapsPerFrame new bitmaps itself, of at most
// kTextBitmapBytesPerFrame of text after the first; the text worker draws the rest, and later frames show those layers, never one before a layer that came
// earlier. A frame with no more new layers than that shows them all at once.
TEST_F(TextLayerRenderTest, ABurstOfNewLayersShowsOverLaterFramesInTheirOrder) {
    const int most = host::kTextBitmapsPerFrame;
    hosttest::Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 440, 120));
    // Texts of a kilobyte: the frame's share of their bytes ends it after two.
    const size_t longText = host::kTextBitmapBytesPerFrame / 2;
    struct Case {
        int layers;
        size_t textBytes;  // 0: a short text
        int mostHere;
        int framesToShowAll;
    } cases[] = {{most, 0, most, 1}, {3 * most + 5, 0, most, 2}, {6, longText, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layers) + " new layers of " + std::to_string(c.textBytes) + " bytes");
        std::vector<std::shared_ptr<ui::TextLayer>> layers;
        for (int i = 0; i < c.layers; ++i) {
            std::string body = "弾幕 " + std::to_string(i);
            if (c.textBytes > body.size()) body.append(c.textBytes - body.size(), 'w');
            layers.push_back(text(body, Rect(5 + (i % 4) * 105, (i / 4) * 9 % 96, 100, 24)));
        }
        int frames = 0;
        for (;;) {
            auto s0 = host::rasterCacheStats();
            windowFrame(target.s, *root);
            ++frames;
            const long madeHere = host::rasterCacheStats().rasterizations - s0.rasterizations;
            EXPECT_LE(madeHere, c.mostHere) << "frame " << frames;
            if (frames == 1) {
                EXPECT_EQ(madeHere, std::min(c.layers, c.mostHere)) << "the frame makes its share";
            }
            int shown = 0;
            while (shown < c.layers && host::rasterBitmapOf(*layers[size_t(shown)])) ++shown;
            for (int i = shown; i < c.layers; ++i)
                EXPECT_FALSE(host::rasterBitmapOf(*layers[size_t(i)])) << "layer " << i << " shows before layer " << shown;
            EXPECT_EQ(host::rasterCacheStats().waiting, size_t(c.layers - shown)) << "frame " << frames;
            EXPECT_EQ(host::treeIsAnimating(*root), shown < c.layers) << "the window draws again while one waits";
            if (shown == c.layers || frames == 5) break;
            ASSERT_TRUE(foundation::waitForWorkers(60));
        }
        EXPECT_EQ(frames, c.framesToShowAll);
        for (auto& l : layers) l->removeFromSuperlayer();
    }
}

// The text worker has fonts of its own: its bitmap of a drawing is the main thread's, pixel
// for pixel and placed alike. Each drawing is made twice in one frame: first by the frame,
// then, past the frame's share, by the worker.
TEST_F(TextLayerRenderTest, TheWorkersBitmapOfADrawingIsTheFramesPixelForPixel) {
    const int most = host::kTextBitmapsPerFrame;
    struct Drawing {
        std::string text;
        double size;
        Color colour;
        ui::TextAlignmentMode alignment;
        double width;
        double shadowOpacity;
    } drawings[] = {
        {"流れるコメント wwww", 20, Color::whiteColor(), ui::TextAlignmentMode::Natural, 200, 0.8},
        {"上のコメント", 18, Color{1, 128 / 255.0, 128 / 255.0, 1}, ui::TextAlignmentMode::Center, 440, 0.8},
        {"Agjpqy 8888", 14, Color::redColor(), ui::TextAlignmentMode::Natural, 120, 0},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
         24, Color{1, 1, 0, 1}, ui::TextAlignmentMode::Natural, 150, 0.8},
        {"a\xCC\x81\xCC\x88\xCD\x9C" "a\xCC\x81\xCC\x88\xCD\x9C \xE2\x80\xAE" "abc\xE2\x80\xAD" "def", 32,
         Color{0, 1, 1, 1}, ui::TextAlignmentMode::Natural, 300, 0.8},
    };
    const int count = int(std::size(drawings));
    ASSERT_LT(count, most);
    auto word = [](cairo_surface_t* s, int x, int y) {
        return cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s) + size_t(x) * 4;
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        std::vector<std::shared_ptr<ui::TextLayer>> made;
        auto add = [&](const Drawing& d, double y) {
            auto l = text(d.text, Rect(0, y, d.width, 40));
            l->setFontSize(d.size);
            l->setForegroundColor(d.colour);
            l->setAlignmentMode(d.alignment);
            l->setShadowOpacity(d.shadowOpacity);
            made.push_back(l);
        };
        for (int i = 0; i < count; ++i) add(drawings[i], 10 * i);
        for (int i = count; i < most; ++i) add({"詰め " + std::to_string(i), 12, Color::whiteColor(),
                                                 ui::TextAlignmentMode::Natural, 80, 0}, 60);
        for (int i = 0; i < count; ++i) add(drawings[i], 10 * i);
        hosttest::Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(440 * scale), int(120 * scale)));
        const auto s0 = host::rasterCacheStats();
        windowFrame(target.s, *root, scale);
        ASSERT_TRUE(foundation::waitForWorkers(60));
        windowFrame(target.s, *root, scale);
        EXPECT_EQ(host::rasterCacheStats().handedOff - s0.handedOff, count) << "the copies are the worker's";
        EXPECT_EQ(host::rasterCacheStats().rasterizations - s0.rasterizations, most);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(drawings[i].text);
            auto here = host::rasterBitmapOf(*made[size_t(i)]);
            auto there = host::rasterBitmapOf(*made[size_t(most + i)]);
            ASSERT_TRUE(here && there);
            EXPECT_EQ(here->x, there->x);
            EXPECT_EQ(here->y, there->y);
            const int w = cairo_image_surface_get_width(here->surface), h = cairo_image_surface_get_height(here->surface);
            ASSERT_EQ(w, cairo_image_surface_get_width(there->surface));
            ASSERT_EQ(h, cairo_image_surface_get_height(there->surface));
            int differing = 0;
            for (int y = 0; y < h; ++y)
                differing += std::memcmp(word(here->surface, 0, y), word(there->surface, 0, y), size_t(w) * 4) != 0;
            EXPECT_EQ(differing, 0) << "rows that differ";
        }
        for (auto& l : made) l->removeFromSuperlayer();
    }
}

}  // namespace

namespace {

// A comment's layer is sized by measuring its one line; at the top edge of the picture its
// glyphs must lie within those bounds (nothing above them cut off by the edge, nothing below
// them reaching into the next row), rasterised or not, at every scale.
TEST_F(TextLayerRenderTest, AMeasuredLineHoldsItsGlyphsWithinItsBounds) {
    const double top = 30;  // the layer's top edge; ink above it would be cut at a real edge
    for (double size : {12.5, 14.0, 18.0, 20.0, 32.0}) {
        for (std::string body : {"上のコメント", "流れるコメント wwww", "8888888888", "Agjpqy"}) {
            for (bool rasterize : {true, false}) {
                for (double scale : {1.0, 2.0}) {
                    graphics::Font f = graphics::Font::boldSystemFontOfSize(size);
                    graphics::Size m = graphics::TextMeasurer::sizeOfLine(body, f);
                    auto l = text(body, Rect(10, top, m.width, m.height), rasterize);
                    l->setFont(f);
                    l->setFontSize(size);
                    l->setShadowOpacity(0);
                    hosttest::Surface s = draw(*root, scale);
                    Rect red = inkBox(s, reddish);
                    l->removeFromSuperlayer();
                    std::string what = body + " at " + std::to_string(size) + (rasterize ? " rasterised" : "") +
                                       " scale " + std::to_string(scale);
                    ASSERT_FALSE(red.isEmpty()) << what;
                    EXPECT_GE(red.minY(), top * scale) << what;
                    EXPECT_LE(red.maxY(), (top + m.height) * scale) << what;
                    EXPECT_GE(red.minX(), 10 * scale - 1) << what;
                    EXPECT_LE(red.maxX(), (10 + m.width) * scale + 1) << what;
                }
            }
        }
    }
}

}  // namespace
