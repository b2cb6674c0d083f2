#include "platform/net/CookieStore.h"

#include "platform/foundation/Paths.h"

namespace net {

bool Cookie::sameIdentity(const Cookie& other) const {
    return name == other.name && domain == other.domain && path == other.path;
}

CookieStore& CookieStore::shared() {
    static CookieStore store(std::function<std::string()>(
        [] { return foundation::paths::documentsDirectory() + "/Cookies.json"; }));
    return store;
}

CookieStore::CookieStore(std::string filePath)
    : CookieStore(std::function<std::string()>([filePath] { return filePath; })) {}

CookieStore::CookieStore(std::function<std::string()> pathProvider) : pathProvider_(std::move(pathProvider)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

std::string CookieStore::path() const { return pathProvider_ ? pathProvider_() : std::string(); }

void CookieStore::setCookie(const Cookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const Cookie& c) { return c.sameIdentity(cookie); });
    cookies_.push_back(cookie);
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
    return cookies_;
}

std::vector<Cookie> CookieStore::cookiesForUrl(std::string_view) const { return {}; }

std::string CookieStore::cookieHeaderForUrl(std::string_view) const { return {}; }

std::vector<Cookie> CookieStore::setCookiesFromResponse(std::string_view, const std::vector<std::string>&) {
    return {};
}

void CookieStore::reload() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    loadLocked();
}

void CookieStore::loadLocked() {}
void CookieStore::saveLocked() const {}

std::optional<Cookie> parseSetCookie(std::string_view, std::string_view, std::int64_t) { return std::nullopt; }

}  // namespace net
