// Repainting only what changed: after one change to the tree, repainting the damaged
// region over the last frame gives exactly the pixels of a full repaint, and a playing
// movie damages only its picture and the comments over it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "HostTestFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Damage.h"
#include "platform/media/MovieView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayer.h"
#include "platform/ui/ViewAnimation.h"

using graphics::Color;
using graphics::Rect;
using hosttest::box;
using hosttest::HostTest;
using hosttest::Surface;

namespace {

// Builds a w×h frame, four bytes per pixel in blue, green, red order with the fourth set to 0 and
// rows stride bytes apart; blue and green step with x % 7 and y % 5 so a picture drawn with any
// offset shows, e.g. b 40, g 40 at x 3, y 2 gives bytes 43, 42, r, 0.
std::shared_ptr<media::VideoFrame> picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto f = std::make_shared<media::VideoFrame>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = f->data() + size_t(y) * f->stride + size_t(x) * 4;
            p[0] = std::uint8_t(b + x % 7);
            p[1] = std::uint8_t(g + y % 5);
            p[2] = r;
            p[3] = 0;
        }
    return f;
}

// Cairo smooths an edge under a clip a shade differently from one without: a pixel
// differs when a channel is off by more than that.
bool near(std::uint32_t a, std::uint32_t b) {
    // Shifts of 0, 8, 16 and 24 take each byte of the packed pixel in turn, so 0xff808080 and
    // 0xff808484 are near (two channels off by 4) while one channel off by 5 is not.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 4) return false;
    return true;
}

// The first pixel where the two surfaces differ, or empty.
std::string firstDifference(cairo_surface_t* a, cairo_surface_t* b) {
    // Flushes both surfaces so any pending drawing is in the image data before its raw bytes are
    // read.
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    // Sizes must match before rows are walked, so rows of different lengths are never compared.
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return "sizes differ";
    for (int y = 0; y < h; ++y) {
        // Rows are found by each surface's stride, which may be wider than four bytes times the
        // width.
        const auto* ra = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(a) +
                                                                size_t(y) * cairo_image_surface_get_stride(a));
        const auto* rb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b) +
                                                                size_t(y) * cairo_image_surface_get_stride(b));
        for (int x = 0; x < w; ++x)
            if (ra[x] != rb[x] && !near(ra[x], rb[x])) {
                std::ostringstream os;
                os << "at " << x << "," << y << ": partial " << std::hex << ra[x] << ", full " << rb[x];
                return os.str();
            }
    }
    return "";
}

// A tree with one of each case the damage has to handle: a clipping scroller with children, a
// shadowed panel with a child, two overlapping boxes, a label, a movie, and a shadowed text layer
// added straight to the root's layer rather than as a view. Each case builds a new Scene, so no
// change carries over.
struct Scene {
    std::shared_ptr<ui::View> root = box({0, 0, 320, 240}, Color::whiteColor());
    std::shared_ptr<ui::View> red = box({10, 10, 40, 40}, Color::redColor());
    std::shared_ptr<ui::Label> label = ui::View::make<ui::Label>(Rect(60, 10, 120, 24));
    std::shared_ptr<ui::View> scroller = box({10, 60, 140, 100}, Color::gray(0.8));
    std::shared_ptr<ui::View> green = box({0, 0, 60, 30}, Color::rgba(0, 1, 0));
    std::shared_ptr<ui::View> blue = box({20, 50, 60, 30}, Color::blueColor());
    std::shared_ptr<ui::View> panel = box({170, 60, 120, 100}, Color::rgba(1, 1, 0));
    std::shared_ptr<ui::View> inner = box({10, 10, 30, 30}, Color::blackColor());
    std::shared_ptr<ui::View> under = box({200, 180, 40, 40}, Color::redColor());
    std::shared_ptr<ui::View> over = box({220, 190, 40, 40}, Color::blueColor());
    std::shared_ptr<ui::TextLayer> comment = ui::TextLayer::create();
    std::shared_ptr<media::MovieView> movie = ui::View::make<media::MovieView>(Rect(20, 175, 96, 54));

    // Members are made first in declaration order; the body only assembles them, and the order of
    // addSubview sets stacking, so over sits above under where they overlap, 220..240 by 190..220.
    Scene() {
        label->setText("Hello");
        root->addSubview(red);
        root->addSubview(label);
        scroller->setClipsToBounds(true);
        scroller->addSubview(green);
        scroller->addSubview(blue);
        root->addSubview(scroller);
        panel->addSubview(inner);
        panel->layer().setShadowOpacity(0.5);
        root->addSubview(panel);
        root->addSubview(under);
        root->addSubview(over);
        movie->setVideoFrame(picture(64, 36, 200, 40, 40));
        root->addSubview(movie);
        comment->setString("a comment");
        comment->setFontSize(14);
        comment->setForegroundColor(Color::blackColor());
        comment->setShadowOpacity(1);
        comment->setShadowRadius(2);
        // The comment's frame lies inside the movie's 20..116 by 175..229, so its shadowed text
        // overlaps the picture.
        comment->setFrame({30, 180, 60, 20});
        root->layer().addSublayer(comment);
    }
};

