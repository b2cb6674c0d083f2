#pragma once
// The two actions a screen offers for a movie it shows: a download handed to the task
// manager, and a direct play of the stream. The network half of each runs on a worker;
// the store half (the task row, the comment objects) on the main thread.

#include <memory>
#include <string>

#include "engine/TaskManager.h"
#include "platform/foundation/Value.h"

namespace MovieActions {

// ---- download ----

// On a worker: the movie's ThumbInfo, with its picture under "thumbnail" shrunk to the list
// rows' 70 × 53 when the picture could be had; null when the thumb info could not be had or
// describes no movie (a deleted or unknown one).
foundation::Value fetchDownloadDetail(const std::string& movieId);
// On the main thread: the task row of a new download, and the message to show
// ("タスクに登録しました", "すでに登録されています", or "取得失敗" without a detail).
std::string addDownloadTask(const std::string& movieId, const foundation::Value& movieDetail);

// ---- direct play ----

struct DirectPlay {
    bool enabled = false;         // the movie can be streamed at all
    foundation::Value movieDetail;
    foundation::Value movieInfo;  // FlvInfo, or null
    foundation::Value comments;   // chat records, or null after a failed request
};

// Whether a movie of this thumb info can be streamed, and whether the economy file is asked for.
bool canDirectPlay(const foundation::Value& thumbInfo);
bool wantsEconomy(const foundation::Value& thumbInfo, bool economySetting);

// On a worker: the thumb info, then (when it can be streamed) the playback information
// and the comments, with the stored account.
DirectPlay fetchDirectPlay(const std::string& movieId);
// From a worker: the records as comments of no stored movie (a scratch context that is never
// saved), in playing order, sorted there and made objects on the main thread a piece at a
// time, so that a long answer holds no frame.
CommentSet directPlayComments(const foundation::Value& records);
// The message when a prepared direct play cannot start ("直接再生できません", "取得失敗"),
// "" when it can; the stream's address then goes to url.
std::string directPlayRefusal(const DirectPlay& play, std::string* url);

}  // namespace MovieActions
