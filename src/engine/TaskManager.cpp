/*
 * Keeps the queue of per-movie task operations and the stored task and movie rows they work from.
 * Adding a task writes a TaskCache row, and for a new movie a MovieDetail row, then queues an
 * operation. resumeTask sweeps leftover staging files and private folders, then rebuilds
 * operations from the stored rows, oldest first. Operations write state back through commitOnMain,
 * which runs each write on the main thread and skips it once the operation is cancelled. waitTask
 * lets a download or transcode operation through only while no queued operation of its kind is
 * active. Queue removals and releaseGate wake the waiters.
 */
#include "engine/TaskManager.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/UtilEx.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieTag.h"
#include "core/models/TaskCache.h"
#include "engine/DataWrapper.h"
#include "engine/TaskFiles.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"

using foundation::Value;

namespace {

constexpr const char* kTaskArea = "Task";
constexpr const char* kMovieArea = "MovieDetail";

std::shared_ptr<store::ManagedObjectContext> contextOf(const char* area) {
    // A named area of the shared data manager; it can be null, and every caller checks.
    return DataManager::sharedManager().managedObjectContext(std::string(area));
}

// Counts come as decimal text from the service, or as numbers from the stored variant.
std::int64_t integerOf(const Value& v) {
    // Text is read up to its first non-digit: "1234" gives 1234, "12k" gives 12 and "" gives 0.
    // Other kinds also give 0.
    if (v.isNumber()) return v.intValue();
    if (v.isString()) return std::strtoll(v.str().c_str(), nullptr, 10);
    return 0;
}

std::optional<foundation::Date> firstRetrieveOf(const Value& v) {
    // A stored date passes through unchanged; text goes to the parser below, and any other kind
    // gives no date.
    if (v.isDate()) return v.date();
    if (!v.isString()) return std::nullopt;
    // The service's Japanese wall-clock time is kept as if it were GMT.
    static const foundation::DateFormatter parser("yyyy-MM-dd'T'HH:mm:ss+09:00", "en_US_POSIX", "GMT");
    return parser.dateFromString(v.str());
}

std::int64_t lengthSecondsOf(const Value& v) {
    if (v.isNumber()) return v.intValue();
    // Text like a duration goes to UtilEx::lengthSeconds; anything not a number or text gives 0.
    return v.isString() ? UtilEx::lengthSeconds(v.str()) : 0;
}

foundation::Bytes pngOf(const Value& image) {
    auto img = image.objectAs<graphics::Image>();
    // Empty bytes when the value holds no image; callers then leave the stored thumbnail as it
    // was.
    return img ? img->pngData() : foundation::Bytes{};
}

std::shared_ptr<TaskCache> findTask(const std::string& movieId) {
    auto context = contextOf(kTaskArea);
    if (!context) return nullptr;
    // The first fetched object that is a TaskCache wins; null when there is none or no store.
    for (auto& o : context->fetchTemplate("findTaskCacheByMovieId", Value::dict({{"movieId", movieId}})))
        if (auto task = std::dynamic_pointer_cast<TaskCache>(o)) return task;
    return nullptr;
}

void saveOrLog(const std::shared_ptr<store::ManagedObjectContext>& context, const char* format) {
    if (!context) return;
    store::Error error;
    // The format needs exactly one %s, for the error description. A failed save is only logged,
    // never reported to the caller.
    if (!context->save(&error)) foundation::logf(format, error.description().c_str());
}

}  // namespace

TaskManager& TaskManager::sharedManager() {
    static TaskManager* instance = new TaskManager();  // never destroyed: operations outlive exit paths
    return *instance;
}

TaskManager::TaskManager() {
    // Seeds the C random generator with the current second; the singleton makes this run once.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // A finished operation leaves the queue and may free its kind's gate, so every removal wakes
    // the waiters.
    taskOperationQueue_.setOperationRemovedHandler([this] { gateChanged(); });
}

