// The movie player's two hot paths.
// - The comment clock: one tick (removal and creation passes) of a movie with 10,000
//   comments, 1,000 of them on screen, against the clock's 10 ms period; and the same with
//   100,000 comments, to show that a tick does not grow with the movie's comment count.
// - A frame: the whole 1024 × 768 player with a 640 × 360 picture and 100 scrolling
//   comments, drawn by the renderer, against the same frame without comments, and against
//   half of a 60 Hz frame.
// - A moving frame repainted where it changed: the picture and the comments step on each
//   frame and only the damaged region is repainted over the last frame, as the window does.
// - The floor under the comment frame: the blend of the comment bitmaps' pixels as pixman
//   does it, one pixman composite per comment of the renderer's own bitmap of its text and
//   shadow, at its place within the overlay on the frame's surface; the frame with comments
//   against the frame without plus that floor.
#include <cairo.h>
#include <pixman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Damage.h"
#include "platform/host/Renderer.h"
#include "platform/media/MovieView.h"
#include "platform/ui/TextLayer.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "tests/support/ScriptedMoviePlayer.h"

namespace {

using graphics::Rect;

constexpr double kCommentsPerSecond = 200;  // 1,000 within the 5 s a scrolling comment shows
constexpr double kStart = 20;               // seconds into the movie where the measured ticks begin

struct Player {
    std::shared_ptr<NicoMoviePlayerController> controller;
    std::shared_ptr<testsupport::ScriptedMoviePlayer> player;
    std::shared_ptr<store::ManagedObjectContext> context;

    explicit Player(Rect frame) {
        controller = std::make_shared<NicoMoviePlayerController>([this] {
            player = std::make_shared<testsupport::ScriptedMoviePlayer>();
            return player;
        });
        controller->view()->setFrame(frame);
        controller->layoutSubviews();
        controller->seedRandomRows(1);
        context = DataManager::sharedManager().initManagedObjectContext();
    }
    void comments(int count, double perSecond = kCommentsPerSecond) {
        static const char* texts[] = {"wwwww", "きたー", "8888888", "ここ好き", "初見です", "かわいい",
                                      "長めのコメントが流れていきます", "うぽつ"};
        static const char* mails[] = {"", "", "", "", "red", "big", "small blue", "#ff8000"};
        NicoMoviePlayerController::CommentList list;
        for (int i = 0; i < count; ++i) {
            auto c = context->insert<Comment>("Comment");
            c->setVpos(static_cast<std::int64_t>(i * 100 / perSecond));
            c->setMail(mails[i % 8]);
            c->setBody(texts[(i * 7) % 8]);
            list.push_back(c);
        }
        controller->setMovieComments(std::move(list));
    }
    void tick(double t) {
        player->setTime(t);
        controller->showComment();
    }
};

void BM_CommentClockTick(benchmark::State& state) {
    Player p(Rect(0, 0, 440, 320));
    p.comments(static_cast<int>(state.range(0)));
    // Fill the screen: five seconds of ticks before the measured ones.
    double t = kStart - 5.2;
    for (; t < kStart; t += 0.01) p.tick(t);
    size_t live = p.controller->showComments().size();
    if (live < 900 || live > 1100) state.SkipWithError(("on screen: " + std::to_string(live)).c_str());
    for (auto _ : state) {
        t += 0.01;
        p.tick(t);
    }
    state.counters["on_screen"] = static_cast<double>(p.controller->showComments().size());
}

struct Frame {
    std::unique_ptr<Player> p;
    std::shared_ptr<ui::View> root;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::shared_ptr<media::VideoFrame> picture;
    bool commented = false;

    Frame() {
        root = ui::View::make(Rect(0, 0, 1024, 768));
        root->setBackgroundColor(graphics::Color::blackColor());
        p = std::make_unique<Player>(Rect(0, 0, 1024, 768));
        root->addSubview(p->controller->view());
        p->controller->activeMovie();
        p->controller->layoutSubviews();
        // A 640 × 360 picture with something in it.
        picture = std::make_shared<media::VideoFrame>(640, 360);
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) {
                auto* px = picture->data() + y * picture->stride + x * 4;
                px[0] = static_cast<std::uint8_t>(x / 3);
                px[1] = static_cast<std::uint8_t>(y / 2);
                px[2] = static_cast<std::uint8_t>((x + y) / 4);
            }
        p->player->view()->setVideoFrame(picture);
        p->controller->loadingLabel()->setHidden(true);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 768);
        cr = cairo_create(surface);
    }
    ~Frame() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void withComments(int count) {
        if (commented) return;
        commented = true;
        p->controller->playMovieFromFile("/bench");  // an empty overlay
        p->comments(count, count / 5.0);
        // The comments of the last 5 s spread across the screen; the manual clock then
        // holds them where they are.
        for (double t = 0.01; t < 5.0; t += 0.01) {
            foundation::RunLoop::main().advance(0.01);
            p->tick(t);
        }
    }
    void draw() {
        host::RenderOptions o;
        o.drawStatusBar = false;
        host::renderTree(cr, *root, o);
        cairo_surface_flush(surface);
    }
};

