#include "platform/web/WebKitEngine.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/CookieStore.h"
#include "platform/web/CookieExchange.h"
#include "platform/web/GtkDisplay.h"
#include "platform/web/WebKitSandbox.h"

#ifdef ORNIVO_UBSAN_SUPPRESSIONS
// Sanitized builds: what WebKit's own code trips over in ours (see the file) is told apart;
// UBSAN_OPTIONS still adds to these or replaces them.
extern "C" const char* __ubsan_default_options() { return "suppressions=" ORNIVO_UBSAN_SUPPRESSIONS; }
#endif

namespace web {
namespace {

double gScriptTimeLimit = 10;

// ---- the program's WebKit ---------------------------------------------------------------

void cancelDownload(WebKitDownload* download) {
    foundation::logLine("web: a download that a page started was cancelled");
    webkit_download_cancel(download);
}

// Nothing is downloaded behind the user's back: the browser's own download action hands the
// movie to the task list, so every download WebKit starts (a page's "download" link, an
// attachment, a type it cannot show) is cancelled before it has a file.
void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, char*, gpointer) -> gboolean {
                         cancelDownload(d);
                         return TRUE;
                     }),
                     nullptr);
    cancelDownload(download);
}

net::Cookie fromSoup(SoupCookie* s);
SoupCookie* toSoup(const net::Cookie& c);

// A cookie the store's rules refuse (a domain of an address's last numbers, a public
// suffix, one past the size limits) leaves WebKit's jar as soon as WebKit says its jar
// changed, so that it is not sent on; the exchange never takes it into the store. What the
// scrub reads of the rest comes into the store at once: a page writes whenever it likes (a
// timer after its load, a flood whose last writes come after the load's exchange), and no
// navigation need follow to bring it in. While an exchange runs, its base is not yet the
// jar's, so the scrub's read is not merged and one more scrub follows the exchange.
//
// A scrub reads the jar whole, and a page's flood of cookies says "changed" thousands of
// times: changes that come while a scrub runs make one scrub after it, which first waits
// three times as long as the last one took (a small jar's scrub takes a millisecond), so
// scrubs take at most a quarter of the time however large the jar; and the exchange's own
// changes make none but one when they are all answered.
struct Scrub {
    bool running = false;  // a read of the jar, or the wait before the next one
    bool again = false;
    gint64 lastMicroseconds = 0;
    int exchangeChanges = 0;  // the exchange's changes of the jar not yet answered
    bool changedMeanwhile = false;
    int exchangesRunning = 0;  // from an exchange's read of the jar to its end
    std::uint64_t exchangesStarted = 0;
    bool mergeAfterExchange = false;
};

Scrub& scrubState() {
    static Scrub scrub;
    return scrub;
}

void scrubJar(WebKitCookieManager* jar);
// Brings what pages changed in WebKit's jar (as a scrub read it) into the store.
void mergeScrubbedJar(std::vector<net::Cookie> jar);

void exchangeStarted() {
    Scrub& scrub = scrubState();
    ++scrub.exchangesRunning;
    ++scrub.exchangesStarted;
}

void exchangeEnded(WebKitCookieManager* jar) {
    Scrub& scrub = scrubState();
    if (--scrub.exchangesRunning > 0 || !scrub.mergeAfterExchange) return;
    scrub.mergeAfterExchange = false;
    scrubJar(jar);
}

void onJarChanged(WebKitCookieManager* jar, gpointer) {
    Scrub& scrub = scrubState();
    if (scrub.exchangeChanges > 0) {
        scrub.changedMeanwhile = true;
        return;
    }
    scrubJar(jar);
}

void exchangeChangesBegin(int count) { scrubState().exchangeChanges += count; }

void exchangeChangesEnd(WebKitCookieManager* jar) {
    Scrub& scrub = scrubState();
    if (--scrub.exchangeChanges > 0 || !scrub.changedMeanwhile) return;
    scrub.changedMeanwhile = false;
    scrubJar(jar);
}

void scrubJar(WebKitCookieManager* jar) {
    Scrub& scrub = scrubState();
    if (scrub.running) {
        scrub.again = true;
        return;
    }
    scrub.running = true;
    struct Read {
        gint64 started;
        std::uint64_t exchangesStarted;
    };
    webkit_cookie_manager_get_all_cookies(
        jar, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Read> read(static_cast<Read*>(data));
            Scrub& scrub = scrubState();
            auto* jar = WEBKIT_COOKIE_MANAGER(source);
            GList* list = webkit_cookie_manager_get_all_cookies_finish(jar, result, nullptr);
            int refused = 0;
            std::vector<net::Cookie> kept;
            for (GList* l = list; l; l = l->next) {
                auto* c = static_cast<SoupCookie*>(l->data);
                net::Cookie cookie = fromSoup(c);
                if (!net::CookieStore::isAcceptable(cookie)) {
                    webkit_cookie_manager_delete_cookie(jar, c, nullptr, nullptr, nullptr);
                    ++refused;
                } else {
                    kept.push_back(std::move(cookie));
                }
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            if (refused)
                foundation::logLine("web: " + std::to_string(refused) +
                                    " cookie(s) that pages set were refused: a domain that no answer may set, or past "
                                    "the size limits");
            if (scrub.exchangesRunning > 0)
                scrub.mergeAfterExchange = true;
            else if (read->exchangesStarted != scrub.exchangesStarted)
                scrub.again = true;  // an exchange came and went: this read may be older than its
            else
                mergeScrubbedJar(std::move(kept));
            scrub.lastMicroseconds = g_get_monotonic_time() - read->started;
            if (!scrub.again) {
                scrub.running = false;
                return;
            }
            scrub.again = false;
            const guint waitMs = static_cast<guint>(std::min<gint64>(scrub.lastMicroseconds * 3 / 1000, 2000));
            g_timeout_add(waitMs, +[](gpointer j) -> gboolean {
                scrubState().running = false;
                scrubJar(static_cast<WebKitCookieManager*>(j));
                return G_SOURCE_REMOVE;
            }, jar);
        },
        new Read{g_get_monotonic_time(), scrub.exchangesStarted});
}