// ---- adding ----

bool TaskManager::existsTaskCache(const std::string& movieId) { return findTask(movieId) != nullptr; }

bool TaskManager::addTask(const Value& task, const Value& movieDetail, const Value& movieInfo) {
    const std::string movieId = task[TaskRecord::movieId].str();
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return false;
    const Value& kindValue = task[TaskRecord::taskType];
    // A task without a type counts as new; a numeric text type is read through integerOf.
    const int kind = kindValue.isNull() ? TASK_TYPE_NEW : static_cast<int>(integerOf(kindValue));
    // Only these kinds can start a run; anything else would report a movie finished unseen.
    if (kind != TASK_TYPE_NEW && kind != TASK_TYPE_DOWNLOAD && kind != TASK_TYPE_DOWNLOAD_FINISHED) return false;
    // One row per movie; a duplicate answers false and nothing is written or queued.
    if (existsTaskCache(movieId)) return false;

    auto operation = std::make_shared<TaskOperation>(movieId, kind);
    if (kind == TASK_TYPE_DOWNLOAD_FINISHED) {
        // The id passed the check above, so downloadedPath has a value here.
        operation->setDownloadedPath(*TaskFiles::downloadedPath(movieId));
    } else if (kind == TASK_TYPE_NEW && !DataWrapper::movieDetailByMovieId(movieId)) {
        addMovieDetail(task, movieDetail, movieInfo, false);
    }
    // The row goes in before the operation is queued; otherwise an early updateTask from it would
    // find no row and do nothing.
    addTaskCache(task, movieDetail);
    queueOperation(operation);
    return true;
}

bool TaskManager::addEncodeTask(const Value& task, const Value& movieDetail) {
    const std::string movieId = task[TaskRecord::movieId].str();
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return false;
    if (existsTaskCache(movieId)) return false;
    // The stored movie path must resolve inside the caches folder; anything else answers false
    // before any row is written.
    auto source = foundation::paths::resolveBelow(UtilEx::cachesDirectory(), movieDetail[ThumbInfo::moviePath].str());
    if (!source) return false;
    addTaskCache(TaskRecord::make(movieId), movieDetail);
    auto operation = std::make_shared<TaskOperation>(movieId, TASK_TYPE_DOWNLOAD_FINISHED);
    // The operation starts from an already downloaded file, and the flag makes it encode even so.
    operation->setDownloadedPath(*source);
    operation->setForceEncode(true);
    queueOperation(operation);
    return true;
}

void TaskManager::addTaskCache(const Value& task, const Value& movieDetail) {
    auto context = contextOf(kTaskArea);
    if (!context) return;
    auto row = context->insert<TaskCache>("TaskCache");
    if (!row) return;
    row->setMovieId(task[TaskRecord::movieId].str());
    const Value& kind = task[TaskRecord::taskType];
    // The task's type is stored as its first status; a missing type leaves the status null.
    row->setTaskStatus(kind.isNull() ? std::nullopt : std::optional<std::int64_t>(integerOf(kind)));
    row->setTitle(movieDetail[ThumbInfo::title].str());
    row->setCreatedAt(foundation::Date::now());
    auto png = pngOf(movieDetail[ThumbInfo::thumbnail]);
    if (!png.empty()) row->setThumbImage(std::move(png));
    saveOrLog(context, "taskCache db error. - %s");
}

