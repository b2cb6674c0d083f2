/*
 * Runs an in-process HTTP server and an HTTPS server that imitate the video service for tests.
 * Every request is recorded and matched against injected faults. It is then routed to the media
 * routes, the sample-catalog routes or the fixture answers, and a matched fault finally alters the
 * answer. Impl keeps all shared state (recorded requests, faults, sessions, default list, served
 * bodies) under one mutex. The `stopping` flag with its condition variable lets every deliberate
 * wait end early when the service is destroyed. Fixtures are files whose placeholders are filled
 * with the live base addresses. Tests configure answers through serveMovie, serveXml, injectFault
 * and useSampleCatalog, then inspect requests().
 */
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/BrowserPages.h"
#include "tests/fake_service/HostileFaults.h"
#include "tests/fake_service/MediaRoutes.h"
#include "tests/fake_service/MoviePageRoutes.h"
#include "tests/fake_service/ThumbnailRoutes.h"
#include "tests/fake_service/SampleCatalog.h"
#include "tests/fake_service/SidePaneRoutes.h"

#include <httplib.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace fakeservice {

namespace {

// Header names are lowered so lookups ignore case; the cast to unsigned char keeps tolower defined
// for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A '%' followed by two hex digits becomes one byte ("%41" gives "A"); a '%' without two valid
// digits is kept literally. With plusIsSpace, '+' becomes a space, as in form bodies; paths pass
// false so a '+' stays.
std::string urlDecode(const std::string& s, bool plusIsSpace) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Keeps letters, digits and -_.~ and percent-encodes every other byte in uppercase hex: a space
// becomes %20 and '/' becomes %2F.
std::string urlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Splits on '&' and then on the first '='. Empty parts are skipped ("a=1&&b" gives a and b), a key
// without '=' maps to "", and a repeated key keeps its last value. The `start <= s.size()` bound
// lets an empty string parse to an empty map.
std::map<std::string, std::string> parseForm(const std::string& s) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t amp = s.find('&', start);
        std::string part = s.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            out[urlDecode(part.substr(0, eq), true)] = eq == std::string::npos ? "" : urlDecode(part.substr(eq + 1), true);
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// Splits a Cookie header on ';', drops leading spaces, skips items without '=', and lets a later
// cookie of the same name overwrite an earlier one.
std::map<std::string, std::string> parseCookies(const std::string& header) {
    std::map<std::string, std::string> out;
    std::stringstream ss(header);
    std::string item;
    while (std::getline(ss, item, ';')) {
        size_t b = item.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        item = item.substr(b);
        size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        out[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return out;
}

// Restarts the search after the inserted text, so a replacement that contains `from` is not
// replaced again.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

// Window bits 31 (15 plus 16) makes zlib write a gzip wrapper rather than a zlib one. The buffer
// is sized from deflateBound so a single Z_FINISH call holds the whole stream, and it is then
// trimmed to total_out.
std::string gzip(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Re-encodes UTF-8 text into `charset` through ICU, with four bytes of room per input byte; if the
// conversion fails, the UTF-8 text is returned unchanged.
std::string convertFromUtf8(const std::string& in, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(in.size() * 4 + 16, '\0');
    int32_t n = ucnv_convert(charset.c_str(), "UTF-8", out.data(), static_cast<int32_t>(out.size()), in.data(),
                             static_cast<int32_t>(in.size()), &status);
    if (U_FAILURE(status)) return in;
    out.resize(n);
    return out;
}

constexpr const char* kSessionCookie = "user_session";

// Describes the fixed watch pages: what the page's canonical link names and what its default-list
// call is given.
struct Movie {
    std::string canonical;  // the id the watch page names
    std::string itemId;     // the number the default-list call takes
};

// "so123" and its numeric id share one page whose canonical is the numeric id. "sm404" has empty
// fields, which selects the page without a canonical link.
const std::map<std::string, Movie>& movies() {
    static const std::map<std::string, Movie> m = {
        {"sm9", {"sm9", "1173108780"}},
        {"sm10", {"sm10", "1173124005"}},
        {"so123", {"1300000001", "1300000001"}},
        {"1300000001", {"1300000001", "1300000001"}},  // a channel movie asked for by its numeric id
        {"sm404", {"", ""}},  // a page without a canonical link
    };
    return m;
}

}  // namespace

// Expects a name already lowered, since record() lowers every header name it stores; a missing
// header gives "".
std::string RecordedRequest::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::map<std::string, std::string> RecordedRequest::form() const { return parseForm(body); }

// Owns both servers, their listener threads and all mutable state; every field from `mutex`
// downward except the atomic is read and written only under `mutex`.
struct FakeService::Impl {
    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    std::string address;
    int httpPort = -1;
    int httpsPort = -1;
    std::thread httpThread, httpsThread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<RecordedRequest> recorded;
    std::vector<std::pair<std::string, Fault>> faults;
    std::set<std::string> sessions;
    std::set<std::string> defList;
    int sessionCounter = 0;
    // Held as shared_ptr to const so a response provider or reader keeps its body alive even if
    // the entry is replaced or cleared meanwhile.
    std::map<std::string, std::shared_ptr<const std::string>> servedMovies;
    std::map<std::string, std::shared_ptr<const std::string>> servedXml;
    std::atomic<bool> sampleCatalog{false};

    // Returns a copy of the pointer taken under the lock, so the caller reads the body without
    // holding the mutex.
    std::shared_ptr<const std::string> servedXmlAt(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = servedXml.find(path);
        return it == servedXml.end() ? nullptr : it->second;
    }

    std::shared_ptr<const std::string> servedMovie(const std::string& id) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = servedMovies.find(id);
        return it == servedMovies.end() ? nullptr : it->second;
    }

    // Waits, unless the server stops first (then false).
    bool pause(double seconds) {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for with a predicate returns true when `stopping` became true, so the negation
        // reports whether the full time elapsed.
        return !stopped.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
    }

    // Built from the bound ports, so these are only meaningful after the constructor has bound
    // both sockets.
    std::string site() const { return "http://" + address + ":" + std::to_string(httpPort); }
    std::string secure() const { return "https://" + address + ":" + std::to_string(httpsPort); }

    // Reads a fixture file whole and fills its placeholders with this instance's addresses; {{ms}}
    // is the site base plus "/api/", and {{ms_encoded}} is that value passed through urlEncode.
    std::string fixture(const std::string& name) const {
        std::ifstream in(FakeService::fixturesDirectory() + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string s = ss.str();
        std::string ms = site() + "/api/";
        replaceAll(s, "{{site}}", site());
        replaceAll(s, "{{secure}}", secure());
        replaceAll(s, "{{ms_encoded}}", urlEncode(ms));
        replaceAll(s, "{{ms}}", ms);
        return s;
    }

    // A session counts only if the cookie value is one that newSession handed out and resetState
    // has not cleared since.
    bool loggedIn(const RecordedRequest& r) {
        auto it = r.cookies.find(kSessionCookie);
        std::lock_guard<std::mutex> lock(mutex);
        return it != r.cookies.end() && sessions.count(it->second);
    }

    std::string newSession() {
        std::lock_guard<std::mutex> lock(mutex);
        // The counter is never reset, so ids stay unique even across resetState calls.
        std::string s = "user_session_1_" + std::to_string(++sessionCounter);
        sessions.insert(s);
        return s;
    }

    // The first injected prefix that matches wins, in injection order. `times` 0 means the fault
    // is spent, a positive count is decremented once per use, and a negative count applies without
    // end. For example, times 2 affects two requests, and the third falls through to the next
    // entry or to none.
    std::optional<Fault> takeFault(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [prefix, f] : faults) {
            if (path.rfind(prefix, 0) != 0 || f.times == 0) continue;
            if (f.times > 0) --f.times;
            return f;
        }
        return std::nullopt;
    }

    // Splits the target at the first '?' into path and query and lowers header names. It merges
    // the cookies of every Cookie header, then appends a copy to `recorded` so tests see requests
    // in arrival order.
    RecordedRequest record(const httplib::Request& req, bool isSecure) {
        RecordedRequest r;
        r.secure = isSecure;
        r.method = req.method;
        r.target = req.target;
        size_t q = req.target.find('?');
        r.path = req.target.substr(0, q);
        r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace(lower(k), v);
        r.body = req.body;
        for (auto [it, end] = r.headers.equal_range("cookie"); it != end; ++it) {
            for (auto& [k, v] : parseCookies(it->second)) r.cookies[k] = v;
        }
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(r);
        return r;
    }

    // The answer of the service, before any fault.
    void route(const RecordedRequest& r, httplib::Response& res) {
        const std::string& p = r.path;
        auto xml = [&](const std::string& name) { res.set_content(fixture(name), "text/xml; charset=utf-8"); };
        auto html = [&](const std::string& s) { res.set_content(s, "text/html; charset=utf-8"); };
        auto json = [&](const std::string& s) { res.set_content(s, "application/json; charset=utf-8"); };
        auto notFound = [&] { res.status = 404; res.set_content("not found", "text/plain"); };
        // Yields the rest of the path after `prefix`, or "" when the path does not start with it,
        // so an empty result also means "no match".
        auto after = [&](const std::string& prefix) { return p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : std::string(); };
        // Query parameters are parsed like a form; a missing parameter reads as "".
        auto param = [&](const std::string& name) { return parseForm(r.query)[name]; };

        // Sent as it is (a sized provider is never compressed): a large body costs the
        // server nothing, so what it costs is the client's.
        if (auto served = servedXmlAt(p)) {
            // Checked before the scheme split, so a path registered with serveXml answers on both
            // servers.
            return res.set_content_provider(served->size(), "text/xml; charset=utf-8",
                                            [served](size_t offset, size_t length, httplib::DataSink& sink) {
                                                sink.write(served->data() + offset, length);
                                                return true;
                                            });
        }
        // The HTTPS server answers only the two login paths; everything else on it is a 404.
        if (r.secure) {
            if (p == "/secure/login" && r.method == "POST") {
                auto form = r.form();
                // Checked before the password, so the locked user gets the lock page whatever
                // password is sent.
                if (form["mail"] == kLockedUser) {
                    // The lock page may still hand out a session; the lock text must win.
                    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + newSession() + "; Path=/");
                    html(fixture("login_locked.html"));
                } else if (form["mail"] == kUser && form["password"] == kPassword) {
                    res.status = 302;
                    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + newSession() + "; Path=/");
                    res.set_header("Location", site() + "/");
                } else {
                    // Bad credentials redirect back to the form with a message parameter instead
                    // of answering an error status.
                    res.status = 302;
                    res.set_header("Location", secure() + "/secure/login_form?message=cant_login");
                }
            } else if (p == "/secure/login_form") {
                html(fixture("login_form.html"));
            } else {
                notFound();
            }
            return;
        }

        // sampleCatalog is atomic because useSampleCatalog may switch it while handler threads
        // read it.
        if (sampleCatalog && routeSampleCatalog(r, res, site(), loggedIn(r))) return;
        if (sampleCatalog && routeSidePanes(r, res, site())) return;
        // The sample's own movies answer from its catalog whether their files are served yet
        // or not, so that a movie has one title and one length on every screen.
        if (sampleCatalog) {
            if (auto id = after("/watch/"); !id.empty() && findSampleMovie(id) &&
                                            routeBrowserPages(r, res, site(), secure(), loggedIn(r)))
                return;
            if (auto tid = after("/api/getthumbinfo/"); !tid.empty()) {
                // The thumb info is handed the served file's size, or 0 when no file is served for
                // that id.
                auto body = servedMovie(tid);
                if (routeSampleThumbInfo(r, res, site(), body ? body->size() : 0)) return;
            }
        }
        // Called whatever the catalog switch says; only when it declines do the routes below see
        // the path.
        if (routeTestMovieThumbInfo(r, res, site())) return;
        if (auto sid = after("/smile/"); !sid.empty()) {
            auto body = servedMovie(sid);
            // An id without a served body is a 404 here; the fixed fixtures below never see
            // /smile/ paths.
            if (!body) return notFound();
            return res.set_content(*body, "application/octet-stream");
        }
        // Any served movie gets the logged-in fixture with its own id as canonical and item id
        // "1", whatever the fixed table says.
        if (auto id = after("/watch/"); !id.empty() && servedMovie(id)) {
            if (!loggedIn(r)) return html(fixture("watch_logged_out.html"));
            std::string page = fixture("watch_logged_in.html");
            replaceAll(page, "{{canonical}}", id);
            replaceAll(page, "{{item_id}}", "1");
            replaceAll(page, "{{token}}", kDefListToken);
            insertPlayerContainer(page);
            return html(page);
        }
        // The sm9 fixture serves every served movie, with its id and thumbnail path rewritten to
        // the requested id.
        if (auto tid = after("/api/getthumbinfo/"); !tid.empty() && servedMovie(tid)) {
            std::string body = fixture("thumbinfo_sm9.xml");
            replaceAll(body, "<video_id>sm9</video_id>", "<video_id>" + tid + "</video_id>");
            replaceAll(body, "/thumb/sm9.jpg", "/thumb/" + tid + ".jpg");
            return res.set_content(body, "text/xml; charset=utf-8");
        }
        if (auto fid = after("/api/getflv/"); !fid.empty() && servedMovie(fid)) {
            std::string ms = site() + "/api/";
            const SampleMovie* sample = sampleCatalog ? findSampleMovie(fid) : nullptr;
            // Outside the sample catalog the length is always 319. The thread_id and user_id
            // values are the same for every movie.
            const std::string length = sample ? std::to_string(sample->lengthSeconds) : "319";
            return res.set_content("thread_id=1173108780&l=" + length + "&url=" + urlEncode(site() + "/smile/" + fid) +
                                       "&ms=" + urlEncode(ms) + "&user_id=12345&is_premium=0&done=true",
                                   "text/plain; charset=utf-8");
        }

        if (auto jpeg = thumbnailForPath(p)) return res.set_content(*jpeg, "image/jpeg");
        if (p == "/") {
            html(fixture(loggedIn(r) ? "top_logged_in.html" : "top_logged_out.html"));
        } else if (auto id = after("/watch/"); !id.empty()) {
            auto m = movies().find(id);
            if (m == movies().end()) {
                if (sampleCatalog && routeBrowserPages(r, res, site(), secure(), loggedIn(r))) return;
                return notFound();
            }
            if (!loggedIn(r)) return html(fixture("watch_logged_out.html"));
            std::string page = fixture(m->second.canonical.empty() ? "watch_no_canonical.html" : "watch_logged_in.html");
            replaceAll(page, "{{canonical}}", m->second.canonical);
            replaceAll(page, "{{item_id}}", m->second.itemId);
            replaceAll(page, "{{token}}", kDefListToken);
            insertPlayerContainer(page);
            html(page);
        } else if (auto tid = after("/api/getthumbinfo/"); !tid.empty()) {
            // sm9 and so123 have their own fixtures, the numeric channel id reuses so123's, and
            // any other id gets the error document.
            xml(tid == "sm9" || tid == "so123" ? "thumbinfo_" + tid + ".xml"
                : tid == "1300000001"        ? "thumbinfo_so123.xml"
                                             : "thumbinfo_error.xml");
        } else if (auto fid = after("/api/getflv/"); !fid.empty()) {
            // Only sm9 and the numeric channel id have getflv answers; any other id, so123
            // included, gets the error line with the usual 200 status.
            std::string name = fid == "sm9" ? "getflv_sm9.txt" : fid == "1300000001" ? "getflv_so123.txt" : "";
            if (name.empty()) return res.set_content("error=invalid_v1", "text/plain; charset=utf-8");
            res.set_content(fixture(name), "text/plain; charset=utf-8");
        } else if (p == "/api/getthreadkey") {
            res.set_content(fixture("threadkey.txt"), "text/plain; charset=utf-8");
        } else if (p == "/api/" && r.method == "POST") {
            xml("comments.xml");
        } else if (p.rfind("/ranking/", 0) == 0) {
            res.set_content(fixture("ranking.rss"), "application/rss+xml; charset=utf-8");
        } else if (p.rfind("/search/", 0) == 0 || p.rfind("/tag/", 0) == 0) {
            // Takes the text after the second slash, decoded without turning '+' into a space;
            // "/search/busy" gives "busy", which answers the busy page.
            std::string text = urlDecode(p.substr(p.find('/', 1) + 1), false);
            if (text == "busy") return html(fixture("search_busy.html"));
            int page = std::atoi(param("page").c_str());
            std::string body = fixture("search_page.html");
            // A missing or non-numeric page reads as 0. Pages below 3 link to the next one, so
            // ?page=2 links to page=3 and page 3 has no next link.
            std::string next = page < 3 ? "<link rel=\"next\" href=\"" + site() + p + "?page=" + std::to_string(page + 1) + "\">" : "";
            replaceAll(body, "{{next}}", next);
            html(body);
        } else if (p == "/api/mylistgroup/list") {
            json(loggedIn(r) ? fixture("mylistgroup.json") : R"({"status":"fail","error":{"code":"NOAUTH"}})");
        } else if (p == "/api/mylist/list" || p == "/api/deflist/list") {
            if (!loggedIn(r)) return json(R"({"status":"fail","error":{"code":"NOAUTH"}})");
            json(fixture(p == "/api/deflist/list" ? "deflist.json" : "mylist.json"));
        } else if (auto gid = after("/mylist/"); !gid.empty()) {
            html(fixture(gid == "999" ? "user_mylist_private.html" : "user_mylist.html"));
        } else if (p == "/api/deflist/add" && r.method == "POST") {
            auto form = r.form();
            // The form is parsed before the login check, but a logged-out caller is refused before
            // the token is looked at.
            if (!loggedIn(r)) return json(R"({"status":"fail","error":{"code":"NOAUTH","description":"ログインしてください"}})");
            if (form["token"] != kDefListToken || form["item_type"] != "0")
                return json(R"({"status":"fail","error":{"code":"INVALIDTOKEN","description":"不正なトークンです"}})");
            bool added;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Set insertion reports whether the id was new; adding the same item_id twice
                // gives EXIST the second time.
                added = defList.insert(form["item_id"]).second;
            }
            json(added ? R"({"status":"ok"})"
                       : R"({"status":"fail","error":{"code":"EXIST","description":"既に登録されています"}})");
        } else if (p == "/api/getrelation") {
            xml(param("video") == "sm0" ? "relation_empty.xml" : "relation.xml");
        } else if (p == "/twitter/search.json") {
            json(fixture("tweets.json"));
        } else if (p == "/information.xml") {
            xml("information.xml");
        } else if (p == "/information_empty.xml" || p == "/information_bad_date.xml") {
            xml(p.substr(1));
        } else if (p == "/big") {
            // A large body for download benchmarks: ?size=<bytes>.
            size_t size = std::strtoull(param("size").c_str(), nullptr, 10);
            // Every byte is 'x', so the offset does not matter: each call writes up to one 64 KiB
            // chunk, and the server keeps calling until `size` bytes have gone out.
            res.set_content_provider(size, "application/octet-stream", [](size_t offset, size_t length, httplib::DataSink& sink) {
                static const std::string chunk(1 << 16, 'x');
                (void)offset;
                sink.write(chunk.data(), std::min(length, chunk.size()));
                return true;
            });
        } else if (!(sampleCatalog && routeBrowserPages(r, res, site(), secure(), loggedIn(r)))) {
            notFound();
        }
    }

    // Rewrites an already routed response. Stall only waits, Status and Charset replace the body,
    // and the body kinds move it into a sized content provider so the server streams it as the
    // fault needs.
    void applyFault(const Fault& f, httplib::Response& res) {
        if (hostile::applies(f.kind)) return hostile::apply(f, res, [this](double s) { return pause(s); });
        std::string type = res.get_header_value("Content-Type");
        // The media type without parameters, so the charset kinds can set or drop their own
        // charset parameter.
        std::string bare = type.substr(0, type.find(';'));
        switch (f.kind) {
        case FaultKind::Stall: {
            std::unique_lock<std::mutex> lock(mutex);
            // Sleeps for f.seconds unless the service is being destroyed; handle() calls this
            // before routing, so the whole answer is delayed.
            stopped.wait_for(lock, std::chrono::duration<double>(f.seconds), [&] { return stopping; });
            break;
        }
        case FaultKind::Status:
            res.status = f.status;
            res.set_content("<html><body>Service Unavailable</body></html>", "text/html; charset=utf-8");
            break;
        case FaultKind::Charset:
            // The body is converted, and the header then names the new charset, so both stay
            // consistent for the client.
            res.set_content(convertFromUtf8(res.body, f.charset), bare + "; charset=" + f.charset);
            break;
        case FaultKind::MissingCharset: res.set_content(res.body, bare); break;
        case FaultKind::Gzip: {
            // A sized provider, so the server does not compress a second time.
            auto packed = std::make_shared<std::string>(gzip(res.body));
            res.body.clear();
            res.set_header("Content-Encoding", "gzip");
            res.set_content_provider(packed->size(), type, [packed](size_t offset, size_t length, httplib::DataSink& sink) {
                sink.write(packed->data() + offset, length);
                return true;
            });
            break;
        }
        case FaultKind::SlowBody: {
            auto body = std::make_shared<std::string>(res.body);
            res.body.clear();
            // Splits the body into about 50 pieces with an equal share of f.seconds before each. A
            // 1000-byte body with 5 seconds sends 20 bytes every 0.1 s; a body under 50 bytes
            // sends 1 byte per call.
            const size_t piece = std::max<size_t>(1, body->size() / 50);
            const auto pause = std::chrono::duration<double>(f.seconds / 50);
            res.set_content_provider(body->size(), type, [this, body, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // Returning false ends the stream at once when the service stops, so
                    // destruction does not wait out the delays.
                    if (stopped.wait_for(lock, pause, [&] { return stopping; })) return false;
                }
                sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                return true;
            });
            break;
        }
        case FaultKind::DropMidBody: {
            // An empty body is replaced by 4096 bytes so that there is always a first half to send
            // before the drop.
            auto body = std::make_shared<std::string>(res.body.empty() ? std::string(4096, 'x') : res.body);
            res.body.clear();
            size_t half = body->size() / 2;
            res.set_content_provider(body->size(), type, [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                // The length announced is the full size, so after the first half the client sees a
                // body cut short.
                if (offset >= half) return false;  // closes the connection
                sink.write(body->data() + offset, half - offset);
                return true;
            });
            break;
        }
        default: break;  // the hostile kinds, handled above
        }
    }

    // Stall runs before routing and every other fault after it, because the others need the routed
    // body. routeMedia gets the first chance at every request, ahead of route.
    void handle(const httplib::Request& req, httplib::Response& res, bool isSecure) {
        RecordedRequest r = record(req, isSecure);
        auto fault = takeFault(r.path);
        if (fault && fault->kind == FaultKind::Stall) applyFault(*fault, res);
        if (!routeMedia(r, res)) route(r, res);
        if (fault && fault->kind != FaultKind::Stall) applyFault(*fault, res);
    }

    void install(httplib::Server& s, bool isSecure) {
        // Each server handles up to 16 requests at once, which lets the slow and stalling faults
        // run beside other requests.
        s.new_task_queue = [] { return new httplib::ThreadPool(16); };
        s.set_keep_alive_timeout(1);
        // Headers and body go out in separate writes: without this each answer waits for the
        // peer's delayed acknowledgement (about 40 ms on loopback).
        s.set_tcp_nodelay(true);
        // The library's default lets a second server share a port that a live one holds, each
        // taking some of its connections; a port in use must be refused instead.
        s.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        auto h = [this, isSecure](const httplib::Request& req, httplib::Response& res) { handle(req, res, isSecure); };
        // Every path for GET and POST goes through handle(); other methods are not registered.
        s.Get(".*", h);
        s.Post(".*", h);
    }
};

