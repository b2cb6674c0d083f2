/*
 * Checks an address and opens it with the desktop's opener: openerArgv accepts only an absolute
 * address free of control characters and builds {"xdg-open", url}, and openWithDesktop hands that
 * argv to the given launcher or to spawnDetached. canOpenWithDesktop applies the same check, then
 * asks GIO for a default application for the scheme.
 */
#include "platform/host/DesktopOpener.h"

#include <gio/gio.h>
#include <glib.h>

#include <cctype>

#include "platform/foundation/Log.h"

namespace host {

namespace {

// An absolute URL begins with a scheme: a letter, then letters, digits, "+", "-" or ".",
// then ":".
bool hasScheme(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (size_t i = 1; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        // The first ":" ends the scheme: "mailto:a" is accepted at i = 6.
        if (c == ':') return true;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // No colon at all, as in "example.com", is not absolute.
    return false;
}

}  // namespace

std::vector<std::string> openerArgv(const std::string& url) {
    if (!hasScheme(url) || url.find('\0') != std::string::npos) return {};
    // Bytes below 0x20 (tab, newline) and DEL are refused.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return {};
    return {"xdg-open", url};
}

bool canOpenWithDesktop(const std::string& url) {
    if (openerArgv(url).empty()) return false;
    // openerArgv has already guaranteed a ":" here.
    const std::string scheme = url.substr(0, url.find(':'));
    // Web and file addresses always have the desktop's opener behind them.
    if (scheme == "http" || scheme == "https" || scheme == "file") return true;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    // GIO hands back a reference, released at once.
    if (!app) return false;
    g_object_unref(app);
    return true;
}

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // GLib takes a null-terminated argv.
    args.push_back(nullptr);
    GError* error = nullptr;
    GPid pid = 0;
    // DO_NOT_REAP_CHILD keeps the pid valid for the child watch below.
    bool ok = g_spawn_async(nullptr, args.data(), nullptr,
                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                            &error);
    if (!ok) {
        foundation::logLine(std::string("host: cannot start ") + argv[0] + ": " + (error ? error->message : "?"));
        if (error) g_error_free(error);
        return false;
    }
    // The child is reaped when it ends, on the default main context.
    g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
    return true;
}

bool openWithDesktop(const std::string& url, const Launcher& launcher) {
    auto argv = openerArgv(url);
    if (argv.empty()) {
        foundation::logLine("host: refused to open something that is not an address");
        return false;
    }
    return launcher ? launcher(argv) : spawnDetached(argv);
}

}  // namespace host
