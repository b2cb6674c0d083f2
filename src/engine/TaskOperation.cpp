/*
 * Runs one queue task on its operation thread through main(): a download phase held behind the
 * manager's download gate, then a phase that probes the raw file and either converts it behind the
 * conversion gate or moves it, then fetches the comments. Each step reports its state through
 * reportState, and each store or file commit goes through the manager's commitOnMain, which skips
 * the work once the operation is cancelled. The paths, playback info, running client and display
 * are shared with the main thread under mutex_. The file-level globals count live operations and
 * hold the tests' progress observer.
 */
#include "engine/TaskOperation.h"

#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "core/extends/ImageShrinking.h"
#include "core/models/TaskCache.h"
#include "engine/DataWrapper.h"
#include "engine/FFmpeg/FFmpegWrapper.h"
#include "engine/TaskFiles.h"
#include "engine/TaskManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/graphics/Image.h"
#include "platform/net/HttpClient.h"

using foundation::Value;

namespace {

// Constructors increment and the destructor decrements this, so liveCount is the number of
// operations not yet destroyed.
std::atomic<int> gLive{0};
std::mutex gObserverMutex;
TaskOperation::ProgressObserver gObserver;

// The observer is copied under the lock and called outside it, so an observer that calls
// setProgressObserver cannot deadlock, and a concurrent replacement cannot destroy the function
// while it runs.
void observe(const std::string& movieId, int kind, double fraction) {
    TaskOperation::ProgressObserver observer;
    {
        std::lock_guard<std::mutex> lock(gObserverMutex);
        observer = gObserver;
    }
    if (observer) observer(movieId, kind, fraction);
}

constexpr double kDownloadTimeout = 30;
constexpr double kThumbnailTimeout = 60;
constexpr int kRetriesAfterTimeout = 3;
constexpr int kMp4AudioLimit = 320000;

// A download reports often; the display only needs to move visibly.
net::ProgressReceiver progressReceiver(const std::string& movieId, std::weak_ptr<TaskProgressDisplay> display) {
    // Shared by every copy of the receiver. Progress is bucketed in thousandths: 0.4567 gives step
    // 456, and a later 0.4569 also gives 456, so exchange returns the same value and no
    // main-thread post is made.
    auto last = std::make_shared<std::atomic<int>>(-1);
    return [movieId, display = std::move(display), last](double fraction) {
        // The observer sees every report, before the deduplication below.
        observe(movieId, TASK_TYPE_DOWNLOAD, fraction);
        int step = static_cast<int>(fraction * 1000);
        if (step == last->exchange(step)) return;
        foundation::performOnMainThread(
            [display, fraction] {
                // A display that was destroyed fails to lock, and the update is dropped.
                if (auto d = display.lock()) d->setProgress(static_cast<float>(fraction));
            },
            false);
    };
}

}  // namespace

TaskOperation::TaskOperation() { gLive.fetch_add(1); }

// Delegating to the default constructor makes this operation count in gLive too.
TaskOperation::TaskOperation(const std::string& movieId, int taskType) : TaskOperation() {
    movieId_ = movieId;
    taskType_.store(taskType);
}

TaskOperation::~TaskOperation() { gLive.fetch_sub(1); }

int TaskOperation::liveCount() { return gLive.load(); }

void TaskOperation::setProgressObserver(ProgressObserver observer) {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    gObserver = std::move(observer);
}

std::string TaskOperation::downloadedPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadedPath_;
}

void TaskOperation::setDownloadedPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    downloadedPath_ = path;
}

std::string TaskOperation::encodedPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return encodedPath_;
}

Value TaskOperation::movieInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return movieInfo_;
}

std::shared_ptr<net::HttpClient> TaskOperation::requestDownload() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestDownload_;
}

// Only true is stored here. False does not clear the flag itself; it hands the operation to the
// manager's releaseGate.
void TaskOperation::setIsActiveTask(bool active) {
    if (active) {
        isActiveTask_.store(true);
        return;
    }
    TaskManager::sharedManager().releaseGate(*this);
}

