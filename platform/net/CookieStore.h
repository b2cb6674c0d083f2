#pragma once
// The one cookie store of the process: the HTTP client and the built-in browser both read and
// write it. Thread-safe. Cookies with an expiry are saved to "Cookies.json" in the documents
// folder (replaced atomically, shortly after a change, and at once by flush()); session
// cookies live for the run only. It keeps the limits browsers keep: 4 KB a cookie, 180 a
// site, 3,000 in all, and adding one takes logarithmic time. Servers refuse a header line
// past 8 KB, so a site's cookies also fit in one Cookie header of 8,000 bytes, and no request
// carries more: whatever a page leaves, the client's requests and the web view's (whose jar
// holds what the store holds) still go through.
//
// No host makes room with what another set: a host over its site's limits loses its own
// oldest cookies, and a new cookie that still does not fit is refused. The one exception is
// the service's login cookie, which always fits: its room comes from its site's other
// cookies, oldest first, whichever host set them. Past 3,000 the site
// that holds the most loses its oldest, never the service's own site for another's, and no
// limit ever takes the service's login cookie: a flood from any answer, redirect or page
// leaves the user logged in.

#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net {

// A cookie's SameSite attribute; None when the cookie names none.
enum class SameSite { None, Lax, Strict };

struct Cookie {
    Cookie() = default;
    Cookie(std::string name, std::string value, std::string domain, std::string path = "/",
           std::optional<std::int64_t> expires = std::nullopt, bool secure = false, bool httpOnly = false,
           SameSite sameSite = SameSite::None)
        : name(std::move(name)), value(std::move(value)), domain(std::move(domain)), path(std::move(path)),
          expires(expires), secure(secure), httpOnly(httpOnly), sameSite(sameSite) {}

    std::string name;
    std::string value;
    // ".example.org" matches that host and every host below it; "example.org" that host only.
    std::string domain;
    std::string path = "/";
    // Seconds since 1970 (64-bit: far dates are fine); none for a session cookie.
    std::optional<std::int64_t> expires;
    bool secure = false;
    bool httpOnly = false;
    SameSite sameSite = SameSite::None;

    bool isExpiredAt(std::int64_t now) const { return expires && *expires <= now; }
    // Same name, domain and path: the one replaces the other.
    bool sameIdentity(const Cookie& other) const;
};

class CookieStore {
public:
    static constexpr std::size_t kMaxCookieBytes = 4096;   // name and value together
    static constexpr std::size_t kMaxAttributeBytes = 1024;  // a longer attribute is ignored
    static constexpr std::size_t kMaxPerSite = 180;         // per registrable domain
    // The value of one request's Cookie header ("a=1; b=2"), and what a site's cookies may
    // add up to, written so.
    static constexpr std::size_t kMaxCookieHeaderBytes = 8000;
    static constexpr std::size_t kMaxSiteBytes = kMaxCookieHeaderBytes;
    static constexpr std::size_t kMaxCookies = 3000;
    // The latest expiry kept (9999-12-31 23:59:59 UTC): later ones are brought down to it.
    static constexpr std::int64_t kLatestExpiry = 253402300799;

    // Saved below foundation::paths::documentsDirectory() as it is at each load and save.
    static CookieStore& shared();

    // A store saved at filePath; an empty path keeps it in memory only. Loads the file at once.
    explicit CookieStore(std::string filePath);
    ~CookieStore();  // saves what is pending
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // Adds or replaces (same name, domain, path). An already expired cookie deletes its twin.
    // A cookie without a name or domain, larger than kMaxCookieBytes, with control
    // characters (or ";") in its name or value, or with a name or value that is not UTF-8
    // is not stored. The per-host rule counts it to its domain's name.
    void setCookie(const Cookie& cookie);
    bool deleteCookie(const Cookie& cookie);  // by identity; answers whether one was there
    void removeAll();

    std::vector<Cookie> allCookies() const;  // unexpired ones
    // The unexpired cookies that a request to url carries: domain, path and secure match.
    std::vector<Cookie> cookiesForUrl(std::string_view url) const;
    // "a=1; b=2" for url, longest path first (then the oldest); empty when none. A cookie
    // that would take the header past maxBytes is left out.
    std::string cookieHeaderForUrl(std::string_view url, std::size_t maxBytes = kMaxCookieHeaderBytes) const;

    // True when a cookie that comes without the answer that set it (from the web view's jar)
    // may be kept: what setCookie stores, and a domain ("." first) that is neither an
    // address nor a public suffix, as setCookiesFromResponse allows.
    static bool isAcceptable(const Cookie& cookie);

    // Stores the Set-Cookie field values of an answer from url; answers the cookies it stored
    // (deletions included, with their past expiry). Fields that would set a cookie for
    // another site are ignored.
    std::vector<Cookie> setCookiesFromResponse(std::string_view url, const std::vector<std::string>& setCookieValues);

    // The service's site (a cookie domain or host of it) and the name of its login cookie:
    // the store-wide limit never evicts from that site to make room for another, and no
    // limit evicts that cookie of it.
    void setServiceSite(std::string_view domain, std::string sessionCookieName);

    // Reads the file again (after saving what is pending), dropping what is in memory
    // (session cookies too).
    void reload();

    // Writes the saved cookies now if anything changed since the last write. Never throws: a
    // write that fails is logged and keeps the file as it was.
    void flush();

private:
    struct Key {
        std::string domain, path, name;
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        Cookie cookie;
        std::string site;
        std::string host;  // who set it
    };
    struct Site {
        std::set<std::uint64_t> ids;  // oldest first
        std::size_t bytes = 0;        // as a Cookie header, with a "; " after each
        std::map<std::string, std::set<std::uint64_t>> byHost;  // oldest first
    };

    CookieStore(std::function<std::string()> pathProvider);
    void loadLocked();
    // Answers whether saved cookies changed.
    // A cookie that does not fit sets refused (when given) and changes nothing.
    bool insertLocked(Cookie cookie, std::int64_t now, std::string host = {}, bool* refused = nullptr);
    bool isSessionLocked(const Entry& entry) const;
    // Ordered so that the last is the site that holds the most (among equals, the one with
    // the oldest cookie): the cookie count, the oldest id turned around, the site.
    using SiteRank = std::tuple<std::size_t, std::uint64_t, std::string>;
    static std::optional<SiteRank> rankOf(const std::string& name, const Site& site);
    void rerankLocked(const std::optional<SiteRank>& before, const std::optional<SiteRank>& after);
    bool eraseLocked(std::uint64_t id);
    void purgeExpiredLocked(std::int64_t now);
    void changedLocked();
    void writerLoop();
    void save();  // may throw; flush() is its guard
    std::string path() const;

    mutable std::mutex mutex_;
    std::function<std::string()> pathProvider_;
    // By age: ids rise with every insertion, so the oldest cookie is the first.
    std::map<std::uint64_t, Entry> entries_;
    std::map<Key, std::uint64_t> byIdentity_;
    std::unordered_map<std::string, Site> bySite_;
    std::set<std::pair<std::int64_t, std::uint64_t>> byExpiry_;
    std::set<SiteRank> sitesBySize_;
    std::string serviceSite_, sessionCookieName_;
    std::uint64_t nextId_ = 1;

    // The delayed writer: one thread, started by the first change that needs saving.
    std::mutex writeMutex_;  // taken before mutex_, so that writes go out in order
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

// Parses one Set-Cookie field value received from url (defaults the domain to the host,
// host-only, and the path to the URL's directory). nullopt when it is malformed.
std::optional<Cookie> parseSetCookie(std::string_view url, std::string_view fieldValue, std::int64_t now);

}  // namespace net
