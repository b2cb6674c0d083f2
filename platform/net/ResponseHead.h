#pragma once
// One answer's status line and header fields as they arrive line by line, within a byte limit,
// and the few header values the client reads (charset, lengths, ranges), read strictly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpHeaders.h"

namespace net {

class ResponseHead {
public:
    // Far above any real answer's head; a server that sends more is hostile.
    static constexpr std::size_t kMaxBytes = 256 * 1024;

    // One line, with or without its CR LF. A status line starts a new answer (after a 1xx or a
    // redirect); an empty line ends the head. False once the head has passed kMaxBytes.
    bool addLine(std::string_view line);

    int status() const { return status_; }  // 0 until a valid status line came
    const HttpHeaders& headers() const { return headers_; }
    bool complete() const { return complete_; }

private:
    int status_ = 0;
    HttpHeaders headers_;
    std::size_t bytes_ = 0;
    bool complete_ = false;
};

// The charset parameter of a Content-Type value, unquoted; empty when none.
std::string charsetOfContentType(std::string_view contentType);

// A Content-Length value: digits only (surrounding blanks allowed), no overflow.
std::optional<std::int64_t> parseContentLength(std::string_view value);

// "bytes first-last/total" or "bytes first-last/*".
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> total;
};
std::optional<ContentRange> parseContentRange(std::string_view value);

}  // namespace net