void TaskManager::addMovieDetail(const Value& task, const Value& movieDetail, const Value& movieInfo, bool IsUpdate) {
    const std::string movieId = task[TaskRecord::movieId].str();
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return;
    auto context = contextOf(kMovieArea);
    if (!context) return;
    std::shared_ptr<MovieDetail> movie;
    // An update needs an existing row and does nothing without one. A new row also gets the URL,
    // the ms value and both dates set to now.
    if (IsUpdate) {
        movie = DataWrapper::movieDetailByMovieId(movieId);
        if (!movie) return;
        // The refreshed tags replace these; detached tags would stay behind as orphan rows.
        for (auto& tag : movie->tags()) context->deleteObject(tag);
    } else {
        movie = context->insert<MovieDetail>("MovieDetail");
        if (!movie) return;
        movie->setMovieId(movieId);
        movie->setMovieUrl(movieInfo[FlvInfo::url].str());
        movie->setMs(movieInfo[FlvInfo::ms].str());
        movie->setDownloadedAt(foundation::Date::now());
        movie->setCommentDate(foundation::Date::now());
    }
    // These fields are written in both cases, so an update replaces them all with the fresh
    // values.
    movie->setTitle(movieDetail[ThumbInfo::title].str());
    movie->setMovieDescription(movieDetail[ThumbInfo::description].str());
    movie->setCommentNum(integerOf(movieDetail[ThumbInfo::comment_num]));
    movie->setMylistCounter(integerOf(movieDetail[ThumbInfo::mylist_counter]));
    movie->setViewCounter(integerOf(movieDetail[ThumbInfo::view_counter]));
    movie->setFirstRetrieve(firstRetrieveOf(movieDetail[ThumbInfo::first_retrieve]));
    movie->setLength(lengthSecondsOf(movieDetail[ThumbInfo::length]));
    auto png = pngOf(movieDetail[ThumbInfo::thumbnail]);
    if (!png.empty()) movie->setThumbImage(std::move(png));
    // Each non-empty text becomes a new MovieTag row in domain "jp". Non-text and empty entries
    // are skipped, and a missing tag list leaves none.
    const Value& tags = movieDetail[ThumbInfo::tags];
    if (tags.isArray()) {
        for (const Value& text : tags.arr()) {
            if (!text.isString() || text.str().empty()) continue;
            auto tag = context->insert<MovieTag>("MovieTag");
            if (!tag) continue;
            tag->setDomain("jp");
            tag->setText(text.str());
            movie->addTag(tag);
        }
    }
    saveOrLog(context, "movieDetail db error. - %s");
}

// ---- comments ----

namespace {

// One record's comment, or null for a record without a body.
std::shared_ptr<Comment> commentOf(store::ManagedObjectContext& context, const Value& chat,
                                   const std::shared_ptr<MovieDetail>& movieDetail) {
    // Records without a body make no comment row.
    if (chat[ChatRecord::body].isNull()) return nullptr;
    auto comment = context.insert<Comment>("Comment");
    if (!comment) return nullptr;
    comment->setNo(integerOf(chat[ChatRecord::no]));
    comment->setVpos(integerOf(chat[ChatRecord::vpos]));
    comment->setMail(chat[ChatRecord::mail].str());
    const Value& date = chat[ChatRecord::date];
    // The date count goes through integerOf, so numeric text works too; a missing date leaves the
    // comment without one.
    if (!date.isNull()) comment->setDate(foundation::Date{static_cast<double>(integerOf(date))});
    comment->setUser_id(chat[ChatRecord::user_id].str());
    comment->setBody(chat[ChatRecord::body].str());
    if (movieDetail) comment->setDetail(movieDetail);
    return comment;
}

}  // namespace

CommentSet TaskManager::movieCommentSet(const Value& comments, const std::shared_ptr<MovieDetail>& movieDetail) {
    CommentSet set;
    // Not a list, an empty list or no store all give an empty set.
    if (!comments.isArray() || comments.empty()) return set;
    // Comments for direct play go into a context of their own that nobody saves; it may go
    // when this returns, the objects keep their values.
    auto context = movieDetail ? movieDetail->managedObjectContext() : DataManager::sharedManager().initManagedObjectContext();
    if (!context) return set;
    for (const Value& chat : comments.arr())
        if (auto comment = commentOf(*context, chat, movieDetail)) set.push_back(std::move(comment));
    return set;
}

