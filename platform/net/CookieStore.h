#pragma once
// The one cookie store of the process: the HTTP client and the built-in browser both read and
// write it. Thread-safe. Cookies with an expiry are saved to "Cookies.json" in the documents
// folder (replaced atomically after every change); session cookies live for the run only.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct Cookie {
    std::string name;
    std::string value;
    // ".example.org" matches that host and every host below it; "example.org" that host only.
    std::string domain;
    std::string path = "/";
    // Seconds since 1970 (64-bit: far dates are fine); none for a session cookie.
    std::optional<std::int64_t> expires;
    bool secure = false;
    bool httpOnly = false;

    bool isExpiredAt(std::int64_t now) const { return expires && *expires <= now; }
    // Same name, domain and path: the one replaces the other.
    bool sameIdentity(const Cookie& other) const;
};

class CookieStore {
public:
    // Saved below foundation::paths::documentsDirectory() as it is at each load and save.
    static CookieStore& shared();

    // A store saved at filePath; an empty path keeps it in memory only. Loads the file at once.
    explicit CookieStore(std::string filePath);
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // Adds or replaces (same name, domain, path). An already expired cookie deletes its twin.
    void setCookie(const Cookie& cookie);
    bool deleteCookie(const Cookie& cookie);  // by identity; answers whether one was there
    void removeAll();

    std::vector<Cookie> allCookies() const;  // unexpired ones
    // The unexpired cookies that a request to url carries: domain, path and secure match.
    std::vector<Cookie> cookiesForUrl(std::string_view url) const;
    // "a=1; b=2" for url, longest path first; empty when none.
    std::string cookieHeaderForUrl(std::string_view url) const;

    // Stores the Set-Cookie field values of an answer from url; answers the cookies it stored
    // (deletions included, with their past expiry). Fields that would set a cookie for
    // another site are ignored.
    std::vector<Cookie> setCookiesFromResponse(std::string_view url, const std::vector<std::string>& setCookieValues);

    // Reads the file again, dropping what is in memory (session cookies too).
    void reload();

private:
    CookieStore(std::function<std::string()> pathProvider);
    void loadLocked();
    void saveLocked() const;
    std::string path() const;

    mutable std::mutex mutex_;
    std::function<std::string()> pathProvider_;
    std::vector<Cookie> cookies_;
};

// Parses one Set-Cookie field value received from url (defaults the domain to the host,
// host-only, and the path to the URL's directory). nullopt when it is malformed.
std::optional<Cookie> parseSetCookie(std::string_view url, std::string_view fieldValue, std::int64_t now);

}  // namespace net
