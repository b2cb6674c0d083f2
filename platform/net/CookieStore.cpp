#include "platform/net/CookieStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace net {

namespace {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

struct UrlParts {
    std::string scheme, host, path;
};

std::optional<UrlParts> splitUrl(std::string_view url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<UrlParts> out;
    std::string text(url);
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *path = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            out = UrlParts{lower(scheme), lower(host), path && *path ? path : "/"};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(path);
    }
    curl_url_cleanup(u);
    return out;
}

bool domainMatches(const Cookie& c, const std::string& host) {
    if (c.domain.empty()) return false;
    if (c.domain.front() != '.') return host == c.domain;
    std::string_view bare = std::string_view(c.domain).substr(1);
    if (host == bare) return true;
    return host.size() > c.domain.size() && host.compare(host.size() - c.domain.size(), c.domain.size(), c.domain) == 0;
}

bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(const std::string& requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    size_t slash = requestPath.rfind('/');
    if (slash == 0) return "/";
    return requestPath.substr(0, slash);
}

nlohmann::json toJson(const Cookie& c) {
    return {{"name", c.name},     {"value", c.value},   {"domain", c.domain},    {"path", c.path},
            {"expires", *c.expires}, {"secure", c.secure}, {"httpOnly", c.httpOnly}};
}

std::optional<Cookie> fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Cookie c;
    try {
        c.name = j.at("name").get<std::string>();
        c.value = j.at("value").get<std::string>();
        c.domain = j.at("domain").get<std::string>();
        c.path = j.value("path", std::string("/"));
        c.expires = j.at("expires").get<std::int64_t>();
        c.secure = j.value("secure", false);
        c.httpOnly = j.value("httpOnly", false);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (c.name.empty() || c.domain.empty() || c.path.empty()) return std::nullopt;
    return c;
}

// Write, fsync, rename: a crash leaves the old file or the new one, never half of one.
bool writeFileAtomically(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Cookie::sameIdentity(const Cookie& other) const {
    return name == other.name && lower(domain) == lower(other.domain) && path == other.path;
}

CookieStore& CookieStore::shared() {
    // Never destroyed: detached request threads may still use it while the process exits.
    static CookieStore* store = new CookieStore(std::function<std::string()>(
        [] { return foundation::paths::documentsDirectory() + "/Cookies.json"; }));
    return *store;
}

CookieStore::CookieStore(std::string filePath)
    : CookieStore(std::function<std::string()>([filePath] { return filePath; })) {}

CookieStore::CookieStore(std::function<std::string()> pathProvider) : pathProvider_(std::move(pathProvider)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

std::string CookieStore::path() const { return pathProvider_ ? pathProvider_() : std::string(); }

void CookieStore::setCookie(const Cookie& cookie) {
    if (cookie.name.empty() || cookie.domain.empty()) return;
    Cookie c = cookie;
    c.domain = lower(c.domain);
    if (c.path.empty() || c.path.front() != '/') c.path = "/";
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const Cookie& other) { return other.sameIdentity(c); });
    if (!c.isExpiredAt(nowSeconds())) cookies_.push_back(std::move(c));
    saveLocked();
}

bool CookieStore::deleteCookie(const Cookie& cookie) {
    std::lock_guard lock(mutex_);
    size_t n = std::erase_if(cookies_, [&](const Cookie& c) { return c.sameIdentity(cookie); });
    if (n) saveLocked();
    return n > 0;
}

void CookieStore::removeAll() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    saveLocked();
}

std::vector<Cookie> CookieStore::allCookies() const {
    std::lock_guard lock(mutex_);
    std::int64_t now = nowSeconds();
    std::vector<Cookie> out;
    for (const auto& c : cookies_) {
        if (!c.isExpiredAt(now)) out.push_back(c);
    }
    return out;
}

