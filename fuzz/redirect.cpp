// Fuzzes the redirect decision. The input: a byte choosing the current address, a byte of
// status and body, then the Location. A redirect never goes from https to http, never takes
// a body to another origin, and never leaves http and https.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/RedirectPolicy.h"

namespace {
std::string_view asText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const char* froms[] = {"https://secure.example.jp/secure/login?site=x", "http://www.example.jp/watch/sm9",
                                  "https://127.0.0.1:8443/a/b", "http://[::1]:8080/x"};
    static const int statuses[] = {301, 302, 303, 307, 308, 200, 304, 300};
    const std::string from = froms[data[0] % 4];
    const int status = statuses[data[1] % 8];
    const bool body = data[1] & 0x80;
    auto location = asText(data + 2, size - 2);
    auto d = net::decideRedirect(from, status, location, body);
    if (d.action != net::RedirectDecision::Action::Follow) return 0;
    if (!net::isFetchableUrl(d.url)) __builtin_trap();
    const std::string scheme = d.url.substr(0, d.url.find(':'));
    if (from.rfind("https:", 0) == 0 && scheme != "https") __builtin_trap();
    if (body && !d.asGet && net::urlOrigin(d.url) != net::urlOrigin(from)) __builtin_trap();
    return 0;
}