// Animates red's frame to x = to and its alpha to 0.4 over 1.0 s of run-loop time on a linear
// curve; from x 10 to 200, advancing the loop 0.3 s puts it at 10 + 0.3 × 190 = 67.
void animateRed(Scene& s, double to) {
    ui::ViewAnimation::begin();
    ui::ViewAnimation::setDuration(1.0);
    ui::ViewAnimation::setCurve(ui::AnimationCurve::Linear);
    s.red->setFrame({to, 10, 40, 40});
    s.red->setAlpha(0.4);
    ui::ViewAnimation::commit();
}

// One case: before, when not null, runs ahead of the first frame so its effect is part of the
// baseline; change runs between the two frames and is what the damage must cover.
struct Change {
    const char* what;
    std::function<void(Scene&)> before;  // before the first frame
    std::function<void(Scene&)> change;  // between the two frames
};

TEST_F(HostTest, RepaintingTheDamageGivesTheFullRepaintsPixels) {
    auto& loop = foundation::RunLoop::main();
    // In "a running animation steps" the baseline is 0.2 s in and the change 0.13 s more; in "an
    // animation ends" it is 0.9 s in and then 0.2 s more, past the 1.0 s duration.
    const Change changes[] = {
        {"a view moves", nullptr, [](Scene& s) { s.red->setFrame({13.5, 12, 40, 40}); }},
        {"a view is removed", nullptr, [](Scene& s) { s.label->removeFromSuperview(); }},
        {"a view is hidden", nullptr, [](Scene& s) { s.blue->setHidden(true); }},
        {"a view with a subview turns translucent", nullptr, [](Scene& s) { s.panel->setAlpha(0.5); }},
        {"a background colour changes", nullptr, [](Scene& s) { s.inner->setBackgroundColor(Color::redColor()); }},
        {"a clipping view scrolls", nullptr, [](Scene& s) { s.scroller->setBounds({0, 25, 140, 100}); }},
        {"a label's text changes", nullptr, [](Scene& s) { s.label->setText("Hello, world"); }},
        {"a text layer moves and changes",
         nullptr,
         [](Scene& s) {
             // Moving and lengthening the text at once makes the damage cover both the old place
             // and the new, longer text.
             s.comment->setPosition({150, 200});
             s.comment->setString("a much longer comment that runs past its bounds");
         }},
        {"a view comes to the front", nullptr, [](Scene& s) { s.root->bringSubviewToFront(s.under.get()); }},
        {"an animation starts and steps", nullptr,
         [&](Scene& s) {
             animateRed(s, 200);
             // 0.3 s into the 1 s animation: the damage must cover red where it started and where
             // the step put it.
             loop.advance(0.3);
         }},
        {"a running animation steps", [&](Scene& s) { animateRed(s, 200); loop.advance(0.2); },
         [&](Scene&) { loop.advance(0.13); }},
        {"an animation ends", [&](Scene& s) { animateRed(s, 200); loop.advance(0.9); },
         [&](Scene&) { loop.advance(0.2); }},
        {"a movie shows its next picture", nullptr,
         [](Scene& s) { s.movie->setVideoFrame(picture(64, 36, 30, 160, 60)); }},
        {"a view with a subview is scaled up", nullptr,
         [](Scene& s) { s.panel->setTransform(ui::AffineTransform::makeScale(1.3, 1.3)); }},
        {"a scaled view is scaled back", [](Scene& s) { s.panel->setTransform(ui::AffineTransform::makeScale(0.8, 0.8)); },
         [](Scene& s) { s.panel->setTransform(ui::AffineTransform{}); }},
        {"a view is added", nullptr, [](Scene& s) { s.scroller->addSubview(box({90, 5, 30, 30}, Color::blackColor())); }},
    };
    // The damage is noted without any scale, so the partial repaint applies cairo_scale with the
    // same factor the full render was given.
    for (double scale : {1.0, 1.5}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
            Scene s;
            if (c.before) c.before(s);
            host::RenderOptions o;
            o.drawStatusBar = false;
            host::DamageTracker tracker;
            // A new tracker's first update reports the whole window, and a second with nothing
            // changed reports nothing; only then is the change measured.
            host::Damage first = tracker.update(*s.root, o);
            EXPECT_TRUE(first.full);
            Surface shown(host::renderToSurface(*s.root, scale, o));
            EXPECT_TRUE(tracker.update(*s.root, o).isEmpty()) << "nothing changed yet";

            c.change(s);
            host::Damage d = tracker.update(*s.root, o);
            ASSERT_FALSE(d.full);
            EXPECT_FALSE(d.rects.empty());
            // Under 60% of the window, 320 × 240 × 0.6 = 46080 square points, so damage spreading
            // far beyond the change fails even when the pixels would match.
            EXPECT_LT(d.area(), 320 * 240 * 0.6) << "only around the change";
            cairo_t* cr = cairo_create(shown.s);
            cairo_scale(cr, scale, scale);
            // Only the damaged region is redrawn, over the last frame's pixels still in shown.
            host::renderDamaged(cr, *s.root, d, o);
            cairo_destroy(cr);

            // A fresh full render of the changed tree is the reference; any pixel the damage
            // missed still shows the old frame and is reported.
            Surface full(host::renderToSurface(*s.root, scale, o));
            EXPECT_EQ(firstDifference(shown.s, full.s), "");
        }
    }
}

