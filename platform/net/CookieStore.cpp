/*
 * Keeps a thread-shared cookie jar in memory, parses Set-Cookie fields, picks the cookies that
 * apply to a URL, and persists the cookies that carry an expiry to a JSON file. Each public method
 * takes mutex_ and changes state only through the *Locked helpers, which keep entries_,
 * byIdentity_, bySite_, byExpiry_ and sitesBySize_ in step. insertLocked enforces per-site and
 * store-wide limits and protects the configured service site's login cookie. A change sets dirty_
 * and wakes a writer thread that is started lazily; that thread waits kSaveDelay and then saves
 * through a temporary file and a rename.
 */
#include "platform/net/CookieStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include <cstdlib>
#include <limits>

#include <curl/curl.h>
#include <libpsl.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Utf8.h"

namespace net {

namespace {

// Unix seconds, the same scale as the stored expiries.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ASCII only: bytes above 0x7f pass unchanged, so UTF-8 names stay intact.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Only trailing CR and LF are stripped, along with spaces and tabs at both ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

struct UrlParts {
    std::string scheme, host, path;
};

std::optional<UrlParts> splitUrl(std::string_view url) {
    if (url.find('\0') != std::string_view::npos) return std::nullopt;  // not a URL, nor a shorter one
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<UrlParts> out;
    std::string text(url);
    // CURLU_NON_SUPPORT_SCHEME lets URLs with any scheme parse; callers check the scheme
    // themselves.
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *path = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            // If any of scheme, host or path cannot be read, out stays empty. An empty path
            // becomes "/".
            out = UrlParts{lower(scheme), lower(host), path && *path ? path : "/"};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(path);
    }
    curl_url_cleanup(u);
    return out;
}

// An IP address (v6 in brackets, or a name whose last label is a number, as URL parsers read
// it): cookies for it are host-only, and no domain suffix ever matches it.
bool isIpHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[' || host.find(':') != std::string_view::npos) return true;
    if (host.back() == '.') host.remove_suffix(1);
    size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    if (last.size() > 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) return true;
    return std::all_of(last.begin(), last.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The public suffix list of the system (Debian's publicsuffix package), else libpsl's own.
const psl_ctx_t* publicSuffixes() {
    // Built once; static initialisation is thread-safe. psl_latest(nullptr) looks for the newest
    // list on the system.
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

bool isPublicSuffix(const std::string& domain) {
    if (const psl_ctx_t* psl = publicSuffixes()) return psl_is_public_suffix(psl, domain.c_str()) != 0;
    // With a list, "com" or "co.jp" is a suffix and "example.com" is not.
    return domain.find('.') == std::string::npos;  // without a list, at least no bare top-level name
}

// The host a cookie counts to when no answer names who set it: its domain's name.
std::string hostOfDomain(const std::string& domain) {
    // ".example.com" gives "example.com"; host-only names pass unchanged.
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

// The registrable domain ("example.co.jp") that a cookie's domain counts against.
std::string siteOf(const std::string& cookieDomain) {
    std::string bare = hostOfDomain(cookieDomain);
    if (isIpHost(bare)) return bare;
    if (const psl_ctx_t* psl = publicSuffixes()) {
        if (const char* site = psl_registrable_domain(psl, bare.c_str())) return site;
    }
    return bare;
}

bool hasControlCharacters(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        auto u = static_cast<unsigned char>(ch);
        // Tab is allowed; every other C0 control and DEL is refused.
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

bool isStorable(const Cookie& c) {
    if (c.name.empty() || c.domain.empty()) return false;
    if (c.name.size() + c.value.size() > CookieStore::kMaxCookieBytes) return false;
    if (c.path.size() > CookieStore::kMaxAttributeBytes || c.domain.size() > CookieStore::kMaxAttributeBytes) return false;
    // Any of these characters would change how the Cookie header splits when it is read back.
    if (c.name.find_first_of("=;") != std::string::npos || c.value.find(';') != std::string::npos) return false;
    if (hasControlCharacters(c.name) || hasControlCharacters(c.value) || hasControlCharacters(c.domain) ||
        hasControlCharacters(c.path))
        return false;
    // Cookies are text: the web view's engine keeps only UTF-8 (other bytes come out of its
    // jar as an empty value) and the file holds JSON. Bytes that are not UTF-8 spoil the
    // cookie as a control character does, on every path alike.
    return foundation::isValidUtf8(c.name) && foundation::isValidUtf8(c.value) && foundation::isValidUtf8(c.domain) &&
           foundation::isValidUtf8(c.path);
}

// What a cookie adds to a Cookie header: "name=value" and the "; " before the next one.
std::size_t headerBytes(const Cookie& c) { return c.name.size() + 1 + c.value.size() + 2; }

// now + seconds, held between 0 and the latest expiry kept.
std::int64_t expiryAfter(std::int64_t now, std::int64_t seconds) {
    // Zero or a negative Max-Age gives expiry 0, which is already past.
    if (seconds <= 0) return 0;
    now = std::clamp<std::int64_t>(now, 0, CookieStore::kLatestExpiry);
    // Subtracting instead of adding avoids overflow: with now = kLatestExpiry − 10 and seconds =
    // 20, the result is kLatestExpiry.
    if (seconds >= CookieStore::kLatestExpiry - now) return CookieStore::kLatestExpiry;
    return now + seconds;
}

// "-?digits" as a number of seconds, saturated; nullopt for anything else.
std::optional<std::int64_t> parseMaxAge(std::string_view v) {
    bool negative = !v.empty() && v.front() == '-';
    if (negative) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (char ch : v) {
        if (ch < '0' || ch > '9') return std::nullopt;
        // Once n reaches max/10, every further digit pins it to the maximum.
        if (n < std::numeric_limits<std::int64_t>::max() / 10) n = n * 10 + (ch - '0');
        else n = std::numeric_limits<std::int64_t>::max();
    }
    // Any negative value becomes −1, and only its sign matters to expiryAfter. "-" and "12a" give
    // nullopt.
    return negative ? -1 : n;
}

bool domainMatches(const Cookie& c, const std::string& host) {
    if (c.domain.empty()) return false;
    // Without a leading dot the cookie is host-only and needs an exact match.
    if (c.domain.front() != '.') return host == c.domain;
    if (isIpHost(host)) return false;
    std::string_view bare = std::string_view(c.domain).substr(1);
    if (host == bare) return true;
    // The suffix compared includes the dot, so ".example.com" matches "a.example.com" but not
    // "badexample.com".
    return host.size() > c.domain.size() && host.compare(host.size() - c.domain.size(), c.domain.size(), c.domain) == 0;
}

// "/docs" matches "/docs" and "/docs/a" but not "/docsx". Stored paths are never empty, so back()
// is valid. A shorter request path fails the compare, so the index is in range.
bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// "/a/b/c" gives "/a/b"; "/a", "" and "a/b" give "/".
std::string defaultPath(const std::string& requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    size_t slash = requestPath.rfind('/');
    if (slash == 0) return "/";
    return requestPath.substr(0, slash);
}

const char* sameSiteName(SameSite s) {
    switch (s) {
        case SameSite::Lax: return "Lax";
        case SameSite::Strict: return "Strict";
        default: return "None";
    }
}

SameSite sameSiteOf(std::string_view lowerName) {
    if (lowerName == "strict") return SameSite::Strict;
    if (lowerName == "lax") return SameSite::Lax;
    // Unknown or missing values read as None.
    return SameSite::None;
}

nlohmann::json toJson(const Cookie& c, const std::string& host) {
    // Callers pass only cookies with an expiry, which this dereferences.
    return {{"name", c.name},     {"value", c.value},   {"domain", c.domain},    {"path", c.path},
            {"expires", *c.expires}, {"secure", c.secure}, {"httpOnly", c.httpOnly},
            {"sameSite", sameSiteName(c.sameSite)}, {"host", host}};
}

// Name, value, domain and expires are required, and a wrong type throws and yields nullopt. So a
// session cookie never comes back from the file.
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
        c.sameSite = sameSiteOf(lower(j.value("sameSite", std::string())));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (c.name.empty() || c.domain.empty() || c.path.empty()) return std::nullopt;
    return c;
}

// Write, fsync, rename: a crash leaves the old file or the new one, never half of one.
bool writeFileAtomically(const std::string& path, const std::string& data) {
    // The temporary file sits beside the target, so the rename replaces it in one step. Mode 0600
    // keeps it readable by the owner only.
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure so the loop cannot spin forever.
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    // A failed close fails the save too, because some write errors are reported only at close.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Cookie::sameIdentity(const Cookie& other) const {
    // The domain is compared case-insensitively; path and name must match exactly.
    return name == other.name && lower(domain) == lower(other.domain) && path == other.path;
}

namespace {
constexpr auto kSaveDelay = std::chrono::milliseconds(500);
}

CookieStore& CookieStore::shared() {
    // Never destroyed: detached request threads may still use it while the process exits.
    // What is pending is written when the program ends normally.
    static CookieStore* store = [] {
        auto* s = new CookieStore(std::function<std::string()>(
            [] { return foundation::paths::documentsDirectory() + "/Cookies.json"; }));
        // Registered inside the one-time initialiser, so the handler is added once.
        std::atexit([] { CookieStore::shared().flush(); });
        return s;
    }();
    return *store;
}

CookieStore::CookieStore(std::string filePath)
    : CookieStore(std::function<std::string()>([filePath] { return filePath; })) {}

CookieStore::CookieStore(std::function<std::string()> pathProvider) : pathProvider_(std::move(pathProvider)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

// stopping_ is set under the lock so the writer's wait sees it. The final flush writes what the
// writer skipped when it left during its delay.
CookieStore::~CookieStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    flush();
}

// Evaluated on every call; an empty path means nothing is ever loaded or saved.
std::string CookieStore::path() const { return pathProvider_ ? pathProvider_() : std::string(); }

// Returns whether the erased cookie had an expiry, that is, whether the file's content changes.
bool CookieStore::eraseLocked(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    const Cookie& c = it->second.cookie;
    byIdentity_.erase(Key{c.domain, c.path, c.name});
    auto site = bySite_.find(it->second.site);
    if (site != bySite_.end()) {
        Site& of = site->second;
        // The rank is taken before ids changes, because sitesBySize_ must be searched with the old
        // key.
        const auto before = rankOf(site->first, of);
        of.ids.erase(id);
        of.bytes -= headerBytes(c);
        auto host = of.byHost.find(it->second.host);
        if (host != of.byHost.end()) {
            host->second.erase(id);
            if (host->second.empty()) of.byHost.erase(host);
        }
        rerankLocked(before, rankOf(site->first, of));
        if (of.ids.empty()) bySite_.erase(site);
    }
    const bool saved = c.expires.has_value();
    if (saved) byExpiry_.erase({*c.expires, id});
    entries_.erase(it);
    return saved;
}

void CookieStore::purgeExpiredLocked(std::int64_t now) {
    // byExpiry_ is ordered by (expiry, id), so its first element is always the soonest to expire.
    while (!byExpiry_.empty() && byExpiry_.begin()->first <= now) {
        if (eraseLocked(byExpiry_.begin()->second)) dirty_ = true;
    }
}

std::optional<CookieStore::SiteRank> CookieStore::rankOf(const std::string& name, const Site& site) {
    if (site.ids.empty()) return std::nullopt;
    // Compared as a tuple: the larger count ranks higher, and for equal counts the site whose
    // oldest id is smaller ranks higher. Sites {3, 7} and {5, 9} both count 2, and max − 3 > max −
    // 5, so the first ranks last and is taken first from rbegin.
    return SiteRank{site.ids.size(), std::numeric_limits<std::uint64_t>::max() - *site.ids.begin(), name};
}

void CookieStore::rerankLocked(const std::optional<SiteRank>& before, const std::optional<SiteRank>& after) {
    if (before) sitesBySize_.erase(*before);
    if (after) sitesBySize_.insert(*after);
}

bool CookieStore::isSessionLocked(const Entry& entry) const {
    return !sessionCookieName_.empty() && entry.site == serviceSite_ && entry.cookie.name == sessionCookieName_;
}

// Returns whether saved content changed. refused is set when the cookie finds no room or becomes
// the store-wide victim.
bool CookieStore::insertLocked(Cookie c, std::int64_t now, std::string host, bool* refused) {
    bool changed = false;
    // Purging first keeps expired cookies from counting against the limits.
    purgeExpiredLocked(now);
    auto old = byIdentity_.find(Key{c.domain, c.path, c.name});
    const std::uint64_t twin = old == byIdentity_.end() ? 0 : old->second;
    // An already expired cookie only deletes its twin. For example, Max-Age=0 removes a cookie of
    // the same name, domain and path.
    if (c.isExpiredAt(now)) return twin && eraseLocked(twin);
    if (host.empty()) host = hostOfDomain(c.domain);
    std::string site = siteOf(c.domain);

    // The room the new cookie needs within its site's limits comes from what the same host
    // set before, its oldest first (the login cookie never makes room); when that is not
    // enough the cookie is refused and nothing goes. The login cookie itself takes its room
    // from the whole site, oldest first, so that no host of the site can keep the user from
    // logging in.
    const bool login = !sessionCookieName_.empty() && site == serviceSite_ && c.name == sessionCookieName_;
    std::vector<std::uint64_t> making;
    if (auto ofSite = bySite_.find(site); ofSite != bySite_.end()) {
        const Site& of = ofSite->second;
        // The projected site after insertion, minus the twin this cookie replaces.
        std::size_t count = of.ids.size() + 1, bytes = of.bytes + headerBytes(c);
        if (twin) {
            --count;
            bytes -= headerBytes(entries_.at(twin).cookie);
        }
        // headerBytes counts "; " after every cookie, but a header of n cookies has only n − 1
        // separators. The +2 therefore caps the real header at kMaxSiteBytes.
        auto fits = [&] { return count <= kMaxPerSite && bytes <= kMaxSiteBytes + 2; };
        auto own = of.byHost.find(host);
        // Ids ascend in the order cookies were set, so each giver set is walked least recently set
        // first.
        const std::set<std::uint64_t>* givers = login ? &of.ids : own != of.byHost.end() ? &own->second : nullptr;
        if (givers) {
            for (std::uint64_t id : *givers) {
                if (fits()) break;
                const Entry& e = entries_.at(id);
                if (id == twin || isSessionLocked(e)) continue;
                making.push_back(id);
                --count;
                bytes -= headerBytes(e.cookie);
            }
        }
        // Nothing has been erased yet, so a refusal leaves the store unchanged.
        if (!fits()) {
            if (refused) *refused = true;
            return false;
        }
    }
    if (twin) changed = eraseLocked(twin);
    for (std::uint64_t id : making) changed = eraseLocked(id) || changed;

    // A replacement gets a fresh id, so it counts as the newest cookie from now on.
    const std::uint64_t id = nextId_++;
    if (c.expires) {
        // Only cookies with an expiry reach the file, so only they count as a change.
        byExpiry_.insert({*c.expires, id});
        changed = true;
    }
    byIdentity_.emplace(Key{c.domain, c.path, c.name}, id);
    auto& ofSite = bySite_[site];
    const auto before = rankOf(site, ofSite);
    ofSite.ids.insert(id);
    ofSite.bytes += headerBytes(c);
    ofSite.byHost[host].insert(id);
    rerankLocked(before, rankOf(site, ofSite));
    entries_.emplace(id, Entry{std::move(c), site, std::move(host)});

    // Past the store's limit the site that holds the most loses its oldest cookie; the
    // service's site gives nothing to another's, and its login cookie never goes.
    if (entries_.size() > kMaxCookies) {
        std::uint64_t victim = 0;
        for (auto it = sitesBySize_.rbegin(); it != sitesBySize_.rend() && !victim; ++it) {
            const std::string& name = std::get<2>(*it);
            // The service site is skipped unless the new cookie belongs to it.
            if (!serviceSite_.empty() && name == serviceSite_ && site != serviceSite_) continue;
            for (std::uint64_t candidate : bySite_.at(name).ids) {
                if (isSessionLocked(entries_.at(candidate))) continue;
                victim = candidate;
                break;
            }
        }
        if (victim) {
            // When the cookie just added is the one that must go, the caller hears it was refused.
            if (victim == id && refused) *refused = true;
            changed = eraseLocked(victim) || changed;
        }
    }
    return changed;
}

void CookieStore::changedLocked() {
    // Without a file there is nothing to save, so dirty_ stays unset.
    if (path().empty()) return;
    dirty_ = true;
    // The writer starts on the first change and runs until the destructor stops it.
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    wake_.notify_all();
}

void CookieStore::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return dirty_ || stopping_; });
        if (stopping_) return;
        // Changes that come close together are written once.
        if (wake_.wait_for(lock, kSaveDelay, [&] { return stopping_; })) return;
        // save takes mutex_ itself, so the lock must be released first.
        lock.unlock();
        flush();  // never throws: a write that fails keeps the old file and is logged
        lock.lock();
    }
}

void CookieStore::flush() {
    // Called by the writer thread, the destructor and exit: nothing may leave it. A save that
    // fails keeps the old file, and the next change tries again.
    try {
        save();
    } catch (const std::exception& e) {
        foundation::logLine(std::string("cookies: could not save (") + e.what() + "); the old file is kept");
    } catch (...) {
        foundation::logLine("cookies: could not save; the old file is kept");
    }
}

void CookieStore::save() {
    // writeMutex_ serialises the writer thread, the destructor, exit and reload on the one
    // temporary file. mutex_ is held only while building the text, so lookups never wait on the
    // disk.
    std::lock_guard writing(writeMutex_);
    std::string file, data;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        file = path();
        purgeExpiredLocked(nowSeconds());
        dirty_ = false;
        if (file.empty()) return;
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [id, entry] : entries_) {
            // Session cookies stay in memory only.
            if (entry.cookie.expires) list.push_back(toJson(entry.cookie, entry.host));
        }
        data = list.dump(1);
    }
    if (!writeFileAtomically(file, data)) foundation::logf("cookies: could not save %s", file.c_str());
}

