// Whole task runs against the local service: the road from a ranking to a stored, converted
// movie with its comments, the conversion decision, failures of each step, deleting during
// a download and a conversion, the gate, and many tasks in a row.
#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>

#include "tests/support/Sanitizer.h"
#if ORNIVO_ADDRESS_SANITIZER
// The sanitizer runtime's count of bytes in use (not those in its quarantine).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/WebRequest.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieTag.h"
#include "core/models/TaskCache.h"
#include "engine/DataWrapper.h"
#include "engine/FFmpeg/FFmpegWrapper.h"
#include "engine/TaskFiles.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Workers.h"
#include "platform/graphics/Image.h"
#include "tests/engine/support/EngineTestSupport.h"
#include "tests/fake_service/ThumbnailRoutes.h"

namespace {

using foundation::Value;
using namespace enginetest;
using fakeservice::Fault;

TaskManager& manager() { return TaskManager::sharedManager(); }

// A progress display that records what it was given: the last value, the highest value and the
// number of updates. value_ starts at -1, so a display that never got an update is told apart from
// one that was reset to 0.
class RecordingDisplay : public TaskProgressDisplay {
public:
    void setProgress(float value) override {
        value_ = value;
        max_ = std::max(max_, value);
        ++updates_;
    }
    float progress() const override { return value_; }
    float max() const { return max_; }
    int updates() const { return updates_; }

private:
    float value_ = -1, max_ = 0;
    int updates_ = 0;
};

// Runs a service call on a worker as the screens do, handing the answer back to the main thread.
Value onWorker(std::function<Value()> call) {
    // result and done live in shared pointers so the worker's closure shares them. The closure
    // posted to the main thread sets both, and pumpUntil runs the main loop until that has
    // happened.
    auto result = std::make_shared<Value>();
    auto done = std::make_shared<bool>(false);
    foundation::startWorker([call, result, done] {
        Value v = call();
        foundation::performOnMainThread([&] { *result = v; *done = true; }, true);
    });
    EXPECT_TRUE(pumpUntil([&] { return *done; }));
    return *result;
}

// State 3 is the finished state, and 11, 12 and 13 are the ends the failure cases reach. Any other
// value, including -1 for no row, counts as still running.
bool isFinal(std::int64_t state) { return state == 3 || state == 11 || state == 12 || state == 13; }

// True only when every listed movie is in an end state and the queue is empty as well. This also
// waits out a run that is still cleaning up after its last state write.
bool waitFinal(const std::vector<std::string>& ids, double seconds = 60) {
    return pumpUntil(
        [&] {
            for (auto& id : ids)
                if (!isFinal(taskState(id))) return false;
            return manager().taskOperationQueue().operationCount() == 0;
        },
        seconds);
}

// Opens the file with the media library wrapper and gives its format constant, or 0 when the file
// cannot be opened.
int openedFormat(const std::string& path) {
    FFmpegWrapper wrapper;
    auto input = wrapper.inputFormatWithLoadFile(path);
    return input ? input->fileFormat() : 0;
}

// Lists the temporary folder's entries whose names start with "ornivo-encode-"; rfind at position
// 0 is a starts-with test. The tests expect none to remain after a conversion ends.
std::vector<std::string> privateFolders() {
    std::vector<std::string> out;
    DIR* d = ::opendir(foundation::paths::temporaryDirectory().c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind("ornivo-encode-", 0) == 0) out.push_back(e->d_name);
    ::closedir(d);
    return out;
}

// The steps the operations report, in order, with the movie of each.
struct StepLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> events;
    void install() {
        // Replaces the observer every operation reports to with one that appends the movie and
        // step kind. The lock keeps appends from reports racing with snapshot's copy.
        TaskOperation::setProgressObserver([this](const std::string& id, int kind, double) {
            std::lock_guard<std::mutex> lock(mutex);
            events.emplace_back(id, kind);
        });
    }
    std::vector<std::pair<std::string, int>> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

class TaskRunTest : public EngineTest {};

TEST_F(TaskRunTest, ARankedMovieIsDownloadedConvertedAndStoredWithItsComments) {
    const std::string flv = fixtureBytes("flv1_mp3.flv");
    service().serveMovie("sm9", flv);

    // The ranking and the detail are fetched on a worker, as the screens do. The detail goes to
    // addTask unchanged and with empty playback information, so the stored address checked later
    // comes from the run.
    Value ranking = onWorker([] {
        return WebRequest::getMovieRanking(Value::dict({{RequestParams::sort, "fav"}, {RequestParams::time, "daily"}, {RequestParams::category, "all"}}));
    });
    ASSERT_TRUE(ranking.isArray());
    const std::string movieId = ranking[0][RankingItem::movieId].str();
    ASSERT_EQ(movieId, "sm9");
    Value detail = onWorker([movieId] { return WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, movieId}})); });
    ASSERT_TRUE(detail.isDictionary());

    ASSERT_TRUE(manager().addTask(TaskRecord::make(movieId, TASK_TYPE_NEW), detail, Value()));
    // A second add of the same movie is refused while its row exists.
    EXPECT_FALSE(manager().addTask(TaskRecord::make(movieId, TASK_TYPE_NEW), detail, Value()));
    auto display = std::make_shared<RecordingDisplay>();
    // The display is handed over right after queuing; the end checks expect it to have reached 1.0
    // and then been reset to 0.
    manager().taskOperationFromMovieId(movieId)->setProgressDelegate(display);

    std::vector<std::int64_t> states;
    // Each poll records the state only when it changed, so states holds the distinct states in the
    // order they were seen.
    ASSERT_TRUE(pumpUntil([&] {
        auto s = taskState(movieId);
        if (states.empty() || states.back() != s) states.push_back(s);
        return s == TASK_STATE_FINISHED && manager().taskOperationQueue().operationCount() == 0;
    }, 60));
    // Every state seen comes in the order of the run (the quick ones may pass unseen).
    const std::vector<std::int64_t> order = {0, 1, 21, 2, 3};
    // The walk only moves forward through order, because each find starts at the last match. For
    // example, seeing 0, 21, 3 passes, while seeing 21 then 1 fails because 1 lies before 21.
    auto at = order.begin();
    for (auto s : states) {
        at = std::find(at, order.end(), s);
        ASSERT_NE(at, order.end()) << "state " << s << " out of order";
    }

    // The converted file opens as MP4. The raw file, staging files and private folders are all
    // gone, and the movie was requested only once.
    EXPECT_EQ(openedFormat(cachesPath("Movies/Encoded/sm9.mp4")), MOVIE_TYPE_MP4);
    EXPECT_FALSE(fileExists(cachesPath("Movies/Downloaded/sm9")));
    EXPECT_TRUE(stagingLeftovers().empty());
    EXPECT_TRUE(privateFolders().empty());
    EXPECT_EQ(service().requests("/smile/sm9").size(), 1u);

    auto movie = DataWrapper::movieDetailByMovieId(movieId);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->moviePath(), "Movies/Encoded/sm9.mp4");
    EXPECT_EQ(movie->movieUrl(), service().movieUrl("sm9"));
    EXPECT_EQ(movie->ms(), service().httpBase() + "/api/");
    EXPECT_EQ(movie->length(), 319);
    EXPECT_EQ(movie->tags().size(), 3u);
    auto comments = movie->comments();
    ASSERT_EQ(comments.size(), 3u);
    // Sorting with sortComments makes the checks independent of the order the store returns.
    std::sort(comments.begin(), comments.end(), [](auto& a, auto& b) { return a->sortComments(*b) < 0; });
    EXPECT_EQ(comments[0]->body(), "最初のコメント");
    EXPECT_EQ(comments[0]->mail(), "184 red big");
    EXPECT_EQ(comments[2]->vpos(), 3000);
    EXPECT_EQ(countRows("Comment"), 3);

    // The display followed the download up to the end and was reset when the task finished.
    EXPECT_FLOAT_EQ(display->max(), 1.0f);
    EXPECT_FLOAT_EQ(display->progress(), 0.0f);
}