// Aborts a running transfer, then wakes the gate's waiters so that a waitTask blocked for this
// operation returns.
void TaskOperation::didCancel() {
    if (auto request = requestDownload()) request->cancel();
    TaskManager::sharedManager().gateChanged();
}

// If a download is already running, the new display gets its own receiver at once. The client is
// copied under the lock, but the call on it is made outside the lock.
void TaskOperation::setProgressDelegate(const std::shared_ptr<TaskProgressDisplay>& display) {
    std::shared_ptr<net::HttpClient> request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requestProgress_ = display;
        request = requestDownload_;
    }
    if (request) request->setProgressReceiver(progressReceiver(movieId_, display));
}

void TaskOperation::setProgressOnMain(double value) {
    std::weak_ptr<TaskProgressDisplay> display;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        display = requestProgress_;
    }
    foundation::performOnMainThread(
        [display, value] {
            if (auto d = display.lock()) d->setProgress(static_cast<float>(value));
        },
        true);
}

int TaskOperation::updateProgress(float progress) {
    observe(movieId_, TASK_TYPE_TRANSCODE, progress);
    // Cancellation is checked again after the main-thread update, because the operation may be
    // cancelled while it waits for that update.
    if (isCancelled()) return PROGRESS_ANSWER_CANCEL;
    setProgressOnMain(progress);
    return isCancelled() ? PROGRESS_ANSWER_CANCEL : PROGRESS_ANSWER_CONTINUE;
}

void TaskOperation::reportState(int state) {
    // Passing this makes the state write skip a cancelled operation, so a deleted task's row is
    // not overwritten.
    TaskManager::sharedManager().updateTask(Value::dict({{TaskRecord::movieId, movieId_}, {TaskRecord::taskStatus, state}}), this);
}

// ---- the run ----

void TaskOperation::main() {
    auto& manager = TaskManager::sharedManager();
    // Nothing below builds a path or a request from an id that is not one.
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId_))) return;

    Value account = UserConfig::getNicoAccount();
    Value params = Value::dict({
        {RequestParams::movieId, movieId_},
        {RequestParams::movieComment, UserConfig::getConfig("MOVIE_COMMENT").str()},
        {RequestParams::username, account["USERNAME"].str()},
        {RequestParams::password, account["PASSWORD"].str()},
    });
    bool failed = false;

    // A new task runs the same first phase as a download.
    if (taskType() == TASK_TYPE_NEW) setTaskType(TASK_TYPE_DOWNLOAD);

    if (taskType() == TASK_TYPE_DOWNLOAD) {
        manager.waitTask(*this);
        // waitTask also returns on cancel, so the gate is handed back here whether or not it was
        // obtained.
        if (isCancelled()) {
            setIsActiveTask(false);
            return;
        }
        Value info = WebRequest::getMovieInfo(params);
        // Without an address there is nothing to download: the session or the page failed.
        if (!info.isDictionary() || info[FlvInfo::url].str().empty()) {
            reportState(TASK_STATE_ACCOUNT_ERROR);
            failed = true;
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                movieInfo_ = info;
            }
            bool known = false;
            // The store may be read only on the main thread. If the operation is cancelled,
            // commitOnMain skips the closure and known stays false; the isCancelled check on the
            // next line then stops addMovieDetail.
            manager.commitOnMain(this, [&] {
                known = DataWrapper::movieDetailByMovieId(movieId_) != nullptr;
                return true;
            });
            if (!known && !isCancelled()) addMovieDetail(params);
            manager.updateMovieDetail(Value::dict({{TaskRecord::movieId, movieId_}, {"movieInfo", info}}), this);
            reportState(TASK_STATE_DOWNLOAD);
        }
        if (!failed) {
            if (downloadMovie()) {
                reportState(TASK_STATE_DOWNLOAD_FINISHED);
                manager.updateMovieDetail(
                    Value::dict({{TaskRecord::movieId, movieId_}, {"downloadedPath", TaskFiles::downloadedRelativePath(movieId_)}}),
                    this);
                setTaskType(TASK_TYPE_DOWNLOAD_FINISHED);
            } else {
                reportState(TASK_STATE_DOWNLOAD_ERROR);
                failed = true;
            }
        }
        // The download gate is given back after success or failure, before any conversion, so the
        // next download can start while this task converts.
        setIsActiveTask(false);
    }

    if (isCancelled()) return;

    if (taskType() == TASK_TYPE_DOWNLOAD_FINISHED) {
        const std::string target = *TaskFiles::encodedPath(movieId_);
        TaskFiles::makeParentDirectory(target);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            encodedPath_ = target;
        }
        // Must run before the test below, because it sets rawOpens_.
        const bool convert = needEncode();
        // Three outcomes: an unreadable file fails unless the encode is forced; a forced encode or
        // a file that needs encoding is converted under the conversion gate; anything else is
        // moved unconverted.
        if (!rawOpens_ && !forceEncode_) {
            // What the media library cannot read is no movie: keep the raw file for a retry.
            reportState(TASK_STATE_TRANSCODE_ERROR);
            failed = true;
        } else if (forceEncode_ || convert) {
            reportState(TASK_STATE_TRANSCODE);
            setProgressOnMain(0);
            // The type is switched before waitTask so the gate queues this operation as a
            // conversion.
            setTaskType(TASK_TYPE_TRANSCODE);
            manager.waitTask(*this);
            if (isCancelled()) {
                setIsActiveTask(false);
                return;
            }
            if (!encodeMovie()) {
                reportState(TASK_STATE_TRANSCODE_ERROR);
                failed = true;
            }
            setIsActiveTask(false);
        } else if (!moveMovie()) {
            reportState(TASK_STATE_TRANSCODE_ERROR);
            failed = true;
        }
        // The encoded path is stored only after a successful convert or move.
        if (!failed)
            manager.updateMovieDetail(
                Value::dict({{TaskRecord::movieId, movieId_}, {"encodedPath", TaskFiles::encodedRelativePath(movieId_)}}), this);
    }

    if (failed || isCancelled()) return;

    // A forced re-conversion keeps the stored comments and fetches none.
    if (!forceEncode_) {
        Value comments = WebRequest::getMovieComment(params);
        if (comments.isArray() && !comments.empty())
            manager.addMovieComment(TaskRecord::make(movieId_), comments, this);
    }
    setProgressOnMain(0);
    reportState(TASK_STATE_FINISHED);
}