std::vector<Cookie> CookieStore::cookiesForUrl(std::string_view url) const {
    auto parts = splitUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
    std::int64_t now = nowSeconds();
    std::vector<Cookie> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : cookies_) {
            if (c.isExpiredAt(now) || (c.secure && parts->scheme != "https")) continue;
            if (domainMatches(c, parts->host) && pathMatches(c.path, parts->path)) out.push_back(c);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

std::string CookieStore::cookieHeaderForUrl(std::string_view url) const {
    std::string header;
    for (const auto& c : cookiesForUrl(url)) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

std::vector<Cookie> CookieStore::setCookiesFromResponse(std::string_view url,
                                                        const std::vector<std::string>& setCookieValues) {
    std::vector<Cookie> stored;
    std::int64_t now = nowSeconds();
    for (const auto& value : setCookieValues) {
        auto c = parseSetCookie(url, value, now);
        if (!c) continue;
        setCookie(*c);
        stored.push_back(*c);
    }
    return stored;
}

void CookieStore::reload() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    loadLocked();
}

void CookieStore::loadLocked() {
    std::string file = path();
    if (file.empty()) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    auto json = nlohmann::json::parse(ss.str(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        foundation::logf("cookies: %s is not a cookie list; starting empty", file.c_str());
        return;
    }
    std::int64_t now = nowSeconds();
    for (const auto& item : json) {
        auto c = fromJson(item);
        if (c && !c->isExpiredAt(now)) cookies_.push_back(std::move(*c));
    }
}

void CookieStore::saveLocked() const {
    std::string file = path();
    if (file.empty()) return;
    std::int64_t now = nowSeconds();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& c : cookies_) {
        if (c.expires && !c.isExpiredAt(now)) list.push_back(toJson(c));
    }
    if (!writeFileAtomically(file, list.dump(1))) foundation::logf("cookies: could not save %s", file.c_str());
}

std::optional<Cookie> parseSetCookie(std::string_view url, std::string_view fieldValue, std::int64_t now) {
    auto parts = splitUrl(url);
    if (!parts || parts->host.empty()) return std::nullopt;

    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= fieldValue.size()) {
        size_t semi = fieldValue.find(';', start);
        if (semi == std::string_view::npos) semi = fieldValue.size();
        pieces.push_back(trim(fieldValue.substr(start, semi - start)));
        start = semi + 1;
    }
    if (pieces.empty()) return std::nullopt;
    size_t eq = pieces[0].find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    Cookie c;
    c.name = std::string(trim(pieces[0].substr(0, eq)));
    c.value = std::string(trim(pieces[0].substr(eq + 1)));
    if (c.name.empty()) return std::nullopt;
    c.domain = parts->host;
    c.path = defaultPath(parts->path);

    std::optional<std::int64_t> maxAge, expires;
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view p = pieces[i];
        size_t e = p.find('=');
        std::string key = lower(trim(p.substr(0, e)));
        std::string val = e == std::string_view::npos ? std::string() : std::string(trim(p.substr(e + 1)));
        if (key == "expires") {
            time_t t = curl_getdate(val.c_str(), nullptr);
            if (t != -1) expires = static_cast<std::int64_t>(t);
        } else if (key == "max-age") {
            try {
                size_t used = 0;
                long long seconds = std::stoll(val, &used);
                if (used == val.size()) maxAge = seconds <= 0 ? std::int64_t{0} : now + seconds;
            } catch (const std::exception&) {
            }
        } else if (key == "domain") {
            std::string d = lower(val);
            while (!d.empty() && d.front() == '.') d.erase(0, 1);
            if (d.empty()) continue;
            bool matches = parts->host == d ||
                           (parts->host.size() > d.size() &&
                            parts->host.compare(parts->host.size() - d.size() - 1, d.size() + 1, "." + d) == 0);
            // A cookie for another site, or for a bare top-level name, is refused whole.
            if (!matches || (d.find('.') == std::string::npos && d != parts->host)) return std::nullopt;
            c.domain = "." + d;
        } else if (key == "path") {
            if (!val.empty() && val.front() == '/') c.path = val;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    if (maxAge) {
        c.expires = maxAge;
    } else if (expires) {
        c.expires = expires;
    }
    return c;
}

}  // namespace net