TEST_F(TaskRunTest, TheFileDecidesBetweenConversionMoveAndConversionError) {
    struct Case {
        std::string movieId, fixture;
        std::int64_t state;
        enum { Converted, Moved, Kept } outcome;
    };
    // Converted means the encoded file differs from the download. Moved means the download became
    // the encoded file byte for byte. Kept means state 12, with the raw file staying where it is
    // and moviePath pointing at it.
    const Case cases[] = {
        {"sm21", "flv1_mp3.flv", 3, Case::Converted},   // FLV
        {"sm22", "", 3, Case::Moved},                     // MP4 with AAC at 64 kbit/s
        {"sm23", "pcm.mov", 3, Case::Converted},          // audio at 1,411,200 bit/s
        {"sm28", "damaged.mov", 3, Case::Converted},      // whole, but its data turns invalid part way
        {"sm24", "garbage.flv", 12, Case::Kept},          // nothing the media library can open
        {"sm25", "error_page.flv", 12, Case::Kept},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        // An empty fixture name stands for the small MP4; the expected body below is chosen the
        // same way.
        service().serveMovie(c.movieId, c.fixture.empty() ? smallMp4Bytes() : fixtureBytes(c.fixture));
        ASSERT_TRUE(manager().addTask(TaskRecord::make(c.movieId, TASK_TYPE_NEW), Value::dict({{ThumbInfo::title, c.movieId}}), Value()));
        ids.push_back(c.movieId);
    }
    StepLog log;
    log.install();
    // All six tasks share the queue, so the wait covers downloads and conversions running side by
    // side.
    ASSERT_TRUE(waitFinal(ids, 120));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movieId);
        const std::string body = c.fixture.empty() ? smallMp4Bytes() : fixtureBytes(c.fixture);
        EXPECT_EQ(taskState(c.movieId), c.state);
        auto movie = DataWrapper::movieDetailByMovieId(c.movieId);
        ASSERT_TRUE(movie);
        const std::string encoded = cachesPath("Movies/Encoded/" + c.movieId + ".mp4");
        const std::string raw = cachesPath("Movies/Downloaded/" + c.movieId);
        switch (c.outcome) {
        case Case::Converted:
            EXPECT_EQ(openedFormat(encoded), MOVIE_TYPE_MP4);
            EXPECT_NE(readFile(encoded), body);
            EXPECT_FALSE(fileExists(raw));
            EXPECT_EQ(movie->moviePath(), "Movies/Encoded/" + c.movieId + ".mp4");
            break;
        case Case::Moved:
            EXPECT_EQ(readFile(encoded), body);
            EXPECT_FALSE(fileExists(raw));
            EXPECT_EQ(movie->moviePath(), "Movies/Encoded/" + c.movieId + ".mp4");
            break;
        case Case::Kept:
            EXPECT_FALSE(fileExists(encoded));
            EXPECT_EQ(readFile(raw), body);
            EXPECT_EQ(movie->moviePath(), "Movies/Downloaded/" + c.movieId);
            EXPECT_TRUE(movie->comments().empty());
            break;
        }
    }
    // Downloads never overlapped: each movie's download reports form one unbroken run.
    std::vector<std::string> runs;
    for (auto& [id, kind] : log.snapshot())
        if (kind == TASK_TYPE_DOWNLOAD && (runs.empty() || runs.back() != id)) runs.push_back(id);
    std::vector<std::string> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "interleaved downloads";
    EXPECT_TRUE(stagingLeftovers().empty());
    EXPECT_TRUE(privateFolders().empty());
}