void TaskManager::appendMovieComments(CommentSet& into, const Value& comments, const std::vector<std::size_t>& order,
                                      std::size_t from, std::size_t to, store::ManagedObjectContext& context,
                                      const std::shared_ptr<MovieDetail>& movieDetail) {
    if (!comments.isArray()) return;
    const auto& records = comments.arr();
    // Takes positions from up to but not including to in order, and stops at order's end. Example:
    // order {2,0,1}, from 1, to 5 adds records 0 and 1.
    for (std::size_t i = from; i < to && i < order.size(); ++i) {
        // Indices outside the record list are skipped rather than read.
        if (order[i] >= records.size()) continue;
        if (auto comment = commentOf(context, records[order[i]], movieDetail)) into.push_back(std::move(comment));
    }
}

std::vector<std::size_t> TaskManager::commentOrder(const Value& comments) {
    std::vector<std::size_t> order;
    if (!comments.isArray()) return order;
    const auto& records = comments.arr();
    std::vector<std::int64_t> vpos(records.size());
    // The vpos values are read once up front, so the sort does not parse records on every
    // comparison.
    for (std::size_t i = 0; i < records.size(); ++i) vpos[i] = integerOf(records[i][ChatRecord::vpos]);
    order.resize(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A stable sort keeps equal vpos in record order. Example: vpos [300,100,300,100] gives order
    // [1,3,0,2].
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return vpos[a] < vpos[b]; });
    return order;
}

std::optional<CommentSet> TaskManager::addMovieComment(const Value& task, const Value& MovieComments) {
    return addMovieComment(task, MovieComments, nullptr);
}

std::optional<CommentSet> TaskManager::addMovieComment(const Value& task, const Value& MovieComments, const TaskOperation* from) {
    // Stays empty when the operation was cancelled or no movie is stored.
    std::optional<CommentSet> result;
    commitOnMain(from, [&] {
        auto movie = DataWrapper::movieDetailByMovieId(task[TaskRecord::movieId].str());
        if (!movie) return false;
        // Taken before the fresh comments are attached to the movie; read afterwards it would
        // include them, and the deletion below would remove the new ones too.
        auto previous = movie->comments();
        CommentSet fresh = movieCommentSet(MovieComments, movie);
        if (fresh.empty()) {
            // An answer without comments keeps what was stored.
            result = std::move(previous);
            return true;
        }
        auto context = movie->managedObjectContext();
        // The old rows are deleted in the same context that holds the fresh ones, so one save
        // replaces them together.
        for (auto& old : previous) context->deleteObject(old);
        movie->setCommentDate(foundation::Date::now());
        saveOrLog(context, "moMovieDetail db error. - %s");
        result = std::move(fresh);
        return true;
    });
    return result;
}

// ---- state writes ----

bool TaskManager::commitOnMain(const TaskOperation* from, const std::function<bool()>& fn) {
    bool ran = false;
    foundation::performOnMainThread(
        [&] {
            // Cancellation is checked on the main thread right before the write, so a cancelled
            // operation cannot overwrite later state. A null operation always writes.
            if (from && from->isCancelled()) return;
            ran = fn();
        },
        true);
    return ran;
}

void TaskManager::updateTask(const Value& task) { updateTask(task, nullptr); }

void TaskManager::updateTask(const Value& task, const TaskOperation* from) {
    commitOnMain(from, [&] {
        auto row = findTask(task[TaskRecord::movieId].str());
        if (!row) return false;
        // The new status comes from the task's status field, not its type.
        row->setTaskStatus(integerOf(task[TaskRecord::taskStatus]));
        saveOrLog(row->managedObjectContext(), "moTaskCache db error. - %s");
        return true;
    });
}

void TaskManager::updateMovieDetail(const Value& info) { updateMovieDetail(info, nullptr); }