Frame& frame() {
    static Frame f;
    return f;
}

void BM_FrameWithoutComments(benchmark::State& state) {
    auto& f = frame();
    f.p->controller->playMovieFromFile("/bench");
    for (auto _ : state) f.draw();
}

void BM_FrameWith100Comments(benchmark::State& state) {
    auto& f = frame();
    f.withComments(100);
    size_t live = f.p->controller->showComments().size();
    if (live < 95) state.SkipWithError(("on screen: " + std::to_string(live)).c_str());
    f.draw();  // rasterises each layer once
    auto before = host::rasterCacheStats();
    for (auto _ : state) f.draw();
    auto after = host::rasterCacheStats();
    state.counters["on_screen"] = static_cast<double>(live);
    state.counters["rasterised"] = static_cast<double>(after.rasterizations - before.rasterizations);
    state.counters["direct"] = static_cast<double>(after.directBlends - before.directBlends) / state.iterations();
}

// The comments' bitmaps as the renderer holds them (its text and glyph shadow, drawn alone
// on a clear ground and cut to what is not wholly transparent), each where the frame blends it.
struct Bitmap {
    cairo_surface_t* surface;
    pixman_image_t* pixels;
    int x, y, width, height;
};
struct Bitmaps {
    std::vector<Bitmap> list;
    pixman_box32_t clip{};  // the overlay on the screen, in pixels
    ~Bitmaps() {
        for (auto& b : list) {
            pixman_image_unref(b.pixels);
            cairo_surface_destroy(b.surface);
        }
    }
};
void commentBitmaps(Frame& f, Bitmaps& out, double& pixels) {
    pixels = 0;
    f.draw();
    const auto& overlayView = f.p->controller->overlayView();
    const graphics::Point overlay = overlayView->convertPointToView({0, 0}, f.root.get());
    const Rect clip = graphics::intersection(
        Rect(overlay.x, overlay.y, overlayView->bounds().width(), overlayView->bounds().height()), Rect(0, 0, 1024, 768));
    out.clip = {int(std::round(clip.minX())), int(std::round(clip.minY())), int(std::round(clip.maxX())),
                int(std::round(clip.maxY()))};
    for (const auto& c : f.p->controller->showComments()) {
        auto bitmap = host::rasterBitmapOf(*c.textLayer);
        if (!bitmap) continue;
        Rect r = c.textLayer->presentationFrame();
        // On whole pixels, as the renderer places layers.
        const int x = int(std::round(overlay.x + r.x())) + bitmap->x, y = int(std::round(overlay.y + r.y())) + bitmap->y;
        const int w = cairo_image_surface_get_width(bitmap->surface), h = cairo_image_surface_get_height(bitmap->surface);
        pixman_image_t* held = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, w, h, reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(bitmap->surface)),
            cairo_image_surface_get_stride(bitmap->surface));
        out.list.push_back({cairo_surface_reference(bitmap->surface), held, x, y, w, h});
        const int x0 = std::max(x, out.clip.x1), y0 = std::max(y, out.clip.y1);
        const int x1 = std::min(x + w, out.clip.x2), y1 = std::min(y + h, out.clip.y2);
        if (x0 < x1 && y0 < y1) pixels += double(x1 - x0) * (y1 - y0);
    }
}
// Seconds to blend the bitmaps onto the frame with pixman (the median of a few rounds).
double blendFloor(Frame& f, const Bitmaps& bitmaps) {
    std::vector<double> rounds;
    for (int round = 0; round < 31; ++round) {
        f.draw();  // the frame under them, as the renderer leaves it
        auto t0 = std::chrono::steady_clock::now();
        cairo_surface_flush(f.surface);
        pixman_image_t* frame = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, 1024, 768, reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(f.surface)),
            cairo_image_surface_get_stride(f.surface));
        const pixman_box32_t& c = bitmaps.clip;
        for (const auto& b : bitmaps.list) {
            const int x0 = std::max(b.x, c.x1), y0 = std::max(b.y, c.y1);
            const int x1 = std::min(b.x + b.width, c.x2), y1 = std::min(b.y + b.height, c.y2);
            if (x0 >= x1 || y0 >= y1) continue;
            pixman_image_composite32(PIXMAN_OP_OVER, b.pixels, nullptr, frame, x0 - b.x, y0 - b.y, 0, 0, x0, y0,
                                     x1 - x0, y1 - y0);
        }
        pixman_image_unref(frame);
        cairo_surface_mark_dirty(f.surface);
        rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}
double gFloor = 0, gFloorPixels = 0;
size_t gFloorBitmaps = 0;

double gDamagedShare = 0;