// A movie the store does not know when its task runs (re-queued at start-up or by a retry,
// after the saved movie was deleted): the run fetches its detail and thumbnail, shrinks the
// picture to the row's 70 x 53 and stores it as PNG with the detail; a thumbnail that does
// not come costs only the picture.
TEST_F(TaskRunTest, ARunStoresTheMovieTheStoreLacksWithItsShrunkThumbnail) {
    // Resume entries rely on resumeTask queueing states 0 and 1; Retry entries rely on retryTask
    // putting states 11, 12 and 13 back.
    enum Entry { Resume, Retry };
    struct Case {
        std::string movieId;
        Entry entry;
        std::int64_t state;
        std::optional<Fault> thumbnailFault;
        bool thumbnail;
        size_t thumbnailRequests;
    };
    // thumbnailRequests counts fetches of the picture. For sm81, the first fetch stalls past the
    // time-out and a second one follows. For sm83, the 404 leaves the picture empty, but the task
    // still finishes.
    const Case cases[] = {
        {"sm80", Resume, 0, std::nullopt, true, 1},
        {"sm81", Resume, 1, Fault::stall(1.0, 1), true, 2},  // one time-out, then the retry
        {"sm82", Retry, 11, std::nullopt, true, 1},
        {"sm83", Retry, 13, Fault::http(404), false, 1},
        {"sm84", Retry, 12, std::nullopt, true, 1},          // raw file gone: a whole new run
    };
    // Each row is inserted with no movie detail behind it, which the assertion confirms before any
    // run starts.
    auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
    for (const auto& c : cases) {
        service().serveMovie(c.movieId, smallMp4Bytes());
        if (c.thumbnailFault) service().injectFault("/thumb/" + c.movieId + ".jpg", *c.thumbnailFault);
        auto row = context->insert<TaskCache>("TaskCache");
        row->setMovieId(c.movieId);
        row->setTaskStatus(c.state);
        row->setCreatedAt(foundation::Date::now());
        ASSERT_TRUE(context->save());
        ASSERT_EQ(DataWrapper::movieDetailByMovieId(c.movieId), nullptr);
    }
    manager().resumeTask();  // queues the resumable rows (states 0 and 1)
    for (const auto& c : cases) {
        if (c.entry != Retry) continue;
        auto rows = context->fetchTemplate("findTaskCacheByMovieId", Value::dict({{"movieId", c.movieId}}));
        ASSERT_EQ(rows.size(), 1u);
        manager().retryTask(std::dynamic_pointer_cast<TaskCache>(rows.front()));
    }
    std::vector<std::string> ids;
    for (const auto& c : cases) ids.push_back(c.movieId);
    ASSERT_TRUE(waitFinal(ids, 60));

    const double scale = foundation::Screen::scale();
    // fit scales the service's picture into 70 x 53 while keeping its shape; the screen scale then
    // multiplies the size, which is rounded up. For example, a 140 x 106 picture gives fit 0.5: 70
    // x 53 pixels at scale 1 and 140 x 106 at scale 2.
    const double fit = std::min(70.0 / fakeservice::kThumbnailWidth, 53.0 / fakeservice::kThumbnailHeight);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movieId);
        EXPECT_EQ(taskState(c.movieId), TASK_STATE_FINISHED);
        EXPECT_EQ(service().requests("/thumb/" + c.movieId + ".jpg").size(), c.thumbnailRequests);
        auto movie = DataWrapper::movieDetailByMovieId(c.movieId);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->title(), "新・豪血寺一族 -煩悩解放 - レッツゴー！陰陽師");
        EXPECT_EQ(movie->length(), 319);
        EXPECT_EQ(movie->tags().size(), 3u);
        EXPECT_EQ(movie->movieUrl(), service().movieUrl(c.movieId));
        EXPECT_EQ(movie->moviePath(), "Movies/Encoded/" + c.movieId + ".mp4");
        EXPECT_EQ(movie->comments().size(), 3u);
        const foundation::Bytes png = movie->thumbImage();
        if (!c.thumbnail) {
            EXPECT_TRUE(png.empty());
            continue;
        }
        ASSERT_GE(png.size(), 8u);
        // A PNG file opens with an eight-byte signature whose bytes 1 to 3 spell PNG.
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        auto image = graphics::Image::imageWithData(png);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), static_cast<int>(std::ceil(fakeservice::kThumbnailWidth * fit * scale)));
        EXPECT_EQ(image->pixelHeight(), static_cast<int>(std::ceil(fakeservice::kThumbnailHeight * fit * scale)));
        // The movie's own picture, not another's.
        const auto want = fakeservice::thumbnailColour(c.movieId);
        const graphics::Rgba got = image->unpremultipliedPixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
        EXPECT_NEAR(got.r, want[0], 6);
        EXPECT_NEAR(got.g, want[1], 6);
        EXPECT_NEAR(got.b, want[2], 6);
        EXPECT_EQ(got.a, 255);
    }
}

