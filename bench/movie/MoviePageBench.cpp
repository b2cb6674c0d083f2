// Opening the page of a saved movie with 10,000 comments, as the saved-movies list opens it,
// with the real player: the longest time the main thread is held, from the page's creation
// until it is filled. The main loop is run as the window's host runs it (one pass of due
// work at a time, drawing between passes), and each pass is timed. Goal: 16 ms or less (no
// dropped frame of a 60 Hz display). Anchor: the same reading done in one hand-off on the
// main thread (the movie fetched, its comments loaded and sorted), timed in the same run.
// Usage: bench_movie_page [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "platform/media/MoviePlayer.h"
#include "screens/movie/MovieDetailViewController.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kComments = 10000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// The main loop as the host runs it: wait for work, one pass, and the pass timed.
struct HostLoop {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    double longest = 0, longestPass = 0, total = 0;
    int passes = 0;

    HostLoop() {
        foundation::RunLoop::main().setWakeup([this] {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
            cv.notify_all();
        });
    }
    ~HostLoop() { foundation::RunLoop::main().setWakeup(nullptr); }
    void pass() {
        auto start = Clock::now();
        foundation::RunLoop::main().processDue();
        const double d = since(start);
        longest = std::max(longest, d);
        longestPass = std::max(longestPass, d);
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

    std::vector<double> longest, total, wall, openers, passes;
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
        if (!loop.runUntil([&] { return page->loadFinished(); }, 60) || !page->completedLocalData() ||
            page->movieComments().size() != size_t(kComments))
            return 1;
        wall.push_back(since(start));
        openers.push_back(opener);
        passes.push_back(loop.longestPass);
        longest.push_back(loop.longest);
        total.push_back(loop.total);
        // The page goes on the main thread once its worker has let go of it.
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
    std::filesystem::remove_all(home);
    return 0;
}
