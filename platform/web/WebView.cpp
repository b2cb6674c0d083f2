#include "platform/web/WebView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Touch.h"
#include "platform/web/HtmlEngine.h"

namespace web {
namespace {

WebView::EngineFactory& remoteFactory() {
    static WebView::EngineFactory factory;
    return factory;
}

// A finger that moves further than this is a drag of the page, not a tap on a link.
constexpr double kTapSlop = 10;
// The widest and tallest image Cairo makes.
constexpr int kMaxImageSide = 32767;

// Interface files name the type "WebView"; its properties are the common ones.
const bool kRegistered = ui::registerInterfaceFileType("WebView", [] { return ui::View::make<WebView>(); });

}  // namespace

WebView::WebView(const graphics::Rect& frame) : WebView(frame, std::make_unique<HtmlEngine>()) {}

WebView::WebView(const graphics::Rect& frame, std::unique_ptr<WebEngine> engine) : ui::ScrollView(frame) {
    (void)kRegistered;
    setBackgroundColor(graphics::Color::whiteColor());
    setClipsToBounds(true);
    setShowsHorizontalScrollIndicator(false);
    adopt(engine ? std::move(engine) : std::make_unique<HtmlEngine>());
}

struct WebView::Raster {
    cairo_surface_t* surface = nullptr;
    graphics::Rect bounds;
    double scaleX = 0, scaleY = 0;
    unsigned generation = 0;
    ~Raster() {
        if (surface) cairo_surface_destroy(surface);
    }
};

WebView::~WebView() {
    if (engine_) engine_->setClient(nullptr);
}

void WebView::setRemoteEngineFactory(EngineFactory factory) { remoteFactory() = std::move(factory); }
bool WebView::hasRemoteEngineFactory() { return static_cast<bool>(remoteFactory()); }

void WebView::adopt(std::unique_ptr<WebEngine> engine) {
    if (engine_) {
        engine_->setClient(nullptr);
        // The old engine may be the caller (a link tapped in it): let it go on the run loop.
        auto old = std::shared_ptr<WebEngine>(std::move(engine_));
        foundation::RunLoop::main().post([old] {});
    }
    engine_ = std::move(engine);
    engine_->setClient(this);
    ++contentGeneration_;
    setScrollEnabled(!engine_->scrollsItself());
    syncViewport();
}

void WebView::loadRequest(const URLRequest& request) { engine_->loadRequest(request); }
void WebView::loadHTMLString(const std::string& html, const URL& baseURL) { engine_->loadHTMLString(html, baseURL); }
void WebView::reload() { engine_->reload(); }
void WebView::stopLoading() { engine_->stopLoading(); }
bool WebView::isLoading() const { return engine_->isLoading(); }
URLRequest WebView::request() const { return engine_->request(); }
bool WebView::canGoBack() const { return engine_->canGoBack(); }
bool WebView::canGoForward() const { return engine_->canGoForward(); }
void WebView::goBack() { engine_->goBack(); }
void WebView::goForward() { engine_->goForward(); }

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    return engine_->evaluateScript(script);
}

void WebView::setScalesPageToFit(bool s) {
    scalesPageToFit_ = s;
    ++contentGeneration_;
    syncViewport();
}

double WebView::pageScale() const {
    if (!scalesPageToFit_ || engine_->scrollsItself()) return 1;
    double content = engine_->contentSize().width, width = bounds().width();
    return content > width && width > 0 ? width / content : 1;
}

void WebView::syncViewport() const {
    engine_->setViewportSize(bounds().size);
    if (engine_->scrollsItself()) return;
    graphics::Size c = engine_->contentSize();
    double s = pageScale();
    const_cast<WebView*>(this)->setContentSize({c.width * s, c.height * s});
}

graphics::Size WebView::sizeThatFits(graphics::Size) const {
    syncViewport();
    if (engine_->scrollsItself()) return bounds().size;
    graphics::Size c = engine_->contentSize();
    double s = pageScale();
    return {std::ceil(c.width * s), std::ceil(c.height * s)};
}

void WebView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    syncViewport();
}