struct Shared {
    WebKitNetworkSession* session = nullptr;
    WebKitWebContext* context = nullptr;
    // What WebKit's one jar held after the last exchange with the store: the base of the
    // three-way merge. Before the first exchange of the run WebKit's jar holds nothing of
    // this run's pages, and the store (the program's jar) replaces it unread.
    std::vector<net::Cookie> exchanged;
    bool exchangedOnce = false;
    // The content rule that keeps cookies off requests a page makes to another address
    // (below); the first navigation waits until it is compiled (or failed to be).
    WebKitUserContentFilter* addressCookieRule = nullptr;
    bool addressCookieRuleSettled = false;
    std::vector<std::function<void()>> waitingForRule;
};

// WebKit's jar takes a cookie that a page on an address sets for a "domain" of the address's
// last numbers ("js4=4; domain=.0.1" on 127.0.0.1), and would send it with the page's very
// next request to another such address before the scrub removes it. WebKit has no per-cookie
// policy, and requests leave without passing the program; but a content rule can strip the
// cookies of requests. Each address is a site of its own, so a page's request to an address
// other than its own is a third-party one: those carry no cookies. (A request of a page to its
// own address, and a navigation, which waits for the exchange, are not touched.)
const char* const kAddressCookieRule =
    R"([{"trigger":{"url-filter":"^[a-z]+://[0-9.]+[:/]","load-type":["third-party"]},"action":{"type":"block-cookies"}},)"
    R"({"trigger":{"url-filter":"^[a-z]+://\\[","load-type":["third-party"]},"action":{"type":"block-cookies"}}])";

void compileAddressCookieRule(Shared& made);

bool gStarted = false;

