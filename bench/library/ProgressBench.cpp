// A running download's progress, reported ten times a second, against the task list on the
// screen: per report, what has to be drawn again (the views whose content changed and the
// area they cover) and how many rows are filled again, against reloading the table, which
// fills and draws every visible row. Goal: a report touches its own row only.
// The operation is a real queued task held on a service address that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/DataManager.h"
#include "core/models/TaskCache.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/library/TaskCell.h"
#include "screens/library/TaskTableViewController.h"

namespace {

using graphics::Rect;

// The task list, counting the rows it fills.
class CountingTaskList : public TaskTableViewController {
public:
    long filled = 0;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override {
        ++filled;
        return TaskTableViewController::cellForRowAtIndexPath(table, p);
    }
};

// What a change left to be drawn again: views whose content must be recorded anew.
struct Dirty {
    long views = 0;
    double area = 0;  // points², union approximated by the bounding box of the dirty rects
    Rect box;
};

void collectDirty(ui::View& v, Dirty& d) {
    if (v.isHidden()) return;
    if (v.needsDisplay()) {
        Rect r = v.convertRectToView(v.bounds(), nullptr);
        if (!d.views) d.box = r;
        const double x = std::min(d.box.x(), r.x()), y = std::min(d.box.y(), r.y());
        d.box = Rect(x, y, std::max(d.box.maxX(), r.maxX()) - x, std::max(d.box.maxY(), r.maxY()) - y);
        ++d.views;
    }
    for (const auto& s : v.subviews()) collectDirty(*s, d);
}

// Every view's content recorded: nothing is left to draw.
void markClean(ui::View& v) {
    if (v.needsDisplay()) v.draw();
    for (const auto& s : v.subviews()) markClean(*s);
}

struct Screen {
    int listener = -1;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<CountingTaskList> list;
    std::shared_ptr<TaskOperation> running;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    float value = 0;

    Screen() {
        // A service that takes connections and never answers: the task stays on its first request.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener, 64) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        for (const char* key : {"ServiceSiteURL", "ServiceApiURL", "ServiceSecureURL"}) setenv(key, base.c_str(), 1);

        auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
        if (!context) std::abort();
        for (int i = 0; i < 20; ++i) {
            auto task = context->insert<TaskCache>("TaskCache");
            task->setMovieId("sm" + std::to_string(200 + i));
            task->setTitle("保存済みの動画 " + std::to_string(i + 1));
            task->setTaskStatus(TASK_STATE_FINISHED);
            task->setCreatedAt(foundation::Date{1000.0 + i});
        }
        auto task = context->insert<TaskCache>("TaskCache");
        task->setMovieId("sm100");
        task->setTitle("ダウンロード中の動画");
        task->setTaskStatus(TASK_STATE_READY);
        task->setCreatedAt(foundation::Date{5000.0});
        if (!context->save()) std::abort();
        TaskManager::sharedManager().addTaskOperation(task);
        running = TaskManager::sharedManager().taskOperationFromMovieId("sm100");
        if (!running) std::abort();

        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        list = std::make_shared<CountingTaskList>();
        list->view()->setFrame(Rect(268, 20, 500, 1004));
        window->addSubview(list->view());
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 768, 1024);
        cr = cairo_create(surface);
        frame();
        report();
        auto cell = runningCell();
        if (!cell || cell->progressLabel()->text() == "0%") {
            std::fprintf(stderr, "the running task's row does not follow its operation\n");
            std::abort();
        }
    }
    ~Screen() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        TaskManager::sharedManager().taskOperationQueue().cancelAllOperations();
        close(listener);
    }
    void frame() {
        host::renderTree(cr, *window);
        cairo_surface_flush(surface);
    }
    // The running task's row on the screen.
    std::shared_ptr<TaskCell> runningCell() {
        for (auto& c : list->tableView()->visibleCells())
            if (auto cell = std::dynamic_pointer_cast<TaskCell>(c); cell && cell->movieIdLabel()->text() == "sm100") return cell;
        return nullptr;
    }
    void report() {
        value = value >= 0.99f ? 0.0f : value + 0.001f;
        running->updateProgress(value);
    }
    void reload() {
        list->tableView()->reloadData();
        list->tableView()->layoutIfNeeded();
    }
    // What one change leaves to draw and how many rows it fills, over a second of them.
    struct PerChange {
        double views = 0, area = 0, filled = 0;
        int outsideOwnRow = 0;  // changes that left something to draw beyond the running row
    };
    PerChange measure(void (Screen::*change)(), int changes = 10) {
        PerChange out;
        for (int i = 0; i < changes; ++i) {
            frame();
            markClean(*window);
            const long before = list->filled;
            (this->*change)();
            list->tableView()->layoutIfNeeded();
            foundation::RunLoop::main().advance(0.1);
            Dirty d;
            collectDirty(*window, d);
            out.views += double(d.views) / changes;
            out.area += (d.views ? d.box.width() * d.box.height() : 0) / changes;
            out.filled += double(list->filled - before) / changes;
            auto cell = runningCell();
            Rect row = cell ? cell->convertRectToView(cell->bounds(), nullptr) : Rect();
            if (d.views && (d.box.x() < row.x() || d.box.y() < row.y() || d.box.maxX() > row.maxX() || d.box.maxY() > row.maxY()))
                ++out.outsideOwnRow;
        }
        return out;
    }
    double tableArea() const {
        Rect r = list->tableView()->convertRectToView(list->tableView()->bounds(), nullptr);
        return r.width() * r.height();
    }
};

