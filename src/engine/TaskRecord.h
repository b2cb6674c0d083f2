#pragma once
// What screens hand to the task manager: the record {movieId, taskType} and the kinds of
// work a task can still have to do (the numbers of the task state each kind begins or follows).

#include <string>

#include "platform/foundation/Value.h"

enum _TASK_TYPE : int {
    TASK_TYPE_NONE = -1,               // a fresh operation before its kind is set
    TASK_TYPE_NEW = 0,                 // a movie the store may not know yet
    TASK_TYPE_DOWNLOAD = 1,            // playback information and download (gated)
    TASK_TYPE_TRANSCODE = 2,           // conversion (gated); set by the operation itself
    TASK_TYPE_DOWNLOAD_FINISHED = 21,  // the raw file is on disk: convert or move it
};

namespace TaskRecord {
inline constexpr const char* movieId = "movieId";
inline constexpr const char* taskType = "taskType";    // number, a _TASK_TYPE
inline constexpr const char* taskStatus = "taskStatus";  // number, for state writes

inline foundation::Value make(const std::string& id, int type) {
    return foundation::Value::dict({{movieId, id}, {taskType, type}});
}
inline foundation::Value make(const std::string& id) { return foundation::Value::dict({{movieId, id}}); }
}  // namespace TaskRecord
