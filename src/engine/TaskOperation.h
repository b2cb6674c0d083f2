#pragma once
// One task of the download queue, run on its own thread of the task manager's queue: waits
// for the download gate, fetches the playback information (logging in through the watch
// page), makes sure the movie is stored, downloads the file into the caches folder, decides
// on the conversion, waits for the conversion gate and converts it (or moves it as it is),
// stores the comments and reports every step as the state of the task's row.
//
// Files: a download lands in a staging file of its own and becomes Movies/Downloaded/<id>
// only when it arrived whole; a conversion writes into a private temporary folder and its
// result reaches Movies/Encoded/<id>.mp4 by an atomic rename. Each such commit and every
// state write runs on the main thread after a last look at the cancel flag, so that an
// operation whose task was deleted never touches a file or a row of a newer task.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FFmpeg/FFmpegWrapperDelegate.h"
#include "engine/TaskProgressDisplay.h"
#include "engine/TaskRecord.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Value.h"

namespace net { class HttpClient; }

class TaskOperation : public foundation::Operation, public FFmpegWrapperDelegate {
public:
    TaskOperation();
    TaskOperation(const std::string& movieId, int taskType);  // initWithMovieId:TaskType:
    ~TaskOperation() override;

    void main() override;

    // Steps of the run (operation thread).
    bool downloadMovie();
    bool needEncode();
    bool encodeMovie();
    // Puts the raw file, unconverted, at the encoded name.
    bool moveMovie();
    void addMovieDetail(const foundation::Value& params);

    // Main thread: the display of this task's row; a running download reports to it too.
    void setProgressDelegate(const std::shared_ptr<TaskProgressDisplay>& display);
    // The conversion's progress (operation thread): shown on the main thread; -1 once cancelled.
    int updateProgress(float progress) override;

    const std::string& movieId() const { return movieId_; }
    int taskType() const { return taskType_.load(); }
    void setTaskType(int type) { taskType_.store(type); }
    bool isActiveTask() const { return isActiveTask_.load(); }
    // Set to true by the manager's gate only; the operation gives its gate back with false.
    void setIsActiveTask(bool active);
    bool forceEncode() const { return forceEncode_; }
    void setForceEncode(bool force) { forceEncode_ = force; }
    // Before the operation is queued, or on its own thread.
    std::string downloadedPath() const;
    void setDownloadedPath(const std::string& path);
    std::string encodedPath() const;
    foundation::Value movieInfo() const;
    // The running download's client, or null.
    std::shared_ptr<net::HttpClient> requestDownload() const;

    // Operations alive in the process (tests check that finished tasks leave nothing behind).
    static int liveCount();

    // Tests: called on the operation's thread with the movie, the kind of step (1 download,
    // 2 conversion) and the fraction done, before the display is told.
    using ProgressObserver = std::function<void(const std::string& movieId, int taskType, double fraction)>;
    static void setProgressObserver(ProgressObserver observer);

protected:
    void didCancel() override;

private:
    friend class TaskManager;

    void setProgressOnMain(double value);
    // The state write of this run; skipped once the operation is cancelled.
    void reportState(int state);

    std::string movieId_;
    std::atomic<int> taskType_{TASK_TYPE_NONE};
    std::atomic<bool> isActiveTask_{false};
    bool forceEncode_ = false;
    bool rawOpens_ = false;  // the media library could open the raw file (set by needEncode)

    mutable std::mutex mutex_;  // the fields below: read from the main thread too
    std::string downloadedPath_;
    std::string encodedPath_;
    foundation::Value movieInfo_;
    std::shared_ptr<net::HttpClient> requestDownload_;
    std::weak_ptr<TaskProgressDisplay> requestProgress_;
};