void TaskOperation::addMovieDetail(const Value& params) {
    Value detail = WebRequest::getMovieDetail(params);
    // A failed detail answer still stores the movie, with an empty detail and no thumbnail.
    if (!detail.isDictionary()) detail = Value::dict();
    const std::string thumbnailUrl = detail[ThumbInfo::thumbnail_url].str();
    if (!thumbnailUrl.empty()) {
        net::HttpClient client;
        net::HttpRequest request = net::HttpRequest::get(thumbnailUrl);
        request.timeoutSeconds = kThumbnailTimeout * WebRequest::timeoutScale();
        request.retriesAfterTimeout = kRetriesAfterTimeout;
        auto response = client.perform(request);
        if (response.isSuccess()) {
            foundation::Bytes bytes(response.body.begin(), response.body.end());
            // The thumbnail is fetched and scaled to 70 by 53 on this thread. A failed fetch or
            // decode leaves the detail without one.
            if (auto image = pictureFittingSize(bytes, foundation::Size{70, 53}))
                detail.set(ThumbInfo::thumbnail, Value(image));
        }
    }
    Value info = movieInfo();
    TaskManager::sharedManager().commitOnMain(this, [&] {
        // Looked up again here: another path may have stored it meanwhile.
        if (DataWrapper::movieDetailByMovieId(movieId_)) return true;
        TaskManager::sharedManager().addMovieDetail(TaskRecord::make(movieId_), detail, info, false);
        return true;
    });
}