// WebKit starts with the first engine (the first remote page), not with the program: its
// web and network processes cost more memory than the whole start screen.
Shared& shared() {
    static Shared s = [] {
        Shared made;
        prepareWebKitSandbox(userNamespacesAllowed());
        // Nothing of the pages outlives the run (caches, HSTS, local and cache storage): the
        // session keeps its data in memory; the program's store is the only lasting jar.
        made.session = webkit_network_session_new_ephemeral();
        g_signal_connect(made.session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
        WebKitCookieManager* jar = webkit_network_session_get_cookie_manager(made.session);
        webkit_cookie_manager_set_accept_policy(jar, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
        g_signal_connect(jar, "changed", G_CALLBACK(onJarChanged), nullptr);
        // A cache of no size (no page is kept between loads); what WebKit holds anyway is
        // emptied after each load by the browser (web::removeAllCachedResponses).
        compileAddressCookieRule(made);
        made.context = webkit_web_context_new();
        webkit_web_context_set_cache_model(made.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // What earlier versions kept on disk goes.
        std::string old = foundation::paths::cachesDirectory() + "/WebKit";
        std::error_code ec;
        if (std::filesystem::exists(old, ec))
            foundation::startWorker([old] {
                std::error_code e;
                std::filesystem::remove_all(old, e);
            });
        gStarted = true;
        return made;
    }();
    return s;
}

// ---- cookies ------------------------------------------------------------------------------

void mergeScrubbedJar(std::vector<net::Cookie> jar) {
    Shared& s = shared();
    if (!s.exchangedOnce) return;  // the jar holds nothing of this run's pages yet
    mergeJarIntoStore(jar, s.exchanged, net::CookieStore::shared());
    s.exchanged = std::move(jar);
}

// The rule is compiled into a folder of its own that goes once the rule is loaded: WebKit
// keeps nothing on disk.
void compileAddressCookieRule(Shared& made) {
    std::error_code ec;
    std::string pattern = std::filesystem::temp_directory_path(ec).string() + "/ornivo-rules-XXXXXX";
    if (ec || !::mkdtemp(pattern.data())) {
        foundation::logLine("web: no folder for the cookie rule; cookies are scrubbed only");
        made.addressCookieRuleSettled = true;
        return;
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(pattern.c_str());
    GBytes* source = g_bytes_new_static(kAddressCookieRule, std::strlen(kAddressCookieRule));
    webkit_user_content_filter_store_save(
        store, "address-cookies", source, nullptr,
        [](GObject* from, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* rule =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(from), result, &error);
            if (!rule) foundation::logLine(std::string("web: the cookie rule did not compile: ") + (error ? error->message : ""));
            if (error) g_error_free(error);
            g_object_unref(from);
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
            Shared& s = shared();
            s.addressCookieRule = rule;
            s.addressCookieRuleSettled = true;
            auto waiting = std::move(s.waitingForRule);
            for (auto& fn : waiting) fn();
        },
        new std::string(pattern));
    g_bytes_unref(source);
}

SoupSameSitePolicy toSoup(net::SameSite s) {
    switch (s) {
        case net::SameSite::Lax: return SOUP_SAME_SITE_POLICY_LAX;
        case net::SameSite::Strict: return SOUP_SAME_SITE_POLICY_STRICT;
        default: return SOUP_SAME_SITE_POLICY_NONE;
    }
}

SoupCookie* toSoup(const net::Cookie& c) {
    SoupCookie* s = soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
    if (c.expires) {
        GDateTime* when = g_date_time_new_from_unix_utc(*c.expires);
        soup_cookie_set_expires(s, when);
        g_date_time_unref(when);
    }
    soup_cookie_set_secure(s, c.secure);
    soup_cookie_set_http_only(s, c.httpOnly);
    soup_cookie_set_same_site_policy(s, toSoup(c.sameSite));
    return s;
}

net::Cookie fromSoup(SoupCookie* s) {
    net::Cookie c;
    c.name = soup_cookie_get_name(s) ? soup_cookie_get_name(s) : "";
    c.value = soup_cookie_get_value(s) ? soup_cookie_get_value(s) : "";
    c.domain = soup_cookie_get_domain(s) ? soup_cookie_get_domain(s) : "";
    c.path = soup_cookie_get_path(s) ? soup_cookie_get_path(s) : "/";
    if (GDateTime* when = soup_cookie_get_expires(s)) c.expires = g_date_time_to_unix(when);
    c.secure = soup_cookie_get_secure(s);
    c.httpOnly = soup_cookie_get_http_only(s);
    switch (soup_cookie_get_same_site_policy(s)) {
        case SOUP_SAME_SITE_POLICY_LAX: c.sameSite = net::SameSite::Lax; break;
        case SOUP_SAME_SITE_POLICY_STRICT: c.sameSite = net::SameSite::Strict; break;
        default: c.sameSite = net::SameSite::None; break;
    }
    return c;
}

NavigationType navigationTypeOf(WebKitNavigationType t) {
    switch (t) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        default: return NavigationType::Other;
    }
}

WebError errorOf(const GError* e, const char* uri) {
    WebError w;
    w.failingURL = URL(uri ? uri : "");
    w.localizedDescription = e && e->message ? e->message : "読み込めませんでした。";
    w.code = -1;
    if (e && e->domain == WEBKIT_NETWORK_ERROR) {
        if (e->code == WEBKIT_NETWORK_ERROR_CANCELLED) w.code = WebError::kCancelled;
        if (e->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) w.code = WebError::kUnsupportedURL;
        if (e->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) w.code = WebError::kFileDoesNotExist;
    }
    return w;
}

}  // namespace

// ---- the engine ---------------------------------------------------------------------------

struct WebKitEngine::Impl {
    WebKitEngine* owner;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    // Posted and asynchronous work checks this before it touches the engine.
    std::shared_ptr<Impl*> alive = std::make_shared<Impl*>(this);

    graphics::Size viewport;
    cairo_surface_t* snapshot = nullptr;
    double snapshotScale = 1;  // the snapshot's pixels per point
    bool shown = false;
    guint snapshotTimer = 0;
    bool snapshotPending = false;
    // The zoom and size (points) of the page as WebKit last drew it on screen (zoom 0: never).
    // A widget shown again at another one is kept invisible until WebKit has drawn it anew:
    // its first frame would be the last one, at the old zoom and size.
    double drawnZoom = 0;
    graphics::Size drawnViewport;
    bool revealing = false;
    unsigned revealRound = 0;  // a round trip of an older reveal is not heeded
    guint revealTick = 0, revealTimer = 0;

    int cookieWork = 0;  // exchanges under way

    // Reports to the client wait here while a script is awaited or cookies are exchanged,
    // so that they keep their order and never re-enter the caller.
    std::deque<std::function<void()>> reports;
    bool loadFailed = false;
    bool waiting = false;
    // The page's own load under way: whether it committed (an answer came), whether it is a
    // GET, whether it is already the one more try of a load, and the program's own calls
    // that replace or stop it (a try once more that comes after one of them is not made).
    bool committed = false;
    bool isGet = true;
    bool decidedOnlyGets = true;  // of the navigation decisions since the last load started
    bool retried = false;
    bool retryStarting = false;
    bool finishOfRetried = false;
    unsigned calls = 0;
    // A new-window navigation, once allowed, loads here without being asked again.
    std::string allowedOnce;

    explicit Impl(WebKitEngine* o) : owner(o) { all().push_back(this); }
    ~Impl() { all().erase(std::find(all().begin(), all().end(), this)); }
    // Every engine: a wait in one holds the reports of all, so all are told when it ends.
    static std::vector<Impl*>& all() {
        static std::vector<Impl*> engines;
        return engines;
    }

    WebEngineClient* client() const { return owner->client(); }

    // ---- report queue ----
    // Reports are told from the program's run loop, never inside WebKit's own callbacks: a
    // client that awaits a script there (the browser after a finished load) would wait on
    // the very source that is dispatching, which GLib does not enter again, so the answer
    // could not come.
    void report(std::function<void()> fn) {
        reports.push_back(std::move(fn));
        flushLater();
    }
    void flush() {
        bool told = false;
        while (!reports.empty() && !waiting && cookieWork == 0 && !isWaitingForScript()) {
            auto fn = std::move(reports.front());
            reports.pop_front();
            auto keep = alive;
            fn();
            told = true;
            if (!*keep) break;  // the client let the engine go
        }
        // A report comes from WebKit, not from the program's run loop, so nothing would
        // show what the client changed (a button enabled, a field filled) until the next
        // input: a pass of the run loop lets the window draw it.
        if (told) foundation::RunLoop::main().post([] {});
    }
    void flushLater() {
        std::weak_ptr<Impl*> weak = alive;
        foundation::RunLoop::main().post([weak] {
            if (auto a = weak.lock(); a && *a) (*a)->flush();
        });
    }

    // ---- cookies: the store and WebKit's jar as one ----
    WebKitCookieManager* cookies() const { return webkit_network_session_get_cookie_manager(shared().session); }

    // Reads WebKit's jar and brings what pages changed since the last exchange into the
    // store (through its rules); then brings WebKit's jar to what the store holds, changing
    // only the cookies that differ; then runs done.
    void exchangeCookies(std::function<void()> done) {
        ++cookieWork;
        if (!shared().addressCookieRuleSettled) {
            // No request of this run goes out before the rule is in place.
            std::weak_ptr<Impl*> weak = alive;
            shared().waitingForRule.push_back([weak, done = std::move(done)]() mutable {
                auto a = weak.lock();
                if (!a || !*a) return;
                --(*a)->cookieWork;
                (*a)->exchangeCookies(std::move(done));
            });
            return;
        }
        struct Step {
            std::weak_ptr<Impl*> alive;
            std::function<void()> done;
        };
        auto* step = new Step{alive, std::move(done)};
        exchangeStarted();
        webkit_cookie_manager_get_all_cookies(
            cookies(), cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Step> step(static_cast<Step*>(data));
                GError* error = nullptr;
                GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                std::vector<net::Cookie> jar;
                for (GList* l = list; l; l = l->next) jar.push_back(fromSoup(static_cast<SoupCookie*>(l->data)));
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                auto a = step->alive.lock();
                if (!a || !*a) {
                    if (error) g_error_free(error);
                    exchangeEnded(WEBKIT_COOKIE_MANAGER(source));
                    return;
                }
                Impl* self = *a;
                if (error) {
                    foundation::logLine(std::string("web: WebKit's cookies could not be read: ") + error->message);
                    g_error_free(error);
                    self->finishCookieWork(std::move(step->done));
                    return;
                }
                // Before the first exchange the jar holds nothing of this run's pages.
                if (shared().exchangedOnce) mergeJarIntoStore(jar, shared().exchanged, net::CookieStore::shared());
                self->pushStore(jar, std::move(step->done));
            },
            step);
    }

    // Every change is made on its own, however many: a bulk emptying of the jar would also
    // empty away what a page wrote after the jar was read, and one change at a time costs
    // little (2,560 removals with the page that used them open: 0.2 s in a sanitized build).
    void pushStore(const std::vector<net::Cookie>& jar, std::function<void()> done) {
        std::vector<net::Cookie> store = net::CookieStore::shared().allCookies();
        JarChanges changes = jarChanges(jar, store);
        applyChanges(jar, std::move(store), std::move(changes), std::move(done));
    }

    // Makes the changes in WebKit's jar (which held jar) so that it holds store; then runs done.
    void applyChanges(const std::vector<net::Cookie>& jar, std::vector<net::Cookie> store, JarChanges changes,
                      std::function<void()> done) {
        if (changes.empty()) {
            shared().exchanged = std::move(store);
            shared().exchangedOnce = true;
            finishCookieWork(std::move(done));
            return;
        }
        // What WebKit holds once every change is in: the store, but for changes that failed.
        struct Push {
            std::weak_ptr<Impl*> alive;
            std::vector<net::Cookie> jar, store;
            std::vector<net::Cookie> failedAdds, failedRemoves;
            int left = 0;
            std::function<void()> done;
        };
        struct Op {
            std::shared_ptr<Push> push;
            net::Cookie cookie;
            bool add;
        };
        auto push = std::make_shared<Push>();
        push->alive = alive;
        push->jar = jar;
        push->store = std::move(store);
        push->left = static_cast<int>(changes.add.size() + changes.remove.size());
        push->done = std::move(done);
        auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Op> op(static_cast<Op*>(data));
            exchangeChangesEnd(WEBKIT_COOKIE_MANAGER(source));
            GError* error = nullptr;
            gboolean ok = op->add ? webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)
                                  : webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            Push& push = *op->push;
            if (!ok) {
                foundation::logLine(std::string("web: a cookie could not be changed in WebKit: ") +
                                    (error ? error->message : ""));
                (op->add ? push.failedAdds : push.failedRemoves).push_back(op->cookie);
            }
            if (error) g_error_free(error);
            if (--push.left > 0) return;
            std::vector<net::Cookie> held = push.store;
            for (const auto& c : push.failedAdds) {
                held.erase(std::remove_if(held.begin(), held.end(), [&](const net::Cookie& x) { return x.sameIdentity(c); }),
                           held.end());
                for (const auto& j : push.jar)
                    if (j.sameIdentity(c)) held.push_back(j);
            }
            for (const auto& c : push.failedRemoves) held.push_back(c);
            shared().exchanged = std::move(held);
            shared().exchangedOnce = true;
            auto a = push.alive.lock();
            if (a && *a)
                (*a)->finishCookieWork(std::move(push.done));
            else
                exchangeEnded(WEBKIT_COOKIE_MANAGER(source));
        };
        exchangeChangesBegin(push->left);
        for (const auto& c : changes.remove) {
            SoupCookie* soup = toSoup(c);
            webkit_cookie_manager_delete_cookie(cookies(), soup, nullptr, finished, new Op{push, c, false});
            soup_cookie_free(soup);
        }
        for (const auto& c : changes.add) {
            SoupCookie* soup = toSoup(c);
            webkit_cookie_manager_add_cookie(cookies(), soup, nullptr, finished, new Op{push, c, true});
            soup_cookie_free(soup);
        }
    }

    void finishCookieWork(std::function<void()> done) {
        --cookieWork;
        exchangeEnded(cookies());
        auto keep = alive;
        if (done) done();
        if (*keep) flushLater();
    }

    // ---- signals ----
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // What WebKit cannot show is not downloaded behind the user's back.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string url = uri ? uri : "";
        NavigationType nav = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
        if (!newWindow) {
            // Decisions of subframes come here too: any other method before the next load starts
            // keeps that load from being asked once more, so that a POST is never sent again as
            // a GET, whichever decision came last.
            const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
            if (method && std::strcmp(method, "GET") != 0) self->decidedOnlyGets = false;
        }
        g_object_ref(decision);
        self->pending.push_back(decision);
        self->report([self, decision, url, nav, newWindow] { self->decide(decision, url, nav, newWindow); });
        return TRUE;
    }

    // Navigation decisions held until the client (and the cookie exchange) answers them;
    // the engine's end answers what is left.
    std::vector<WebKitPolicyDecision*> pending;

    void settle(WebKitPolicyDecision* decision, bool use) {
        auto it = std::find(pending.begin(), pending.end(), decision);
        if (it == pending.end()) return;
        pending.erase(it);
        if (use)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }

    void decide(WebKitPolicyDecision* decision, const std::string& url, NavigationType nav, bool newWindow) {
        bool allow = true;
        if (!allowedOnce.empty() && url == allowedOnce) {
            allowedOnce.clear();
        } else if (client()) {
            auto keep = alive;
            allow = client()->engineShouldStartLoad(URLRequest{URL(url)}, nav);
            if (!*keep) return;  // the client let the engine go while deciding; its end answered
        }
        if (!allow) {
            settle(decision, false);
            return;
        }
        if (newWindow) {
            // No second window: the link opens here.
            settle(decision, false);
            allowedOnce = url;
            webkit_web_view_load_uri(view, url.c_str());
            return;
        }
        exchangeCookies([this, decision] { settle(decision, true); });
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->committed = false;
            self->finishOfRetried = false;  // WebKit ends a failed load before the next starts
            if (self->retryStarting) {
                // The one more try of a load whose start the client has heard.
                self->retryStarting = false;
                return;
            }
            self->retried = false;
            self->isGet = self->decidedOnlyGets;
            self->decidedOnlyGets = true;
            self->report([self] {
                self->loadFailed = false;
                if (self->client()) self->client()->engineDidStartLoad();
            });
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->committed = true;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            if (self->finishOfRetried) {
                // The end of the try that is made once more: nothing to tell.
                self->finishOfRetried = false;
                return;
            }
            self->report([self] {
                if (self->loadFailed) return;
                // What the page set comes back into the store before anyone hears of the finish.
                self->exchangeCookies([self] {
                    self->report([self] {
                        if (self->shown) self->owner->refreshSnapshot();
                        if (self->client()) self->client()->engineDidFinishLoad();
                    });
                });
            });
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri, GError* error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // A navigation refused by its policy (should-start said no) or a response not shown
        // is no failure of the page.
        if (error && error->domain == WEBKIT_POLICY_ERROR &&
            error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
            return TRUE;
        WebError e = errorOf(error, failingUri);
        if (self->triesOnceMore(error, failingUri)) {
            foundation::logLine(std::string("web: the connection for a page closed before its answer (") +
                                (error->message ? error->message : "") + "); it is asked once more");
            self->finishOfRetried = true;
            const unsigned calls = self->calls;
            const std::string uri = failingUri;
            self->report([self, e, calls, uri] {
                if (calls == self->calls) {
                    self->allowedOnce = uri;  // asked and allowed already
                    self->retryStarting = true;
                    webkit_web_view_load_uri(self->view, uri.c_str());
                    return;
                }
                // Replaced or stopped meanwhile: the client hears of the failure as it came.
                self->loadFailed = true;
                if (self->client()) self->client()->engineDidFailLoad(e);
            });
            return TRUE;
        }
        self->report([self, e] {
            self->loadFailed = true;
            if (self->client()) self->client()->engineDidFailLoad(e);
        });
        return TRUE;  // no error page: the page shown stays
    }

    // A page's own GET whose connection closed before any answer came is asked once more:
    // a server may close a connection it holds idle (its keep-alive time) just as a request
    // goes out on it, and libsoup tries again only on a connection it had used before. The
    // first page meets it most, its navigation waiting for the cookie exchange while
    // WebKit's processes start on a busy machine. Only a closed connection counts: a refused
    // one, a time-out or an answer cut short once it began are reported as they are.
    bool triesOnceMore(const GError* error, const char* failingUri) {
        if (!error || !failingUri || committed || retried || !isGet || error->domain != G_IO_ERROR) return false;
        if (error->code != G_IO_ERROR_PARTIAL_INPUT && error->code != G_IO_ERROR_CONNECTION_CLOSED) return false;
        const std::string uri = failingUri;
        if (uri.rfind("http://", 0) != 0 && uri.rfind("https://", 0) != 0) return false;
        retried = true;
        return true;
    }

    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        foundation::logLine(std::string("web: the web process ended (") +
                            (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + ")");
        WebError e;
        e.code = -1;
        e.localizedDescription = "ページを表示できませんでした。";
        e.failingURL = self->owner->request().url;
        self->report([self, e] {
            self->loadFailed = true;
            if (self->client()) self->client()->engineDidFailLoad(e);
        });
    }

    static gboolean takeSnapshotTick(gpointer data) {
        static_cast<Impl*>(data)->owner->refreshSnapshot();
        return G_SOURCE_CONTINUE;
    }

    // ---- showing the widget ----
    void becomeShown() {
        shown = true;
        drawnZoom = webkit_web_view_get_zoom_level(view);
        drawnViewport = viewport;
        owner->refreshSnapshot();
        // Kept fresh while shown, so that a cover or a slide shows the page as it was.
        snapshotTimer = g_timeout_add(500, takeSnapshotTick, this);
    }
    // The widget is in the window but invisible (the view draws the snapshot meanwhile) until
    // WebKit has drawn a frame at its new zoom and size.
    void reveal() {
        revealing = true;
        ++revealRound;
        gtk_widget_set_opacity(GTK_WIDGET(view), 0);
        if (!revealTick) revealTick = gtk_widget_add_tick_callback(GTK_WIDGET(view), onRevealTick, this, nullptr);
        // A web process that never answers leaves the page as it is, not hidden for ever.
        if (!revealTimer) revealTimer = g_timeout_add(2000, onRevealLate, this);
    }
    void stopRevealing() {
        revealing = false;
        ++revealRound;
        if (revealTick) gtk_widget_remove_tick_callback(GTK_WIDGET(view), revealTick);
        if (revealTimer) g_source_remove(revealTimer);
        revealTick = revealTimer = 0;
    }
    void revealed() {
        stopRevealing();
        gtk_widget_set_opacity(GTK_WIDGET(view), 1);
        becomeShown();
    }
    // Once the widget has its new size (WebKit has been told it, after the zoom), the page is
    // asked for a rendering step and the one after, in a script world of its own: the first
    // draws the page at them, and the second comes only once that frame has been handed to
    // the widget, which may then be seen.
    static gboolean onRevealTick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const double zoom = webkit_web_view_get_zoom_level(self->view);
        if (std::abs(gtk_widget_get_width(widget) - std::lround(self->viewport.width * zoom)) > 1 ||
            std::abs(gtk_widget_get_height(widget) - std::lround(self->viewport.height * zoom)) > 1)
            return G_SOURCE_CONTINUE;
        self->revealTick = 0;
        self->askDrawn();
        return G_SOURCE_REMOVE;
    }
    void askDrawn() {
        struct Ask {
            std::weak_ptr<Impl*> alive;
            unsigned round;
        };
        static const char kTwoFrames[] =
            "await new Promise(r => requestAnimationFrame(r));"
            "await new Promise(r => requestAnimationFrame(r));";
        webkit_web_view_call_async_javascript_function(
            view, kTwoFrames, -1, nullptr, "ornivo-frames", nullptr, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                auto a = ask->alive.lock();
                if (!a || !*a) return;
                Impl* self = *a;
                // A page that went meanwhile (or whose process ended) shows what WebKit has.
                if (self->revealing && self->revealRound == ask->round) self->revealed();
            },
            new Ask{alive, revealRound});
    }
    static gboolean onRevealLate(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->revealTimer = 0;
        foundation::logLine("web: the page drew no frame at its new size in time; shown as it is");
        self->revealed();
        return G_SOURCE_REMOVE;
    }
};

