// The HTML view of a movie description (about 1,500 characters of Japanese text with
// links, as the movie page shows it 190 points wide): loading and laying it out (what the
// page's row height waits for), laying it out again at another width, and one frame of a
// panel with it drawn by the renderer, against the same panel with a label of the same
// text. Prints the ratios.
//
// Then the cost of a description against its size: 1, 10 and 100 KB of plain text with
// links, and of nested tags, from the load to its finish (a large one is laid out on a
// worker), with the longest time the main thread is held on the way. Prints how the cost
// grows with the size and the longest hold.
//
// Last, hostile descriptions, one line for each kind (descendant and sibling selectors,
// :nth-child, spans, floats, raw-text elements, runs of "<", long attributes, combining
// marks, words of one letter, text full of movie ids), at sizes from 300 bytes to 32 MB, taken the way the movie
// page takes them (cut, reduced, framed, linked, loaded, drawn, tapped, let go) on the real
// clock: the longest main-thread hold (goal 16 ms), the time until the text or its plain
// form shows (goal 1 s), and the peak memory over the idle program (goal 256 MB).
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/ServiceText.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/web/HtmlBounds.h"
#include "platform/web/HtmlEngine.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"

namespace {

using graphics::Color;
using graphics::Rect;

std::string description() {
    std::string body;
    for (int i = 0; i < 12; ++i) {
        body += "今回の動画は第" + std::to_string(i + 1) + "回です。前回は<a href=\"http://www.example.test/watch/sm" +
                std::to_string(1000 + i) + "\">sm" + std::to_string(1000 + i) +
                "</a>、マイリストは<a href=\"http://www.example.test/mylist/" + std::to_string(200 + i) + "\">mylist/" +
                std::to_string(200 + i) + "</a>です。コメントお待ちしています。<br />";
    }
    return "<div style='font-family:Helvetica;font-size:13px'>" + body + "</div>";
}

void BM_LoadAndLayOut(benchmark::State& state) {
    foundation::RunLoop::main().useManualClock(0);
    const std::string html = description();
    double height = 0;
    for (auto _ : state) {
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        view->loadHTMLString(html);
        height = view->sizeThatFits({0, 0}).height;
        benchmark::DoNotOptimize(height);
        foundation::RunLoop::main().reset();
    }
    state.counters["height"] = height;
}
BENCHMARK(BM_LoadAndLayOut)->Unit(benchmark::kMillisecond);

void BM_LayOutAgainAtAnotherWidth(benchmark::State& state) {
    foundation::RunLoop::main().useManualClock(0);
    auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    view->loadHTMLString(description());
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        view->setFrame(Rect(5, 5, wide ? 480 : 190, 44));
        benchmark::DoNotOptimize(view->sizeThatFits({0, 0}));
    }
    foundation::RunLoop::main().reset();
}
BENCHMARK(BM_LayOutAgainAtAnotherWidth)->Unit(benchmark::kMillisecond);

struct Panel {
    std::shared_ptr<ui::View> root;
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit Panel(bool web) {
        foundation::RunLoop::main().useManualClock(0);
        root = ui::View::make(Rect(0, 0, 500, 700));
        root->setBackgroundColor(Color::gray(0.88));
        if (web) {
            auto view = ui::View::make<web::WebView>(Rect(5, 5, 490, 44));
            view->setBackgroundColor(Color::clearColor());
            view->setOpaque(false);
            view->loadHTMLString(description());
            view->sizeToFit();
            root->addSubview(view);
        } else {
            auto label = ui::View::make<ui::Label>(Rect(5, 5, 490, 690));
            std::string text;
            for (int i = 0; i < 12; ++i)
                text += "今回の動画は第" + std::to_string(i + 1) + "回です。前回はsm1000、マイリストはmylist/200です。コメントお待ちしています。";
            label->setText(text);
            label->setNumberOfLines(0);
            label->setBackgroundColor(Color::clearColor());
            root->addSubview(label);
        }
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1400);
        cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
    }
    ~Panel() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        foundation::RunLoop::main().reset();
    }
};

void drawFrames(benchmark::State& state, bool web) {
    Panel p(web);
    host::RenderOptions o;
    o.drawStatusBar = false;
    for (auto _ : state) {
        host::renderTree(p.cr, *p.root, o);
        cairo_surface_flush(p.surface);
    }
}
void BM_PanelFrameWithDescription(benchmark::State& state) { drawFrames(state, true); }
void BM_PanelFrameWithLabel(benchmark::State& state) { drawFrames(state, false); }
BENCHMARK(BM_PanelFrameWithDescription)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelFrameWithLabel)->Unit(benchmark::kMillisecond);