void CookieStore::setCookie(const Cookie& cookie) {
    if (!isStorable(cookie)) return;
    Cookie c = cookie;
    c.domain = lower(c.domain);
    // A missing or relative path becomes "/".
    if (c.path.empty() || c.path.front() != '/') c.path = "/";
    if (c.expires) c.expires = std::clamp<std::int64_t>(*c.expires, 0, kLatestExpiry);
    std::lock_guard lock(mutex_);
    // `|| dirty_` also wakes the writer when the purge inside insertLocked set dirty_ directly.
    if (insertLocked(std::move(c), nowSeconds()) || dirty_) changedLocked();
}

void CookieStore::setServiceSite(std::string_view domain, std::string sessionCookieName) {
    // The site is stored in registrable form: "Login.Example.co.jp" gives "example.co.jp".
    std::string site = siteOf(lower(domain));
    std::lock_guard lock(mutex_);
    serviceSite_ = std::move(site);
    sessionCookieName_ = std::move(sessionCookieName);
}

bool CookieStore::deleteCookie(const Cookie& cookie) {
    std::lock_guard lock(mutex_);
    // The domain is lowercased to match how setCookie stores it.
    auto it = byIdentity_.find(Key{lower(cookie.domain), cookie.path, cookie.name});
    if (it == byIdentity_.end()) return false;
    if (eraseLocked(it->second)) changedLocked();
    // True when the cookie existed, even when it was a session cookie and the file is unchanged.
    return true;
}

