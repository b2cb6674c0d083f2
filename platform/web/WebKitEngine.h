#pragma once
// The engine for remote pages: WebKitGTK 6.0 in a widget of its own, which the window host
// places over the web view while it is on screen, uncovered and still; elsewhere the view
// draws the engine's latest snapshot. A widget shown again at another zoom or size is
// invisible, the snapshot drawn, until the page has been drawn at them (WebKit's first
// frame would be its last one).
//
// One cookie jar: what pages set or removed in WebKit's jar comes into the shared cookie store
// through the store's rules as soon as WebKit says its jar changed, and again before a
// navigation and after each load, when WebKit's jar is then brought to what the store holds
// (only the cookies that differ change, one at a time, with every attribute, so that a page's
// write that comes meanwhile stays), so a login made by the service client serves the browser
// and the other way round. A cookie the rules refuse leaves WebKit's jar as soon as it is set.
// Only the page's own (main-frame) loads are reported; a cancelled load fails with -999. A
// page's own GET whose connection closed before any answer came is asked once more, and the
// client hears of one load (its failure only if the second try fails too).
// Every navigation asks should-start (a new-window link loads here, once allowed). Scripts
// are answered synchronously: the main loop is iterated until the answer comes or the time
// limit passes; meanwhile the engine's own reports wait, and a nested script gets "".
//
// WebKit starts with the first engine; its session keeps nothing on disk (no cache, no site
// data beyond the run), and it downloads nothing: a download a page starts is cancelled.

#include <memory>
#include <string>

#include "platform/web/WebEngine.h"

namespace web {

class WebKitEngine : public WebEngine {
public:
    // True when GTK has a display to run WebKit on. WebKit itself is not started.
    static bool available();
    // Starts WebKit (the sandbox decision, the program's network session and its processes)
    // if it has not started; the first engine does it.
    static void start();
    static bool started();
    // Empties what WebKit keeps of the answers it loaded (nothing when it has not started).
    static void removeCachedResponses();
    // The time limit of a script's answer, in seconds.
    static void setScriptTimeLimit(double seconds);

    // True once WebKit's jar and the store have met in this run (before that, WebKit's jar
    // is what an earlier run left, and the store's cookies replace it unread).
    static bool cookiesExchangedThisRun();

    WebKitEngine();
    ~WebKitEngine() override;

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const URL& baseURL) override;
    void reload() override;
    void stopLoading() override;
    bool isLoading() const override;
    URLRequest request() const override;

    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;

    std::string evaluateScript(const std::string& script) override;
    void setUserAgent(const std::string& userAgent) override;
    std::string userAgent() const;

    void setViewportSize(graphics::Size size) override;
    graphics::Size contentSize() const override;
    bool scrollsItself() const override { return true; }
    void paint(cairo_t* cr, const graphics::Rect& visibleContent) override;

    void* nativeWidget() override;
    void setWidgetShown(bool shown, double scale) override;

    // Asks WebKit for a new picture of the widget (only a shown widget has one); the view
    // redraws when it comes.
    void refreshSnapshot();
    bool hasSnapshot() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace web
