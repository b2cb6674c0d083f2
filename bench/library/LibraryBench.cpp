// A library of 10,000 saved movies: opening the all-movies list (the fetch, its sections
// and index, and the first screen of rows filled and drawn) against a raw SQLite select of
// the same rows in the same order, every column read. Goal: 2 or less.
// Usage: bench_library [rounds]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/models/MovieDetail.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/host/Renderer.h"
#include "screens/library/MovieListTableViewController.h"

namespace {

using Clock = std::chrono::steady_clock;
// This is the number of rows stored and the row count both reads must return.
constexpr int kMovies = 10000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy and returns the upper middle for even sizes. With 9 rounds, it returns index 4.
// rounds is at least 3, so the vector is never empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 7919 is a prime that divides neither 2 nor 5, so it is coprime with 10000 and the suffixes run
// through 0 to 9999 once each. For example, i = 1 gives "犬 の動画 7919".
std::string titleOf(int i) {
    static const char* heads[] = {"猫", "犬", "あ", "A", "b", "初音", "東方", "Z", "ゲーム", "7"};
    return std::string(heads[i % 10]) + " の動画 " + std::to_string((i * 7919) % kMovies);
}

// Every row the all-movies list shows, ordered by title, all columns read.
double rawSelect(const std::string& path) {
    auto start = Clock::now();
    sqlite3* db = nullptr;
    // Aborting on any failure means a failed read never yields a time.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_stmt* s = nullptr;
    // The prefix 'Movies/Downloaded/' has 18 characters. Every seeded path starts with
    // Movies/Encoded/, so all 10,000 rows pass the filter.
    const char* sql = "SELECT * FROM \"MovieDetail\" WHERE \"moviePath\" IS NOT NULL AND "
                      "NOT (substr(\"moviePath\", 1, 18) = 'Movies/Downloaded/') ORDER BY \"title\"";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    // Every column of every row is copied as text, with NULL as an empty string, so the raw read
    // pays for reading all of them.
    std::vector<std::vector<std::string>> rows;
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            row.emplace_back(text ? text : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    // A different row count would make the ratio compare unequal work.
    if (rows.size() != size_t(kMovies)) std::abort();
    return since(start);
}

}  // namespace

int main(int argc, char** argv) {
    // The default is 9 rounds. A given argument is raised to at least 3, so a non-numeric
    // argument, which atoi reads as 0, gives 3.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    foundation::RunLoop::main().bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("bench_library");
    // The home is per process, and it is set before the context is opened below.
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-library-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);

    auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
    if (!context) return 1;
    for (int i = 0; i < kMovies; ++i) {
        auto movie = context->insert<MovieDetail>("MovieDetail");
        movie->setMovieId("sm" + std::to_string(i + 1));
        movie->setTitle(titleOf(i));
        movie->setMoviePath("Movies/Encoded/sm" + std::to_string(i + 1) + ".mp4");
        // Lengths run from 60 to 3659 seconds.
        movie->setLength(60 + i % 3600);
        movie->setViewCounter(i * 13);
        movie->setCommentNum(i * 3);
        movie->setMylistCounter(i);
        // Movies are one minute apart from a fixed start time.
        movie->setFirstRetrieve(foundation::Date{1325376000.0 + i * 60});
    }
    if (!context->save()) return 1;
    // rawSelect opens this file read-only in each round.
    const std::string storePath = foundation::paths::documentsDirectory() + "/MovieManage.sqlite";

    std::vector<double> ours, raw, fetchOnly;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        // A new controller each round, so no fetch from an earlier round is reused.
        auto list = std::make_shared<MovieListTableViewController>(ui::TableViewStyle::Plain);
        list->view()->setFrame(graphics::Rect(0, 0, 411, 960));
        auto frc = list->getFetchedResultsController(std::string(".all"));
        if (!frc || frc->fetchedObjects().size() != size_t(kMovies) || list->tableView()->sectionIndexTitles().empty()) return 1;
        // Taken before layout and drawing, so ours minus fetchOnly is the time spent laying out
        // and drawing the first screen.
        fetchOnly.push_back(since(start));
        list->tableView()->layoutIfNeeded();
        // Only the rendering time counts; the surface is discarded at once.
        cairo_surface_t* frame = host::renderToSurface(*list->view(), 1.0);
        cairo_surface_destroy(frame);
        ours.push_back(since(start));
        raw.push_back(rawSelect(storePath));
    }
    // For example, 80 ms against 50 ms gives a ratio of 1.60, within the goal.
    const double o = median(ours), r = median(raw);
    std::printf("all movies (%d): list opened and drawn %.1f ms (of which fetch, sections and index %.1f ms), "
                "raw select %.1f ms, ratio %.2f (goal 2 or less)\n",
                kMovies, o * 1000, median(fetchOnly) * 1000, r * 1000, o / r);
    std::filesystem::remove_all(home);
    return 0;
}