void TaskManager::updateMovieDetail(const Value& info, const TaskOperation* from) {
    commitOnMain(from, [&] {
        auto movie = DataWrapper::movieDetailByMovieId(info[TaskRecord::movieId].str());
        if (!movie) return false;
        if (info.contains("downloadedPath")) movie->setMoviePath(info["downloadedPath"].str());
        // When both paths are present the encoded one wins, since it is set second.
        if (info.contains("encodedPath")) movie->setMoviePath(info["encodedPath"].str());
        if (info.contains("movieInfo")) {
            movie->setMovieUrl(info["movieInfo"][FlvInfo::url].str());
            movie->setMs(info["movieInfo"][FlvInfo::ms].str());
        }
        saveOrLog(movie->managedObjectContext(), "moMovieDetail db error. - %s");
        return true;
    });
}

// ---- the gate ----

bool TaskManager::isActiveTaskLocked(int taskType) {
    // The caller must hold gateMutex_. Every queued operation is scanned, cancelled ones included,
    // while they still count as active.
    for (auto& op : taskOperationQueue_.operations()) {
        auto task = std::dynamic_pointer_cast<TaskOperation>(op);
        if (task && task->taskType() == taskType && task->isActiveTask()) return true;
    }
    return false;
}

bool TaskManager::isActiveTask(int taskType) {
    std::lock_guard<std::mutex> lock(gateMutex_);
    return isActiveTaskLocked(taskType);
}

void TaskManager::waitTask(TaskOperation& operation) {
    const int kind = operation.taskType();
    // Only downloads and transcodes pass the gate; other kinds return at once.
    if (kind != TASK_TYPE_DOWNLOAD && kind != TASK_TYPE_TRANSCODE) return;
    std::unique_lock<std::mutex> lock(gateMutex_);
    // No order among the waiters: whoever wakes first after a change takes a free gate.
    for (;;) {
        // A cancelled operation leaves without taking the gate, so its active flag stays false.
        if (operation.isCancelled()) return;
        if (!isActiveTaskLocked(kind)) {
            // Tested and claimed under one lock, so two waiters of a kind cannot both take the
            // gate.
            operation.isActiveTask_.store(true);
            return;
        }
        gateChanged_.wait(lock);
    }
}

void TaskManager::gateChanged() {
    { std::lock_guard<std::mutex> lock(gateMutex_); }  // a waiter between its test and its wait sees the change
    gateChanged_.notify_all();
}

void TaskManager::releaseGate(TaskOperation& operation) {
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        // Cleared under the mutex so a waiter's test cannot miss it; the notify comes after the
        // lock is released.
        operation.isActiveTask_.store(false);
    }
    gateChanged_.notify_all();
}

// ---- re-queueing and deleting ----

void TaskManager::queueOperation(const std::shared_ptr<TaskOperation>& operation) {
    taskOperationQueue_.addOperation(operation);
}

std::shared_ptr<TaskOperation> TaskManager::taskOperationFromMovieId(const std::string& movieId) {
    for (auto& op : taskOperationQueue_.operations()) {
        auto task = std::dynamic_pointer_cast<TaskOperation>(op);
        // The first operation for the movie, even a cancelled one.
        if (task && task->movieId() == movieId) return task;
    }
    return nullptr;
}

void TaskManager::sweepStagingFiles() {
    // Returns when anything is queued, since a live operation could own a staging file.
    if (taskOperationQueue_.operationCount() != 0) return;
    // Left by a run that was killed: never a finished file, and no live task uses them.
    for (const char* folder : {"Downloaded", "Encoded"}) {
        auto dir = foundation::paths::joinBelow(UtilEx::cachesDirectory(), {"Movies", folder});
        if (!dir) continue;
        DIR* d = ::opendir(dir->c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            // The infix may appear anywhere in the name, so any staging file of any destination is
            // removed.
            if (TaskFiles::isStagingName(name)) TaskFiles::removeFile(*dir + "/" + name);
        }
        ::closedir(d);
    }
    TaskFiles::sweepPrivateFolders();
}

