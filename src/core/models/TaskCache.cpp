/*
 * Turns a task's stored state number into the texts the task list shows, and exposes them as
 * computed keys. taskName gives a coarse section name, taskStatusStr the row's finer text, and
 * taskSection the key the list groups by, in which the three error states count as one.
 * valueForKey serves these derived keys first and passes every other key to the stored attributes,
 * so key-based sorting and sectioning can use them.
 */
#include "core/models/TaskCache.h"

std::optional<std::string> TaskCache::taskName() const {
    switch (taskStatus()) {
    case TASK_STATE_READY:
    case TASK_STATE_DOWNLOAD_RETRY:
    // Retry and finished download are grouped with ready under the same waiting name, although
    // their row texts differ.
    case TASK_STATE_DOWNLOAD_FINISHED: return "準備中";
    case TASK_STATE_DOWNLOAD: return "ダウンロード中";
    case TASK_STATE_TRANSCODE: return "変換中";
    case TASK_STATE_FINISHED: return "完了";
    case TASK_STATE_DOWNLOAD_ERROR:
    case TASK_STATE_TRANSCODE_ERROR:
    case TASK_STATE_ACCOUNT_ERROR: return "エラー";
    // Any number outside the enum, such as 5 or 20, has no name.
    default: return std::nullopt;
    }
}

std::optional<std::string> TaskCache::taskStatusStr() const {
    switch (taskStatus()) {
    case TASK_STATE_READY: return "準備中...";
    case TASK_STATE_DOWNLOAD: return "ダウンロード中...";
    case TASK_STATE_TRANSCODE: return "変換中...";
    case TASK_STATE_FINISHED: return "完了";
    case TASK_STATE_DOWNLOAD_RETRY: return "リトライ";
    case TASK_STATE_DOWNLOAD_ERROR: return "ダウンロードエラー";
    case TASK_STATE_TRANSCODE_ERROR: return "変換エラー";
    case TASK_STATE_ACCOUNT_ERROR: return "アカウントエラー";
    case TASK_STATE_DOWNLOAD_FINISHED: return "ダウンロード完了";
    default: return std::nullopt;
    }
}

bool TaskCache::isError() const {
    auto s = taskStatus();
    return s == TASK_STATE_DOWNLOAD_ERROR || s == TASK_STATE_TRANSCODE_ERROR || s == TASK_STATE_ACCOUNT_ERROR;
}

std::string TaskCache::taskSection() const {
    // Example: states 11, 12 and 13 all give "11", so every error falls in one section; state 2
    // gives "2".
    return isError() ? std::to_string(TASK_STATE_DOWNLOAD_ERROR) : std::to_string(taskStatus());
}

foundation::Value TaskCache::valueForKey(std::string_view key) const {
    if (key == "taskSection") return foundation::Value(taskSection());
    if (key == "taskName") {
        auto n = taskName();
        // A state without a name becomes an empty Value, not an empty string.
        return n ? foundation::Value(*n) : foundation::Value();
    }
    if (key == "taskStatusStr") {
        auto n = taskStatusStr();
        return n ? foundation::Value(*n) : foundation::Value();
    }
    if (key == "isError") return foundation::Value(isError());
    return ManagedObject::valueForKey(key);
}
