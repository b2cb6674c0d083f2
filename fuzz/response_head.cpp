// Fuzzes the reading of an answer's head: status lines, fields, folded lines, and the values
// read from them (charset, lengths, ranges). The head never holds more than its limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/ResponseHead.h"

namespace {
std::string_view asText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = asText(data, size);
    net::ResponseHead head;
    size_t start = 0;
    size_t held = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (!head.addLine(text.substr(start, end - start))) break;
        start = end;
    }
    if (head.status() < 0 || head.status() > 999) __builtin_trap();
    for (const auto& [name, value] : head.headers().entries()) {
        held += name.size() + value.size();
        volatile size_t sink = net::charsetOfContentType(value).size();
        (void)sink;
        if (auto n = net::parseContentLength(value); n && *n < 0) __builtin_trap();
        if (auto r = net::parseContentRange(value)) {
            if (r->first < 0 || r->last < r->first || (r->total && *r->total <= r->last)) __builtin_trap();
        }
    }
    if (held > net::ResponseHead::kMaxBytes) __builtin_trap();
    return 0;
}