// Port 0 asks for any free port. A failed bind leaves that port at -1, no listener thread is
// started for it, and running() then reports false. The certificate and key come from a directory
// fixed at build time.
FakeService::FakeService(int httpPort, int httpsPort, std::string address) : impl_(std::make_unique<Impl>()) {
    impl_->address = std::move(address);
    const char* host = impl_->address.c_str();
    std::string dir = ORNIVO_FAKE_SERVICE_CERTS;
    impl_->https = std::make_unique<httplib::SSLServer>((dir + "/server.pem").c_str(), (dir + "/server.key").c_str());
    impl_->install(impl_->http, false);
    impl_->install(*impl_->https, true);
    if (httpPort == 0) {
        impl_->httpPort = impl_->http.bind_to_any_port(host);
    } else if (impl_->http.bind_to_port(host, httpPort)) {
        impl_->httpPort = httpPort;
    }
    if (httpsPort == 0) {
        impl_->httpsPort = impl_->https->bind_to_any_port(host);
    } else if (impl_->https->bind_to_port(host, httpsPort)) {
        impl_->httpsPort = httpsPort;
    }
    if (impl_->httpPort > 0) impl_->httpThread = std::thread([this] { impl_->http.listen_after_bind(); });
    if (impl_->httpsPort > 0 && impl_->https->is_valid())
        impl_->httpsThread = std::thread([this] { impl_->https->listen_after_bind(); });
    // Both sockets are bound and listening already, so connections made before the accept
    // loops start simply wait in the backlog. The server's stop() does nothing until its
    // accept loop runs, so wait for the loops: a test that ends at once must still stop.
    auto waitRunning = [](httplib::Server& server) {
        // Polls every millisecond for up to 10000 tries, about 10 seconds, then gives up silently.
        for (int i = 0; i < 10000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    if (impl_->httpThread.joinable()) waitRunning(impl_->http);
    if (impl_->httpsThread.joinable()) waitRunning(*impl_->https);
}

FakeService::~FakeService() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set under the lock before notifying, so a waiter checking the predicate cannot miss it;
        // pause, Stall and SlowBody waits all end early.
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    // The servers are stopped only after the waits are released, so handler threads can finish and
    // the listener threads can be joined.
    impl_->http.stop();
    impl_->https->stop();
    if (impl_->httpThread.joinable()) impl_->httpThread.join();
    if (impl_->httpsThread.joinable()) impl_->httpsThread.join();
}

// True only when both ports are bound and the HTTPS server loaded its certificate and key.
bool FakeService::running() const { return impl_->httpPort > 0 && impl_->httpsPort > 0 && impl_->https->is_valid(); }
std::string FakeService::httpBase() const { return impl_->site(); }
std::string FakeService::httpsBase() const { return impl_->secure(); }
std::string FakeService::caFile() { return std::string(ORNIVO_FAKE_SERVICE_CERTS) + "/ca.pem"; }
std::string FakeService::fixturesDirectory() { return ORNIVO_FAKE_SERVICE_FIXTURES; }

// Points the client's configuration names at this instance: the site and API share the HTTP base,
// and the cookie domain is the bound address.
std::vector<std::pair<std::string, std::string>> FakeService::environment() const {
    return {
        {"ServiceSiteURL", httpBase()},
        {"ServiceApiURL", httpBase()},
        {"ServiceSecureURL", httpsBase()},
        {"CommunityURL", httpBase() + "/community/"},
        {"TwitterSearchURL", httpBase() + "/twitter"},
        {"InformationFeedURL", httpBase() + "/information.xml"},
        {"ServiceCookieDomain", impl_->address},
    };
}

void FakeService::exportEnvironment() const {
    // Overwrites any value already set in the process environment.
    for (const auto& [k, v] : environment()) setenv(k.c_str(), v.c_str(), 1);
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Returns a copy, so callers can read it while requests keep arriving.
    return impl_->recorded;
}

std::vector<RecordedRequest> FakeService::requests(const std::string& pathPrefix) const {
    std::vector<RecordedRequest> out;
    // Filters a snapshot taken under the lock, so the prefix test runs without holding the mutex.
    for (auto& r : requests())
        if (r.path.rfind(pathPrefix, 0) == 0) out.push_back(r);
    return out;
}

void FakeService::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->recorded.clear();
}

