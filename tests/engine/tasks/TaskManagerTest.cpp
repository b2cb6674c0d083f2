// The task manager against the store: adding, refusing, re-queueing by state, retry,
// delete, the store queries, movie rows, tags and comment sets.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieTag.h"
#include "core/models/SearchHistory.h"
#include "core/models/TaskCache.h"
#include "engine/DataWrapper.h"
#include "engine/TaskFiles.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "tests/engine/support/EngineTestSupport.h"

namespace {

using foundation::Value;
using namespace enginetest;

TaskManager& manager() { return TaskManager::sharedManager(); }

// Builds a movie detail the way the service hands it over: every number and the date are strings,
// and the tests check that the store parses them. For example, length "65:07" must become 65 × 60
// + 7 = 3907 seconds. Only the title can vary, so that a later refresh can be told apart from the
// first store.
Value thumbInfo(const std::string& title = "A movie") {
    return Value::dict({{ThumbInfo::title, title},
                        {ThumbInfo::description, "<b>desc</b>"},
                        {ThumbInfo::first_retrieve, "2007-03-06T00:33:00+09:00"},
                        {ThumbInfo::length, "65:07"},
                        {ThumbInfo::view_counter, "13851266"},
                        {ThumbInfo::comment_num, "4727813"},
                        {ThumbInfo::mylist_counter, "156432"},
                        {ThumbInfo::tags, Value::array({"陰陽師", "公式"})}});
}

// The playback information. The movie address goes under url and the comment address under ms, and
// both are checked verbatim on the stored movie.
Value flvInfo() { return Value::dict({{FlvInfo::url, "http://127.0.0.1:1/smile"}, {FlvInfo::ms, "http://127.0.0.1:1/api/"}}); }

// Writes a task row straight into the Task area, past addTask's checks. This lets a test set any
// state, no state at all (nullopt), or a row the manager would refuse. The save is asserted here,
// so a failed write shows at once rather than later as a wrong state.
std::shared_ptr<TaskCache> storeTaskRow(const std::string& movieId, std::optional<std::int64_t> state) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
    auto row = context->insert<TaskCache>("TaskCache");
    row->setMovieId(movieId);
    row->setTaskStatus(state);
    row->setCreatedAt(foundation::Date::now());
    EXPECT_TRUE(context->save());
    return row;
}

// Looks the row up again by movie id through the stored template. It gives nullptr when there is
// none and takes the first match otherwise.
std::shared_ptr<TaskCache> taskRow(const std::string& movieId) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
    auto rows = context->fetchTemplate("findTaskCacheByMovieId", Value::dict({{"movieId", movieId}}));
    return rows.empty() ? nullptr : std::dynamic_pointer_cast<TaskCache>(rows.front());
}

