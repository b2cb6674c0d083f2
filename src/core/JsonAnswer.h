#pragma once
// A JSON answer of the service read straight into a Value as its tokens arrive (nlohmann's
// event reader, no tree of its own), so that a rule of form stops the reading where it is
// broken: nothing deeper than the depth limit, no object with more keys than a record has,
// no more values than an answer carries, and the records past what the screen can use left
// out whole. The reader's exceptions stop here.

#include <cstddef>

#include <string_view>

#include "core/AnswerFault.h"
#include "platform/foundation/Value.h"

namespace ServiceParsers {

// The answers (mylists, mylist groups, tweets, the add answer) nest four levels at most.
inline constexpr int kMaxJsonDepth = 64;
// A mylist item, the largest record, has some twenty fields.
inline constexpr std::size_t kMaxJsonKeysPerObject = 1'000;
// A full mylist (500 items of about thirty values) is some 15,000; at this limit the
// records take a few tens of megabytes.
inline constexpr std::size_t kMaxJsonValues = 200'000;

// The array of records in an answer and how many of them its screen can use: elements past
// `max` are passed over, not kept (their brackets and strings must still match, and the
// depth limit holds in them too).
struct JsonRecords {
    enum class At { Nowhere, TopLevel, TopLevelKey };
    At at = At::Nowhere;
    const char* key = nullptr;  // the top-level object's key of the array, for TopLevelKey
    std::size_t max = 0;

    static JsonRecords topLevel(std::size_t max) { return {At::TopLevel, nullptr, max}; }
    static JsonRecords underKey(const char* key, std::size_t max) { return {At::TopLevelKey, key, max}; }
};

struct JsonAnswer {
    foundation::Value value;  // null when refused or not JSON
    AnswerFault fault = AnswerFault::None;
    std::size_t valuesBuilt = 0;     // values made before the reading ended
    std::size_t recordsDropped = 0;  // records past the limit, left out
};

JsonAnswer readJsonAnswer(std::string_view text, JsonRecords records = {});

}  // namespace ServiceParsers