// Faults are kept in injection order, and an earlier matching prefix shadows a later one until its
// count is spent.
void FakeService::injectFault(const std::string& pathPrefix, Fault fault) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.emplace_back(pathPrefix, fault);
}

void FakeService::clearFaults() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
}

// Logs out every session and empties the default list. Recorded requests, faults and served bodies
// are kept, and so is the session counter.
void FakeService::resetState() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sessions.clear();
    impl_->defList.clear();
}

// Registering a body makes the movie's /smile/, /watch/, getthumbinfo and getflv paths answer; a
// second call for the same id replaces the body.
void FakeService::serveMovie(const std::string& movieId, std::string body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->servedMovies[movieId] = std::make_shared<const std::string>(std::move(body));
}

void FakeService::serveXml(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->servedXml[path] = std::make_shared<const std::string>(std::move(body));
}

void FakeService::stopServingMovies() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->servedMovies.clear();
}

// Takes effect for the next requests routed; requests already in route may see either value.
void FakeService::useSampleCatalog(bool on) { impl_->sampleCatalog = on; }

// The same /smile/ path that route() answers from the bodies registered with serveMovie.
std::string FakeService::movieUrl(const std::string& movieId) const { return httpBase() + "/smile/" + movieId; }

}  // namespace fakeservice
