// One movie with 10,000 comments: saved in one save and fetched sorted by vpos, through the
// store and through raw SQLite doing the same work (prepared inserts in one transaction;
// a select on the indexed link column), in the same run and on the same schema and
// settings. Prints store/raw for both.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "platform/foundation/RunLoop.h"

namespace {

// The row count every save benchmark writes; both fetch benchmarks abort at the end unless the
// last fetch returned exactly this many rows.
constexpr int kComments = 10000;

// One comment's column values, built once and shared by the store and raw paths so that both write
// identical data.
struct ChatRow {
    long long no;
    long long vpos;
    double date;
    std::string mail, userId, body;
};

const std::vector<ChatRow>& rows() {
    // The fixed seed 7 gives every run the same rows. vpos falls in 0 to 59,999 and date is 1.3e9
    // + i. Only rows with i divisible by 3 get mail "ue red big" (i = 0, 3, 6 and so on); the
    // others get an empty string.
    static const std::vector<ChatRow> r = [] {
        std::mt19937 rng(7);
        std::vector<ChatRow> v;
        for (int i = 0; i < kComments; ++i)
            v.push_back({i + 1, static_cast<long long>(rng() % 60000), 1.3e9 + i, i % 3 ? "" : "ue red big",
                         "user" + std::to_string(rng() % 5000), "コメント本文 comment " + std::to_string(i)});
        return v;
    }();
    return r;
}

std::string dir() {
    static const std::string d = [] {
        std::string t = std::filesystem::temp_directory_path().string() + "/ornivo-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX inside the string's own buffer, so the created name is what
        // gets cached; the directory is made once per process and removed at the end of main.
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    return d;
}

std::shared_ptr<store::Model> model() {
    // The shared manager hands out a model behind a const pointer, so const is dropped to pass it
    // on as a plain store::Model. The same object is reused by every coordinator.
    static std::shared_ptr<store::Model> m =
        std::const_pointer_cast<store::Model>(DataManager::sharedManager().getManagedObjectModel());
    return m;
}

std::shared_ptr<store::PersistentStoreCoordinator> freshStore(const std::string& path) {
    // Removing the WAL and shared-memory files along with the database keeps leftover journal
    // pages from reappearing in the new store; missing files are not an error here.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    auto c = std::make_shared<store::PersistentStoreCoordinator>(model());
    if (!c->addSQLiteStore(path)) std::abort();
    return c;
}

void exec(sqlite3* db, const char* sql) {
    // Any failing statement ends the process, so a benchmark never times partial work.
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The same settings the store uses.
sqlite3* openRaw(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    exec(db, "PRAGMA foreign_keys = ON");
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA synchronous = FULL");
    return db;
}

// Inserts one movie and 10,000 comments linked to it, then writes them all in a single save; a
// failed save aborts instead of being timed as a fast one.
void saveThroughStore(store::ManagedObjectContext& ctx) {
    auto movie = ctx.insert<MovieDetail>("MovieDetail");
    movie->setMovieId("sm9");
    movie->setTitle("benchmark movie");
    for (const auto& r : rows()) {
        auto c = ctx.insert<Comment>("Comment");
        c->setNo(r.no);
        c->setVpos(r.vpos);
        c->setDate(foundation::Date{r.date});
        c->setMail(r.mail);
        c->setUser_id(r.userId);
        c->setBody(r.body);
        c->setDetail(movie);
    }
    if (!ctx.save()) std::abort();
}

void BM_StoreSave(benchmark::State& state) {
    const std::string path = dir() + "/store-save.sqlite";
    for (auto _ : state) {
        // Store creation and teardown are kept out of the timing, so each iteration measures only
        // the inserts and the save.
        state.PauseTiming();
        auto c = freshStore(path);
        auto ctx = store::ManagedObjectContext::create(c);
        state.ResumeTiming();
        saveThroughStore(*ctx);
        state.PauseTiming();
        ctx.reset();
        c.reset();
        state.ResumeTiming();
    }
}

void BM_RawSave(benchmark::State& state) {
    const std::string path = dir() + "/raw-save.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        // The coordinator is opened and dropped at once, only so the file starts empty with the
        // store's own tables.
        freshStore(path).reset();  // the same schema
        sqlite3* db = openRaw(path);
        state.ResumeTiming();
        // IMMEDIATE takes the write lock at the start, and all 10,001 inserts commit together,
        // matching the store's single save.
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* m = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO MovieDetail (movieId, title) VALUES (?1, ?2)", -1, &m, nullptr);
        sqlite3_bind_text(m, 1, "sm9", -1, SQLITE_STATIC);
        sqlite3_bind_text(m, 2, "benchmark movie", -1, SQLITE_STATIC);
        if (sqlite3_step(m) != SQLITE_DONE) std::abort();
        sqlite3_finalize(m);
        // The movie's rowid becomes the detail value of every comment row.
        const sqlite3_int64 movie = sqlite3_last_insert_rowid(db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Comment (no, vpos, date, mail, user_id, body, anonymity, detail) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           -1, &s, nullptr);
        for (const auto& r : rows()) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, r.no);
            sqlite3_bind_int64(s, 2, r.vpos);
            sqlite3_bind_double(s, 3, r.date);
            // SQLITE_STATIC is enough because rows() is static and outlives each step.
            sqlite3_bind_text(s, 4, r.mail.data(), static_cast<int>(r.mail.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 5, r.userId.data(), static_cast<int>(r.userId.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 6, r.body.data(), static_cast<int>(r.body.size()), SQLITE_STATIC);
            // anonymity is bound to NULL on every row, since the store path never sets it either.
            sqlite3_bind_null(s, 7);
            sqlite3_bind_int64(s, 8, movie);
            if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        }
        sqlite3_finalize(s);
        exec(db, "COMMIT");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

const std::string& fetchStorePath() {
    // The fetch database is written once, on first use, through the store, so both fetch
    // benchmarks read the same file; its context and coordinator are released when the lambda
    // returns.
    static const std::string path = [] {
        std::string p = dir() + "/fetch.sqlite";
        auto c = freshStore(p);
        auto ctx = store::ManagedObjectContext::create(c);
        saveThroughStore(*ctx);
        return p;
    }();
    return path;
}

void BM_StoreFetch(benchmark::State& state) {
    auto c = std::make_shared<store::PersistentStoreCoordinator>(model());
    if (!c->addSQLiteStore(fetchStorePath())) std::abort();
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new context each iteration means no Comment objects carry over from the last fetch;
        // the movie lookup stays outside the timing.
        auto ctx = store::ManagedObjectContext::create(c);  // nothing registered yet
        auto movie = ctx->fetchTemplate("findByMovieId", foundation::Value::dict({{"movieId", "sm9"}}))[0];
        state.ResumeTiming();
        auto comments = ctx->fetch<Comment>(
            {"Comment", store::Predicate::equal("detail", foundation::Value(movie)), {{"vpos", true}}, 0});
        n = comments.size();
        benchmark::DoNotOptimize(comments.data());
        state.PauseTiming();
        // Freeing the 10,000 fetched objects is paused out of the timing, as is the context's
        // destruction.
        comments.clear();
        ctx.reset();
        state.ResumeTiming();
    }
    if (n != kComments) std::abort();
}

void BM_RawFetch(benchmark::State& state) {
    sqlite3* db = openRaw(fetchStorePath());
    sqlite3_stmt* s = nullptr;
    // The subquery resolves the movie's key inside the same statement, and every column is read so
    // that the raw path builds complete rows as the store does.
    sqlite3_prepare_v2(db,
                       "SELECT Z_PK, no, vpos, date, mail, user_id, body, anonymity, detail FROM Comment "
                       "WHERE detail = (SELECT Z_PK FROM MovieDetail WHERE movieId = 'sm9') ORDER BY vpos",
                       -1, &s, nullptr);
    struct Out {
        long long pk, no, vpos;
        double date;
        std::string mail, userId, body;
        long long anonymity, detail;
    };
    std::size_t n = 0;
    auto text = [&](int col) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        // sqlite3_column_text gives null for a NULL value, which becomes an empty string; the byte
        // count, read after the text, sizes the copy.
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    };
    for (auto _ : state) {
        std::vector<Out> out;
        // Rewinding the statement lets each iteration run the query again from its first row.
        sqlite3_reset(s);
        while (sqlite3_step(s) == SQLITE_ROW)
            out.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2),
                           sqlite3_column_double(s, 3), text(4), text(5), text(6), sqlite3_column_int64(s, 7),
                           sqlite3_column_int64(s, 8)});
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (n != kComments) std::abort();
}

BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StoreFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Capture : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTime;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            // Everything from the first '/' is dropped, so a name carrying a suffix such as
            // min_time maps to the bare function name that main looks up; a later run with the
            // same prefix overwrites an earlier one.
            realTime[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::main().bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("bench_store");
    const std::string home = dir() + "/home";
    // An overwrite flag of 0 keeps any ORNIVO_HOME already set in the environment.
    setenv("ORNIVO_HOME", home.c_str(), 0);
    benchmark::Initialize(&argc, argv);
    Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        auto x = reporter.realTime.find(a), y = reporter.realTime.find(b);
        // -1 marks a ratio that can't be formed: either benchmark was filtered out, or the raw
        // time is zero. All four report milliseconds, so a real ratio has no unit.
        return x == reporter.realTime.end() || y == reporter.realTime.end() || y->second == 0 ? -1.0 : x->second / y->second;
    };
    std::printf("save ratio (store/raw): %.2f\n", ratio("BM_StoreSave", "BM_RawSave"));
    std::printf("fetch ratio (store/raw): %.2f\n", ratio("BM_StoreFetch", "BM_RawFetch"));
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload reports a failed cleanup without throwing as the process exits.
    std::filesystem::remove_all(dir(), ec);
    return 0;
}
