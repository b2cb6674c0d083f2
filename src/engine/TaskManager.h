#pragma once
// The process-wide engine of the download queue: one task row per movie, one operation per
// task on an operation queue of unbounded width, and a gate that lets at most one operation
// download and at most one convert at any moment. It is the only writer of task states and
// of the movie rows that tasks change; every store access runs on the main thread (workers
// hand it over through the main-thread helper and wait).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/TaskRecord.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Value.h"

class Comment;
class MovieDetail;
namespace store {
class ManagedObjectContext;
}
class TaskCache;
class TaskOperation;

using CommentSet = std::vector<std::shared_ptr<Comment>>;

class TaskManager {
public:
    static TaskManager& sharedManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    foundation::OperationQueue& taskOperationQueue() { return taskOperationQueue_; }

    // ---- main thread ----

    // False when the movie already has a task row, or the id is no movie id.
    bool addTask(const foundation::Value& task, const foundation::Value& movieDetail, const foundation::Value& movieInfo);
    // A forced re-conversion of a saved movie (movieDetail carries its moviePath); false as above,
    // and when the stored path is not a path below the caches folder.
    bool addEncodeTask(const foundation::Value& task, const foundation::Value& movieDetail);
    bool existsTaskCache(const std::string& movieId);
    void addTaskCache(const foundation::Value& task, const foundation::Value& movieDetail);
    void addMovieDetail(const foundation::Value& task, const foundation::Value& movieDetail,
                        const foundation::Value& movieInfo, bool IsUpdate);
    // New Comment objects, one per record with a body: attached to the movie (in its context),
    // or, with no movie, in a scratch context of their own that is never saved.
    CommentSet movieCommentSet(const foundation::Value& comments, const std::shared_ptr<MovieDetail>& movieDetail);
    // The same for a piece of a long answer, so that a worker can hand it to the main thread a
    // piece at a time: the records comments[order[from]] .. comments[order[to - 1]], appended
    // to `into` as objects of `context`.
    void appendMovieComments(CommentSet& into, const foundation::Value& comments, const std::vector<std::size_t>& order,
                             std::size_t from, std::size_t to, store::ManagedObjectContext& context,
                             const std::shared_ptr<MovieDetail>& movieDetail);
    // Any thread: the records' indexes in the order of their positions, ties in the answer's
    // order (the order the objects sort in), so that nothing is sorted on the main thread.
    static std::vector<std::size_t> commentOrder(const foundation::Value& comments);

    void resumeTask();
    bool deleteTaskCache(const std::string& movieId);
    void retryTask(const std::shared_ptr<TaskCache>& task);
    void addTaskOperation(const std::shared_ptr<TaskCache>& task);
    std::shared_ptr<TaskOperation> taskOperationFromMovieId(const std::string& movieId);

    // ---- any thread (the store work is run on the main thread, waiting) ----

    // Replaces the stored comments of a saved movie: nullopt when no movie of that id is
    // stored. An answer without any comment keeps the stored ones (they are returned).
    std::optional<CommentSet> addMovieComment(const foundation::Value& task, const foundation::Value& MovieComments);
    // {movieId, taskStatus}: sets the row's state; no row, nothing.
    void updateTask(const foundation::Value& task);
    // {movieId, and any of downloadedPath, encodedPath (relative), movieInfo}; no row, nothing.
    void updateMovieDetail(const foundation::Value& info);

    // ---- operation threads ----

    // Returns when the operation holds the gate of its kind, or once it is cancelled.
    void waitTask(TaskOperation& operation);
    // Some queued or running operation of that kind holds the gate.
    bool isActiveTask(int taskType);
    // Wakes the waiters of the gate (a holder let go, an operation left, one was cancelled).
    void gateChanged();
    // The holder gives its gate back.
    void releaseGate(TaskOperation& operation);

    // The variants the operations use: each skips its work when the operation has been
    // cancelled by the time the closure runs on the main thread.
    void updateTask(const foundation::Value& task, const TaskOperation* from);
    void updateMovieDetail(const foundation::Value& info, const TaskOperation* from);
    std::optional<CommentSet> addMovieComment(const foundation::Value& task, const foundation::Value& MovieComments,
                                              const TaskOperation* from);
    // Runs fn on the main thread, waiting, unless the operation is cancelled by then; answers
    // whether it ran and fn answered true.
    bool commitOnMain(const TaskOperation* from, const std::function<bool()>& fn);

private:
    TaskManager();
    bool isActiveTaskLocked(int taskType);
    void queueOperation(const std::shared_ptr<TaskOperation>& operation);
    void sweepStagingFiles();

    foundation::OperationQueue taskOperationQueue_;
    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
};