Screen& screen() {
    static Screen s;
    return s;
}

void count(benchmark::State& state, const Screen::PerChange& c) {
    auto& s = screen();
    state.counters["views_to_draw"] = c.views;
    state.counters["area_pt2"] = c.area;
    state.counters["of_table"] = c.area / s.tableArea();
    state.counters["rows_filled"] = c.filled;
    state.counters["beyond_row"] = c.outsideOwnRow;
}

// A progress report and the layout pass that follows it.
void BM_ProgressReport(benchmark::State& state) {
    auto& s = screen();
    for (auto _ : state) {
        s.report();
        s.list->tableView()->layoutIfNeeded();
    }
    count(state, s.measure(&Screen::report));
}

// The same moment drawn by reloading the table.
void BM_TableReload(benchmark::State& state) {
    auto& s = screen();
    for (auto _ : state) s.reload();
    count(state, s.measure(&Screen::reload));
}

// One frame of the window with the list, as the host draws after each change.
void BM_WindowFrame(benchmark::State& state) {
    auto& s = screen();
    for (auto _ : state) s.frame();
}

BENCHMARK(BM_ProgressReport)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TableReload)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the medians and the per-change counts, the report's against the reload's.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.aggregate_name == "median") medians_[r.run_name.function_name] = r;
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto get = [&](const char* name, const char* counter) {
            auto it = medians_.find(name);
            if (it == medians_.end()) return 0.0;
            auto c = it->second.counters.find(counter);
            return c == it->second.counters.end() ? 0.0 : double(c->second);
        };
        auto time = [&](const char* name) {
            auto it = medians_.find(name);
            return it == medians_.end() ? 0.0 : it->second.GetAdjustedRealTime();
        };
        const double rv = get("BM_ProgressReport", "views_to_draw"), tv = get("BM_TableReload", "views_to_draw");
        const double ra = get("BM_ProgressReport", "of_table"), ta = get("BM_TableReload", "of_table");
        const double rf = get("BM_ProgressReport", "rows_filled"), tf = get("BM_TableReload", "rows_filled");
        const double beyond = get("BM_ProgressReport", "beyond_row");
        std::printf("progress at 10 reports/s, per report: %.1f views to draw (%.1f%% of the table's area), %.1f rows filled, "
                    "%.1f us; reloading the table: %.1f views (%.1f%%), %.1f rows filled, %.1f us; "
                    "area ratio %.3f, views ratio %.3f, time ratio %.3f (goal: its own row only, %s); "
                    "a window frame %.2f ms\n",
                    rv, ra * 100, rf, time("BM_ProgressReport"), tv, ta * 100, tf, time("BM_TableReload"),
                    ta > 0 ? ra / ta : 0, tv > 0 ? rv / tv : 0,
                    time("BM_TableReload") > 0 ? time("BM_ProgressReport") / time("BM_TableReload") : 0,
                    rf == 0 && beyond == 0 ? "met" : "missed", time("BM_WindowFrame"));
    }

private:
    std::map<std::string, Run> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    auto& loop = foundation::RunLoop::main();
    loop.bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("bench_library_progress");
    loop.useManualClock(0);
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-progress-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    TaskManager::sharedManager().taskOperationQueue().cancelAllOperations();
    std::filesystem::remove_all(home);
    std::_Exit(0);  // the held task's thread is still on its request
}
