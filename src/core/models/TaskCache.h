#pragma once
// One download or conversion task, and the states it passes through.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

// The values of TaskCache's taskStatus.
enum _TASK_STATE : int {
    TASK_STATE_READY = 0,
    TASK_STATE_DOWNLOAD = 1,
    TASK_STATE_TRANSCODE = 2,
    TASK_STATE_FINISHED = 3,
    TASK_STATE_DOWNLOAD_RETRY = 4,
    TASK_STATE_DOWNLOAD_ERROR = 11,
    TASK_STATE_TRANSCODE_ERROR = 12,
    TASK_STATE_ACCOUNT_ERROR = 13,
    TASK_STATE_DOWNLOAD_FINISHED = 21,
};

class TaskCache : public store::ManagedObject {
public:
    std::string movieId() const { return stringValue("movieId"); }
    void setMovieId(std::string v) { setValue("movieId", std::move(v)); }
    std::string title() const { return stringValue("title"); }
    void setTitle(std::string v) { setValue("title", std::move(v)); }
    std::string movieUrl() const { return stringValue("movieUrl"); }
    void setMovieUrl(std::string v) { setValue("movieUrl", std::move(v)); }
    std::string moviePath() const { return stringValue("moviePath"); }
    void setMoviePath(std::string v) { setValue("moviePath", std::move(v)); }
    std::optional<foundation::Date> createdAt() const { return dateValue("createdAt"); }
    void setCreatedAt(std::optional<foundation::Date> v) { setValue("createdAt", v ? foundation::Value(*v) : foundation::Value()); }
    // A task without a state reads as TASK_STATE_READY.
    std::int64_t taskStatus() const { return numberValue("taskStatus"); }
    bool hasTaskStatus() const { return !value("taskStatus").isNull(); }
    void setTaskStatus(std::optional<std::int64_t> v) {
        setValue("taskStatus", v ? foundation::Value(static_cast<long long>(*v)) : foundation::Value());
    }
    foundation::Bytes thumbImage() const { return dataValue("thumbImage"); }
    void setThumbImage(foundation::Bytes v) { setValue("thumbImage", std::move(v)); }

    // The section of the task list the state belongs to; none for an unknown state.
    std::optional<std::string> taskName() const;
    // The state as shown on the task's row; none for an unknown state.
    std::optional<std::string> taskStatusStr() const;
    bool isError() const;
    // The task list's section key: the state, with the three error states as one. The name
    // alone cannot be the key: states that share a name sort apart and so form sections
    // of the same name, which a live list could not tell apart.
    std::string taskSection() const;

    foundation::Value valueForKey(std::string_view key) const override;
};