TEST_F(TaskRunTest, ADownloadAndAConversionRunTogether) {
    service().serveMovie("sm26", fixtureBytes("flv1_mp3.flv"));
    service().serveMovie("sm27", smallMp4Bytes());
    // sm27's download is slowed so that it is still running when sm26 reaches its conversion.
    service().injectFault("/smile/sm27", Fault::slow(3.0));
    StepLog log;
    log.install();
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm26", TASK_TYPE_NEW), Value::dict(), Value()));
    // sm27 is added only once sm26 is downloading, which puts sm26 first in the download order.
    ASSERT_TRUE(pumpUntil([] { return taskState("sm26") == TASK_STATE_DOWNLOAD; }));
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm27", TASK_TYPE_NEW), Value::dict(), Value()));
    ASSERT_TRUE(waitFinal({"sm26", "sm27"}, 60));
    EXPECT_EQ(taskState("sm26"), 3);
    EXPECT_EQ(taskState("sm27"), 3);
    // sm26 converted while sm27 was still downloading.
    auto events = log.snapshot();
    // These find sm27's first and last kind 1 reports; base() on the reverse iterator gives the
    // position just past the last one. A kind 2 report from sm26 inside that span shows the two
    // ran at once.
    auto first = std::find(events.begin(), events.end(), std::make_pair(std::string("sm27"), 1));
    auto last = std::find(events.rbegin(), events.rend(), std::make_pair(std::string("sm27"), 1)).base();
    ASSERT_NE(first, events.end());
    EXPECT_NE(std::find(first, last, std::make_pair(std::string("sm26"), 2)), last);
}

