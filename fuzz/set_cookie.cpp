// Fuzzes the Set-Cookie parser and the cookie store behind it. The input: 8 bytes of "now",
// a URL line, then one Set-Cookie field value a line. Whatever comes in, no cookie is larger
// than the limit, none expires past the latest expiry, and an address gets host-only cookies.
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/CookieStore.h"
#include "platform/net/RedirectPolicy.h"

namespace {
std::string_view asText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }
}  // namespace

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// As the store reads addresses: v6 in brackets, or a last label that is a number.
bool isAddressHost(const std::string& url) {
    if (url.find('\0') != std::string::npos) return false;
    std::string host = net::urlHost(url);
    if (host.empty()) return false;
    if (host.front() == '[') return true;
    std::string last = host.substr(host.rfind('.') + 1);
    return !last.empty() && last.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::int64_t now = 1700000000;
    if (size >= 8) {
        std::memcpy(&now, data, 8);
        data += 8;
        size -= 8;
    }
    auto text = asText(data, size);
    size_t nl = text.find('\n');
    std::string url(text.substr(0, std::min(nl, size_t{2048})));
    if (url.find("://") == std::string::npos) url = "http://www.example.co.jp/a/b";
    std::vector<std::string> fields;
    while (nl != std::string_view::npos) {
        size_t next = text.find('\n', nl + 1);
        fields.emplace_back(text.substr(nl + 1, next == std::string_view::npos ? std::string_view::npos : next - nl - 1));
        nl = next;
    }

    for (const auto& f : fields) {
        if (auto c = net::parseSetCookie(url, f, now)) {
            check(!c->name.empty());
            check(c->name.size() + c->value.size() <= net::CookieStore::kMaxCookieBytes);
            check(!c->expires || (*c->expires >= 0 && *c->expires <= net::CookieStore::kLatestExpiry));
            if (isAddressHost(url)) check(c->domain.empty() || c->domain.front() != '.');
        }
    }
    net::CookieStore store("");
    store.setCookiesFromResponse(url, fields);
    auto all = store.allCookies();
    check(all.size() <= net::CookieStore::kMaxCookies);
    for (const auto& c : all) {
        check(c.name.size() + c.value.size() <= net::CookieStore::kMaxCookieBytes);
        check(c.value.find_first_of("\r\n;") == std::string::npos);
    }
    volatile size_t sink = store.cookieHeaderForUrl(url).size() + store.cookieHeaderForUrl("http://10.0.0.1/").size();
    (void)sink;
    return 0;
}
