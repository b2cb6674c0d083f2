// One frame of the started shell drawn by the renderer at the device's size: with six
// panels in the ranking group at rest, and with a sixth panel half-way through sliding in
// (presentation values, the dimmed stack, the shadow at the moving edge); and the search
// section while its bar's long keyword is typed into. Prints the
// median of each against the 4 ms a frame may take.
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/SideBarTableViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"

namespace {

using graphics::Color;
using graphics::Rect;

// A panel with a title and a column of text rows, like a list screen.
class Panel : public ui::ViewController {
public:
    explicit Panel(int n) : n_(n) { setTitle("パネル " + std::to_string(n)); }
    void loadView() override {
        auto v = ui::View::make(Rect(0, 0, 500, 1004));
        v->setBackgroundColor(Color::gray(1.0 - 0.02 * n_));
        for (int i = 0; i < 18; ++i) {
            auto l = ui::View::make<ui::Label>(Rect(20, 20 + 52.0 * i, 460, 44));
            l->setText(title() + " の行 " + std::to_string(i + 1) + " Row text");
            l->setFont(i == 0 ? graphics::Font::boldSystemFontOfSize(20) : graphics::Font::systemFontOfSize(16));
            l->setBackgroundColor(Color::clearColor());
            v->addSubview(l);
        }
        setView(v);
    }

private:
    int n_;
};

struct Shell {
    std::shared_ptr<OrnivoAppDelegate> delegate;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Shell() {
        auto& loop = foundation::RunLoop::main();
        loop.useManualClock(0);
        delegate = std::make_shared<OrnivoAppDelegate>();
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().launch();
        loop.advance(1.0);
        auto& slide = *delegate->slideViewController();
        for (int i = 2; i <= 6; ++i) {
            slide.addSlideViewController(std::make_shared<Panel>(i), GROUP_TAG_RANKING, false);
            loop.advance(0.5);
            for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
        }
        Rect f = delegate->window()->frame();
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(f.width()), int(f.height()));
        cr = cairo_create(surface);
    }
    ~Shell() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void frame() {
        host::RenderOptions o;
        o.statusBarText = "12:34";
        host::renderTree(cr, *delegate->window(), o);
        cairo_surface_flush(surface);
    }
};

Shell& shell() {
    static Shell s;
    return s;
}

void BM_ShellSixPanels(benchmark::State& state) {
    auto& s = shell();
    for (auto _ : state) s.frame();
}

void BM_PanelSlidingIn(benchmark::State& state) {
    auto& s = shell();
    auto& slide = *s.delegate->slideViewController();
    // Half-way through the slide: the clock is held there, so every frame is that frame.
    slide.addSlideViewController(std::make_shared<Panel>(7), GROUP_TAG_RANKING, true);
    foundation::RunLoop::main().advance(SlideViewController::kDuration / 2);
    if (!host::treeIsAnimating(*s.delegate->window())) state.SkipWithError("the panel is not sliding");
    for (auto _ : state) s.frame();
}

// The search section's bar being edited, its keyword longer than the bar (so that it scrolls):
// each frame follows one key, a letter typed at the caret or taken back.
void BM_TypingInTheSearchBar(benchmark::State& state) {
    auto& s = shell();
    auto& loop = foundation::RunLoop::main();
    loop.advance(1.0);
    s.delegate->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    loop.advance(1.0);
    std::shared_ptr<ui::SearchBar> bar;
    std::function<void(const std::shared_ptr<ui::View>&)> find = [&](const std::shared_ptr<ui::View>& v) {
        if (auto b = std::dynamic_pointer_cast<ui::SearchBar>(v); b && !b->isHidden() && !bar) bar = b;
        for (const auto& sub : v->subviews()) find(sub);
    };
    find(s.delegate->window()->shared_from_this());
    if (!bar || !bar->becomeFirstResponder()) {
        state.SkipWithError("no search bar to edit");
        return;
    }
    std::string keyword;
    for (int i = 0; i < 12; ++i) keyword += "キーワード" + std::to_string(i) + " ";
    bar->setText(keyword);
    bool typed = false;
    for (auto _ : state) {
        if (typed) bar->deleteBackward();
        else bar->insertText("x");
        typed = !typed;
        s.frame();
    }
    bar->resignFirstResponder();
}

BENCHMARK(BM_ShellSixPanels)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PanelSlidingIn)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_TypingInTheSearchBar)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Prints the medians in one line each, against the frame budget.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.aggregate_name == "median")
                medians_.push_back({r.run_name.function_name, r.GetAdjustedRealTime()});
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, ms] : medians_)
            std::printf("%s: median %.3f ms per frame (goal 4 ms or less: %s)\n", name.c_str(), ms,
                        ms <= 4.0 ? "met" : "missed");
    }

private:
    std::vector<std::pair<std::string, double>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::main().bindToCurrentThread();
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-host-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ui::Application::shared().setDelegate(nullptr);
    std::filesystem::remove_all(home);
    return 0;
}