TEST_F(TaskRunTest, FailuresOfEachStepEndInTheirStatesAndLeaveNoPartialFile) {
    struct Case {
        std::string movieId;
        bool served;
        std::optional<Fault> fault;
        std::int64_t state;
        size_t downloadRequests;
    };
    // downloadRequests is 0 where the playback information never came. The stalled case expects 4:
    // the first try and three retries.
    const Case cases[] = {
        {"sm404", false, std::nullopt, 13, 0},           // a page without the movie's id: no playback information
        {"sm51", false, std::nullopt, 13, 0},            // no such movie
        {"sm52", true, Fault::http(404), 11, 1},          // the file is answered with an error status
        {"sm53", true, Fault::http(503), 11, 1},
        {"sm54", true, Fault::drop(), 11, 1},             // the connection drops halfway
        {"sm55", true, Fault::stall(1.0), 11, 4},         // no answer: three retries after the time-out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movieId);
        if (c.served) service().serveMovie(c.movieId, smallMp4Bytes());
        if (c.fault) service().injectFault("/smile/" + c.movieId, *c.fault);
        ASSERT_TRUE(manager().addTask(TaskRecord::make(c.movieId, TASK_TYPE_NEW), Value::dict(), Value()));
        ASSERT_TRUE(waitFinal({c.movieId}, 60));
        EXPECT_EQ(taskState(c.movieId), c.state);
        EXPECT_EQ(service().requests("/smile/" + c.movieId).size(), c.downloadRequests);
        // Whatever the failure, no raw or encoded file is left behind.
        EXPECT_FALSE(fileExists(cachesPath("Movies/Downloaded/" + c.movieId)));
        EXPECT_FALSE(fileExists(cachesPath("Movies/Encoded/" + c.movieId + ".mp4")));
        // State 11 is reached after the playback information came, so the movie detail is stored
        // with the service's address.
        if (c.state == 11) {
            auto movie = DataWrapper::movieDetailByMovieId(c.movieId);
            ASSERT_TRUE(movie);
            EXPECT_EQ(movie->movieUrl(), service().movieUrl(c.movieId));
        }
    }
    EXPECT_TRUE(stagingLeftovers().empty());

    // A retry after the service recovered finishes the movie.
    service().clearFaults();
    // Each of these movies sits at state 11, and a retry starts it again from the start. The
    // encoded file equals the small MP4 because an MP4 is moved rather than converted.
    for (const char* id : {"sm52", "sm54", "sm55"}) {
        SCOPED_TRACE(id);
        auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
        auto row = std::dynamic_pointer_cast<TaskCache>(
            context->fetchTemplate("findTaskCacheByMovieId", Value::dict({{"movieId", id}})).front());
        manager().retryTask(row);
        ASSERT_TRUE(waitFinal({id}, 60));
        EXPECT_EQ(taskState(id), 3);
        EXPECT_EQ(readFile(cachesPath(std::string("Movies/Encoded/") + id + ".mp4")), smallMp4Bytes());
    }
}

