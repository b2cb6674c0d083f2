/*
 * Builds one answer's head from lines as they arrive. addLine counts each line's bytes against
 * kMaxBytes, starts afresh at a status line, ends the head at an empty line and files fields in
 * HttpHeaders. The free functions read single header values strictly.
 */
#include "platform/net/ResponseHead.h"

#include <limits>

namespace net {

namespace {

// Blanks (space, tab) go from the front; blanks and any CR or LF go from the back, so a value
// keeps its inner spaces.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading digits of s as a number; nullopt without digits or past the largest int64.
std::optional<std::int64_t> readNumber(std::string_view& s) {
    if (s.empty() || !isDigit(s.front())) return std::nullopt;
    std::int64_t n = 0;
    while (!s.empty() && isDigit(s.front())) {
        int d = s.front() - '0';
        if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
        s.remove_prefix(1);
    }
    return n;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ResponseHead::addLine(std::string_view line) {
    // The count includes the line ending as received, and is checked before a status line resets
    // it.
    bytes_ += line.size();
    if (bytes_ > kMaxBytes) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer: its head starts afresh, and so does its budget.
        headers_.clear();
        complete_ = false;
        bytes_ = line.size();
        status_ = 0;
        size_t sp = line.find(' ');
        // A status needs exactly three digits after the first space, then the end or a space:
        // "HTTP/1.1 200 OK" gives 200, while "HTTP/1.1 20" or "HTTP/1.1 2000" leave status 0 and
        // the line is still taken.
        if (sp != std::string_view::npos && line.size() >= sp + 4 && isDigit(line[sp + 1]) && isDigit(line[sp + 2]) &&
            isDigit(line[sp + 3]) && (line.size() == sp + 4 || line[sp + 4] == ' ')) {
            status_ = (line[sp + 1] - '0') * 100 + (line[sp + 2] - '0') * 10 + (line[sp + 3] - '0');
        }
        return true;
    }
    if (line.empty()) {
        complete_ = true;
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded line continues the previous field's value.
        headers_.appendToLast(trimBlanks(line));
        return true;
    }
    size_t colon = line.find(':');
    // A line without a colon, or with an empty name as in ": x", is dropped without failing the
    // head.
    if (colon == std::string_view::npos || colon == 0) return true;  // not a field: ignored
    headers_.add(std::string(trimBlanks(line.substr(0, colon))), std::string(trimBlanks(line.substr(colon + 1))));
    return true;
}

std::string charsetOfContentType(std::string_view contentType) {
    // The lower-case copy only finds "charset=" in any case; the value is cut from the original at
    // the same offset, since lowering keeps the length, so "text/html; Charset=UTF-8" gives UTF-8
    // with its own case.
    std::string lowered(contentType);
    for (char& c : lowered) c = lowerAscii(c);
    size_t at = lowered.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view value = contentType.substr(at + 8);
    size_t end = value.find(';');
    if (end != std::string_view::npos) value = value.substr(0, end);
    value = trimBlanks(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::optional<std::int64_t> parseContentLength(std::string_view value) {
    value = trimBlanks(value);
    auto n = readNumber(value);
    if (!n || !value.empty()) return std::nullopt;
    return n;
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = trimBlanks(value);
    if (value.size() < 6) return std::nullopt;
    for (size_t i = 0; i < 5; ++i)
        if (lowerAscii(value[i]) != "bytes"[i]) return std::nullopt;
    value.remove_prefix(5);
    if (value.empty() || value.front() != ' ') return std::nullopt;
    value = trimBlanks(value);
    ContentRange range;
    auto first = readNumber(value);
    if (!first || value.empty() || value.front() != '-') return std::nullopt;
    value.remove_prefix(1);
    auto last = readNumber(value);
    // No blanks are allowed around "-" or "/", and last must not be below first: "bytes
    // 0-499/1000" gives 0, 499 and total 1000.
    if (!last || *last < *first || value.empty() || value.front() != '/') return std::nullopt;
    value.remove_prefix(1);
    range.first = *first;
    range.last = *last;
    if (value == "*") return range;
    auto total = readNumber(value);
    // The total must exceed last, so "bytes 0-499/500" passes and "bytes 0-499/499" does not; a
    // "*" total leaves total empty.
    if (!total || !value.empty() || *total <= *last) return std::nullopt;
    range.total = total;
    return range;
}

}  // namespace net
