// Fuzzes the Set-Cookie parser and the cookie store behind it, through a save and a load. The
// input: 8 bytes of "now", a URL line, then one Set-Cookie field value a line. Whatever comes
// in, no cookie is larger than the limit, none expires past the latest expiry, an address gets
// host-only cookies, a site's cookies stay within its limits, the save never fails, and a new
// store reads back exactly the saved cookies. Each field also goes in as a cookie set
// directly, the way the web view's jar hands cookies over.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Utf8.h"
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

// The file the stores are saved in: in memory where there is a tmpfs, since every input
// writes it.
const std::string& cookieFile() {
    static const std::string file = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string dir = (base / ("ornivo-fuzz-cookies-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        static std::string removeAtExit = dir;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        return dir + "/Cookies.json";
    }();
    return file;
}

using Identity = std::tuple<std::string, std::string, std::string>;

// The cookies that a save keeps and a load reads back: those with an expiry far enough off
// that none expires between the two.
std::map<Identity, net::Cookie> lasting(const std::vector<net::Cookie>& all) {
    const std::int64_t soon =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
    std::map<Identity, net::Cookie> out;
    for (const auto& c : all)
        if (c.expires && *c.expires > soon) out[{c.domain, c.path, c.name}] = c;
    return out;
}

bool same(const net::Cookie& a, const net::Cookie& b) {
    return a.sameIdentity(b) && a.value == b.value && a.expires == b.expires && a.secure == b.secure &&
           a.httpOnly == b.httpOnly && a.sameSite == b.sameSite;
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
    std::filesystem::remove(cookieFile());
    std::vector<net::Cookie> saved;
    {
        net::CookieStore store(cookieFile());
        store.setCookiesFromResponse(url, fields);
        for (const auto& f : fields) {
            if (auto c = net::parseSetCookie(url, f, now)) {
                c->name += "~";  // beside the answer's own
                if (net::CookieStore::isAcceptable(*c)) store.setCookie(*c);
            }
        }
        auto all = store.allCookies();
        check(all.size() <= net::CookieStore::kMaxCookies);
        std::size_t bytes = 0;
        for (const auto& c : all) {
            check(c.name.size() + c.value.size() <= net::CookieStore::kMaxCookieBytes);
            check(c.value.find_first_of(std::string("\r\n;\0", 4)) == std::string::npos);
            check(foundation::isValidUtf8(c.name) && foundation::isValidUtf8(c.value));
            bytes += c.name.size() + 1 + c.value.size() + 2;
        }
        // Every cookie is the URL's host's or a domain's above it within its site: one site,
        // whose cookies fit in one header.
        check(all.size() <= net::CookieStore::kMaxPerSite && bytes <= net::CookieStore::kMaxSiteBytes + 2);
        check(store.cookieHeaderForUrl(url).size() <= net::CookieStore::kMaxCookieHeaderBytes);
        volatile size_t sink = store.cookieHeaderForUrl("http://10.0.0.1/").size();
        (void)sink;
        store.flush();
        saved = all;
    }
    net::CookieStore again(cookieFile());
    auto before = lasting(saved);
    auto after = lasting(again.allCookies());
    check(before.size() == after.size());
    for (const auto& [id, c] : before) {
        auto it = after.find(id);
        check(it != after.end() && same(it->second, c));
    }
    return 0;
}