TEST_F(TaskRunTest, DeletingDuringTheDownloadLeavesNothingAndANewTaskFinishes) {
    service().serveMovie("sm60", smallMp4Bytes());
    // The download is slowed so that the delete lands while it is in progress.
    service().injectFault("/smile/sm60", Fault::slow(3.0, 1));
    std::atomic<bool> downloading{false};
    // The flag turns on at the first download report with a fraction above 0, which proves bytes
    // are arriving.
    TaskOperation::setProgressObserver([&](const std::string&, int kind, double f) {
        if (kind == TASK_TYPE_DOWNLOAD && f > 0) downloading = true;
    });
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm60", TASK_TYPE_NEW), Value::dict(), Value()));
    // The old operation is kept so the test can check, after the new run ends, that it was
    // cancelled.
    auto old = manager().taskOperationFromMovieId("sm60");
    ASSERT_TRUE(pumpUntil([&] { return downloading.load(); }));
    ASSERT_TRUE(manager().deleteTaskCache("sm60"));
    // At once a new task of the movie, while the old run may still be winding down.
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm60", TASK_TYPE_NEW), Value::dict(), Value()));
    ASSERT_TRUE(waitFinal({"sm60"}, 60));
    EXPECT_TRUE(old->isCancelled());
    EXPECT_EQ(taskState("sm60"), 3);
    EXPECT_EQ(readFile(cachesPath("Movies/Encoded/sm60.mp4")), smallMp4Bytes());
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(TaskRunTest, DeletingDuringTheConversionStopsItAndKeepsTheRawFile) {
    const std::string flv = fixtureBytes("flv1_mp3.flv");
    service().serveMovie("sm61", flv);
    std::atomic<bool> converting{false}, deleted{false};
    // Blocks the operation's thread at each conversion report until the test has deleted the task,
    // for at most 2000 × 5 ms = 10 s, so the delete is sure to land mid-conversion.
    TaskOperation::setProgressObserver([&](const std::string&, int kind, double) {
        if (kind != TASK_TYPE_TRANSCODE) return;
        converting = true;
        for (int i = 0; i < 2000 && !deleted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm61", TASK_TYPE_NEW), Value::dict(), Value()));
    ASSERT_TRUE(pumpUntil([&] { return converting.load(); }));
    EXPECT_EQ(taskState("sm61"), TASK_STATE_TRANSCODE);
    ASSERT_TRUE(manager().deleteTaskCache("sm61"));
    deleted = true;
    ASSERT_TRUE(pumpUntil([] { return manager().taskOperationQueue().operationCount() == 0; }));
    // The cancelled conversion writes no state and no encoded file and leaves no private folder
    // behind. The raw file and the movie's path to it stay as they were.
    EXPECT_EQ(taskState("sm61"), -1);
    EXPECT_EQ(readFile(cachesPath("Movies/Downloaded/sm61")), flv);
    EXPECT_FALSE(fileExists(cachesPath("Movies/Encoded/sm61.mp4")));
    EXPECT_TRUE(privateFolders().empty());
    EXPECT_EQ(DataWrapper::movieDetailByMovieId("sm61")->moviePath(), "Movies/Downloaded/sm61");
}

TEST_F(TaskRunTest, AForcedReconversionReplacesTheEncodedFileAndStoresNoComments) {
    service().serveMovie("sm62", smallMp4Bytes());
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm62", TASK_TYPE_NEW), Value::dict(), Value()));
    ASSERT_TRUE(waitFinal({"sm62"}));
    ASSERT_EQ(readFile(cachesPath("Movies/Encoded/sm62.mp4")), smallMp4Bytes());
    // The row is deleted so that addEncodeTask accepts the movie. The recorded requests are
    // cleared so the check at the end sees only the reconversion's.
    ASSERT_TRUE(manager().deleteTaskCache("sm62"));
    service().clearRequests();

    // The given path is the encoded file itself. The forced conversion reads it and writes its
    // result in its place, which then differs from the small MP4.
    ASSERT_TRUE(manager().addEncodeTask(TaskRecord::make("sm62"), Value::dict({{ThumbInfo::moviePath, "Movies/Encoded/sm62.mp4"}})));
    ASSERT_TRUE(waitFinal({"sm62"}));
    EXPECT_EQ(taskState("sm62"), 3);
    const std::string encoded = readFile(cachesPath("Movies/Encoded/sm62.mp4"));
    EXPECT_NE(encoded, smallMp4Bytes());
    EXPECT_EQ(openedFormat(cachesPath("Movies/Encoded/sm62.mp4")), MOVIE_TYPE_MP4);
    EXPECT_TRUE(service().requests("/api/").empty());  // no playback information, no comments
}

TEST_F(TaskRunTest, TheTaskListCanHandAnotherDisplayDuringTheDownloadAndDropTheOldOne) {
    service().serveMovie("sm63", smallMp4Bytes());
    // The download is slowed so that the display can be swapped while the download is still
    // running.
    service().injectFault("/smile/sm63", Fault::slow(2.0, 1));
    std::atomic<bool> downloading{false};
    TaskOperation::setProgressObserver([&](const std::string&, int kind, double f) {
        if (kind == TASK_TYPE_DOWNLOAD && f > 0) downloading = true;
    });
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm63", TASK_TYPE_NEW), Value::dict(), Value()));
    auto op = manager().taskOperationFromMovieId("sm63");
    ASSERT_TRUE(pumpUntil([&] { return downloading.load(); }));
    auto first = std::make_shared<RecordingDisplay>();
    op->setProgressDelegate(first);
    ASSERT_TRUE(pumpUntil([&] { return first->updates() > 0; }));
    // The row's display goes (its cell was reused); a new one takes over.
    std::weak_ptr<RecordingDisplay> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());  // the operation does not keep it alive
    auto second = std::make_shared<RecordingDisplay>();
    op->setProgressDelegate(second);
    ASSERT_TRUE(waitFinal({"sm63"}));
    EXPECT_EQ(taskState("sm63"), 3);
    // The second display then takes the updates up to 1.0 and is reset at the end, just as a
    // display handed over at the start would be.
    EXPECT_GT(second->updates(), 0);
    EXPECT_FLOAT_EQ(second->max(), 1.0f);
    EXPECT_FLOAT_EQ(second->progress(), 0.0f);
}

// A stand-in operation that only takes the gate of its kind and holds it until told.
class GateProbe : public TaskOperation {
public:
    GateProbe(const std::string& id, int kind) : TaskOperation(id, kind) {}
    // waitTask either gives this operation the gate or returns once it is cancelled; cancelled
    // without being active is read as having ended without the gate. While holding the gate it
    // spins until released or cancelled, then setIsActiveTask(false) gives the gate back.
    void main() override {
        TaskManager::sharedManager().waitTask(*this);
        if (isCancelled() && !isActiveTask()) {
            endedWithoutGate = true;
            return;
        }
        entered = true;
        while (!released && !isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        setIsActiveTask(false);
    }
    // These are atomics because main runs on a queue thread while the test thread reads and sets
    // them.
    std::atomic<bool> entered{false}, released{false}, endedWithoutGate{false};
};

// Polls on the test thread with plain sleeps, without running the main loop, and gives up after
// the given number of seconds.
bool waitFor(const std::function<bool()>& f, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(TaskRunTest, TheGateLetsOneDownloadAndOneConversionThroughAndACancelWakesItsWaiter) {
    // The sequence: a holds the download gate, and b holds the conversion gate beside it. c and d
    // then wait, which 50 ms without either entering shows. Cancelling c wakes it without the
    // gate, and releasing a lets d in.
    auto& queue = manager().taskOperationQueue();
    auto a = std::make_shared<GateProbe>("sm70", TASK_TYPE_DOWNLOAD);
    auto b = std::make_shared<GateProbe>("sm71", TASK_TYPE_TRANSCODE);
    auto c = std::make_shared<GateProbe>("sm72", TASK_TYPE_DOWNLOAD);
    auto d = std::make_shared<GateProbe>("sm73", TASK_TYPE_DOWNLOAD);
    queue.addOperation(a);
    ASSERT_TRUE(waitFor([&] { return a->entered.load(); }));
    EXPECT_TRUE(manager().isActiveTask(TASK_TYPE_DOWNLOAD));
    EXPECT_FALSE(manager().isActiveTask(TASK_TYPE_TRANSCODE));
    queue.addOperation(b);
    ASSERT_TRUE(waitFor([&] { return b->entered.load(); }));  // a conversion beside the download
    queue.addOperation(c);
    queue.addOperation(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(c->entered || d->entered);
    c->cancel();
    ASSERT_TRUE(waitFor([&] { return c->endedWithoutGate.load(); }));
    a->released = true;
    ASSERT_TRUE(waitFor([&] { return d->entered.load(); }));
    d->released = true;
    b->released = true;
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5));

    // Many waiters, one holder at a time, and every one of them gets through.
    std::atomic<int> inside{0}, most{0}, through{0};
    class Counting : public TaskOperation {
    public:
        Counting(std::atomic<int>& in, std::atomic<int>& mx, std::atomic<int>& th)
            : TaskOperation("sm74", TASK_TYPE_DOWNLOAD), in_(in), mx_(mx), th_(th) {}
        void main() override {
            TaskManager::sharedManager().waitTask(*this);
            int now = ++in_;
            int seen = mx_.load();
            // Raises most to now only when now is larger. A failed exchange reloads seen, so the
            // loop retries until most is at least now.
            while (now > seen && !mx_.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --in_;
            setIsActiveTask(false);
            ++th_;
        }

    private:
        std::atomic<int>&in_, &mx_, &th_;
    };
    // Sixteen operations of one kind, all for the same movie. All must get through, and no two may
    // hold the gate together, so most stays at 1.
    for (int i = 0; i < 16; ++i) queue.addOperation(std::make_shared<Counting>(inside, most, through));
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(20));
    EXPECT_EQ(through.load(), 16);
    EXPECT_EQ(most.load(), 1);
}

// Reads this process's status file and returns the number after the field name (stol skips the
// spaces before it), or -1 when the field is absent. VmRSS is given in kB.
long statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = field;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}
long threadCount() { return statusField("Threads:"); }
long residentKiB() { return statusField("VmRSS:"); }

// Bytes handed out by the allocator and not yet given back: what a leak or an ever-growing
// cache adds to. Resident memory is no such measure: glibc keeps freed memory in the
// arenas of the threads that freed it, and the address sanitizer in its quarantine.
long long liveHeapBytes() {
#if ORNIVO_ADDRESS_SANITIZER
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks is the space in use inside the arenas and hblkhd the space in separately mapped
    // blocks; together they are the bytes currently handed out.
    struct mallinfo2 info = mallinfo2();  // all arenas, and the blocks mapped on their own
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

TEST_F(TaskRunTest, AHundredQueuedTasksAllFinishAndLeaveNothingBehind) {
    const int kTasks = 100;
    // The heap may grow by 16 KiB per task that finishes after the baseline, plus a fixed 2 MiB.
    const long long kHeapPerTask = 16 * 1024;
    const long long kHeapAllowance = 2 * 1024 * 1024;
    std::vector<std::string> ids;
    for (int i = 0; i < kTasks; ++i) {
        ids.push_back("sm" + std::to_string(3000 + i));
        service().serveMovie(ids.back(), smallMp4Bytes());
    }
    // The thread count is taken before any task is queued, as the base for the check after the
    // run.
    const long threadsBefore = threadCount();
    for (auto& id : ids) ASSERT_TRUE(manager().addTask(TaskRecord::make(id, TASK_TYPE_NEW), Value::dict({{ThumbInfo::title, id}}), Value()));
    // Each add creates exactly one operation, and liveCount stays at 100 until the operations end.
    EXPECT_EQ(TaskOperation::liveCount(), kTasks);

    // One query, and not after every closure: the operations need the main loop more than the check does.
    auto lastCheck = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    int seen = 0;
    auto finished = [&] {
        auto now = std::chrono::steady_clock::now();
        if (now - lastCheck < std::chrono::milliseconds(50)) return seen;
        lastCheck = now;
        auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
        seen = static_cast<int>(context->fetchTemplate("findTaskCacheByTaskStatus", Value::dict({{"taskStatus", 3}})).size());
        return seen;
    };
    // The baseline is taken once at least 10 tasks have finished and at most 90 are still queued,
    // after the run's start-up allocations have been made.
    ASSERT_TRUE(pumpUntil([&] { return finished() >= 10 && manager().taskOperationQueue().operationCount() <= kTasks - 10; }, 120));
    const long residentAfterTen = residentKiB();
    const long long heapAfterTen = liveHeapBytes();
    const int finishedAtTen = finished();
    ASSERT_TRUE(pumpUntil([&] { return finished() == kTasks && manager().taskOperationQueue().operationCount() == 0; }, 300));
    // Every operation and its thread went; what stays is the store's data.
    EXPECT_TRUE(pumpUntil([] { return TaskOperation::liveCount() == 0; }, 5));
    // Two threads more than before are allowed.
    EXPECT_TRUE(pumpUntil([&] { return threadCount() <= threadsBefore + 2; }, 5)) << threadCount() << " vs " << threadsBefore;
    const long long heapGrowth = liveHeapBytes() - heapAfterTen;
    RecordProperty("resident_growth_kib", std::to_string(residentKiB() - residentAfterTen));
    RecordProperty("heap_growth_bytes", std::to_string(heapGrowth));
    // The tasks that finished since add their rows and nothing beyond them: a download's
    // client, buffer or decoder kept per task would be a hundred kilobytes to megabytes each.
    // The allowance covers what the threads still alive keep in their own caches.
    const int laterTasks = kTasks - finishedAtTen;
    // For example, if 12 tasks had finished at the baseline, laterTasks is 88. The bound is then
    // 2,097,152 + 88 × 16,384 = 3,538,944 bytes. std::max keeps the message from dividing by zero.
    EXPECT_LT(heapGrowth, kHeapAllowance + static_cast<long long>(laterTasks) * kHeapPerTask)
        << heapGrowth / std::max(laterTasks, 1) << " bytes per task over " << laterTasks << " tasks";
    // Each task leaves one task row, one movie detail and three comments.
    EXPECT_EQ(countRows("TaskCache"), kTasks);
    EXPECT_EQ(countRows("MovieDetail"), kTasks);
    EXPECT_EQ(countRows("Comment"), 3 * kTasks);
    EXPECT_TRUE(stagingLeftovers().empty());
}

}  // namespace
