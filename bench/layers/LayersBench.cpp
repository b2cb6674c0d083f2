// One frame of the full-screen player's comment overlay (1024 × 768) drawn by the
// renderer: the picture alone, the picture with 100 rasterised bold text layers with
// shadows moving across it (the clock moves a frame's time between frames), and the same
// 100 layers drawn directly each frame. Prints each against the picture alone.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
#include "platform/host/Renderer.h"
#include "platform/ui/TextLayer.h"
#include "platform/ui/View.h"

namespace {

using graphics::Color;
using graphics::Rect;

struct Overlay {
    std::shared_ptr<ui::View> picture;
    std::shared_ptr<ui::View> overlay;
    std::vector<std::shared_ptr<ui::TextLayer>> comments;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Overlay() {
        // With the manual clock, animation time moves only when frame() advances it. Each frame
        // therefore shows the layers one sixtieth of a second further along, however long the
        // drawing took.
        foundation::RunLoop::main().useManualClock(0);
        picture = ui::View::make(Rect(0, 0, 1024, 768));
        picture->setBackgroundColor(Color::rgba(0.2, 0.3, 0.45));
        // A few shapes in the picture, so that the frame is not a single fill.
        for (int i = 0; i < 6; ++i) {
            // The six bands sit at y = 0, 128, …, 640 and are each 64 high, so the picture
            // background shows between them. Their red component rises from 0.25 to 0.5.
            auto band = ui::View::make(Rect(0, 128.0 * i, 1024, 64));
            band->setBackgroundColor(Color::rgba(0.25 + 0.05 * i, 0.35, 0.5));
            picture->addSubview(band);
        }
        overlay = ui::View::make(Rect(0, 0, 1024, 768));
        overlay->setBackgroundColor(Color::clearColor());
        // The overlay clips, so layers parked beyond its edges at the start and end of their run
        // draw nothing outside it.
        overlay->setClipsToBounds(true);
        picture->addSubview(overlay);
        const char* texts[] = {"うぽつ", "wwwwwwwwww", "ここすき", "弾幕コメントが流れていく", "88888888",
                               "きたああああ", "Nice!", "神回", "これは良い", "初見です"};
        for (int i = 0; i < 100; ++i) {
            auto l = ui::TextLayer::create();
            // The 7 test comes first: i = 35 gets 36, i = 10 gets 24 and i = 1 gets 32. The layer
            // height is size × 1.4, for example 50.4 for 36.
            double size = i % 7 == 0 ? 36 : i % 5 == 0 ? 24 : 32;
            l->setString(std::string(texts[i % 10]) + " " + std::to_string(i));
            l->setFont(graphics::Font::boldSystemFontOfSize(size));
            l->setFontSize(size);
            // The colours cycle white, yellow, cyan by i % 3.
            l->setForegroundColor(i % 3 == 0 ? Color::whiteColor() : i % 3 == 1 ? Color::rgba(1, 1, 0) : Color::rgba(0, 1, 1));
            l->setShadowOpacity(0.8);
            l->setShadowOffset({2, 2});
            l->setShouldRasterize(true);
            l->setAnchorPoint({0, 0});
            // Rows are spread over 0 to 720 by steps of 37 modulo 720. For example, i = 20 gives
            // 740 mod 720 = 20.
            double w = 300, y = std::fmod(i * 37.0, 720);
            // With anchor point (0, 0), the position is the layer's top-left corner. A run from x
            // = 1024 to x = -300 therefore starts just off the right edge and ends fully off the
            // left.
            l->setFrame(Rect(1024, y, w, size * 1.4));
            ui::BasicAnimation run;
            run.keyPath = "position";
            run.fromValue = ui::AnimatableValue::point({1024, y});
            run.toValue = ui::AnimatableValue::point({-w, y});
            run.duration = 5.0;
            run.curve = ui::AnimationCurve::Linear;
            run.repeatCount = std::numeric_limits<double>::infinity();
            // The run covers 1324 points in 5 s, so each layer trails the previous one by 0.05 s,
            // about 13.2 points.
            run.beginTime = -0.05 * i;  // spread along the run
            l->addAnimation(run, "Comment");
            comments.push_back(l);
        }
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 768);
        cr = cairo_create(surface);
    }
    ~Overlay() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Every layer's rasterise flag is set on each call. A layer is attached only if it has no
    // superlayer, so repeated calls with on = true never add it twice. With on = false, every
    // layer is detached.
    void show(bool on, bool rasterize) {
        for (auto& l : comments) {
            l->setShouldRasterize(rasterize);
            if (on && !l->superlayer()) overlay->layer().addSublayer(l);
            if (!on) l->removeFromSuperlayer();
        }
    }
    // The whole tree is drawn from the picture down, without the status bar. The flush makes the
    // pixels be written before the next iteration starts.
    void frame() {
        foundation::RunLoop::main().advance(1.0 / 60);
        host::RenderOptions o;
        o.drawStatusBar = false;
        host::renderTree(cr, *picture, o);
        cairo_surface_flush(surface);
    }
};

// The function-local static is built on the first benchmark's call, after main has bound the run
// loop. All three benchmarks then share the same scene and surface.
Overlay& overlay() {
    static Overlay o;
    return o;
}

void BM_PictureAlone(benchmark::State& state) {
    auto& o = overlay();
    o.show(false, true);
    for (auto _ : state) o.frame();
}

void BM_HundredRasterisedComments(benchmark::State& state) {
    auto& o = overlay();
    o.show(true, true);
    // Without this untimed frame, the first measured frame would include drawing all 100 bitmaps.
    o.frame();  // the bitmaps are drawn once, before the measured frames
    for (auto _ : state) o.frame();
}

// Rasterising is off here, so every frame draws the text and shadows again and needs no warm-up.
void BM_HundredCommentsDrawnDirectly(benchmark::State& state) {
    auto& o = overlay();
    o.show(true, false);
    for (auto _ : state) o.frame();
}

// Nine repetitions with aggregates only: ReportRuns receives mean, median and deviation rows, and
// RatioReporter keeps the median.
BENCHMARK(BM_PictureAlone)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_HundredRasterisedComments)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_HundredCommentsDrawnDirectly)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Prints each median against the picture alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The medians are keyed by function name. GetAdjustedRealTime is in the benchmark's own unit,
    // milliseconds here.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.aggregate_name == "median") medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double base = medians_["BM_PictureAlone"];
        // If the baseline did not run, operator[] inserts 0. Nothing more is printed, including
        // the cache counters.
        if (base <= 0) return;
        // Each comment benchmark is printed only if it ran. For example, 6.0 ms against 2.0 ms
        // prints 3.00.
        for (const char* name : {"BM_HundredRasterisedComments", "BM_HundredCommentsDrawnDirectly"})
            if (medians_.count(name))
                std::printf("%s: median %.3f ms per frame, %.2f × the frame without them (%.3f ms)\n", name,
                            medians_[name], medians_[name] / base, base);
        // The renderer's raster cache counters are read once, after every benchmark has run.
        auto stats = host::rasterCacheStats();
        std::printf("rasterised bitmaps drawn: %ld, reused: %ld\n", stats.rasterizations, stats.reuses);
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // The run loop is bound before any benchmark builds the shared Overlay.
    foundation::RunLoop::main().bindToCurrentThread();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