// Puts a raw file where a finished download would leave it, creating the folder first. The path
// lookup is dereferenced unchecked, so the id must be one that TaskFiles gives a path for.
void writeRawFile(const std::string& movieId, const std::string& bytes = "raw") {
    auto path = *TaskFiles::downloadedPath(movieId);
    TaskFiles::makeParentDirectory(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

class TaskManagerTest : public EngineTest {};

TEST_F(TaskManagerTest, AddTaskRefusesBadIdsBadKindsAndMoviesThatHaveARow) {
    struct Case {
        std::string movieId;
        Value kind;
    };
    // Every entry here must be refused. The list covers an empty id, ids with path parts, a prefix
    // with no digits, an unknown prefix and an embedded NUL (the four-byte string keeps the zero
    // byte). It also covers a leading dot, a trailing space, the kinds 2, 3, -1 and 99 on a good
    // id, and ids too long to be a file name.
    const Case refused[] = {
        {"", 0}, {"../sm9", 0}, {"sm9/../../x", 0}, {"sm", 0}, {"xx12", 0}, {std::string("sm9\0", 4), 0},
        {".sm9", 0}, {"sm9 ", 21}, {"sm12", 2}, {"sm12", 3}, {"sm12", -1}, {"sm12", 99},
        {"sm" + std::string(100000, '1'), 0}, {std::string(65, '7'), 0},  // longer than a file name may be
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.movieId + " kind " + c.kind.debugString());
        EXPECT_FALSE(manager().addTask(Value::dict({{TaskRecord::movieId, c.movieId}, {TaskRecord::taskType, c.kind}}),
                                       thumbInfo(), Value()));
    }
    // A refusal leaves nothing behind: no task row, no movie detail and no queued operation.
    EXPECT_EQ(countRows("TaskCache"), 0);
    EXPECT_EQ(countRows("MovieDetail"), 0);
    EXPECT_EQ(manager().taskOperationQueue().operationCount(), 0u);
    // addEncodeTask checks the movie id too, before the path it is given matters.
    EXPECT_FALSE(manager().addEncodeTask(TaskRecord::make("../sm9"), Value::dict({{ThumbInfo::moviePath, "Movies/Encoded/sm9.mp4"}})));

    // A row in any state refuses a second task and queues nothing.
    for (std::int64_t state : {0, 1, 2, 3, 4, 11, 12, 13, 21}) {
        // Each state gets its own id (state 21 uses sm521), so the rows never collide.
        const std::string id = "sm" + std::to_string(500 + state);
        storeTaskRow(id, state);
        EXPECT_FALSE(manager().addTask(TaskRecord::make(id, TASK_TYPE_NEW), thumbInfo(), Value())) << state;
        EXPECT_FALSE(manager().addEncodeTask(TaskRecord::make(id), Value::dict({{ThumbInfo::moviePath, "Movies/Encoded/x.mp4"}})));
        // The refused calls leave the stored state exactly as it was.
        EXPECT_EQ(taskState(id), state);
    }
    EXPECT_EQ(manager().taskOperationQueue().operationCount(), 0u);
    EXPECT_EQ(countRows("MovieDetail"), 0);
}

TEST_F(TaskManagerTest, AddTaskTakesAChannelMoviesNumericId) {
    // A ten-digit id without the letter prefix is accepted, and its encoded file is named after
    // the bare number.
    ASSERT_TRUE(manager().addTask(TaskRecord::make("1300000001", TASK_TYPE_NEW), thumbInfo(), flvInfo()));
    EXPECT_TRUE(taskRow("1300000001"));
    EXPECT_TRUE(DataWrapper::movieDetailByMovieId("1300000001"));
    auto path = TaskFiles::encodedPath("1300000001");
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with("/Encoded/1300000001.mp4")) << *path;
}

TEST_F(TaskManagerTest, AddEncodeTaskTakesOnlyPathsBelowTheCachesFolder) {
    // Refused paths: an empty one, an absolute one, one leaving the caches folder through "..",
    // one climbing out after Movies, and a hidden name. None of them leaves a row, which taskState
    // reports as -1.
    for (const char* path : {"", "/etc/passwd", "../Documents/MovieManage.sqlite", "Movies/../../x", "Movies/.hidden"}) {
        EXPECT_FALSE(manager().addEncodeTask(TaskRecord::make("sm31"), Value::dict({{ThumbInfo::moviePath, path}}))) << path;
    }
    EXPECT_EQ(taskState("sm31"), -1);
    // A good one: the row has no state; the forced conversion of a missing file is an error.
    ASSERT_TRUE(manager().addEncodeTask(TaskRecord::make("sm31"),
                                        Value::dict({{ThumbInfo::title, "t"}, {ThumbInfo::moviePath, "Movies/Encoded/sm31.mp4"}})));
    // The operation can be looked up by movie id as soon as it is queued. Its downloaded path is
    // the given relative path resolved under the caches folder.
    auto op = manager().taskOperationFromMovieId("sm31");
    ASSERT_TRUE(op);
    EXPECT_TRUE(op->forceEncode());
    EXPECT_EQ(op->downloadedPath(), cachesPath("Movies/Encoded/sm31.mp4"));
    // pumpUntil runs the main loop, which the operation needs in order to write its end state.
    EXPECT_TRUE(pumpUntil([] { return taskState("sm31") == TASK_STATE_TRANSCODE_ERROR; }));
}

