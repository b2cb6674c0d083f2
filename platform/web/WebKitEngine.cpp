#include "platform/web/WebKitEngine.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStore.h"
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

struct Shared {
    WebKitNetworkSession* session = nullptr;
    WebKitWebContext* context = nullptr;
    // What WebKit's one jar held after the last exchange with the store: the base of the
    // three-way merge. Before the first exchange of the run WebKit's jar is what it kept
    // from an earlier run, which the store (the program's jar) replaces unread.
    std::vector<net::Cookie> exchanged;
    bool exchangedOnce = false;
};

Shared& shared() {
    static Shared s = [] {
        Shared made;
        prepareWebKitSandbox(userNamespacesAllowed());
        std::string base = foundation::paths::cachesDirectory() + "/WebKit";
        std::error_code ec;
        std::filesystem::create_directories(base + "/Data", ec);
        std::filesystem::create_directories(base + "/Cache", ec);
        made.session = webkit_network_session_new((base + "/Data").c_str(), (base + "/Cache").c_str());
        // Pages are not kept in memory: the browser empties its cache after each load anyway.
        made.context = webkit_web_context_new();
        webkit_web_context_set_cache_model(made.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return s;
}

// ---- cookies ------------------------------------------------------------------------------

bool sameCookie(const net::Cookie& a, const net::Cookie& b) {
    return a.sameIdentity(b) && a.value == b.value && a.expires == b.expires && a.secure == b.secure &&
           a.httpOnly == b.httpOnly;
}

const net::Cookie* findIdentity(const std::vector<net::Cookie>& list, const net::Cookie& c) {
    for (const auto& x : list)
        if (x.sameIdentity(c)) return &x;
    return nullptr;
}

bool sameJar(const std::vector<net::Cookie>& a, const std::vector<net::Cookie>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& c : a) {
        const net::Cookie* o = findIdentity(b, c);
        if (!o || !sameCookie(c, *o)) return false;
    }
    return true;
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
    bool shown = false;
    guint snapshotTimer = 0;
    bool snapshotPending = false;

    int cookieWork = 0;  // exchanges under way

    // Reports to the client wait here while a script is awaited or cookies are exchanged,
    // so that they keep their order and never re-enter the caller.
    std::deque<std::function<void()>> reports;
    bool loadFailed = false;
    bool waiting = false;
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

    // Brings what WebKit's jar changed since the last exchange into the store.
    void mergeIntoStore(const std::vector<net::Cookie>& jar) {
        auto& exchanged = shared().exchanged;
        if (!shared().exchangedOnce) return;  // an earlier run's jar: the store's replaces it
        auto& store = net::CookieStore::shared();
        std::vector<net::Cookie> held = store.allCookies();
        for (const auto& c : jar) {
            const net::Cookie* before = findIdentity(exchanged, c);
            if (!before || !sameCookie(*before, c)) store.setCookie(c);
        }
        for (const auto& c : exchanged) {
            if (findIdentity(jar, c)) continue;
            // Gone from WebKit (deleted or expired by a page): gone from the store, unless
            // the store changed it meanwhile.
            const net::Cookie* now = findIdentity(held, c);
            if (now && sameCookie(*now, c)) store.deleteCookie(c);
        }
        exchanged = jar;
    }

    // Reads WebKit's jar into the store, then (when asked and the store differs from what
    // WebKit holds) replaces WebKit's jar by the store's cookies; then runs done.
    void exchangeCookies(bool push, std::function<void()> done) {
        ++cookieWork;
        struct Step {
            std::weak_ptr<Impl*> alive;
            bool push;
            std::function<void()> done;
        };
        auto* step = new Step{alive, push, std::move(done)};
        webkit_cookie_manager_get_all_cookies(
            cookies(), cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Step> step(static_cast<Step*>(data));
                GError* error = nullptr;
                GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                auto a = step->alive.lock();
                if (!a || !*a) {
                    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                    if (error) g_error_free(error);
                    return;
                }
                Impl* self = *a;
                if (error) {
                    foundation::logLine(std::string("web: WebKit's cookies could not be read: ") + error->message);
                    g_error_free(error);
                } else {
                    std::vector<net::Cookie> jar;
                    for (GList* l = list; l; l = l->next) jar.push_back(fromSoup(static_cast<SoupCookie*>(l->data)));
                    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                    self->mergeIntoStore(jar);
                }
                if (step->push) {
                    self->pushStore(std::move(step->done));
                } else {
                    self->finishCookieWork(std::move(step->done));
                }
            },
            step);
    }

    void pushStore(std::function<void()> done) {
        std::vector<net::Cookie> store = net::CookieStore::shared().allCookies();
        if (shared().exchangedOnce && sameJar(store, shared().exchanged)) {
            finishCookieWork(std::move(done));
            return;
        }
        struct Step {
            std::weak_ptr<Impl*> alive;
            std::vector<net::Cookie> pushed;
            std::function<void()> done;
        };
        auto* step = new Step{alive, store, std::move(done)};
        auto finished = [](GError* error, Step* raw) {
            std::unique_ptr<Step> step(raw);
            auto a = step->alive.lock();
            if (!a || !*a) {
                if (error) g_error_free(error);
                return;
            }
            if (error) {
                foundation::logLine(std::string("web: cookies could not go into WebKit: ") + error->message);
                g_error_free(error);
            } else {
                shared().exchanged = step->pushed;
                shared().exchangedOnce = true;
            }
            (*a)->finishCookieWork(std::move(step->done));
        };
        if (store.empty()) {
            // An empty store (a logout) empties WebKit's jar; replacing takes no empty list.
            WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(shared().session);
            webkit_website_data_manager_clear(
                data, WEBKIT_WEBSITE_DATA_COOKIES, 0, cancellable,
                [](GObject* source, GAsyncResult* result, gpointer raw) {
                    GError* error = nullptr;
                    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
                    decltype(finished) f;
                    f(error, static_cast<Step*>(raw));
                },
                step);
            return;
        }
        GList* list = nullptr;
        for (const auto& c : store) list = g_list_prepend(list, toSoup(c));
        list = g_list_reverse(list);
        webkit_cookie_manager_replace_cookies(
            cookies(), list, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer raw) {
                GError* error = nullptr;
                webkit_cookie_manager_replace_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                decltype(finished) f;
                f(error, static_cast<Step*>(raw));
            },
            step);
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    }

    void finishCookieWork(std::function<void()> done) {
        --cookieWork;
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
        exchangeCookies(true, [this, decision] { settle(decision, true); });
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->report([self] {
                self->loadFailed = false;
                if (self->client()) self->client()->engineDidStartLoad();
            });
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->report([self] {
                if (self->loadFailed) return;
                // What the page set comes back into the store before anyone hears of the finish.
                self->exchangeCookies(false, [self] {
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
        self->report([self, e] {
            self->loadFailed = true;
            if (self->client()) self->client()->engineDidFailLoad(e);
        });
        return TRUE;  // no error page: the page shown stays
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
};

bool WebKitEngine::available() {
    static bool ok = gtk_init_check();
    if (ok) shared();
    return ok;
}

void WebKitEngine::setScriptTimeLimit(double seconds) { gScriptTimeLimit = seconds; }

bool WebKitEngine::cookiesExchangedThisRun() { return shared().exchangedOnce; }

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
}

WebKitEngine::~WebKitEngine() {
    *d_->alive = nullptr;
    g_cancellable_cancel(d_->cancellable);
    if (d_->snapshotTimer) g_source_remove(d_->snapshotTimer);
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
    WebKitURIRequest* r = webkit_uri_request_new(request.url.absoluteString().c_str());
    webkit_web_view_load_request(d_->view, r);
    g_object_unref(r);
}

void WebKitEngine::loadHTMLString(const std::string& html, const URL& baseURL) {
    webkit_web_view_load_html(d_->view, html.c_str(), baseURL.isEmpty() ? nullptr : baseURL.absoluteString().c_str());
}

void WebKitEngine::reload() { webkit_web_view_reload(d_->view); }
void WebKitEngine::stopLoading() { webkit_web_view_stop_loading(d_->view); }
bool WebKitEngine::isLoading() const { return webkit_web_view_is_loading(d_->view); }

URLRequest WebKitEngine::request() const {
    const char* uri = webkit_web_view_get_uri(d_->view);
    return URLRequest{URL(uri ? uri : "")};
}

bool WebKitEngine::canGoBack() const { return webkit_web_view_can_go_back(d_->view); }
bool WebKitEngine::canGoForward() const { return webkit_web_view_can_go_forward(d_->view); }
void WebKitEngine::goBack() { webkit_web_view_go_back(d_->view); }
void WebKitEngine::goForward() { webkit_web_view_go_forward(d_->view); }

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
    double w = d_->viewport.width, h = d_->viewport.height;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (d_->snapshot) {
        int sw = cairo_image_surface_get_width(d_->snapshot), sh = cairo_image_surface_get_height(d_->snapshot);
        if (sw > 0 && sh > 0) {
            // The picture is in the widget's pixels; the widget covered the view's frame.
            cairo_scale(cr, w / sw, h / sh);
            cairo_set_source_surface(cr, d_->snapshot, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
        }
    }
    cairo_restore(cr);
}

void* WebKitEngine::nativeWidget() { return d_->view; }

void WebKitEngine::setWidgetShown(bool shown, double scale) {
    if (scale > 0 && std::abs(webkit_web_view_get_zoom_level(d_->view) - scale) > 1e-6)
        webkit_web_view_set_zoom_level(d_->view, scale);
    if (shown == d_->shown) return;
    d_->shown = shown;
    if (shown) {
        refreshSnapshot();
        // Kept fresh while shown, so that a cover or a slide shows the page as it was.
        d_->snapshotTimer = g_timeout_add(500, Impl::takeSnapshotTick, d_.get());
    } else if (d_->snapshotTimer) {
        g_source_remove(d_->snapshotTimer);
        d_->snapshotTimer = 0;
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
                if (self->client()) self->client()->engineContentChanged();
            } else {
                cairo_surface_destroy(s);
            }
            g_object_unref(texture);
        },
        weak);
}

}  // namespace web
