/*
 * Stands in for the browser engine in tests: a ScriptedWeb world holds pages by address, a log of
 * requests and the latest engine, and each ScriptedWebEngine reads pages from that world. Every
 * load goes through navigate, which asks the client whether to start, cancels any load under way,
 * updates history, then posts the start to the run loop and schedules the finish on a timer. A
 * per-load number and the alive_ token drop callbacks of loads that were superseded, cancelled or
 * outlived their engine.
 */
#include "tests/support/web/ScriptedWebEngine.h"

#include "platform/web/WebView.h"

namespace testsupport {

std::shared_ptr<ScriptedWeb> ScriptedWeb::install() {
    auto world = std::make_shared<ScriptedWeb>();
    // The factory holds the world weakly, so registering it keeps no world alive; once the world
    // is gone it makes no engine.
    std::weak_ptr<ScriptedWeb> weak = world;
    web::WebView::setRemoteEngineFactory([weak]() -> std::unique_ptr<web::WebEngine> {
        auto w = weak.lock();
        if (!w) return nullptr;
        return std::make_unique<ScriptedWebEngine>(w);
    });
    return world;
}

// Clearing the factory keeps later web views from asking for engines tied to a destroyed world.
ScriptedWeb::~ScriptedWeb() { web::WebView::setRemoteEngineFactory(nullptr); }

ScriptedWeb::Page ScriptedWeb::pageAt(const std::string& url) const {
    auto found = pages.find(url);
    // An unknown address gets a default Page: empty body, failCode 0 and 0.1 seconds, so its load
    // finishes.
    return found == pages.end() ? Page{} : found->second;
}

ScriptedWebEngine::ScriptedWebEngine(std::shared_ptr<ScriptedWeb> world) : world_(std::move(world)) {
    // Each new engine replaces latest_; the destructor clears it only while it still points here.
    world_->latest_ = this;
}

ScriptedWebEngine::~ScriptedWebEngine() {
    // Stops the pending finish timer from calling into this engine after it is gone.
    if (finish_) finish_->invalidate();
    if (world_->latest_ == this) world_->latest_ = nullptr;
}

web::URLRequest ScriptedWebEngine::request() const {
    if (history_.empty()) return {};
    return web::URLRequest{web::URL(history_[index_])};
}

void ScriptedWebEngine::loadRequest(const web::URLRequest& request) {
    world_->log.push_back("load " + request.url.absoluteString());
    navigate(request.url.absoluteString(), web::NavigationType::Other, true);
}

void ScriptedWebEngine::loadHTMLString(const std::string&, const web::URL& baseURL) {
    // The HTML text itself is ignored; only the address is logged and navigated, about:blank when
    // the base is empty.
    std::string url = baseURL.isEmpty() ? "about:blank" : baseURL.absoluteString();
    world_->log.push_back("html " + url);
    navigate(url, web::NavigationType::Other, true);
}

void ScriptedWebEngine::tapLink(const std::string& url, web::NavigationType type) { navigate(url, type, true); }

void ScriptedWebEngine::reload() {
    world_->log.push_back("reload");
    if (!history_.empty()) navigate(history_[index_], web::NavigationType::Reload, false);
}

void ScriptedWebEngine::goBack() {
    world_->log.push_back("back");
    if (!canGoBack()) return;
    // Asking before moving index_ means a refusal leaves the history position unchanged; navigate
    // skips asking again for BackForward.
    if (client_ && !client_->engineShouldStartLoad(web::URLRequest{web::URL(history_[index_ - 1])},
                                                   web::NavigationType::BackForward))
        return;
    --index_;
    navigate(history_[index_], web::NavigationType::BackForward, false);
}

void ScriptedWebEngine::goForward() {
    world_->log.push_back("forward");
    if (!canGoForward()) return;
    if (client_ && !client_->engineShouldStartLoad(web::URLRequest{web::URL(history_[index_ + 1])},
                                                   web::NavigationType::BackForward))
        return;
    ++index_;
    navigate(history_[index_], web::NavigationType::BackForward, false);
}

void ScriptedWebEngine::stopLoading() {
    world_->log.push_back("stop");
    cancelCurrent();
}

void ScriptedWebEngine::cancelCurrent() {
    if (!loading_) return;
    // Zeroed before the client hears of the failure, so isLoading() is false inside
    // engineDidFailLoad.
    loading_ = 0;
    if (finish_) finish_->invalidate();
    if (client_) {
        web::WebError e{web::WebError::kCancelled, "NSURLErrorDomain", "キャンセルしました", request().url};
        client_->engineDidFailLoad(e);
    }
}

void ScriptedWebEngine::navigate(const std::string& url, web::NavigationType type, bool push) {
    // History steps were asked by goBack/goForward already.
    if (type != web::NavigationType::BackForward && client_ &&
        !client_->engineShouldStartLoad(web::URLRequest{web::URL(url)}, type))
        return;
    cancelCurrent();
    if (push) {
        // Drops forward entries: history [a,b,c] at index 1, pushing d gives [a,b,d] at index 2.
        if (!history_.empty()) history_.resize(index_ + 1);
        history_.push_back(url);
        index_ = history_.size() - 1;
    }
    // Callbacks compare their number with loading_: if load 3 is replaced by load 4, load 3's
    // timer sees 4 and returns.
    unsigned load = ++loads_;
    loading_ = load;
    ScriptedWeb::Page page = world_->pageAt(url);
    // Weak copy of alive_: it expires when the engine is destroyed, so posted lambdas holding this
    // skip their work.
    std::weak_ptr<int> alive = alive_;
    // Start and finish come on the run loop, as a real engine's do.
    foundation::RunLoop::main().post([this, alive, load] {
        if (alive.expired() || loading_ != load || !client_) return;
        client_->engineDidStartLoad();
    });
    // The page is copied now, so a later setPage does not change this load's outcome.
    finish_ = foundation::Timer::scheduled(page.loadSeconds, false, [this, alive, load, page, url](foundation::Timer&) {
        if (alive.expired() || loading_ != load) return;
        loading_ = 0;
        if (!client_) return;
        if (page.failCode) {
            client_->engineDidFailLoad(
                web::WebError{page.failCode, "NSURLErrorDomain", page.failDescription, web::URL(url)});
        } else {
            client_->engineDidFinishLoad();
        }
    });
}

std::string ScriptedWebEngine::evaluateScript(const std::string& script) {
    world_->log.push_back("script " + script);
    std::string url = request().url.absoluteString();
    // A given answer replaces the built-in replies for every script.
    if (world_->answer) return world_->answer(url, script);
    if (script == "document.body.innerHTML;") return world_->pageAt(url).body;
    if (script == "document.URL") return url;
    return {};
}

void ScriptedWebEngine::setUserAgent(const std::string& userAgent) {
    userAgent_ = userAgent;
    world_->log.push_back("agent " + userAgent);
}

void ScriptedWebEngine::paint(cairo_t* cr, const graphics::Rect&) {
    // A plain page: the screens' snapshots show where the page is, not a browser's drawing.
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Fills only the viewport, which contentSize reports as the whole page.
    cairo_rectangle(cr, 0, 0, viewport_.width, viewport_.height);
    cairo_fill(cr);
}

}  // namespace testsupport