bool WebKitEngine::available() { return openGtkDisplay(); }

bool WebKitEngine::started() { return gStarted; }

void WebKitEngine::start() {
    if (available()) shared();
}

void WebKitEngine::removeCachedResponses() {
    if (!gStarted) return;  // nothing was loaded, nothing kept
    WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(shared().session);
    webkit_website_data_manager_clear(
        data, static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                foundation::logLine(std::string("web: WebKit's cache could not be emptied: ") +
                                    (error ? error->message : ""));
            }
            if (error) g_error_free(error);
        },
        nullptr);
}

void WebKitEngine::setScriptTimeLimit(double seconds) { gScriptTimeLimit = seconds; }

bool WebKitEngine::cookiesExchangedThisRun() { return gStarted && shared().exchangedOnce; }

WebKitEngine::WebKitEngine() : d_(std::make_unique<Impl>(this)) {
    available();
    d_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", shared().session,
                                            "web-context", shared().context, nullptr));
    g_object_ref_sink(d_->view);
    WebKitSettings* settings = webkit_web_view_get_settings(d_->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    foundation::Value agent = foundation::UserDefaults::standard()->objectForKey("UserAgent");
    if (agent.isString() && !agent.str().empty()) webkit_settings_set_user_agent(settings, agent.str().c_str());
    g_signal_connect(d_->view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), d_.get());
    g_signal_connect(d_->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), d_.get());
    g_signal_connect(d_->view, "load-failed", G_CALLBACK(Impl::onLoadFailed), d_.get());
    g_signal_connect(d_->view, "web-process-terminated", G_CALLBACK(Impl::onProcessTerminated), d_.get());
    auto addRule = [](WebKitWebView* view) {
        if (shared().addressCookieRule)
            webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view),
                                                   shared().addressCookieRule);
    };
    if (shared().addressCookieRuleSettled) {
        addRule(d_->view);
    } else {
        // Before this view's first exchange, which waits for the rule too.
        std::weak_ptr<Impl*> weak = d_->alive;
        shared().waitingForRule.push_back([weak, addRule] {
            if (auto a = weak.lock(); a && *a) addRule((*a)->view);
        });
    }
}

