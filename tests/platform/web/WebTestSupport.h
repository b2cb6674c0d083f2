#pragma once
// A delegate that records what a web view tells it, a window to tap pages in, and a log of
// the layouts the engine starts.

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/HtmlEngine.h"
#include "platform/web/WebView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiReset.h"

namespace webtest {

struct Asked {
    std::string url;
    web::NavigationType type;
};

class RecordingDelegate : public web::WebViewDelegate {
public:
    bool shouldStartLoadWithRequest(web::WebView&, const web::URLRequest& request,
                                    web::NavigationType type) override {
        asked.push_back({request.url.absoluteString(), type});
        events.push_back("should-start " + request.url.absoluteString());
        return allow(request.url);
    }
    void webViewDidStartLoad(web::WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(web::WebView& view) override {
        events.push_back("finish");
        heightAtFinish = view.sizeThatFits({0, 0}).height;
    }
    void didFailLoadWithError(web::WebView&, const web::WebError& error) override {
        events.push_back("fail " + std::to_string(error.code));
        errors.push_back(error);
    }
    // By default everything loads; tests replace the rule (the movie page's: about: only).
    std::function<bool(const web::URL&)> allow = [](const web::URL&) { return true; };

    std::vector<Asked> asked;
    std::vector<std::string> events;
    std::vector<web::WebError> errors;
    double heightAtFinish = -1;
};

// The program's resources folder (the only files the HTML view reads), moved to a test's
// own for as long as it lives.
class BundledResources {
public:
    explicit BundledResources(const std::string& dir) {
        if (const char* r = std::getenv("ORNIVO_RESOURCES")) old_ = r;
        setenv("ORNIVO_RESOURCES", dir.c_str(), 1);
    }
    ~BundledResources() {
        if (old_.empty())
            unsetenv("ORNIVO_RESOURCES");
        else
            setenv("ORNIVO_RESOURCES", old_.c_str(), 1);
    }
    BundledResources(const BundledResources&) = delete;
    BundledResources& operator=(const BundledResources&) = delete;

private:
    std::string old_;
};

class WebTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        foundation::UserDefaults::resetStandard();  // the temporary home's defaults
    }
    void TearDown() override {
        foundation::UserDefaults::resetStandard();
        web::WebView::setRemoteEngineFactory(nullptr);
        testsupport::resetUiLayer();
        ManualClockTest::TearDown();
    }
    // Runs what the run loop has queued (the engine's finishes come that way).
    static void settle() { foundation::RunLoop::main().advance(0.01); }

    // A key window whose root view holds the web view at the given frame.
    std::shared_ptr<web::WebView> inWindow(const graphics::Rect& frame) {
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
        auto view = ui::View::make<web::WebView>(frame);
        window_->rootViewController()->view()->addSubview(view);
        return view;
    }
    std::shared_ptr<ui::Window> window_;
    testsupport::TempHome home_;
};

// Sees every layout the engine starts; holds the workers' layouts of whole pages (not their
// plain text) that hold a marker, until let go.
class LayoutLog {
public:
    LayoutLog() {
        web::HtmlEngine::setLayoutObserver([this](const web::HtmlLayoutRecord& r) {
            std::unique_lock<std::mutex> lock(mutex_);
            records_.push_back(r);
            if (r.onMainThread || r.plainText || marker_.empty() || r.html.find(marker_) == std::string::npos) return;
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        });
    }
    ~LayoutLog() {
        release();
        web::HtmlEngine::setLayoutObserver(nullptr);
    }
    void holdPagesWith(const std::string& marker) {
        std::lock_guard<std::mutex> lock(mutex_);
        marker_ = marker;
        released_ = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    std::vector<web::HtmlLayoutRecord> records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }
    // The layouts begun on a worker of whole pages (not their plain text) holding the word.
    int begun(const std::string& word) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& r : records_)
            if (!r.onMainThread && !r.plainText && r.html.find(word) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<web::HtmlLayoutRecord> records_;
    std::string marker_;
    int held_ = 0;
    bool released_ = false;
};

}  // namespace webtest