void TaskManager::resumeTask() {
    // This must run before any operation is queued, or the sweep would return without doing
    // anything.
    sweepStagingFiles();
    auto context = contextOf(kTaskArea);
    if (!context) return;
    store::FetchRequest request;
    request.entityName = "TaskCache";
    // Ascending creation time queues the oldest tasks first.
    request.sortDescriptors = {{"createdAt", true}};
    for (auto& task : context->fetch<TaskCache>(request)) addTaskOperation(task);
}

void TaskManager::addTaskOperation(const std::shared_ptr<TaskCache>& task) {
    if (!task) return;
    const std::string movieId = task->movieId();
    // Rows are outside input too: no path is built from an id that is not one.
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return;
    // One live operation per movie: a second one would race the first for its files.
    for (auto& op : taskOperationQueue_.operations()) {
        auto running = std::dynamic_pointer_cast<TaskOperation>(op);
        // A cancelled operation for the movie does not block a new one.
        if (running && running->movieId() == movieId && !running->isCancelled()) return;
    }
    const std::int64_t state = task->taskStatus();
    switch (state) {
    case TASK_STATE_DOWNLOAD:
        // An interrupted download goes back to ready and restarts from the beginning as a new
        // task.
        task->setTaskStatus(TASK_STATE_READY);
        saveOrLog(task->managedObjectContext(), "moTaskCache db error. - %s");
        [[fallthrough]];
    case TASK_STATE_READY:
        queueOperation(std::make_shared<TaskOperation>(movieId, TASK_TYPE_NEW));
        break;
    case TASK_STATE_TRANSCODE:
    case TASK_STATE_DOWNLOAD_FINISHED: {
        const std::string raw = *TaskFiles::downloadedPath(movieId);
        // A kept download resumes at conversion; without the file the whole task starts over as
        // new.
        if (TaskFiles::exists(raw)) {
            auto operation = std::make_shared<TaskOperation>(movieId, TASK_TYPE_DOWNLOAD_FINISHED);
            operation->setDownloadedPath(raw);
            queueOperation(operation);
        } else {
            queueOperation(std::make_shared<TaskOperation>(movieId, TASK_TYPE_NEW));
        }
        break;
    }
    // Any other state, such as an error or a finished task, queues nothing.
    default:
        break;
    }
}

void TaskManager::retryTask(const std::shared_ptr<TaskCache>& task) {
    if (!task) return;
    const std::int64_t state = task->taskStatus();
    if (state == TASK_STATE_DOWNLOAD_ERROR || state == TASK_STATE_ACCOUNT_ERROR || state == TASK_STATE_TRANSCODE_ERROR) {
        // A conversion error returns to the conversion state, which resumes from the download if
        // the file is still there. Download and account errors return to ready.
        task->setTaskStatus(state == TASK_STATE_TRANSCODE_ERROR ? TASK_STATE_TRANSCODE : TASK_STATE_READY);
        saveOrLog(task->managedObjectContext(), "moTaskCache db error. - %s");
    }
    // States that are not errors are left as they are but still go through addTaskOperation, which
    // ignores duplicates.
    addTaskOperation(task);
}

bool TaskManager::deleteTaskCache(const std::string& movieId) {
    auto row = findTask(movieId);
    if (!row) return false;
    // Every operation for the movie is cancelled, not only the first.
    for (auto& op : taskOperationQueue_.operations()) {
        auto task = std::dynamic_pointer_cast<TaskOperation>(op);
        if (!task || task->movieId() != movieId) continue;
        task->cancel();  // also cancels its running download
    }
    auto context = row->managedObjectContext();
    context->deleteObject(row);
    store::Error error;
    // The answer is true once a row was found, even when the save fails and is only logged.
    if (!context->save(&error)) foundation::logf("moTaskCache delete error. - %s", error.description().c_str());
    return true;
}