TEST_F(TaskManagerTest, AddingANewMovieStoresItsDetailOnceWithTagsAndParsedValues) {
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm77", TASK_TYPE_NEW), thumbInfo("新しい"), flvInfo()));
    auto row = taskRow("sm77");
    ASSERT_TRUE(row);
    // Right after a kind 0 add, the row exists with state 0 and carries the detail's title.
    EXPECT_EQ(row->taskStatus(), 0);
    EXPECT_EQ(row->title(), "新しい");
    auto movie = DataWrapper::movieDetailByMovieId("sm77");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->title(), "新しい");
    EXPECT_EQ(movie->movieDescription(), "<b>desc</b>");
    EXPECT_EQ(movie->movieUrl(), "http://127.0.0.1:1/smile");
    EXPECT_EQ(movie->ms(), "http://127.0.0.1:1/api/");
    EXPECT_EQ(movie->length(), 3907);  // 65:07
    EXPECT_EQ(movie->viewCounter(), 13851266);
    EXPECT_EQ(movie->commentNum(), 4727813);
    EXPECT_EQ(movie->mylistCounter(), 156432);
    ASSERT_TRUE(movie->firstRetrieve());
    EXPECT_EQ(movie->firstRetrieve()->secondsSince1970, 1173141180);  // 2007-03-06 00:33:00 read as GMT
    ASSERT_EQ(movie->tags().size(), 2u);
    // The stored tags carry the domain "jp".
    EXPECT_EQ(movie->tags()[0]->domain(), "jp");

    // The movie has no playback information on the local service: an account error.
    ASSERT_TRUE(pumpUntil([] { return taskState("sm77") == TASK_STATE_ACCOUNT_ERROR; }));
    // Deleting the task row leaves the movie detail in place. The later add with a different title
    // then shows that kind 0 does not overwrite a detail that is already stored.
    ASSERT_TRUE(manager().deleteTaskCache("sm77"));
    // Its detail stays and a new task of kind 0 leaves it as it is: still one row.
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm77", TASK_TYPE_NEW), thumbInfo("other title"), flvInfo()));
    EXPECT_EQ(countRows("MovieDetail"), 1);
    EXPECT_EQ(DataWrapper::movieDetailByMovieId("sm77")->title(), "新しい");
}

TEST_F(TaskManagerTest, RefreshingAMovieReplacesItsTagsWithoutOrphanRows) {
    // The last argument chooses between storing a new movie (false) and updating a stored one
    // (true). The first store turns the two tags into two tag rows.
    manager().addMovieDetail(TaskRecord::make("sm40"), thumbInfo(), flvInfo(), false);
    ASSERT_EQ(countRows("MovieTag"), 2);
    Value fresh = thumbInfo("renamed");
    fresh.set(ThumbInfo::tags, Value::array({"one", "two", "three"}));
    // Updates with an empty playback value. The title and tags are replaced but the address stays.
    // A tag count of 3 both on the movie and in the table shows the old tags were deleted, not
    // just unlinked.
    manager().addMovieDetail(TaskRecord::make("sm40"), fresh, Value(), true);
    auto movie = DataWrapper::movieDetailByMovieId("sm40");
    EXPECT_EQ(movie->title(), "renamed");
    EXPECT_EQ(movie->movieUrl(), "http://127.0.0.1:1/smile");  // an update keeps the address
    EXPECT_EQ(movie->tags().size(), 3u);
    EXPECT_EQ(countRows("MovieTag"), 3);
    // An update of a movie that is not stored does nothing.
    manager().addMovieDetail(TaskRecord::make("sm41"), fresh, Value(), true);
    EXPECT_EQ(countRows("MovieDetail"), 1);
}

// Three chat entries as the comment server gives them, every field a string: the first is full,
// the second has no body and the third has an empty body. From these three, the tests expect two
// comments: the second entry is dropped and the third is kept.
Value chats() {
    return Value::array({
        Value::dict({{ChatRecord::no, "1"}, {ChatRecord::vpos, "300"}, {ChatRecord::date, "1173108800"},
                     {ChatRecord::mail, "184 red"}, {ChatRecord::user_id, "abc"}, {ChatRecord::body, "first"}}),
        Value::dict({{ChatRecord::no, "2"}, {ChatRecord::vpos, "100"}, {ChatRecord::user_id, "0"}}),  // no body: skipped
        Value::dict({{ChatRecord::no, "3"}, {ChatRecord::vpos, "200"}, {ChatRecord::user_id, "0"}, {ChatRecord::body, ""}}),
    });
}

