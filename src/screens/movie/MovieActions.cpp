/*
 * Gives screens two movie actions: queueing a download with the task manager, and preparing a
 * direct stream. For a download, fetchDownloadDetail runs on a worker and its result goes to
 * addDownloadTask on the main thread. For a stream, fetchDirectPlay gathers the thumb info,
 * playback information and comments; directPlayComments turns the comment records into objects;
 * and directPlayRefusal decides whether playback can start. The network requests run on the
 * calling thread, and store objects are made only inside main-thread blocks.
 */
#include "screens/movie/MovieActions.h"

#include <algorithm>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/WebRequest.h"
#include "core/extends/PerformBlocks.h"
#include "core/models/Comment.h"
#include "engine/TaskRecord.h"
#include "screens/browse/ListScreenViewController.h"

using foundation::Value;

namespace MovieActions {

Value fetchDownloadDetail(const std::string& movieId) {
    // A reply that is not a movie detail gives a null Value, which addDownloadTask turns into the
    // failure message.
    Value detail = WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, movieId}}));
    if (!WebRequest::isMovieDetail(detail)) return Value();
    // A missing or undecodable picture does not stop the download.
    if (auto image = ListScreenViewController::fetchPictureOnWorkers(
            detail[ThumbInfo::thumbnail_url].str(),
            {ListScreenViewController::kThumbnailWidth, ListScreenViewController::kThumbnailHeight}))
        detail.set(ThumbInfo::thumbnail, Value(image));
    return detail;
}

std::string addDownloadTask(const std::string& movieId, const Value& movieDetail) {
    if (movieDetail.isNull()) return "取得失敗";
    // The task starts as new, with an empty playback-information Value. A false answer means the
    // manager already holds this movie's task.
    bool added = TaskManager::sharedManager().addTask(TaskRecord::make(movieId, TASK_TYPE_NEW), movieDetail, Value());
    return added ? "タスクに登録しました" : "すでに登録されています";
}

bool canDirectPlay(const Value& thumbInfo) {
    // Example: an "flv" movie with size_low "0" gives false. An "mp4" movie, or any other movie
    // whose size_low is not "0", gives true.
    return thumbInfo[ThumbInfo::movie_type].str() == "mp4" || thumbInfo[ThumbInfo::size_low].str() != "0";
}

bool wantsEconomy(const Value& thumbInfo, bool economySetting) {
    // Example: "flv" with size_low "120" always asks for economy. "mp4" with "120" asks only when
    // the setting is on. Any size_low of "0" never asks.
    return thumbInfo[ThumbInfo::size_low].str() != "0" &&
           (thumbInfo[ThumbInfo::movie_type].str() != "mp4" || economySetting);
}

DirectPlay fetchDirectPlay(const std::string& movieId) {
    DirectPlay out;
    Value detail = WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, movieId}}));
    // Each early return leaves enabled false or a Value null, so a caller can tell how far the
    // preparation got.
    if (!WebRequest::isMovieDetail(detail)) return out;
    out.movieDetail = std::move(detail);
    if (!canDirectPlay(out.movieDetail)) return out;
    out.enabled = true;
    Value account = UserConfig::getNicoAccount();
    Value params = Value::dict({{RequestParams::movieId, movieId},
                                {RequestParams::username, account["USERNAME"]},
                                {RequestParams::password, account["PASSWORD"]},
                                {RequestParams::movieComment, UserConfig::getConfig("MOVIE_COMMENT")}});
    // The economy file is asked for through the option parameter; the request is otherwise the
    // same.
    if (wantsEconomy(out.movieDetail, UserConfig::getConfig("DIRECT_PLAY_ECONOMY").boolValue()))
        params.set(RequestParams::option, Value("eco=1"));
    out.movieInfo = WebRequest::getMovieInfo(params);
    // Without playback information the comments are not requested, so comments stays null.
    if (out.movieInfo.isNull()) return out;
    out.comments = WebRequest::getMovieComment(params);
    return out;
}

CommentSet directPlayComments(const Value& records) {
    CommentSet comments;
    if (!records.isArray()) return comments;
    // Positions in records, in the order the comments are played; each piece below covers a range
    // of this order.
    const std::vector<std::size_t> order = TaskManager::commentOrder(records);
    std::shared_ptr<store::ManagedObjectContext> scratch;  // made and let go on the main thread
    constexpr std::size_t kRecordsBetweenLooks = 16;
    performInMainThreadPieces(order.size(), kRecordsBetweenLooks, [&](std::size_t from, std::size_t to) {
        // The scratch context is made lazily inside the first piece, so it is created on the main
        // thread; if none can be made, the piece reports false.
        if (!scratch) scratch = DataManager::sharedManager().initManagedObjectContext();
        if (!scratch) return false;
        TaskManager::sharedManager().appendMovieComments(comments, records, order, from, to, *scratch, nullptr);
        return true;
    });
    // The objects keep their values once their context goes.
    performSelectorOnMainThreadWithBlocks([&](const Value&) { scratch.reset(); }, true);
    return comments;
}

std::string directPlayRefusal(const DirectPlay& play, std::string* url) {
    if (!play.enabled) return "直接再生できません";
    const Value& u = play.movieInfo[FlvInfo::url];
    // A missing or empty stream address means the playback information came back without a usable
    // answer.
    if (!u.isString() || u.str().empty()) return "取得失敗";
    // url may be null when the caller only wants the message.
    if (url) *url = u.str();
    return "";
}

}  // namespace MovieActions