void WebView::paint(cairo_t* cr) {
    syncViewport();
    graphics::Rect b = bounds();
    double s = pageScale();
    auto drawPage = [&](cairo_t* target) {
        cairo_translate(target, -b.x(), -b.y());
        cairo_scale(target, s, s);
        engine_->paint(target, graphics::Rect(b.x() / s, b.y() / s, b.width() / s, b.height() / s));
    };
    // The device's scale of this drawing; a rotated or skewed one is drawn directly.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    bool axisAligned = std::abs(m.xy) < 1e-9 && std::abs(m.yx) < 1e-9 && m.xx > 0 && m.yy > 0;
    int pw = static_cast<int>(std::ceil(b.width() * m.xx)), ph = static_cast<int>(std::ceil(b.height() * m.yy));
    auto drawDirectly = [&] {
        cairo_save(cr);
        drawPage(cr);
        cairo_restore(cr);
    };
    // A snapshot engine (the browser's) has its own picture; only pages drawn here are kept.
    // Cairo makes no image with a side past kMaxImageSide: a tall, narrow page is drawn
    // directly too, since a failed image set as the source would end all drawing of the frame.
    if (engine_->scrollsItself() || !axisAligned || pw <= 0 || ph <= 0 || double(pw) * ph > 4096.0 * 4096.0 ||
        pw > kMaxImageSide || ph > kMaxImageSide) {
        drawDirectly();
        return;
    }
    if (!raster_ || raster_->generation != contentGeneration_ || !(raster_->bounds == b) || raster_->scaleX != m.xx ||
        raster_->scaleY != m.yy) {
        raster_.reset();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            drawDirectly();
            return;
        }
        raster_ = std::make_unique<Raster>();
        raster_->surface = surface;
        raster_->bounds = b;
        raster_->scaleX = m.xx;
        raster_->scaleY = m.yy;
        raster_->generation = contentGeneration_;
        cairo_t* rc = cairo_create(raster_->surface);
        cairo_scale(rc, m.xx, m.yy);
        drawPage(rc);
        cairo_destroy(rc);
    }
    cairo_save(cr);
    cairo_scale(cr, 1 / m.xx, 1 / m.yy);
    cairo_set_source_surface(cr, raster_->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_fill(cr);
    cairo_restore(cr);
}

// ---- touches: a tap that stays in place goes to the page ----------------------------------

graphics::Point WebView::contentPoint(const ui::TouchSet& touches) const {
    if (touches.empty()) return {};
    graphics::Point p = touches.front()->locationInView(this);  // bounds coordinates: the content's
    double s = pageScale();
    return {p.x / s, p.y / s};
}

void WebView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
    syncViewport();
    pressed_ = true;
    pressPoint_ = touches.empty() ? graphics::Point{} : touches.front()->locationInWindow();
    engine_->pointerDown(contentPoint(touches));
}

void WebView::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    if (!pressed_ || touches.empty()) return;
    graphics::Point p = touches.front()->locationInWindow();
    if (std::hypot(p.x - pressPoint_.x, p.y - pressPoint_.y) > kTapSlop) {
        pressed_ = false;
        engine_->pointerCancelled();
    }
}

void WebView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    if (!pressed_) return;
    pressed_ = false;
    auto keep = std::static_pointer_cast<WebView>(shared_from_this());  // a link may close the page
    engine_->pointerUp(contentPoint(touches));
}

void WebView::touchesCancelled(const ui::TouchSet&, const ui::Event&) {
    if (!pressed_) return;
    pressed_ = false;
    engine_->pointerCancelled();
}

// ---- the engine's reports, relayed to the delegate -------------------------------------

bool WebView::engineShouldStartLoad(const URLRequest& request, NavigationType type) {
    if (!handedOff_.empty() && request.url.absoluteString() == handedOff_) {
        handedOff_.clear();
        return true;
    }
    auto d = delegate();
    return !d || d->shouldStartLoadWithRequest(*this, request, type);
}

void WebView::engineDidStartLoad() {
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
}

void WebView::engineDidFinishLoad() {
    ++contentGeneration_;
    syncViewport();
    setNeedsDisplay();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::engineDidFailLoad(const WebError& error) {
    if (auto d = delegate()) d->didFailLoadWithError(*this, error);
}

void WebView::engineContentChanged() {
    ++contentGeneration_;
    syncViewport();
    setNeedsDisplay();
}

bool WebView::engineHandOff(const URLRequest& request) {
    auto& factory = remoteFactory();
    if (!factory) return false;
    auto remote = factory();
    if (!remote) return false;
    foundation::Value agent = foundation::UserDefaults::standard()->objectForKey("UserAgent");
    if (agent.isString() && !agent.str().empty()) remote->setUserAgent(agent.str());
    adopt(std::move(remote));
    setContentOffset({0, 0});
    handedOff_ = request.url.absoluteString();
    engine_->loadRequest(request);
    return true;
}

}  // namespace web
