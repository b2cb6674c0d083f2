#pragma once
// The engine for HTML text and local pages: litehtml lays the page out at the view's
// width as soon as it is loaded (so its height is known at once) and draws it through our
// Cairo/Pango container. No scripts run. Links are routed through the client's
// should-start; about: and file: addresses load here, anything else is handed off.
//
// A load's start is reported at once; its finish (or failure) comes on the run loop, as
// the platform does it, so the caller finishes its set-up first. A newer load, or stop,
// cancels an unfinished one with WebError::kCancelled.
//
// Pages are bounded before layout (see HtmlBounds). A page whose layout would hold the
// main thread past a frame is laid out on a worker instead, as are its later layouts at
// another width: until it is done the view shows nothing and the load has not finished.
// Only bundled resources are read from the disk (see HtmlResources).

#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebEngine.h"

namespace web {

class HtmlDocumentContainer;
struct HtmlPage;

class HtmlEngine : public WebEngine {
public:
    HtmlEngine();
    ~HtmlEngine() override;

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const URL& baseURL) override;
    void reload() override;
    void stopLoading() override;
    bool isLoading() const override { return pending_ != 0; }
    URLRequest request() const override;

    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < history_.size(); }
    void goBack() override;
    void goForward() override;

    std::string evaluateScript(const std::string&) override { return {}; }
    void setUserAgent(const std::string&) override {}

    void setViewportSize(graphics::Size size) override;
    graphics::Size contentSize() const override;
    bool scrollsItself() const override { return false; }
    void paint(cairo_t* cr, const graphics::Rect& visibleContent) override;

    void pointerDown(graphics::Point p) override;
    void pointerUp(graphics::Point p) override;
    void pointerCancelled() override;
    double anchorOffset(const std::string& name) override;

    // The page's <title>.
    std::string title() const;
    // True while the page is being laid out on a worker.
    bool isLayingOutElsewhere() const { return busy_; }
    // Whether the page shown is the plain text of a page past the layout budget.
    bool showsPlainText() const;

private:
    struct Entry {
        URL url;
        bool fromString = false;
        std::shared_ptr<const std::string> html;  // the text of a string load
    };
    // Asks the client, then shows the entry (pushing it into the history when asked).
    void navigate(const Entry& entry, NavigationType type, bool push);
    void show(const Entry& entry);
    void layout();
    void layOutElsewhere(int width);
    void install(std::shared_ptr<HtmlPage> page);
    void finishLoad(unsigned load, bool readable, const WebError& failure);
    void cancelPending();
    void followLink(const std::string& href);

    // The page shown; while busy_ a worker has it and nothing here touches it.
    std::shared_ptr<HtmlPage> page_;
    bool busy_ = false;
    // The worker's layout whose result is awaited (0: none); older results are dropped.
    unsigned job_ = 0;
    unsigned jobs_ = 0;
    graphics::Size laidOutSize_;
    std::string title_;
    std::vector<Entry> history_;
    std::size_t index_ = 0;
    graphics::Size viewport_;
    // The load whose finish is still to come (0: none), and a token that posted finishes
    // check so that they do nothing once the engine is gone.
    unsigned pending_ = 0;
    unsigned loads_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace web