TEST_F(TaskManagerTest, CommentSetsForDirectPlayNeverReachTheStore) {
    // With no detail, the comments are built for playing at once and attached to nothing. Their
    // fields are parsed from strings: vpos "300" becomes 300 and the date becomes seconds.
    CommentSet set = manager().movieCommentSet(chats(), nullptr);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0]->body(), "first");
    EXPECT_EQ(set[0]->vpos(), 300);
    EXPECT_EQ(set[0]->no(), 1);
    EXPECT_EQ(set[0]->mail(), "184 red");
    ASSERT_TRUE(set[0]->date());
    EXPECT_EQ(set[0]->date()->secondsSince1970, 1173108800);
    EXPECT_FALSE(set[0]->detail());
    // Comparing the comment at vpos 300 with the one at vpos 200 gives 1, so the first sorts after
    // the second.
    EXPECT_EQ(set[0]->sortComments(*set[1]), 1);
    EXPECT_TRUE(manager().movieCommentSet(Value::array(), nullptr).empty());

    // Saving the movie area afterwards writes none of them.
    manager().addMovieDetail(TaskRecord::make("sm42"), thumbInfo(), flvInfo(), false);
    // Saving the MovieDetail area right after a movie was stored is where the detached comments
    // could reach the store; the count of zero shows they did not.
    auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(countRows("Comment"), 0);
    EXPECT_EQ(set[1]->body(), "");  // still readable for the player
}

TEST_F(TaskManagerTest, StoredCommentsAreReplacedWholeAndAnEmptyAnswerKeepsThem) {
    EXPECT_FALSE(manager().addMovieComment(TaskRecord::make("sm43"), chats()).has_value());  // no movie stored
    EXPECT_EQ(countRows("Comment"), 0);

    manager().addMovieDetail(TaskRecord::make("sm43"), thumbInfo(), flvInfo(), false);
    // The call returns the comments now stored for the movie, or no value when the movie itself is
    // not stored.
    auto first = manager().addMovieComment(TaskRecord::make("sm43"), chats());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 2u);
    EXPECT_EQ(countRows("Comment"), 2);

    Value again = Value::array({Value::dict({{ChatRecord::no, "9"}, {ChatRecord::vpos, "1"}, {ChatRecord::body, "new"}})});
    // A second answer replaces the whole stored set, both on the movie and in the Comment table.
    auto second = manager().addMovieComment(TaskRecord::make("sm43"), again);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ(countRows("Comment"), 1);  // the replaced ones are gone, not orphaned
    EXPECT_EQ(DataWrapper::movieDetailByMovieId("sm43")->comments().size(), 1u);

    // Neither an empty answer nor one whose only entry lacks a body replaces the stored comments.
    // In both cases the call returns the old set of one.
    for (Value empty : {Value::array(), Value::array({Value::dict({{ChatRecord::no, "1"}})})}) {
        auto kept = manager().addMovieComment(TaskRecord::make("sm43"), empty);
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->size(), 1u);
        EXPECT_EQ((*kept)[0]->body(), "new");
        EXPECT_EQ(countRows("Comment"), 1);
    }
}

