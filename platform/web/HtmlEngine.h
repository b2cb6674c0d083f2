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
// Pages are bounded before layout (see HtmlBounds). The main thread lays out only pages
// whose cost is bounded by their form: small, of a few different words, without style
// sheets or tables of their own. Any other page is laid out on the one layout worker, as are
// its later layouts at another width, and drawn on a worker too (paintElsewhere): until it is
// done the view shows nothing and the load has not finished. Work for that worker waits its
// turn, and what a newer load replaced is dropped. A layout that is not done by its deadline
// is given up (one that has not begun by then never begins) and the page's plain text shown
// instead; while a layout given up still runs (the layout engine cannot be stopped), it
// holds the worker, and pages that need a worker are shown as their plain text at once. A tap finds
// its link without the engine's hover and active states, which would lay the page out
// again on the main thread. Only bundled resources are read from the disk (see
// HtmlResources).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebEngine.h"

namespace web {

class HtmlDocumentContainer;
struct HtmlPage;
struct HtmlLayoutJob;

// One layout, as the engine starts it: on which thread, and what the page holds.
struct HtmlLayoutRecord {
    bool onMainThread = false;
    bool plainText = false;  // the plain text of a page
    bool again = false;      // a page laid out again at another width (html: the text it came from)
    std::size_t sourceBytes = 0;  // the text the load was given
    std::size_t bytes = 0, elements = 0, styleSheets = 0, tables = 0, boxes = 0;
    std::string html;  // what the layout engine is given
};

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
    bool paintsElsewhere() const override;
    void paintElsewhere(const PaintRequest& request, std::weak_ptr<const void> ticket,
                        std::function<void(cairo_surface_t*)> done) override;

    void pointerDown(graphics::Point p) override;
    void pointerUp(graphics::Point p) override;
    void pointerCancelled() override;
    double anchorOffset(const std::string& name) override;

    // The page's <title>.
    std::string title() const;
    // True while the page is being laid out on a worker.
    bool isLayingOutElsewhere() const { return busy_; }
    // Whether the page shown is the plain text of a page past the layout budget, or of
    // one whose layout was given up.
    bool showsPlainText() const;

    // Seconds a worker's layout may take before it is given up.
    static constexpr double kLayoutDeadlineSeconds = 0.8;
    // The layouts given up that still run, in the whole program.
    static int givenUpLayouts();
    // Called on the layout's own thread before each layout begins (tests and benchmarks
    // see where pages are laid out; a test may hold a worker's layout there). Null: none.
    static void setLayoutObserver(std::function<void(const HtmlLayoutRecord&)> observer);

private:
    struct Entry {
        URL url;
        bool fromString = false;
        std::shared_ptr<const std::string> html;  // the text of a string load
    };
    // Asks the client, then shows the entry (pushing it into the history when asked).
    void navigate(const Entry& entry, NavigationType type, bool push);
    void show(const Entry& entry);
    enum class Job { Build, PlainText, LayOutAgain };
    void layout();
    void startJob(Job kind, unsigned load, int width);
    void install(std::shared_ptr<HtmlPage> page);
    std::string linkAt(graphics::Point p) const;
    void finishLoad(unsigned load, bool readable, const WebError& failure);
    void cancelPending();
    void followLink(const std::string& href);

    // The page shown; while busy_ a worker has it and nothing here touches it.
    std::shared_ptr<HtmlPage> page_;
    bool busy_ = false;
    // The worker's layout whose result is awaited (0: none); older results are dropped.
    unsigned job_ = 0;
    unsigned jobs_ = 0;
    // Lives while the newest job is wanted; a newer one or the engine's end lets it go.
    std::shared_ptr<int> jobTicket_;
    graphics::Size laidOutSize_;
    std::string title_;
    // The text of the page shown (or being laid out) and its address: a layout given up
    // falls back to its plain text.
    std::shared_ptr<const std::string> source_;
    URL sourceURL_;
    std::string pressedLink_;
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