TEST_F(HostTest, APlayingMovieDamagesOnlyItsPictureAndComments) {
    auto& loop = foundation::RunLoop::main();
    auto root = box({0, 0, 1024, 768}, Color::whiteColor());
    root->addSubview(box({0, 0, 1024, 44}, Color::gray(0.3)));  // a bar that stays
    auto label = ui::View::make<ui::Label>(Rect(20, 700, 200, 30));
    label->setText("still text");
    root->addSubview(label);
    // Taller than the picture: bars above and below it stay as they are.
    auto movie = ui::View::make<media::MovieView>(Rect(192, 184, 640, 400));
    movie->setBackgroundColor(Color::blackColor());
    movie->setVideoFrame(picture(320, 180, 10, 20, 30));
    root->addSubview(movie);
    // Comments fly from right to left over the picture, clipped to it.
    auto comments = ui::View::make(Rect(192, 204, 640, 360));
    // The comments view, 192..832 by 204..564, is the 640×360 band centred in the movie's
    // 400-point height with 20 points above and below; its clip keeps the flying text inside that
    // band.
    comments->setClipsToBounds(true);
    root->addSubview(comments);
    for (int i = 0; i < 20; ++i) {
        auto t = ui::TextLayer::create();
        t->setString("comment " + std::to_string(i));
        t->setFontSize(20);
        // Rows are i % 10, 34 points apart; each layer starts past the view's right edge at x 640
        // + 30i.
        t->setFrame({640.0 + i * 30, 10.0 + (i % 10) * 34, 200, 30});
        ui::BasicAnimation a;
        a.keyPath = "position";
        // fromValue is the centre of the frame just set (640 + 100 + 30i, 10 + 15 + 34 per row),
        // and the layer ends at x −100, past the left edge, after 4 s.
        a.fromValue = ui::AnimatableValue::point({740.0 + i * 30, 25.0 + (i % 10) * 34});
        a.toValue = ui::AnimatableValue::point({-100.0, 25.0 + (i % 10) * 34});
        a.duration = 4;
        a.curve = ui::AnimationCurve::Linear;
        t->addAnimation(a);
        comments->layer().addSublayer(t);
    }
    host::RenderOptions o;
    o.drawStatusBar = false;
    host::DamageTracker tracker;
    // Baseline: the first update is taken and dropped, and shown holds a full render of the same
    // moment.
    tracker.update(*root, o);
    Surface shown(host::renderToSurface(*root, 1.0, o));
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Each frame moves the comments 1/30 s on and gives the movie a new picture whose red is
        // 40, 80, then 120, the two sources of damage.
        loop.advance(1.0 / 30);
        movie->setVideoFrame(picture(320, 180, std::uint8_t(frame * 40), 20, 30));
        host::Damage d = tracker.update(*root, o);
        ASSERT_FALSE(d.full);
        // The allowed area is the comments view grown by 3 points on each side; the top bar, the
        // label and the movie's bars above and below must not be damaged.
        Rect area = comments->frame().insetBy(-3, -3);
        for (const auto& r : d.rects)
            EXPECT_TRUE(r.minX() >= area.minX() && r.maxX() <= area.maxX() && r.minY() >= area.minY() &&
                        r.maxY() <= area.maxY())
                << "damage outside the picture: " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        cairo_t* cr = cairo_create(shown.s);
        host::renderDamaged(cr, *root, d, o);
        cairo_destroy(cr);
        Surface full(host::renderToSurface(*root, 1.0, o));
        EXPECT_EQ(firstDifference(shown.s, full.s), "");
    }
    // Paused, with the picture still, nothing is damaged.
    comments->layer().setSpeed(0);
    // The first update after setting speed 0 takes in the pause itself; only the update after the
    // next 1/30 s step has to be empty.
    tracker.update(*root, o);
    loop.advance(1.0 / 30);
    EXPECT_TRUE(tracker.update(*root, o).isEmpty());
}

