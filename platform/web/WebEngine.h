#pragma once
// What draws and runs a web view's page. Two engines stand behind the one WebView: the
// HTML engine (litehtml, for HTML text and local files, drawn in the view tree, no
// scripts) and the remote engine (a full browser engine in a widget of its own, for
// remote pages). Screens never see an engine; tests may put a scripted one in place.
//
// Engines live on the main thread and report to their client (the view) on it.

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/web/URL.h"

namespace web {

// Why a navigation happens, with the platform's values.
enum class NavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4,
                            Other = 5 };

struct WebError {
    // A load cancelled before it finished (by stop or by a newer load).
    static constexpr int kCancelled = -999;
    // An address this web view cannot show.
    static constexpr int kUnsupportedURL = -1002;
    // The file of a file: address is missing or unreadable.
    static constexpr int kFileDoesNotExist = -1100;

    int code = 0;
    std::string domain = "NSURLErrorDomain";
    std::string localizedDescription;
    URL failingURL;
};

// The view's side: every navigation is asked first; only the page's own (main-frame)
// loads are reported.
class WebEngineClient {
public:
    virtual ~WebEngineClient() = default;
    virtual bool engineShouldStartLoad(const URLRequest& request, NavigationType type) = 0;
    virtual void engineDidStartLoad() = 0;
    virtual void engineDidFinishLoad() = 0;
    virtual void engineDidFailLoad(const WebError& error) = 0;
    // The page's size or look changed: redraw, and take the new content size.
    virtual void engineContentChanged() = 0;
    // A navigation (already allowed) that this engine cannot show, such as a remote page
    // in the HTML engine. True when the view took it elsewhere.
    virtual bool engineHandOff(const URLRequest& /*request*/) { return false; }
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    void setClient(WebEngineClient* client) { client_ = client; }
    WebEngineClient* client() const { return client_; }

    // Loading. Each load asks should-start first (the HTML text's own "about:" load too).
    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const URL& baseURL) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
    // The page shown (or being loaded).
    virtual URLRequest request() const = 0;

    // History.
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;

    // A script's result as text: "" for undefined, null, an error, or an engine that runs
    // no scripts.
    virtual std::string evaluateScript(const std::string& script) = 0;
    // The user agent of the engine's requests; "" is the engine's own.
    virtual void setUserAgent(const std::string& userAgent) = 0;

    // Layout and drawing, in points. The view tells the engine its size; contentSize is
    // the page laid out at that width (an engine that scrolls itself answers the view's
    // size). paint draws the given part of the content at the context's origin.
    virtual void setViewportSize(graphics::Size size) = 0;
    virtual graphics::Size contentSize() const = 0;
    virtual bool scrollsItself() const = 0;
    virtual void paint(cairo_t* cr, const graphics::Rect& visibleContent) = 0;
    // A page whose drawing may take longer than a frame (one laid out on a worker) is drawn
    // on a worker too, part by part: paintElsewhere draws the part of the content (in page
    // points) into a new image of the pixel size at the scale (pixels per page point), and
    // hands it to done on the main thread while the ticket lives. The image is the
    // receiver's; null: the page cannot be drawn now (it changes, and says so when it has).
    struct PaintRequest {
        graphics::Rect content;
        double scaleX = 1, scaleY = 1;
        int pixelWidth = 0, pixelHeight = 0;
    };
    virtual bool paintsElsewhere() const { return false; }
    virtual void paintElsewhere(const PaintRequest& /*request*/, std::weak_ptr<const void> /*ticket*/,
                                std::function<void(cairo_surface_t*)> done) {
        done(nullptr);
    }

    // A finger on the content (content coordinates), for engines drawn in the view tree.
    virtual void pointerDown(graphics::Point /*p*/) {}
    virtual void pointerUp(graphics::Point /*p*/) {}
    virtual void pointerCancelled() {}
    // The vertical place of a "#name" target in the content, or a negative number.
    virtual double anchorOffset(const std::string& /*name*/) { return -1; }

    // The native widget (a GtkWidget) that a window host places over the view, or null.
    virtual void* nativeWidget() { return nullptr; }
    // The host shows the widget over the view (scale: window pixels per point; 0 while the
    // window is being laid out anew, which keeps the page's zoom) while the view is on
    // screen, uncovered and still, and hides it otherwise; paint then draws the engine's
    // latest snapshot in its place. A widget shown at another zoom or size than it was last
    // drawn at may stay invisible (the snapshot drawn) until its engine has drawn it anew.
    virtual void setWidgetShown(bool /*shown*/, double /*scale*/) {}

protected:
    WebEngineClient* client_ = nullptr;
};

// True while an engine waits for a script's answer inside the main loop. The host then
// holds back its input and the run loop's work, so that nothing re-enters the program.
bool isWaitingForScript();

// Marks such a wait for as long as it lives.
class ScriptWait {
public:
    ScriptWait();
    ~ScriptWait();
    ScriptWait(const ScriptWait&) = delete;
    ScriptWait& operator=(const ScriptWait&) = delete;
};

}  // namespace web