// The points the damage covers, overlaps counted once.
double coveredArea(const host::Damage& d) {
    cairo_region_t* region = cairo_region_create();
    for (const auto& r : d.rects) {
        cairo_rectangle_int_t p{int(r.x()), int(r.y()), int(std::ceil(r.width())) + 1, int(std::ceil(r.height())) + 1};
        cairo_region_union_rectangle(region, &p);
    }
    double a = 0;
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
        cairo_rectangle_int_t p;
        cairo_region_get_rectangle(region, i, &p);
        a += double(p.width) * p.height;
    }
    cairo_region_destroy(region);
    return a;
}

// Each frame the comments move on and the player shows a new picture; the damaged region
// is repainted over the last frame.
void BM_DamagedFrameWith100Comments(benchmark::State& state) {
    auto& f = frame();
    f.withComments(100);
    host::RenderOptions o;
    o.drawStatusBar = false;
    host::DamageTracker tracker;
    tracker.update(*f.root, o);
    f.draw();
    double area = 0;
    long frames = 0;
    for (auto _ : state) {
        // A small step, so that the comments stay on screen through every repetition.
        foundation::RunLoop::main().advance(0.0002);
        ++f.picture->serial;
        host::Damage d = tracker.update(*f.root, o);
        host::renderDamaged(f.cr, *f.root, d, o);
        cairo_surface_flush(f.surface);
        area += d.full ? 1024.0 * 768 : coveredArea(d);
        ++frames;
    }
    gDamagedShare = area / frames / (1024.0 * 768);
    state.counters["damaged_share"] = gDamagedShare;
}

// The floor itself, measured on the frame's comments as BM_FrameWith100Comments holds them.
void BM_BlendFloorOf100Comments(benchmark::State& state) {
    auto& f = frame();
    f.withComments(100);
    Bitmaps bitmaps;
    commentBitmaps(f, bitmaps, gFloorPixels);
    gFloorBitmaps = bitmaps.list.size();
    for (auto _ : state) gFloor = blendFloor(f, bitmaps);
    state.counters["bitmaps"] = static_cast<double>(gFloorBitmaps);
}

BENCHMARK(BM_CommentClockTick)->Arg(10000)->Arg(100000)->Iterations(400)->Repetitions(9)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutComments)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameWith100Comments)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BlendFloorOf100Comments)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DamagedFrameWith100Comments)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(9)
    ->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.aggregate_name == "median") {
                std::string key = r.run_name.function_name;
                if (key == "BM_CommentClockTick") key += r.run_name.args == "100000" ? "/100000" : "/10000";
                medians_[key] = seconds(r);
            }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double t10k = medians_["BM_CommentClockTick/10000"], t100k = medians_["BM_CommentClockTick/100000"];
        double plain = medians_["BM_FrameWithoutComments"], busy = medians_["BM_FrameWith100Comments"];
        std::printf("comment clock tick, 10,000 comments (1,000 on screen): median %.3f ms = %.3f of the 10 ms "
                    "period (goal 0.1 or less: %s)\n",
                    t10k * 1e3, t10k / 0.010, t10k / 0.010 <= 0.1 ? "met" : "missed");
        std::printf("comment clock tick, 100,000 against 10,000 comments: %.2f (goal: no growth, about 1)\n",
                    t100k / t10k);
        std::printf("frame 1024 x 768 with 100 comments against without: %.2f (goal 1.20 or less: %s); "
                    "%.2f ms with comments = %.2f of half a 60 Hz frame (goal 1 or less: %s)\n",
                    busy / plain, busy / plain <= 1.20 ? "met" : "missed", busy * 1e3, busy / (0.5 / 60),
                    busy <= 0.5 / 60 ? "met" : "missed");
        double damaged = medians_["BM_DamagedFrameWith100Comments"];
        std::printf("moving frame with 100 comments repainted where damaged: %.2f ms = %.2f of the full repaint, "
                    "%.2f of the frame without comments; %.0f %% of the window damaged per frame\n",
                    damaged * 1e3, damaged / busy, damaged / plain, gDamagedShare * 100);
        std::printf("floor: the blend of %zu comment bitmaps (%.2f Mpx, one pixman composite each) = %.3f ms, bare + floor "
                    "= %.2f of bare; the comments add %.3f ms = %.2f of the floor; the frame %.2f of bare + floor\n",
                    gFloorBitmaps, gFloorPixels / 1e6, gFloor * 1e3, (plain + gFloor) / plain, (busy - plain) * 1e3,
                    gFloor > 0 ? (busy - plain) / gFloor : 0.0, busy / (plain + gFloor));
    }

private:
    static double seconds(const Run& r) {
        double t = r.GetAdjustedRealTime();
        switch (r.time_unit) {
        case benchmark::kMillisecond: return t / 1e3;
        case benchmark::kMicrosecond: return t / 1e6;
        case benchmark::kNanosecond: return t / 1e9;
        default: return t;
        }
    }
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::main().bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("bench_player");
    foundation::RunLoop::main().useManualClock(0);
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-player-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    frame().p.reset();
    std::filesystem::remove_all(home);
    return 0;
}