bool TaskOperation::downloadMovie() {
    const std::string url = movieInfo()[FlvInfo::url].str();
    const std::string destination = *TaskFiles::downloadedPath(movieId_);
    setDownloadedPath(destination);
    if (!TaskFiles::makeParentDirectory(destination)) return false;
    // The bytes arrive in a file of this run alone; the movie's name is only ever given to a
    // whole file, and only while this task is still wanted.
    auto staging = TaskFiles::makeStagingFile(destination);
    if (!staging) return false;

    auto client = std::make_shared<net::HttpClient>();
    std::weak_ptr<TaskProgressDisplay> display;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The client is published before the cancel check below; otherwise a didCancel arriving in
        // between would find no client to cancel.
        requestDownload_ = client;
        display = requestProgress_;
    }
    if (isCancelled()) client->cancel();  // a cancel that came before the client was there

    net::HttpRequest request = net::HttpRequest::get(url);
    request.timeoutSeconds = kDownloadTimeout * WebRequest::timeoutScale();
    request.retriesAfterTimeout = kRetriesAfterTimeout;
    net::HttpResponse response = client->download(request, *staging, progressReceiver(movieId_, display));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared so that later cancels and newly set displays no longer reach a finished client.
        requestDownload_.reset();
    }

    // The checks run in order: the transfer succeeded, the staging file was synced, then the
    // rename runs on the main thread unless cancelled. If any of them fails, the staging file is
    // deleted and the destination is left untouched.
    bool done = response.isSuccess() && TaskFiles::syncFile(*staging) &&
                TaskManager::sharedManager().commitOnMain(this, [&] { return TaskFiles::renameInto(*staging, destination); });
    if (!done) TaskFiles::removeFile(*staging);
    return done;
}

bool TaskOperation::needEncode() {
    FFmpegWrapper wrapper;
    FFmpegInputFormat* input = wrapper.inputFormatWithLoadFile(downloadedPath());
    rawOpens_ = input != nullptr;
    if (!input) return false;
    // For example, an MP4 with 256000 bit/s audio is moved unconverted, while 384000 bit/s audio
    // or any FLV is converted.
    return input->fileFormat() == MOVIE_TYPE_FLV || input->audioBitrate() > kMp4AudioLimit;
}

bool TaskOperation::encodeMovie() {
    const std::string source = downloadedPath();
    const std::string target = encodedPath();
    FFmpegWrapper wrapper;
    if (!wrapper.inputFormatWithLoadFile(source)) return false;

    int held = -1;
    // held is filled by makePrivateFolder and passed back to removePrivateFolder at the end.
    auto folder = TaskFiles::makePrivateFolder(&held);
    if (!folder) return false;
    const std::string temp = *folder + "/" + movieId_ + ".mp4";
    bool ok = TaskFiles::createExclusive(temp);
    if (ok) {
        wrapper.setDelegate(this);
        // A cancel that arrives during encoding makes the result fail even if the encoder returned
        // 0.
        ok = wrapper.encode(temp, "mp4") == 0 && !isCancelled() && TaskFiles::syncFile(temp);
    }
    std::optional<std::string> prepared;
    bool copied = false;
    if (ok) prepared = TaskFiles::prepareMove(temp, target, &copied);
    ok = prepared.has_value();
    if (ok) {
        ok = TaskManager::sharedManager().commitOnMain(this, [&] {
            if (!TaskFiles::renameInto(*prepared, target)) return false;
            // The raw file goes only once its converted form is in place (and is not that form).
            if (source != target) TaskFiles::removeFile(source);
            return true;
        });
        // When prepareMove reported a copy, the prepared file is separate and is deleted after a
        // failed commit. Otherwise the temporary file goes away with the private folder.
        if (!ok && copied) TaskFiles::removeFile(*prepared);
    }
    TaskFiles::removePrivateFolder(*folder, held);
    return ok;
}

bool TaskOperation::moveMovie() {
    const std::string source = downloadedPath();
    const std::string target = encodedPath();
    // Raw and encoded paths are the same, so there is nothing to move; the result is whether the
    // file exists.
    if (source == target) return TaskFiles::exists(target);
    bool copied = false;
    auto prepared = TaskFiles::prepareMove(source, target, &copied);
    if (!prepared) return false;
    bool ok = TaskManager::sharedManager().commitOnMain(this, [&] {
        if (!TaskFiles::renameInto(*prepared, target)) return false;
        // The source is deleted only when prepareMove reported a copy, and only after the rename
        // succeeded.
        if (copied) TaskFiles::removeFile(source);
        return true;
    });
    if (!ok && copied) TaskFiles::removeFile(*prepared);
    return ok;
}
