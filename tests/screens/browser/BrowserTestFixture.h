#pragma once
// The browser on the scripted web engine, against the local service: a page's body is
// what the local service answers to the shared cookie store (so a login made by the
// service client shows), unless the test scripts the page; the movie-id script is run as
// a script engine would read it (the string literal, then the regular expression).

#include <regex>

#include "core/models/Comment.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "screens/browse/WebBrowserViewController.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "tests/screens/browse/BrowseTestFixture.h"
#include "tests/support/ScriptedMoviePlayer.h"
#include "tests/support/web/ScriptedWebEngine.h"

namespace browsertest {

using foundation::Value;
using browsetest::service;

// A single-quoted script string as the script engine reads it: "\\" is one backslash, any
// other escaped character is that character.
inline std::string scriptStringLiteral(const std::string& source) {
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) ++i;
        out += source[i];
    }
    return out;
}

// The movie-id script's answer for a page address.
inline std::string runMovieIdScript(const std::string& url, const std::string& script) {
    const std::string open = "new RegExp('", close = "', 'i')";
    auto from = script.find(open);
    auto to = script.find(close);
    if (from == std::string::npos || to == std::string::npos) return "";
    std::regex re(scriptStringLiteral(script.substr(from + open.size(), to - from - open.size())),
                  std::regex::ECMAScript | std::regex::icase);
    std::smatch m;
    return std::regex_search(url, m, re) && m.size() > 1 ? m[1].str() : std::string();
}

inline std::string liveBody(const std::string& url) {
    net::HttpClient client;
    return client.perform(net::HttpRequest::get(url)).body;
}

class BrowserTest : public browsetest::BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        web_ = testsupport::ScriptedWeb::install();
        testsupport::ScriptedWeb* world = web_.get();
        web_->answer = [world](const std::string& url, const std::string& script) -> std::string {
            if (script == "document.body.innerHTML;") {
                auto page = world->pages.find(url);
                return page != world->pages.end() ? page->second.body : liveBody(url);
            }
            if (script.find("new RegExp(") != std::string::npos) return runMovieIdScript(url, script);
            return "";
        };
        site_ = service().httpBase();
    }
    void TearDown() override {
        // Fading messages hold themselves until they are gone.
        clearMessages();
        browser_.reset();
        // Tasks the browser handed over do not run past the test.
        auto& queue = TaskManager::sharedManager().taskOperationQueue();
        queue.cancelAllOperations();
        EXPECT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }, 30));
        web_.reset();
        BrowseTest::TearDown();
    }
    // A browser of its own (its direct play on the scripted player), its home page loaded.
    WebBrowserViewController& open() {
        browser_ = std::make_shared<WebBrowserViewController>([this] {
            auto p = std::make_shared<testsupport::ScriptedMoviePlayer>();
            players_.push_back(p);
            return p;
        });
        browser_->view();
        settlePages();
        return *browser_;
    }
    // Lets loads finish and logins answer, until the browser rests.
    void settlePages() {
        for (int i = 0; i < 5; ++i) {
            foundation::RunLoop::main().advance(0.2);
            ASSERT_TRUE(waitUntil([&] { return !browser_->isLoggingIn(); }));
        }
    }
    void load(const std::string& url) {
        browser_->webView()->loadRequest(web::URLRequest{web::URL(url)});
        settlePages();
    }
    // Lets the fading messages go.
    void clearMessages() { foundation::RunLoop::main().advance(3); }
    // The texts of every label over the root view (the fading messages and the busy box).
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        std::function<void(const ui::View&)> walk = [&](const ui::View& v) {
            if (auto label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty()) out.push_back(label->text());
            for (auto& s : v.subviews()) walk(*s);
        };
        if (auto root = OrnivoAppDelegate::rootView())
            for (auto& s : root->subviews())
                if (s->tag() == 0 && !s->isUserInteractionEnabled()) walk(*s);
        return out;
    }
    static bool shows(const std::string& text) {
        auto all = messages();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    std::vector<std::string> scriptsRun() const {
        std::vector<std::string> out;
        for (auto& l : web_->log)
            if (l.rfind("script ", 0) == 0) out.push_back(l.substr(7));
        return out;
    }
    std::string lastNotice() const {
        auto scripts = scriptsRun();
        for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
            auto at = it->find("font-weight:bold;\">");
            if (at == std::string::npos) continue;
            at += std::string("font-weight:bold;\">").size();
            return it->substr(at, it->find("</div>", at) - at);
        }
        return "(none)";
    }
    // The login form's posts (its page shares the path's start).
    static size_t loginPosts() {
        size_t n = 0;
        for (auto& r : service().requests("/secure/login")) n += r.path == "/secure/login" && r.method == "POST";
        return n;
    }
    size_t countOf(const std::string& entry) const { return size_t(std::count(web_->log.begin(), web_->log.end(), entry)); }

    std::shared_ptr<testsupport::ScriptedWeb> web_;
    std::shared_ptr<WebBrowserViewController> browser_;
    std::vector<std::shared_ptr<testsupport::ScriptedMoviePlayer>> players_;
    std::string site_;
};

}  // namespace browsertest
