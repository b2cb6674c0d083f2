// Opening the page of a saved movie with 10,000 comments, as the saved-movies list opens it,
// with the real player: the longest time the main thread is held, from the page's creation
// until it is filled and its description shown. The main loop is run as the window's host
// runs it (one pass of due work at a time, drawing between passes), and each pass is timed
// (wall and the main thread's CPU) and named by the load's hand-off that it ran. Goal: 16 ms
// or less (no dropped frame of a 60 Hz display); the pass that holds longest is named, and the
// longest of each kind of hand-off is shown. Anchor: the same reading done in one hand-off on
// the main thread (the movie fetched, its comments loaded and sorted), timed in the same run.
// Usage: bench_movie_page [rounds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieTag.h"
#include "engine/DataWrapper.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/media/MoviePlayer.h"
#include "screens/movie/MovieDetailViewController.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kComments = 10000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The times the main thread went off its core of its own (a lock, a wait, a read): waits,
// which a busy machine's preemption is not.
long threadWaits() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_nvcsw;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string idOf(int round) { return "sm" + std::to_string(1000 + round); }

// One saved movie per round (each page then reads its comments cold), stored through a
// context of its own that is let go of.
bool storeMovies(int count, const std::string& moviePath) {
    auto context = DataManager::sharedManager().initManagedObjectContext();
    std::mt19937 rng(7);
    std::vector<std::uint8_t> pixels(70 * 53 * 4, 200);
    auto png = graphics::Image::imageWithPixels(70, 53, pixels)->pngData();
    for (int m = 0; m < count; ++m) {
        auto movie = context->insert<MovieDetail>("MovieDetail");
        movie->setMovieId(idOf(m));
        movie->setTitle("コメントの多い動画 " + std::to_string(m));
        movie->setMovieDescription("説明 <b>sm9</b> の続き http://example.com/ を見てください");
        movie->setMoviePath(moviePath);
        movie->setMs("http://127.0.0.1:1/api/");
        movie->setLength(3725);
        movie->setViewCounter(1234567);
        movie->setCommentNum(kComments);
        movie->setMylistCounter(1000);
        movie->setFirstRetrieve(foundation::Date{1330000000});
        movie->setCommentDate(foundation::Date{1330003600});
        movie->setThumbImage(png);
        for (const char* text : {"タグA", "タグB", "ゲーム"}) {
            auto tag = context->insert<MovieTag>("MovieTag");
            tag->setText(text);
            movie->addTag(tag);
        }
        for (int i = 0; i < kComments; ++i) {
            auto c = context->insert<Comment>("Comment");
            c->setNo(i + 1);
            c->setVpos(static_cast<std::int64_t>(rng() % 60000));
            c->setMail(i % 3 ? "" : "ue red big");
            c->setUser_id("user" + std::to_string(rng() % 5000));
            c->setBody("コメント本文 comment " + std::to_string(i));
            c->setDetail(movie);
        }
    }
    return context->save();
}

// The kind of a load's hand-off: the comments' pieces are one kind whatever rows they made.
std::string kindOf(const std::string& step) {
    return step.rfind("comments ", 0) == 0 ? "comments made objects (a piece)" : step;
}

struct Hold {
    double wall = 0, cpu = 0;
    long waits = 0;
    std::string what;
};

// The main loop as the host runs it: wait for work, one pass, and the pass timed and named
// by what the page's load did in it.
struct HostLoop {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    double longest = 0, total = 0;
    Hold longestPass;
    std::map<std::string, Hold> longestOfKind;
    int passes = 0;
    std::function<std::string()> step = [] { return std::string(); };