// A description of about `size` bytes: Japanese text with links and breaks, or tags
// nested inside each other around short texts.
std::string sizedDescription(bool nested, std::size_t size) {
    std::string body;
    for (int i = 0; body.size() < size; ++i) {
        if (nested)
            body += "<b><i><span>今回の動画は第" + std::to_string(i) + "回です。";
        else
            body += "今回の動画は第" + std::to_string(i) + "回です。<a href=\"http://www.example.test/watch/sm" +
                    std::to_string(1000 + i) + "\">sm" + std::to_string(1000 + i) + "</a>をご覧ください。<br />";
    }
    return "<div style='font-family:Helvetica;font-size:13px'>" + body + "</div>";
}

struct FinishCounter : web::WebViewDelegate {
    int finished = 0;
    void webViewDidFinishLoad(web::WebView&) override { ++finished; }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

std::map<std::string, double>& mainThreadHolds() {
    static std::map<std::string, double> holds;
    return holds;
}

// Where each description size was laid out: on the main thread (a page small in its form)
// or on the layout worker. A growth compares sizes of one path only.
std::map<std::string, bool>& laidOutOnMain() {
    static std::map<std::string, bool> paths;
    return paths;
}

void layoutCost(benchmark::State& state, bool nested) {
    foundation::RunLoop::main().useManualClock(0);
    const std::string html = sizedDescription(nested, static_cast<std::size_t>(state.range(0)));
    const std::string name = (nested ? "nested/" : "plain/") + std::to_string(state.range(0));
    std::mutex pathMutex;
    bool onMain = false, seen = false;
    web::HtmlEngine::setLayoutObserver([&](const web::HtmlLayoutRecord& r) {
        std::lock_guard<std::mutex> lock(pathMutex);
        if (r.again || seen) return;
        seen = true;
        onMain = r.onMainThread;
    });
    // A hold is the main thread's own CPU time in one step: on a busy machine the wall clock
    // of one step among hundreds also counts the moments the thread was not running at all.
    double hold = 0, height = 0;
    auto step = [&](const std::function<void()>& work) {
        const double start = threadCpuSeconds();
        work();
        hold = std::max(hold, threadCpuSeconds() - start);
    };
    for (auto _ : state) {
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<FinishCounter>();
        view->setDelegate(delegate);
        step([&] { view->loadHTMLString(html); });
        while (!delegate->finished) {
            step([&] { foundation::RunLoop::main().drain(); });
            if (!delegate->finished) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        step([&] { height = view->sizeThatFits({0, 0}).height; });
        benchmark::DoNotOptimize(height);
        view.reset();
        foundation::RunLoop::main().drain();
    }
    web::HtmlEngine::setLayoutObserver(nullptr);
    state.counters["main_hold_ms"] = hold * 1000;
    state.counters["height"] = height;
    state.counters["on_main_thread"] = onMain ? 1 : 0;
    mainThreadHolds()[name] = std::max(mainThreadHolds()[name], hold);
    laidOutOnMain()[name] = onMain;
    foundation::RunLoop::main().reset();
}
void BM_DescriptionPlain(benchmark::State& state) { layoutCost(state, false); }
void BM_DescriptionNested(benchmark::State& state) { layoutCost(state, true); }
// Sizes in bytes, ten times apart: the smaller two are laid out on the main thread, the
// larger two on the worker (the printout says where each went).
BENCHMARK(BM_DescriptionPlain)->Arg(100)->Arg(1024)->Arg(10240)->Arg(102400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DescriptionNested)->Arg(100)->Arg(1024)->Arg(10240)->Arg(102400)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- hostile descriptions -------------------------------------------------------------

std::string grow(const std::string& head, const std::string& unit, std::size_t size) {
    std::string out = head;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    return out;
}

struct HostileKind {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const std::vector<HostileKind>& hostileKinds() {
    static const std::vector<HostileKind> kinds = {
        {"descendant selectors",
         [](std::size_t n) {
             std::string sheet = "<style>";
             for (int i = 0; i < 32; ++i) sheet += "div ";
             return grow(sheet + "x{color:red}</style>", "<div>", n) + "deep";
         }},
        {"sibling selectors",
         [](std::size_t n) { return grow("<style>b~i~i~i~i{color:red}</style><b>b</b>", "<i>i</i>", n); }},
        {":nth-child", [](std::size_t n) {
             return grow("<style>i:nth-child(2n+1){color:red} i:nth-last-child(3n){color:blue}</style>", "<i>i</i>", n);
         }},
        {"spans", [](std::size_t n) {
             return grow("<table>", "<tr><td colspan=1000000 rowspan=1000000>cell</td></tr>", n) + "</table>";
         }},
        {"floats", [](std::size_t n) {
             return grow("", "<div style='float:left'>l</div><div style='float:right'>r</div>", n);
         }},
        {"raw-text elements", [](std::size_t n) { return grow("<title>t</title><textarea>", "word <b>", n / 2) +
                                                          grow("</textarea><xmp>", "word <i>", n / 2); }},
        {"runs of <", [](std::size_t n) { return grow("", "<", n); }},
        {"long attributes", [](std::size_t n) { return grow("<b title='", "x", n) + "'>bold</b>"; }},
        {"combining marks", [](std::size_t n) { return grow("a", "\xCC\x81", n); }},
        {"words of one letter", [](std::size_t n) { return grow("", "i ", n); }},
        {"text full of movie ids", [](std::size_t n) {
             std::string out;
             out.reserve(n + 16);
             for (int i = 0; out.size() < n; ++i) out += "sm" + std::to_string(i) + " ";
             return out;
         }},
    };
    return kinds;
}

long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

struct HostileFigures {
    double hold = 0, cpuHold = 0, shown = 0, peakMB = 0;
    std::size_t worstHoldSize = 0;
};
std::map<std::string, HostileFigures>& hostileFigures() {
    static std::map<std::string, HostileFigures> figures;
    return figures;
}

// One description of the kind, from the movie page's hand-off to its view until the view
// is gone again.
void takeHostile(const std::string& text, HostileFigures& f, std::size_t size) {
    auto& loop = foundation::RunLoop::main();
    loop.useRealClock();
    foundation::waitForWorkers(60);
    const long idle = statusKB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    double hold = 0;
    const bool verbose = std::getenv("ORNIVO_BENCH_STEPS") != nullptr;
    auto timed = [&](const std::function<void()>& step, const char* what = "") {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuSeconds();
        step();
        double took = seconds(start), cpu = threadCpuSeconds() - cpuStart;
        if (verbose && took > 0.005)
            std::fprintf(stderr, "  %zu bytes: %s %.1f ms (%.1f ms of CPU)\n", size, what, took * 1000, cpu * 1000);
        hold = std::max(hold, took);
        f.cpuHold = std::max(f.cpuHold, cpu);
    };
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<web::WebView> view;
    auto delegate = std::make_shared<FinishCounter>();
    // The movie page frames the description on its worker; the main thread loads the result.
    const std::string html = ServiceText::framedHtml("<div style='font-family:Helvetica;font-size:13px'>%@</div>", text);
    timed([&] {
        view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        view->setDelegate(delegate);
        view->loadHTMLString(html);
    }, "load");
    while (!delegate->finished && seconds(start) < 60) {
        timed([&] { loop.processDue(); }, "run loop pass");
        if (!delegate->finished) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double shown = seconds(start);
    auto& engine = dynamic_cast<web::HtmlEngine&>(view->engine());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 380, 2048);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    auto paint = [&] { engine.paint(cr, Rect(0, 0, 190, 1024)); };
    timed([&] { view->sizeThatFits({0, 0}); }, "fitting size");
    timed(paint, "paint");
    timed([&] {
        engine.pointerDown({20, 8});
        engine.pointerUp({20, 8});
    }, "tap");
    timed([&] { loop.processDue(); }, "run loop pass after the tap");
    timed(paint, "second paint");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    timed([&] { view.reset(); }, "letting go");
    while (foundation::liveWorkers() > 0 && seconds(start) < 120) {
        timed([&] { loop.processDue(); });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double peakMB = (statusKB("VmHWM:") - idle) / 1024.0;
    if (hold > f.hold) f.worstHoldSize = size;
    f.hold = std::max(f.hold, hold);
    f.shown = std::max(f.shown, shown);
    f.peakMB = std::max(f.peakMB, peakMB);
    loop.reset();
}

void BM_HostileDescription(benchmark::State& state) {
    const auto& kind = hostileKinds()[static_cast<std::size_t>(state.range(0))];
    auto& f = hostileFigures()[kind.name];
    static bool warm = false;
    if (!warm) {  // fonts and the layout engine's first use, which any first page pays
        HostileFigures ignored;
        takeHostile("warm-up <b>text</b>", ignored, 0);
        warm = true;
    }
    for (auto _ : state) {
        for (std::size_t size : {std::size_t(300), std::size_t(4) << 10, std::size_t(64) << 10, std::size_t(1) << 20,
                                 std::size_t(32) << 20}) {
            std::string text = kind.make(size);
            takeHostile(text, f, size);
        }
    }
    state.SetLabel(kind.name);
    state.counters["main_hold_ms"] = f.hold * 1000;
    state.counters["shown_ms"] = f.shown * 1000;
    state.counters["peak_MB"] = f.peakMB;
}
BENCHMARK(BM_HostileDescription)->DenseRange(0, 10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pre-pass over crafted tags: every start tag asks which elements it closes, over pages
// as deep as they come (a bundled page may be 8 MB; service text is cut long before).
void BM_PrePass(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(1)) << 20;
    const std::string html = state.range(0) == 0 ? grow("", "<b>", size) : grow("", "<a><b><li><dd><p>", size);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long idle = statusKB("VmRSS:");
    for (auto _ : state) benchmark::DoNotOptimize(web::boundHtml(html).html.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.SetLabel(state.range(0) == 0 ? "<b>..." : "<a><b><li><dd><p>...");
    state.counters["peak_MB"] = (statusKB("VmHWM:") - idle) / 1024.0;
}
BENCHMARK(BM_PrePass)->ArgsProduct({{0, 1}, {1, 8, 32}})->Unit(benchmark::kMillisecond)->Iterations(1);

std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " B";
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto web = times_.find("BM_PanelFrameWithDescription"), label = times_.find("BM_PanelFrameWithLabel");
        if (web != times_.end() && label != times_.end() && label->second > 0)
            std::printf("panel frame with the HTML description / with a label of its text: %.2f\n",
                        web->second / label->second);
        for (const char* kind : {"Plain", "Nested"}) {
            const std::string name = std::string("BM_Description") + kind;
            const std::string path = kind == std::string("Plain") ? "plain/" : "nested/";
            auto at = [&](int bytes) {
                auto found = times_.find(name + "/" + std::to_string(bytes) + "/real_time");
                return found == times_.end() ? 0.0 : found->second;
            };
            // Each ten-fold growth within one path: a layout on the main thread divided by one
            // on the worker would measure the hand-off, not the growth.
            std::string line;
            const int sizes[] = {100, 1024, 10240, 102400};
            for (int i = 0; i + 1 < 4; ++i) {
                const int from = sizes[i], to = sizes[i + 1];
                auto a = laidOutOnMain().find(path + std::to_string(from));
                auto b = laidOutOnMain().find(path + std::to_string(to));
                if (a == laidOutOnMain().end() || b == laidOutOnMain().end() || at(from) <= 0 || at(to) <= 0) continue;
                char figure[160];
                if (a->second == b->second)
                    std::snprintf(figure, sizeof figure, "%s%s / %s %.2f (%s)", line.empty() ? "" : ", ",
                                  sizeText(std::size_t(to)).c_str(), sizeText(std::size_t(from)).c_str(),
                                  at(to) / at(from), a->second ? "main thread" : "worker");
                else
                    std::snprintf(figure, sizeof figure, "%s%s / %s not one path", line.empty() ? "" : ", ",
                                  sizeText(std::size_t(to)).c_str(), sizeText(std::size_t(from)).c_str());
                line += figure;
            }
            if (!line.empty()) std::printf("%s description growth: %s (goal: at most about 10)\n", kind, line.c_str());
        }
        double longest = 0, ordinary = 0;
        for (const auto& [name, hold] : mainThreadHolds()) {
            longest = std::max(longest, hold);
            if (name.size() < 7 || name.substr(name.size() - 7) != "/102400") ordinary = std::max(ordinary, hold);
        }
        if (!mainThreadHolds().empty())
            std::printf("longest main-thread hold of a description (its CPU): %.1f ms up to 10 KB (goal 16), %.1f ms at any "
                        "size (goal 100)\n",
                        ordinary * 1000, longest * 1000);
        for (const auto& kind : hostileKinds()) {
            auto found = hostileFigures().find(kind.name);
            if (found == hostileFigures().end()) continue;
            const auto& f = found->second;
            std::printf("%-24s 300 B-32 MB: longest main-thread hold %5.1f ms (goal 16; at %s; its CPU %.1f ms), shown "
                        "after %6.1f ms (goal 1000), peak memory over idle %6.1f MB (goal 256)\n",
                        kind.name, f.hold * 1000, sizeText(f.worstHoldSize).c_str(), f.cpuHold * 1000, f.shown * 1000,
                        f.peakMB);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
