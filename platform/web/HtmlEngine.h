#pragma once
// The engine for HTML text and local pages: litehtml lays the page out at the view's
// width as soon as it is loaded (so its height is known at once) and draws it through our
// Cairo/Pango container. No scripts run. Links are routed through the client's
// should-start; about: and file: addresses load here, anything else is handed off.
//
// A load's start is reported at once; its finish (or failure) comes on the run loop, as
// the platform does it, so the caller finishes its set-up first. A newer load, or stop,
// cancels an unfinished one with WebError::kCancelled.

#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebEngine.h"

namespace litehtml {
class context;
class document;
}  // namespace litehtml

namespace web {

class HtmlDocumentContainer;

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

private:
    struct Entry {
        URL url;
        bool fromString = false;
        std::string html;  // the text of a string load
    };
    // Asks the client, then shows the entry (pushing it into the history when asked).
    void navigate(const Entry& entry, NavigationType type, bool push);
    void show(const Entry& entry);
    void layout();
    void cancelPending();
    void followLink(const std::string& href);

    std::unique_ptr<litehtml::context> context_;
    std::unique_ptr<HtmlDocumentContainer> container_;
    std::shared_ptr<litehtml::document> document_;
    std::vector<Entry> history_;
    std::size_t index_ = 0;
    graphics::Size viewport_;
    int laidOutWidth_ = -1;
    // The load whose finish is still to come (0: none), and a token that posted finishes
    // check so that they do nothing once the engine is gone.
    unsigned pending_ = 0;
    unsigned loads_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace web