// What addTaskOperation queues for each stored state, with and without the raw file.
TEST_F(TaskManagerTest, AddTaskOperationQueuesByStateAndRawFile) {
    struct Case {
        std::optional<std::int64_t> state;
        bool raw;
        int kind;              // -1: nothing queued
        std::int64_t stateAfter;
    };
    // Read each case as state, raw file, queued kind, state after. No state queues a fresh run.
    // States 0 and 1 queue a fresh run and read 0 afterwards, so 1 is put back to 0. States 2 and
    // 21 queue a conversion only when the raw file exists, and otherwise a fresh run with the
    // state kept. States 3, 4, 11, 12, 13 and the unknown 7 queue nothing.
    const Case cases[] = {
        {std::nullopt, false, 0, -2}, {0, false, 0, 0}, {1, false, 0, 0}, {1, true, 0, 0},
        {2, true, 21, 2}, {2, false, 0, 2}, {21, true, 21, 21}, {21, false, 0, 21},
        {3, true, -1, 3}, {4, false, -1, 4}, {11, true, -1, 11}, {12, true, -1, 12}, {13, false, -1, 13}, {7, true, -1, 7},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own id from sm600 upward, so what one case leaves cannot answer for
        // another.
        const std::string id = "sm" + std::to_string(600 + n++);
        SCOPED_TRACE(id + " state " + (c.state ? std::to_string(*c.state) : "none") + (c.raw ? " raw" : ""));
        if (c.raw) writeRawFile(id);
        auto row = storeTaskRow(id, c.state);
        manager().addTaskOperation(row);
        // The operation cannot get past its first state write while this thread holds the main loop.
        auto op = manager().taskOperationFromMovieId(id);
        if (c.kind < 0) {
            EXPECT_FALSE(op);
        } else {
            ASSERT_TRUE(op);
            if (c.kind == 0) {
                EXPECT_TRUE(op->taskType() == TASK_TYPE_NEW || op->taskType() == TASK_TYPE_DOWNLOAD);
            } else {
                EXPECT_TRUE(op->taskType() == TASK_TYPE_DOWNLOAD_FINISHED || op->taskType() == TASK_TYPE_TRANSCODE);
                // A conversion run starts from the raw file that TaskFiles names for the movie.
                EXPECT_EQ(op->downloadedPath(), *TaskFiles::downloadedPath(id));
            }
            // A second call while it lives queues no second operation for the movie.
            manager().addTaskOperation(row);
            int count = 0;
            for (auto& o : manager().taskOperationQueue().operations())
                if (std::dynamic_pointer_cast<TaskOperation>(o)->movieId() == id) ++count;
            EXPECT_EQ(count, 1);
        }
        // A stateAfter of -2 marks the row stored with no state; there is nothing to compare, so
        // the check is skipped.
        if (c.stateAfter != -2) {
            EXPECT_EQ(row->taskStatus(), c.stateAfter);
        }
        // drainQueue lets this case's operation finish before the next case starts. That way the
        // per-movie count and the empty-queue check at the end see only their own operations.
        ASSERT_TRUE(drainQueue());
    }
    // A row whose id is no movie id queues nothing.
    manager().addTaskOperation(storeTaskRow("../../x", 0));
    EXPECT_EQ(manager().taskOperationQueue().operationCount(), 0u);
}

TEST_F(TaskManagerTest, RetryResetsErrorStatesAndRequeues) {
    struct Case {
        std::int64_t state;
        bool raw;
        std::int64_t reset;
        int kind;
    };
    // Retry outcomes by state. States 11 and 13 go back to 0 and rerun from the start. State 12
    // goes back to 2: it converts the raw file when there is one and otherwise reruns from the
    // start. States 3 and 4 keep their state and queue nothing.
    const Case cases[] = {
        {11, false, 0, 0}, {13, false, 0, 0}, {12, true, 2, 21}, {12, false, 2, 0}, {3, true, 3, -1}, {4, false, 4, -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "sm" + std::to_string(700 + n++);
        SCOPED_TRACE(id + " state " + std::to_string(c.state));
        if (c.raw) writeRawFile(id);
        auto row = storeTaskRow(id, c.state);
        manager().retryTask(row);
        EXPECT_EQ(row->taskStatus(), c.reset);
        EXPECT_EQ(taskState(id), c.reset);  // saved
        auto op = manager().taskOperationFromMovieId(id);
        EXPECT_EQ(op != nullptr, c.kind >= 0);
        if (op && c.kind == 21) {
            EXPECT_EQ(op->downloadedPath(), *TaskFiles::downloadedPath(id));
        }
        ASSERT_TRUE(drainQueue());
    }
}

TEST_F(TaskManagerTest, ResumeQueuesStoredTasksOldestFirstAndSweepsStagingFiles) {
    // A staging file is made beside sm801's download place before the resume, so the sweep can be
    // seen. sm802 gets a raw file, so its state 21 resumes as a conversion.
    TaskFiles::makeParentDirectory(*TaskFiles::downloadedPath("sm801"));
    auto staging = TaskFiles::makeStagingFile(*TaskFiles::downloadedPath("sm801"));
    ASSERT_TRUE(staging);
    writeRawFile("sm802");
    storeTaskRow("sm800", 3);
    storeTaskRow("sm801", 1);
    storeTaskRow("sm802", 21);
    // resumeTask queues rows in creation order and leaves sm800 (state 3) out. It puts sm801 from
    // 1 back to 0, and it removes staging files but not raw downloads.
    manager().resumeTask();
    EXPECT_FALSE(fileExists(*staging));
    auto ops = manager().taskOperationQueue().operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TaskOperation>(ops[0])->movieId(), "sm801");
    EXPECT_EQ(std::dynamic_pointer_cast<TaskOperation>(ops[1])->movieId(), "sm802");
    EXPECT_EQ(taskState("sm801"), 0);
    EXPECT_TRUE(fileExists(cachesPath("Movies/Downloaded/sm802")));  // raw files are not staging files
}

