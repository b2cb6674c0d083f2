#pragma once
// What a failed store operation reports: a small code, a message and the detail that the
// database gave (the "user information" of the error).

#include <string>

namespace store {

enum class ErrorCode {
    None = 0,
    StoreNotOpen = 1,     // the coordinator has no open store (it could not be opened)
    Database = 2,         // SQLite refused the statement
    InvalidModel = 3,     // the model file is missing or malformed
    MigrationFailed = 4,  // the store was written by a model that cannot be inferred into this one
    InvalidRequest = 5,   // unknown entity, key or template, or a missing substitution variable
    ReadOnly = 6,         // the store could be opened only for reading (a read-only or full disk)
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string message;
    std::string detail;

    explicit operator bool() const { return code != ErrorCode::None; }
    std::string description() const { return detail.empty() ? message : message + " (" + detail + ")"; }
};

}  // namespace store