void CookieStore::removeAll() {
    std::lock_guard lock(mutex_);
    const bool hadSaved = !byExpiry_.empty();
    entries_.clear();
    byIdentity_.clear();
    bySite_.clear();
    byExpiry_.clear();
    sitesBySize_.clear();
    // The file is rewritten only when it held cookies or a save was already pending.
    if (hadSaved || dirty_) changedLocked();
}

std::vector<Cookie> CookieStore::allCookies() const {
    std::lock_guard lock(mutex_);
    std::int64_t now = nowSeconds();
    std::vector<Cookie> out;
    for (const auto& [id, entry] : entries_) {
        // Expired entries are skipped but not purged, because this method is const.
        if (!entry.cookie.isExpiredAt(now)) out.push_back(entry.cookie);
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
        for (const auto& [id, entry] : entries_) {
            const Cookie& c = entry.cookie;
            // Secure cookies go only over https.
            if (c.isExpiredAt(now) || (c.secure && parts->scheme != "https")) continue;
            if (domainMatches(c, parts->host) && pathMatches(c.path, parts->path)) out.push_back(c);
        }
    }
    // Longer paths first; among equals, the older cookie first.
    std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

std::string CookieStore::cookieHeaderForUrl(std::string_view url, std::size_t maxBytes) const {
    std::string header;
    for (const auto& c : cookiesForUrl(url)) {
        const std::size_t separator = header.empty() ? 0 : 2;
        // A cookie that does not fit is skipped, and shorter ones after it may still fit. With
        // maxBytes 10 and "a=1" already in the header, "bb=22222" needs 13 and is skipped, and
        // "c=3" needs 8, giving "a=1; c=3".
        if (header.size() + separator + c.name.size() + 1 + c.value.size() > maxBytes) continue;
        if (separator) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

bool CookieStore::isAcceptable(const Cookie& cookie) {
    if (!isStorable(cookie)) return false;
    std::string domain = lower(cookie.domain);
    // domain.front() is valid because isStorable refused an empty domain.
    if (domain.front() != '.') return domain.find_first_of("/\\ ") == std::string::npos;
    std::string bare = domain.substr(1);
    // A domain cookie is one for a name and what lies below it: an address has nothing
    // below it, and a public suffix is many sites.
    return !bare.empty() && bare.front() != '.' && !isIpHost(bare) && !isPublicSuffix(bare);
}

std::vector<Cookie> CookieStore::setCookiesFromResponse(std::string_view url,
                                                        const std::vector<std::string>& setCookieValues) {
    std::vector<Cookie> stored;
    std::int64_t now = nowSeconds();
    auto parts = splitUrl(url);
    // Each cookie is recorded under this host, which decides whose cookies make room for it.
    const std::string host = parts ? parts->host : std::string();
    std::lock_guard lock(mutex_);
    bool changed = false;
    std::size_t refused = 0, noRoom = 0;
    for (const auto& value : setCookieValues) {
        auto c = parseSetCookie(url, value, now);
        if (!c) continue;
        if (!isStorable(*c)) {
            ++refused;
            continue;
        }
        // A copy is taken before the move, so it can be returned if the cookie is kept.
        Cookie kept = *c;
        bool tooMany = false;
        changed = insertLocked(std::move(*c), now, host, &tooMany) || changed;
        if (tooMany)
            ++noRoom;
        else
            stored.push_back(std::move(kept));
    }
    if (noRoom)
        foundation::logLine("cookies: " + std::to_string(noRoom) + " cookie(s) from " + std::string(url) +
                            " refused: no room left for its host within its site's limits");
    if (changed || dirty_) changedLocked();
    if (refused)
        foundation::logLine("cookies: " + std::to_string(refused) + " cookie(s) from " + std::string(url) +
                            " refused: not text, or past the size limits");
    return stored;
}

void CookieStore::reload() {
    // Pending changes reach the disk before the file is read back.
    flush();
    std::lock_guard lock(mutex_);
    entries_.clear();
    byIdentity_.clear();
    bySite_.clear();
    byExpiry_.clear();
    sitesBySize_.clear();
    loadLocked();
}

void CookieStore::loadLocked() {
    std::string file = path();
    if (file.empty()) return;
    std::string text;
    foundation::FileRead read = foundation::readRegularFile(file, text);
    if (read == foundation::FileRead::Missing) return;
    if (read != foundation::FileRead::Read) {
        foundation::logf("cookies: %s cannot be read as a file; starting empty", file.c_str());
        return;
    }
    // Parsing without exceptions turns malformed text into a discarded value.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        foundation::logf("cookies: %s is not a cookie list; starting empty", file.c_str());
        return;
    }
    std::int64_t now = nowSeconds();
    for (const auto& item : json) {
        auto c = fromJson(item);
        if (!c || !isStorable(*c) || c->isExpiredAt(now)) continue;
        c->domain = lower(c->domain);
        c->expires = std::clamp<std::int64_t>(*c->expires, 0, kLatestExpiry);
        // A missing host lets insertLocked use the domain's name.
        std::string host = item.is_object() && item.contains("host") && item["host"].is_string()
                               ? lower(item["host"].get<std::string>())
                               : std::string();
        // The limits apply while loading too, so an oversized file is trimmed.
        insertLocked(std::move(*c), now, std::move(host));
    }
    // Purges and evictions during the load do not trigger a save.
    dirty_ = false;
}

std::optional<Cookie> parseSetCookie(std::string_view url, std::string_view fieldValue, std::int64_t now) {
    auto parts = splitUrl(url);
    // A host that starts with a dot is no host name, and its cookie would read as a domain's.
    if (!parts || parts->host.empty() || parts->host.front() == '.') return std::nullopt;
    // Control characters anywhere spoil the whole field, as in browsers.
    if (hasControlCharacters(fieldValue)) return std::nullopt;

    std::vector<std::string_view> pieces;
    size_t start = 0;
    // `<=` keeps the empty piece after a trailing ';'.
    while (start <= fieldValue.size()) {
        size_t semi = fieldValue.find(';', start);
        if (semi == std::string_view::npos) semi = fieldValue.size();
        pieces.push_back(trim(fieldValue.substr(start, semi - start)));
        start = semi + 1;
    }
    if (pieces.empty()) return std::nullopt;
    size_t eq = pieces[0].find('=');
    // A field without '=', such as "foo", sets no cookie.
    if (eq == std::string_view::npos) return std::nullopt;
    Cookie c;
    c.name = std::string(trim(pieces[0].substr(0, eq)));
    c.value = std::string(trim(pieces[0].substr(eq + 1)));
    if (c.name.empty() || c.name.size() + c.value.size() > CookieStore::kMaxCookieBytes) return std::nullopt;
    // Without a Domain attribute the cookie is host-only for the request's host.
    c.domain = parts->host;
    c.path = defaultPath(parts->path);

    std::optional<std::int64_t> maxAge, expires;
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view p = pieces[i];
        size_t e = p.find('=');
        std::string_view rawValue = e == std::string_view::npos ? std::string_view() : trim(p.substr(e + 1));
        // Oversized attribute values are ignored, not fatal.
        if (rawValue.size() > CookieStore::kMaxAttributeBytes) continue;
        std::string key = lower(trim(p.substr(0, e)));
        std::string val(rawValue);
        if (key == "expires") {
            time_t t = curl_getdate(val.c_str(), nullptr);
            // An unparseable date is ignored.
            if (t != -1) expires = std::clamp<std::int64_t>(static_cast<std::int64_t>(t), 0, CookieStore::kLatestExpiry);
        } else if (key == "max-age") {
            if (auto seconds = parseMaxAge(val)) maxAge = expiryAfter(now, *seconds);
        } else if (key == "domain") {
            std::string d = lower(val);
            while (!d.empty() && d.front() == '.') d.erase(0, 1);
            if (d.empty()) continue;
            // An address takes cookies for itself only, never for a "domain" of its last numbers.
            if (isIpHost(parts->host)) {
                // On an address, only the address itself is accepted, and the cookie stays
                // host-only.
                if (d != parts->host) return std::nullopt;
                continue;
            }
            // Host "a.example.com" with d "example.com" ends in ".example.com" and matches;
            // "badexample.com" does not.
            bool matches = parts->host == d ||
                           (parts->host.size() > d.size() &&
                            parts->host.compare(parts->host.size() - d.size() - 1, d.size() + 1, "." + d) == 0);
            // A cookie for another site is refused whole.
            if (!matches) return std::nullopt;
            // So is one for a public suffix ("co.jp"), unless that is the host itself, which
            // then gets a host-only cookie.
            if (isPublicSuffix(d)) {
                if (d != parts->host) return std::nullopt;
                continue;
            }
            c.domain = "." + d;
        } else if (key == "path") {
            // A Path that does not start with '/' leaves the default path in place.
            if (!val.empty() && val.front() == '/') c.path = val;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        } else if (key == "samesite") {
            c.sameSite = sameSiteOf(lower(val));
        }
    }
    // Max-Age wins over Expires whatever their order in the field.
    if (maxAge) {
        c.expires = maxAge;
    } else if (expires) {
        c.expires = expires;
    }
    return c;
}

}  // namespace net