    HostLoop() {
        foundation::RunLoop::main().setWakeup([this] {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
            cv.notify_all();
        });
    }
    ~HostLoop() { foundation::RunLoop::main().setWakeup(nullptr); }
    void pass() {
        const std::string before = step();
        const double cpuStart = threadCpu();
        const long waitsStart = threadWaits();
        auto start = Clock::now();
        foundation::RunLoop::main().processDue();
        const double d = since(start), cpu = threadCpu() - cpuStart;
        const long waits = threadWaits() - waitsStart;
        const std::string after = step();
        const Hold hold{d, cpu, waits, after != before ? after : "work of the loop with no hand-off of the load"};
        if (d > longestPass.wall) longestPass = hold;
        Hold& ofKind = longestOfKind[kindOf(hold.what)];
        if (d > ofKind.wall) ofKind = hold;
        longest = std::max(longest, d);
        total += d;
        ++passes;
    }
    bool runUntil(const std::function<bool()>& done, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            double wait = 0.005;
            if (auto t = foundation::RunLoop::main().secondsUntilNextTimer()) wait = std::min(wait, *t);
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait_for(lock, std::chrono::duration<double>(wait), [&] { return woken; });
                woken = false;
            }
            pass();
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
    foundation::RunLoop::main().bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("bench_movie_page");
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-movie-page-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);

    // A playable saved movie (the header shows the player); its content is not read here.
    const std::string moviePath = "Movies/Encoded/sm1000.mp4";
    std::filesystem::create_directories(foundation::paths::cachesDirectory() + "/Movies/Encoded");
    { std::FILE* f = std::fopen((foundation::paths::cachesDirectory() + "/" + moviePath).c_str(), "wb"); if (f) std::fclose(f); }
    // The anchor reads one movie more.
    if (!storeMovies(rounds + 1, moviePath)) return 1;

    // The process's first text (fontconfig's start, some 20-120 ms of waiting) is paid by the
    // program's start screen, long before a movie page; here it is paid before the rounds.
    graphics::TextMeasurer::sizeOfLine("warm-up", graphics::Font::systemFontOfSize(12));
    std::vector<double> longest, total, wall, openers, passes, passCpus;
    std::vector<std::string> passNames;
    std::map<std::string, std::vector<double>> kindWalls, kindCpus, kindWaits;
    std::map<std::string, Hold> firstPage;  // of the process's first page: its player starts mpv
    for (int round = 0; round < rounds; ++round) {
        HostLoop loop;
        auto start = Clock::now();
        // The opener's part, on the main thread: the page made and its load started.
        auto page = std::make_shared<MovieDetailViewController>(ui::TableViewStyle::Grouped, media::makeMoviePlayer);
        page->setMovieId(idOf(round));
        page->setTitle(idOf(round));
        page->useLocalData();
        const double opener = since(start);
        loop.longest = std::max(loop.longest, opener);
        loop.total += opener;
        loop.step = [&page] {
            if (!page->loadFinished()) return page->localDataStep();
            // After the fill: the description's own load, and its row reloaded when it ends.
            auto description = page->webViewDescription();
            return page->localDataStep() + (description && description->isLoading() ? "" : "; the description shown");
        };
        auto filled = [&] {
            auto description = page->webViewDescription();
            return page->loadFinished() && description && !description->isLoading();
        };
        if (!loop.runUntil(filled, 60) || !page->completedLocalData() || page->movieComments().size() != size_t(kComments))
            return 1;
        wall.push_back(since(start));
        openers.push_back(opener);
        passes.push_back(loop.longestPass.wall);
        passCpus.push_back(loop.longestPass.cpu);
        passNames.push_back(loop.longestPass.what);
        for (const auto& [kind, hold] : loop.longestOfKind) {
            kindWalls[kind].push_back(hold.wall);
            kindCpus[kind].push_back(hold.cpu);
            kindWaits[kind].push_back(double(hold.waits));
        }
        if (round == 0) firstPage = loop.longestOfKind;
        longest.push_back(loop.longest);
        total.push_back(loop.total);
        // The page goes on the main thread once its worker has let go of it.
        loop.step = [] { return std::string(); };
        page.reset();
        loop.runUntil([] { return false; }, 0.2);
    }

    // The anchor: the old page's reading, in one hand-off.
    auto anchorStart = Clock::now();
    {
        auto movie = DataWrapper::movieDetailByMovieId(idOf(rounds));
        if (!movie) return 1;
        auto comments = movie->comments();
        std::stable_sort(comments.begin(), comments.end(), [](const auto& a, const auto& b) { return a->sortComments(*b) < 0; });
        if (comments.size() != size_t(kComments)) return 1;
    }
    const double anchor = since(anchorStart);

    const double l = median(longest);
    std::printf("saved movie page, %d comments: longest main-thread hold %.1f ms (goal 16 ms: %.2f of it); "
                "of which the opener's call (the page and its player made) %.1f ms, the longest pass of the loop after it %.1f ms; "
                "main thread in all %.1f ms; filled after %.1f ms; anchor (read and sorted in one hand-off) %.1f ms, hold/anchor %.2f\n",
                kComments, l * 1000, l / 0.016, median(openers) * 1000, median(passes) * 1000, median(total) * 1000, median(wall) * 1000, anchor * 1000, l / anchor);
    // The longest pass of every round, named; then the longest pass of each kind of hand-off.
    std::size_t worst = 0;
    for (std::size_t i = 0; i < passes.size(); ++i)
        if (passes[i] > passes[worst]) worst = i;
    std::printf("longest pass of the loop: %.1f ms (its CPU %.1f ms) in \"%s\"; of each round:", passes[worst] * 1000,
                passCpus[worst] * 1000, passNames[worst].c_str());
    for (std::size_t i = 0; i < passes.size(); ++i)
        std::printf(" %.1f ms (%s)", passes[i] * 1000, kindOf(passNames[i]).c_str());
    std::printf("\n");
    // The process's first page starts the first player: its passes on their own, where a
    // wait for mpv would show.
    std::printf("the first page:");
    for (const char* kind : {"the player's view made", "work of the loop with no hand-off of the load"})
        if (auto it = firstPage.find(kind); it != firstPage.end())
            std::printf(" \"%s\" %.1f ms (CPU %.1f ms, %ld waits);", kind, it->second.wall * 1000, it->second.cpu * 1000,
                        it->second.waits);
    std::printf("\n");
    // A round's single long pass on a busy machine is the machine's (wall far above CPU); the
    // verdict is the median of the rounds for each kind.
    std::string longestKind;
    double longestKindWall = 0;
    for (const auto& [kind, walls] : kindWalls) {
        std::printf("  %-70s longest %5.1f ms (CPU %5.1f ms, %2.0f waits), median of rounds%s\n", kind.c_str(),
                    median(walls) * 1000, median(kindCpus[kind]) * 1000, median(kindWaits[kind]),
                    walls.size() < passes.size() ? " that had it" : "");
        if (median(walls) > longestKindWall) longestKindWall = median(walls), longestKind = kind;
    }
    if (longestKindWall > 0.016)
        std::printf("the pass that misses the goal: \"%s\", %.1f ms\n", longestKind.c_str(), longestKindWall * 1000);
    else
        std::printf("every kind of pass within the goal; the longest: \"%s\", %.1f ms\n", longestKind.c_str(),
                    longestKindWall * 1000);
    std::filesystem::remove_all(home);
    return 0;
}
