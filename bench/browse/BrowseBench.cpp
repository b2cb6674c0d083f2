// Two measures of the browse screens against the local service (its sample catalog):
//
// 1. A ranking of 100 rows opened from its category: from the tap to a drawn frame in
//    which every visible row shows its picture, against the same HTTP requests made by one
//    curl process (the feed, then the visible rows' pictures) plus decoding and shrinking
//    those pictures alone. Goal: 1.3 or less.
// 2. 500 search results: one frame while scrolling (the table moved by 40 points, rows
//    built, arrived pictures set, the window drawn) against a frame of the same list at rest.
//    Goal: 1.2 or less, and no picture decoded on the main thread.
//
// Both wall times and, for the frames, the main thread's own CPU time are printed: on a
// loaded machine the thumbnail workers and the service compete with it for the cores.
// Usage: bench_browse [rounds]
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/extends/ImageShrinking.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/graphics/Image.h"
#include "platform/host/Renderer.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverController.h"
#include "screens/browse/MovieRankingListViewController.h"
#include "screens/browse/MovieRankingTableViewController.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

// The process environment, handed to posix_spawnp so curl runs with the same variables that main
// sets before the first round.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using foundation::Value;

// Seconds elapsed since start, on the steady clock so that a change of the system clock cannot
// stretch or shrink a measured interval.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of the calling thread, in seconds.
double threadCpu() {
    timespec ts{};
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so time spent by the thumbnail
    // workers and the service is left out; that is what sets cpuMoving apart from the wall times.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Takes a copy so that sorting leaves the caller's samples in order; an even count gives the upper
// middle value, e.g. {1, 2, 3, 4} gives 3, and an empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// All URLs go to one curl process, each with its own -o /dev/null so every body is fetched and
// thrown away; -f turns an HTTP error into a nonzero exit. True only when curl started, was reaped
// and exited 0.
bool runCurl(const std::vector<std::string>& urls) {
    std::vector<std::string> args = {"curl", "-s", "-f"};
    for (const auto& u : urls) {
        args.push_back("-o");
        args.push_back("/dev/null");
        args.push_back(u);
    }
    std::vector<char*> argv;
    // The pointers point into the strings in args, which must outlive the spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Blocks until curl exits, so its whole run falls inside the caller's timed span.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A search results screen whose items are given, not fetched.
class GivenResults : public SearchMovieListViewController {
public:
    using SearchMovieListViewController::storeResult;
};

// Launches the shell once, then creates an ARGB32 surface of the window's size so that frame()
// draws the whole window off screen.
struct App {
    std::shared_ptr<OrnivoAppDelegate> delegate;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    App() {
        auto& loop = foundation::RunLoop::main();
        // The run loop's clock is set to manual from 0, so the advance calls in this file decide
        // how far timers and animations move.
        loop.useManualClock(0);
        delegate = std::make_shared<OrnivoAppDelegate>();
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().launch();
        UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", Value(true));
        loop.advance(1.0);
        graphics::Rect f = delegate->window()->frame();
        // The frame's width and height are truncated to whole pixels.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(f.width()), int(f.height()));
        cr = cairo_create(surface);
    }
    ~App() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void frame() {
        host::RenderOptions o;
        // A fixed status bar text, so every frame draws the same thing there.
        o.statusBarText = "12:34";
        host::renderTree(cr, *delegate->window(), o);
        // Makes cairo finish its pending drawing into the image surface before the caller stops
        // its clock.
        cairo_surface_flush(surface);
    }
    SlideViewController& slide() { return *delegate->slideViewController(); }
};

// False when no row is visible, so a table not yet laid out never counts as done; visible rows at
// or past items are skipped, and any other row whose cell is not a RankingCell, or has no image
// view or no image, makes the answer false.
bool visibleRowsShowPictures(ListScreenViewController& list, int items) {
    auto table = list.tableView();
    auto rows = table->indexPathsForVisibleRows();
    if (rows.empty()) return false;
    for (const auto& p : rows) {
        if (p.row >= items) continue;
        auto cell = std::dynamic_pointer_cast<RankingCell>(table->cellForRowAtIndexPath(p));
        if (!cell || !cell->imageView() || !cell->imageView()->image()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A given count is raised to at least 3, e.g. "bench_browse 1" or a non-number runs 3 rounds;
    // without an argument 9 run.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    foundation::RunLoop::main().bindToCurrentThread();
    // A home folder of this process's own under the temporary directory, so settings and caches of
    // other runs cannot affect the times; it is removed at the end.
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-browse-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);
    // The service is started, its environment exported and its certificate authority registered
    // before App launches the shell, so the shell's requests reach it.
    fakeservice::FakeService service;
    if (!service.running()) {
        std::fprintf(stderr, "the local service did not start\n");
        return 1;
    }
    service.useSampleCatalog(true);
    service.exportEnvironment();
    net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
    // Every picture drawn once, so that neither side pays for the service's first drawing.
    for (const auto& m : fakeservice::sampleMovies()) fakeservice::sampleThumbnailPng(m.id);

    App app;
    auto& loop = foundation::RunLoop::main();
    auto categories = std::dynamic_pointer_cast<MovieRankingTableViewController>(app.slide().getFirstViewController());
    if (!categories) return 1;

    // ---- 1. a ranking from the tap to every visible picture drawn ----
    std::vector<double> ours, reference;
    const auto& list = MovieRankingTableViewController::categories();
    for (int round = 0; round < rounds; ++round) {
        // Cycles over rows 1 to size - 1, never row 0: with 10 categories round 0 taps row 1,
        // round 8 row 9 and round 9 row 1 again. The list needs at least two entries.
        const int row = 1 + round % (int(list.size()) - 1);
        auto start = Clock::now();
        categories->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        // The newest ranking panel is the last one of its group; value_or gives an empty list when
        // the group has none.
        auto panels = app.slide().listSlideViewController(GROUP_TAG_RANKING).value_or(std::vector<SlideViewController::Panel>{});
        auto ranking = panels.empty() ? nullptr : std::dynamic_pointer_cast<MovieRankingListViewController>(panels.back());
        if (!ranking) return 1;
        // Waits up to 30 for loading to end, all 100 items to be present and every visible row to
        // show its picture.
        bool ok = loop.runUntil([&] { return !ranking->isLoading() && ranking->rankingItems().size() == 100 &&
                                             visibleRowsShowPictures(*ranking, 100); },
                                30);
        // One frame is drawn before the clock is read, so the measured span ends with a drawn
        // frame.
        app.frame();
        double t = since(start);
        if (!ok) {
            std::fprintf(stderr, "the ranking did not show its pictures\n");
            return 1;
        }
        ours.push_back(t);

        // The same requests by curl in one process, then the pictures decoded alone.
        std::string feed = service.httpBase() + "/ranking/" + ranking->sortTarget() + "/" + ranking->sortTime() + "/" +
                           list[size_t(row)].key + "?rss=2.0";
        std::vector<std::string> urls = {feed};
        // Only the visible rows' pictures, the same ones the wait above required.
        for (const auto& p : ranking->tableView()->indexPathsForVisibleRows())
            urls.push_back(ranking->rankingItems()[p.row][RankingItem::thumbUrl].str());
        auto curlStart = Clock::now();
        if (!runCurl(urls)) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        double curl = since(curlStart);
        std::vector<foundation::Bytes> bodies;
        // Index 0 is the feed, so pictures start at 1; the id is the last path segment up to its
        // first dot, e.g. a URL ending in /abc.png gives abc.
        for (size_t i = 1; i < urls.size(); ++i) {
            std::string path = urls[i].substr(service.httpBase().size());
            std::string id = path.substr(path.rfind('/') + 1);
            id = id.substr(0, id.find('.'));
            // The picture bodies are produced before decodeStart, so only decoding and shrinking
            // are timed.
            std::string png = fakeservice::sampleThumbnailPng(id);
            bodies.emplace_back(png.begin(), png.end());
        }
        auto decodeStart = Clock::now();
        // Each picture is decoded and shrunk to 70 by 53 on this thread, one after another.
        for (const auto& b : bodies) imageByShrinkingWithSize(graphics::Image::imageWithData(b), {70, 53});
        reference.push_back(curl + since(decodeStart));
        // Workers finished, popovers dismissed and the clock moved one second, so the next tap
        // starts from a quiet screen.
        foundation::waitForWorkers(30);
        for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
        loop.advance(1.0);
    }
    double rankingRatio = median(ours) / median(reference);
    double best = *std::min_element(ours.begin(), ours.end()), bestReference = *std::min_element(reference.begin(), reference.end());
    std::printf("ranking of 100 rows, tap to every visible picture drawn: median %.1f ms; curl and decoding alone %.1f ms; "
                "ratio %.2f (goal 1.3 or less: %s); best rounds %.1f ms against %.1f ms, ratio %.2f\n",
                median(ours) * 1000, median(reference) * 1000, rankingRatio, rankingRatio <= 1.3 ? "met" : "missed",
                best * 1000, bestReference * 1000, best / bestReference);

    // ---- 2. 500 search results: a frame while scrolling against one at rest ----
    auto results = std::make_shared<GivenResults>();
    results->setSearchText("sample");
    results->setSelectedSegmentIndex(0);
    results->setTitle("sampleキーワード");
    // The search group is made active before the results panel is added to it.
    app.delegate->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    app.slide().addSlideViewController(results, GROUP_TAG_SEARCH, false);
    // Whatever loading the panel began has ended, and its workers have finished, before its items
    // are replaced below.
    loop.runUntil([&] { return !results->isLoading(); }, 30);
    foundation::waitForWorkers(30);
    Value page = Value::dict({{SearchPage::items, Value(foundation::Array{})}});
    const auto& movies = fakeservice::sampleMovies();
    Value items = Value(foundation::Array{});
    // Fills up from the items already present to 500, cycling through the sample movies: with 40
    // samples, item 45 uses movie 5.
    for (int i = int(results->searchItems().size()); i < 500; ++i) {
        const auto& m = movies[size_t(i) % movies.size()];
        items.append(Value::dict({{SearchItem::title, m.title}, {SearchItem::posted, "2012年1月1日 3:04"},
                                  {SearchItem::viewCounter, std::to_string(m.views)}, {SearchItem::commentNum, "10"},
                                  {SearchItem::mylistCounter, "2"}, {SearchItem::duration, "1:00"},
                                  {SearchItem::movieId, m.id},
                                  {SearchItem::thumbUrl, service.httpBase() + fakeservice::sampleThumbnailPath(m.id)}}));
    }
    page.set(SearchPage::items, items);
    results->storeResult(page);
    results->tableView()->reloadData();
    loop.advance(1.0);
    auto table = results->tableView();
    std::vector<double> moving, resting, cpuMoving, cpuResting;
    // Taking rows as 105 points, the deepest offset is 52,500 minus the table's height; 60 frames
    // of 40 points move 2,400 points per round.
    const double step = 40, maxOffset = 500 * 105.0 - table->bounds().height();
    double offset = 0;
    for (int round = 0; round < rounds; ++round) {
        // A stretch of scrolling frames (the workers' hand-backs run between frames).
        std::vector<double> frames;
        // Each scrolling frame moves the table, lays out the rows it uncovers, runs what the
        // workers handed back (which sets arrived pictures) and draws.
        for (int f = 0; f < 60; ++f) {
            double c0 = threadCpu();
            auto start = Clock::now();
            offset = std::min(maxOffset, offset + step);
            table->setContentOffset({0, offset});
            table->layoutIfNeeded();
            loop.drain();
            app.frame();
            frames.push_back(since(start));
            cpuMoving.push_back(threadCpu() - c0);
        }
        moving.push_back(median(frames));
        // The workers finish between the two stretches, so the frames at rest have nothing
        // arriving.
        foundation::waitForWorkers(30);
        std::vector<double> still;
        // A frame at rest does the same drain and draw without moving, so the difference is the
        // scrolling work.
        for (int f = 0; f < 60; ++f) {
            double c0 = threadCpu();
            auto start = Clock::now();
            loop.drain();
            app.frame();
            still.push_back(since(start));
            cpuResting.push_back(threadCpu() - c0);
        }
        resting.push_back(median(still));
        // The offset wraps only between rounds, so the last frames of a round can sit clamped at
        // maxOffset without moving.
        if (offset >= maxOffset) offset = 0;
    }
    double scrollRatio = median(moving) / median(resting);
    // The count the list screens keep of pictures decoded on the main thread, printed against the
    // goal of none.
    int onMain = ListScreenViewController::thumbnailsDecodedOnMainThread();
    double cpuRatio = median(cpuMoving) / median(cpuResting);
    std::printf("500 search results, one frame while scrolling: median %.2f ms; at rest %.2f ms; ratio %.2f "
                "(goal 1.2 or less: %s); the main thread's own CPU time %.2f ms against %.2f ms, ratio %.2f "
                "(the workers compete for the cores on a loaded machine); pictures decoded on the main thread: %d\n",
                median(moving) * 1000, median(resting) * 1000, scrollRatio, scrollRatio <= 1.2 ? "met" : "missed",
                median(cpuMoving) * 1000, median(cpuResting) * 1000, cpuRatio, onMain);
    // Workers finish before the home folder is removed, so none of them write into it afterwards.
    foundation::waitForWorkers(30);
    std::filesystem::remove_all(home);
    return 0;
}