TEST_F(TaskManagerTest, DeleteCancelsTheOperationAndKeepsFilesAndMovie) {
    // Deleting a movie that has no task row returns false.
    EXPECT_FALSE(manager().deleteTaskCache("sm900"));
    // The raw file holds text rather than a movie; the checks below show that the delete leaves it
    // byte for byte.
    writeRawFile("sm900", "not a movie");
    manager().addMovieDetail(TaskRecord::make("sm900"), thumbInfo(), flvInfo(), false);
    // Kind DOWNLOAD_FINISHED queues a conversion of the raw file that is already there.
    ASSERT_TRUE(manager().addTask(TaskRecord::make("sm900", TASK_TYPE_DOWNLOAD_FINISHED), thumbInfo(), Value()));
    auto op = manager().taskOperationFromMovieId("sm900");
    ASSERT_TRUE(op);
    EXPECT_TRUE(manager().deleteTaskCache("sm900"));
    EXPECT_TRUE(op->isCancelled());
    // pumpUntil lets the cancelled operation leave the queue before the state and files are read.
    ASSERT_TRUE(pumpUntil([] { return manager().taskOperationQueue().operationCount() == 0; }));
    // The cancelled run wrote no state: no row came back.
    EXPECT_EQ(taskState("sm900"), -1);
    EXPECT_TRUE(DataWrapper::movieDetailByMovieId("sm900"));
    EXPECT_EQ(readFile(cachesPath("Movies/Downloaded/sm900")), "not a movie");
}

TEST_F(TaskManagerTest, DataWrapperQueries) {
    EXPECT_FALSE(DataWrapper::movieDetailByMovieId("sm1000"));
    // An id carrying quotes and SQL text is only a value to the lookup and finds no movie.
    EXPECT_FALSE(DataWrapper::movieDetailByMovieId("'; DROP TABLE x; --"));
    // deleteFinishedTask returns false when there is no finished row to remove.
    EXPECT_FALSE(DataWrapper::deleteFinishedTask());
    // Two finished rows (state 3) and one error row (state 11). Only the finished rows go, and a
    // second call finds nothing and returns false.
    storeTaskRow("sm1001", 3);
    storeTaskRow("sm1002", 3);
    storeTaskRow("sm1003", 11);
    EXPECT_TRUE(DataWrapper::deleteFinishedTask());
    EXPECT_EQ(taskState("sm1001"), -1);
    EXPECT_EQ(taskState("sm1002"), -1);
    EXPECT_EQ(taskState("sm1003"), 11);
    EXPECT_FALSE(DataWrapper::deleteFinishedTask());

    // deleteAllHistory follows the same rule: false on an empty table, true once it removed rows,
    // then false again.
    EXPECT_FALSE(DataWrapper::deleteAllHistory());
    auto context = DataManager::sharedManager().managedObjectContext(std::string("SearchHistory"));
    for (int i = 0; i < 3; ++i) {
        auto h = context->insert<SearchHistory>("SearchHistory");
        h->setValue("keyword", "k" + std::to_string(i));
    }
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(DataWrapper::deleteAllHistory());
    EXPECT_EQ(countRows("SearchHistory"), 0);
    EXPECT_FALSE(DataWrapper::deleteAllHistory());
}

}  // namespace