WebKitEngine::~WebKitEngine() {
    *d_->alive = nullptr;
    g_cancellable_cancel(d_->cancellable);
    if (d_->snapshotTimer) g_source_remove(d_->snapshotTimer);
    d_->stopRevealing();
    g_signal_handlers_disconnect_by_data(d_->view, d_.get());
    webkit_web_view_stop_loading(d_->view);
    GtkWidget* widget = GTK_WIDGET(d_->view);
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        if (GTK_IS_OVERLAY(parent))
            gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
        else if (GTK_IS_WINDOW(parent))
            gtk_window_set_child(GTK_WINDOW(parent), nullptr);
        else
            gtk_widget_unparent(widget);
    }
    // Decisions still held are answered, so that WebKit lets them go.
    d_->reports.clear();
    while (!d_->pending.empty()) d_->settle(d_->pending.front(), false);
    g_object_unref(d_->view);
    g_object_unref(d_->cancellable);
    if (d_->snapshot) cairo_surface_destroy(d_->snapshot);
}

void WebKitEngine::loadRequest(const URLRequest& request) {
    ++d_->calls;
    WebKitURIRequest* r = webkit_uri_request_new(request.url.absoluteString().c_str());
    webkit_web_view_load_request(d_->view, r);
    g_object_unref(r);
}

