#pragma once
// A scripted stand-in for the browser engine, at the web view's engine interface: pages by
// address with the text their scripts read, loads that finish (or fail) on the run loop's
// clock, real history, and a log of everything asked of it. Screens' tests install it as
// the web view's remote engine; the real engine has its own tests in a real WebKit.
//
//   auto web = testsupport::ScriptedWeb::install();
//   web->setPage(site + "/watch/sm9", {.body = "<div id='flvplayer_container'></div>"});
//   ... the screen loads the page; runLoop.advance(...) finishes it ...
//   web->engine()->tapLink(site + "/my/");     // the user taps a link in the page

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/web/WebEngine.h"

namespace testsupport {

class ScriptedWebEngine;

class ScriptedWeb : public std::enable_shared_from_this<ScriptedWeb> {
public:
    struct Page {
        std::string body;             // what "document.body.innerHTML;" answers
        int failCode = 0;             // a load of the page fails with this code (0: it finishes)
        std::string failDescription{};  // the failure's localized description
        double loadSeconds = 0.1;     // run-loop seconds from the start to the finish
    };

    // Makes the world and installs its engines as the web views' remote engine; the
    // world's end removes them again.
    static std::shared_ptr<ScriptedWeb> install();
    ~ScriptedWeb();

    void setPage(const std::string& url, Page page) { pages[url] = std::move(page); }
    // The page at an address; an address without one is an empty page that finishes.
    Page pageAt(const std::string& url) const;

    // Answers a script in the page at url; none given: "document.body.innerHTML;" gives the
    // page's body, "document.URL" its address, everything else "".
    std::function<std::string(const std::string& url, const std::string& script)> answer;

    std::map<std::string, Page> pages;
    // "load <url>", "html <base>", "reload", "stop", "back", "forward", "script <text>",
    // "agent <user agent>", in the order asked.
    std::vector<std::string> log;
    // The engine made last (null before the first remote load).
    ScriptedWebEngine* engine() const { return latest_; }

private:
    friend class ScriptedWebEngine;
    ScriptedWebEngine* latest_ = nullptr;
};

class ScriptedWebEngine : public web::WebEngine {
public:
    explicit ScriptedWebEngine(std::shared_ptr<ScriptedWeb> world);
    ~ScriptedWebEngine() override;

    void loadRequest(const web::URLRequest& request) override;
    void loadHTMLString(const std::string& html, const web::URL& baseURL) override;
    void reload() override;
    void stopLoading() override;
    bool isLoading() const override { return loading_ != 0; }
    web::URLRequest request() const override;
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < history_.size(); }
    void goBack() override;
    void goForward() override;
    std::string evaluateScript(const std::string& script) override;
    void setUserAgent(const std::string& userAgent) override;
    const std::string& userAgent() const { return userAgent_; }

    void setViewportSize(graphics::Size size) override { viewport_ = size; }
    graphics::Size contentSize() const override { return viewport_; }
    bool scrollsItself() const override { return true; }
    void paint(cairo_t* cr, const graphics::Rect& visibleContent) override;

    // What the page does by itself: a link tapped (or a form sent, a redirect) there. Asks
    // should-start with the type, then loads.
    void tapLink(const std::string& url, web::NavigationType type = web::NavigationType::LinkClicked);

private:
    void navigate(const std::string& url, web::NavigationType type, bool push);
    void cancelCurrent();

    std::shared_ptr<ScriptedWeb> world_;
    std::vector<std::string> history_;
    size_t index_ = 0;
    unsigned loading_ = 0;  // the load under way (0: none)
    unsigned loads_ = 0;
    std::shared_ptr<foundation::Timer> finish_;
    std::string userAgent_;
    graphics::Size viewport_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace testsupport
