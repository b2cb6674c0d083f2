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
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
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

// A description of about kb kilobytes: Japanese text with links and breaks, or tags
// nested inside each other around short texts.
std::string sizedDescription(bool nested, int kb) {
    std::string body;
    const std::size_t size = static_cast<std::size_t>(kb) * 1024;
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

std::map<std::string, double>& mainThreadHolds() {
    static std::map<std::string, double> holds;
    return holds;
}

void layoutCost(benchmark::State& state, bool nested) {
    foundation::RunLoop::main().useManualClock(0);
    const std::string html = sizedDescription(nested, static_cast<int>(state.range(0)));
    double hold = 0, height = 0;
    for (auto _ : state) {
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<FinishCounter>();
        view->setDelegate(delegate);
        auto start = std::chrono::steady_clock::now();
        view->loadHTMLString(html);
        hold = std::max(hold, seconds(start));
        while (!delegate->finished) {
            auto pass = std::chrono::steady_clock::now();
            foundation::RunLoop::main().drain();
            hold = std::max(hold, seconds(pass));
            if (!delegate->finished) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        auto fit = std::chrono::steady_clock::now();
        height = view->sizeThatFits({0, 0}).height;
        hold = std::max(hold, seconds(fit));
        benchmark::DoNotOptimize(height);
        view.reset();
        foundation::RunLoop::main().drain();
    }
    state.counters["main_hold_ms"] = hold * 1000;
    state.counters["height"] = height;
    mainThreadHolds()[(nested ? "nested/" : "plain/") + std::to_string(state.range(0))] =
        std::max(mainThreadHolds()[(nested ? "nested/" : "plain/") + std::to_string(state.range(0))], hold);
    foundation::RunLoop::main().reset();
}
void BM_DescriptionPlain(benchmark::State& state) { layoutCost(state, false); }
void BM_DescriptionNested(benchmark::State& state) { layoutCost(state, true); }
BENCHMARK(BM_DescriptionPlain)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DescriptionNested)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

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
            std::string name = std::string("BM_DescriptionPlain").replace(13, 5, kind);
            auto at = [&](int kb) {
                auto found = times_.find(name + "/" + std::to_string(kb) + "/real_time");
                return found == times_.end() ? 0.0 : found->second;
            };
            if (at(1) > 0 && at(10) > 0)
                std::printf("%s description: 10 KB / 1 KB %.2f, 100 KB / 10 KB %.2f (goal: at most about 10)\n",
                            kind, at(10) / at(1), at(100) / at(10));
        }
        double longest = 0, ordinary = 0;
        for (const auto& [name, hold] : mainThreadHolds()) {
            longest = std::max(longest, hold);
            if (name.size() < 4 || name.substr(name.size() - 4) != "/100") ordinary = std::max(ordinary, hold);
        }
        if (!mainThreadHolds().empty())
            std::printf("longest main-thread hold of a description: %.1f ms up to 10 KB (goal 16), %.1f ms at any "
                        "size (goal 100)\n",
                        ordinary * 1000, longest * 1000);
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
