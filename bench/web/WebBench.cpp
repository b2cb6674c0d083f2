// The HTML view of a movie description (about 1,500 characters of Japanese text with
// links, as the movie page shows it 190 points wide): loading and laying it out (what the
// page's row height waits for), laying it out again at another width, and one frame of a
// panel with it drawn by the renderer, against the same panel with a label of the same
// text. Prints the ratios.
#include <cairo.h>

#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/web/WebView.h"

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