// Time passes between noting a frame's damage and drawing it (a first layout can take a
// while): a box that slides a long way between two slow frames, over a backdrop that
// changes (so the whole window is repainted), is drawn where the damage noted it, or the
// next frame would leave that drawing behind.
// Still comments past a frame's share of new bitmaps show in a later frame: the window's
// repaint of that frame covers them.
TEST_F(HostTest, ALayerThatWaitedForItsBitmapIsRepaintedWhenItShows) {
    auto root = box({0, 0, 320, 240}, Color::gray(0.4));
    // Rasterized text layers, three more than host::kTextBitmapsPerFrame, so one frame cannot make
    // every bitmap and some must wait for workers; they lie in a grid of three 100-point columns
    // and 20-point rows.
    for (int i = 0; i < host::kTextBitmapsPerFrame + 3; ++i) {
        auto l = ui::TextLayer::create();
        l->setString("上 " + std::to_string(i));
        l->setFontSize(14);
        l->setShadowOpacity(0.8);
        l->setShadowOffset({2, 2});
        l->setShouldRasterize(true);
        l->setAnchorPoint({0, 0});
        l->setFrame(Rect((i % 3) * 100, (i / 3) * 20, 100, 18));
        root->layer().addSublayer(l);
    }
    host::RenderOptions o;
    o.drawStatusBar = false;
    host::DamageTracker tracker;
    Surface shown(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240));
    auto repaint = [&](const host::Damage& d) {
        cairo_t* cr = cairo_create(shown.s);
        host::renderDamaged(cr, *root, d, o);
        cairo_destroy(cr);
    };
    repaint(tracker.update(*root, o));
    // After the first repaint some layers are still waiting for bitmaps, so they are not yet in
    // shown.
    EXPECT_GT(host::rasterCacheStats().waiting, 0u);
    ASSERT_TRUE(foundation::waitForWorkers(60));
    // Once the workers finish, the next update must damage the layers whose bitmaps arrived;
    // repainting it leaves none waiting and matches a full render.
    host::Damage d = tracker.update(*root, o);
    EXPECT_FALSE(d.isEmpty()) << "the layers that waited";
    repaint(d);
    EXPECT_EQ(host::rasterCacheStats().waiting, 0u);
    Surface full(host::renderToSurface(*root, 1.0, o));
    EXPECT_EQ(firstDifference(shown.s, full.s), "");
}

TEST_F(HostTest, AFrameIsDrawnAtTheMomentItsDamageWasNoted) {
    auto& loop = foundation::RunLoop::main();
    auto root = box({0, 0, 320, 240}, Color::whiteColor());
    auto backdrop = box({0, 0, 320, 240}, Color::gray(0.9));
    root->addSubview(backdrop);
    auto slider = box({100, 240, 120, 60}, Color::blueColor());
    slider->addSubview(box({10, 10, 100, 12}, Color::blackColor()));  // a row near its top
    root->addSubview(slider);
    host::RenderOptions o;
    o.drawStatusBar = false;
    host::DamageTracker tracker;
    tracker.update(*root, o);
    Surface shown(host::renderToSurface(*root, 1.0, o));
    // Notes the damage first, then lets late seconds pass before drawing, the order a slow frame
    // has; the drawing must still place the tree as it was when the damage was noted.
    auto frame = [&](double late) {
        host::Damage d = tracker.update(*root, o);
        loop.advance(late);
        cairo_t* cr = cairo_create(shown.s);
        host::renderDamaged(cr, *root, d, o);
        cairo_destroy(cr);
    };

    backdrop->setBackgroundColor(Color::gray(0.5));
    ui::ViewAnimation::begin();
    ui::ViewAnimation::setDuration(0.2);
    ui::ViewAnimation::setCurve(ui::AnimationCurve::Linear);
    // The slider animates from y 240, just below the 240-point window, to y 20 over 0.2 s.
    slider->setFrame({100, 20, 120, 60});
    ui::ViewAnimation::commit();
    // Noted at t 0 with the slider still below the window, drawn at t 0.05, when the linear
    // animation would put it at 240 − 0.25 × 220 = 185.
    frame(0.05);  // noted as it starts, below the window; drawn a moment later
    loop.advance(0.15);
    // Noted at t 0.2, the animation's end, and drawn at 0.25.
    frame(0.05);  // noted at its place
    loop.advance(0.1);
    // At t 0.35 nothing moves; what the three frames drew over one another must equal a full
    // render.
    frame(0);  // the animation is over
    Surface full(host::renderToSurface(*root, 1.0, o));
    EXPECT_EQ(firstDifference(shown.s, full.s), "");
}

}  // namespace