void WebKitEngine::loadHTMLString(const std::string& html, const URL& baseURL) {
    ++d_->calls;
    webkit_web_view_load_html(d_->view, html.c_str(), baseURL.isEmpty() ? nullptr : baseURL.absoluteString().c_str());
}

void WebKitEngine::reload() {
    ++d_->calls;
    webkit_web_view_reload(d_->view);
}
void WebKitEngine::stopLoading() {
    ++d_->calls;
    webkit_web_view_stop_loading(d_->view);
}
bool WebKitEngine::isLoading() const { return webkit_web_view_is_loading(d_->view); }

URLRequest WebKitEngine::request() const {
    const char* uri = webkit_web_view_get_uri(d_->view);
    return URLRequest{URL(uri ? uri : "")};
}

bool WebKitEngine::canGoBack() const { return webkit_web_view_can_go_back(d_->view); }
bool WebKitEngine::canGoForward() const { return webkit_web_view_can_go_forward(d_->view); }
void WebKitEngine::goBack() {
    ++d_->calls;
    webkit_web_view_go_back(d_->view);
}
void WebKitEngine::goForward() {
    ++d_->calls;
    webkit_web_view_go_forward(d_->view);
}

std::string WebKitEngine::evaluateScript(const std::string& script) {
    if (d_->waiting || isWaitingForScript()) {
        foundation::logLine("web: a script asked for while another is awaited answers nothing");
        return {};
    }
    struct Answer {
        bool done = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    auto* held = new std::shared_ptr<Answer>(answer);
    webkit_web_view_evaluate_javascript(
        d_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, d_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> a(static_cast<std::shared_ptr<Answer>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    char* text = jsc_value_to_string(value);
                    if (text) (*a)->text = text;
                    g_free(text);
                }
                g_object_unref(value);
            }
            if (error) g_error_free(error);  // a thrown error answers ""
            (*a)->done = true;
        },
        held);

    d_->waiting = true;
    {
        ScriptWait wait;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(gScriptTimeLimit);
        bool late = false;
        guint timer = g_timeout_add(static_cast<guint>(gScriptTimeLimit * 1000) + 1,
                                    [](gpointer flag) {
                                        *static_cast<bool*>(flag) = true;
                                        return G_SOURCE_REMOVE;
                                    },
                                    &late);
        while (!answer->done && !late && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        if (!late) g_source_remove(timer);
    }
    d_->waiting = false;
    // What came meanwhile (to any engine) is told after the caller is done.
    for (Impl* engine : Impl::all())
        if (!engine->reports.empty()) engine->flushLater();
    if (!answer->done) {
        // A page stuck in its script answers nothing more; its process is ended.
        foundation::logLine("web: a script did not answer within " + std::to_string(gScriptTimeLimit) +
                            " s; the page's process is ended");
        webkit_web_view_terminate_web_process(d_->view);
        return {};
    }
    return answer->text;
}

void WebKitEngine::setUserAgent(const std::string& userAgent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(d_->view), userAgent.empty() ? nullptr : userAgent.c_str());
}

std::string WebKitEngine::userAgent() const {
    const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(d_->view));
    return ua ? ua : "";
}

void WebKitEngine::setViewportSize(graphics::Size size) { d_->viewport = size; }
graphics::Size WebKitEngine::contentSize() const { return d_->viewport; }

void WebKitEngine::paint(cairo_t* cr, const graphics::Rect&) {
    // One picture at a time: while the widget stands over the view it is the page.
    if (d_->shown) return;
    double w = d_->viewport.width, h = d_->viewport.height;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (d_->snapshot) {
        int sw = cairo_image_surface_get_width(d_->snapshot), sh = cairo_image_surface_get_height(d_->snapshot);
        if (sw > 0 && sh > 0 && d_->snapshotScale > 0) {
            // The picture is in the widget's pixels at the scale it was taken at; a view
            // that changed size since shows it at that size, not stretched to its own.
            cairo_scale(cr, 1 / d_->snapshotScale, 1 / d_->snapshotScale);
            cairo_set_source_surface(cr, d_->snapshot, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
        }
    }
    cairo_restore(cr);
}

void* WebKitEngine::nativeWidget() { return d_->view; }

void WebKitEngine::setWidgetShown(bool shown, double scale) {
    if (!shown && d_->shown) {
        // WebKit's last frame is the page at its zoom and size now.
        d_->drawnZoom = webkit_web_view_get_zoom_level(d_->view);
        d_->drawnViewport = d_->viewport;
    }
    if (scale > 0 && std::abs(webkit_web_view_get_zoom_level(d_->view) - scale) > 1e-6)
        webkit_web_view_set_zoom_level(d_->view, scale);
    if (!shown) {
        // Still invisible, it waits for its next showing.
        if (d_->revealing) d_->stopRevealing();
        if (!d_->shown) return;
        d_->shown = false;
        if (d_->snapshotTimer) g_source_remove(d_->snapshotTimer);
        d_->snapshotTimer = 0;
        return;
    }
    if (d_->shown || d_->revealing) return;
    const bool sameFrame = std::abs(webkit_web_view_get_zoom_level(d_->view) - d_->drawnZoom) < 1e-6 &&
                           d_->viewport == d_->drawnViewport;
    // Never shown before: WebKit's first frame is drawn at the zoom and size it has.
    if (d_->drawnZoom == 0 || sameFrame) {
        gtk_widget_set_opacity(GTK_WIDGET(d_->view), 1);
        d_->becomeShown();
    } else {
        d_->reveal();
    }
}

bool WebKitEngine::hasSnapshot() const { return d_->snapshot != nullptr; }

void WebKitEngine::refreshSnapshot() {
    if (d_->snapshotPending || !gtk_widget_get_mapped(GTK_WIDGET(d_->view))) return;
    d_->snapshotPending = true;
    auto* weak = new std::weak_ptr<Impl*>(d_->alive);
    webkit_web_view_get_snapshot(
        d_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, d_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<Impl*>> weak(static_cast<std::weak_ptr<Impl*>*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto a = weak->lock();
            if (error) g_error_free(error);
            if (!a || !*a) {
                if (texture) g_object_unref(texture);
                return;
            }
            Impl* self = *a;
            self->snapshotPending = false;
            if (!texture) return;
            int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
                cairo_surface_flush(s);
                gdk_texture_download(texture, cairo_image_surface_get_data(s),
                                     static_cast<gsize>(cairo_image_surface_get_stride(s)));
                cairo_surface_mark_dirty(s);
                if (self->snapshot) cairo_surface_destroy(self->snapshot);
                self->snapshot = s;
                self->snapshotScale = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(source));
                if (self->client()) self->client()->engineContentChanged();
            } else {
                cairo_surface_destroy(s);
            }
            g_object_unref(texture);
        },
        weak);
}

}  // namespace web
