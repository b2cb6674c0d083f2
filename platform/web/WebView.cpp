#include "platform/web/WebView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// Interface files name the type "WebView"; its properties are the common ones.
const bool kRegistered = ui::registerInterfaceFileType("WebView", [] { return ui::View::make<WebView>(); });

// The web views that keep tiles (main thread only), and the paints so far: a tile used in
// the paint under way is not let go for the budget's sake.
std::vector<WebView*>& liveViews() {
    static std::vector<WebView*> views;
    return views;
}
std::uint64_t g_paints = 0;

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const {
        if (s) cairo_surface_destroy(s);
    }
};

}  // namespace

struct WebView::Tile {
    int col = 0, row = 0;
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface;
    // Lives while the tile is drawn elsewhere: letting it go withdraws the work.
    std::shared_ptr<const void> ticket;
    bool refused = false;  // the engine could not draw it in this generation
    std::uint64_t used = 0;
    std::size_t pixels() const {
        return surface ? std::size_t(cairo_image_surface_get_width(surface.get())) *
                             std::size_t(cairo_image_surface_get_height(surface.get()))
                       : 0;
    }
};

WebView::WebView(const graphics::Rect& frame) : WebView(frame, std::make_unique<HtmlEngine>()) {}

WebView::WebView(const graphics::Rect& frame, std::unique_ptr<WebEngine> engine) : ui::ScrollView(frame) {
    (void)kRegistered;
    setBackgroundColor(graphics::Color::whiteColor());
    setClipsToBounds(true);
    setShowsHorizontalScrollIndicator(false);
    adopt(engine ? std::move(engine) : std::make_unique<HtmlEngine>());
    liveViews().push_back(this);
}

WebView::~WebView() {
    auto& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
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

std::size_t WebView::keptPixels() const {
    std::size_t n = 0;
    for (const auto& t : tiles_) n += t.pixels();
    return n;
}

std::size_t WebView::pendingTiles() const {
    return static_cast<std::size_t>(std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& t) { return t.ticket != nullptr; }));
}

std::size_t WebView::allKeptPixels() {
    std::size_t n = 0;
    for (const WebView* v : liveViews()) n += v->keptPixels();
    return n;
}

void WebView::dropTiles() { tiles_.clear(); }

void WebView::treeDrawn() {
    static std::uint64_t lastTree = 0;
    for (WebView* v : liveViews())
        if (!v->tiles_.empty() && v->lastPaint_ <= lastTree && v->visibleInWindow().isEmpty()) v->dropTiles();
    lastTree = g_paints;
}

// The part of the bounds that the window can show: within every clipping superview and the
// root's bounds (the model's frames; the drawing's clip decides what is drawn).
graphics::Rect WebView::visibleInWindow() const {
    graphics::Rect r = bounds();
    for (auto up = superview(); up; up = up->superview()) {
        if (up->clipsToBounds() || !up->superview()) r = intersection(r, convertRectFromView(up->bounds(), up.get()));
        if (r.isEmpty()) break;
    }
    return r;
}

// The pixels all views hold or have asked a worker for: a tile on its way counts as kept.
std::size_t WebView::committedPixels() {
    std::size_t n = 0;
    for (const WebView* v : liveViews())
        for (const auto& t : v->tiles_) n += t.ticket ? std::size_t(kTilePixels) * kTilePixels : t.pixels();
    return n;
}

// Lets the longest unused tiles (kept or on their way) go until one more fits within the
// budget; false when only tiles of the paint under way are left to give.
bool WebView::roomForTile(std::uint64_t paint) {
    const std::size_t tile = std::size_t(kTilePixels) * kTilePixels;
    std::size_t total = committedPixels();
    while (total + tile > kMaxTilePixels) {
        WebView* owner = nullptr;
        std::size_t index = 0;
        std::uint64_t oldest = paint;
        for (WebView* v : liveViews())
            for (std::size_t i = 0; i < v->tiles_.size(); ++i) {
                const Tile& t = v->tiles_[i];
                if ((t.surface || t.ticket) && t.used < oldest) {
                    oldest = t.used;
                    owner = v;
                    index = i;
                }
            }
        if (!owner) return false;
        const Tile& gone = owner->tiles_[index];
        total -= gone.ticket ? tile : gone.pixels();
        owner->tiles_.erase(owner->tiles_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return true;
}

void WebView::tileDrawn(int col, int row, unsigned generation, cairo_surface_t* image) {
    std::unique_ptr<cairo_surface_t, SurfaceFree> owned(image);
    if (owned && cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) owned.reset();
    if (generation != tileGeneration_) return;
    for (auto& t : tiles_) {
        if (t.col != col || t.row != row || !t.ticket) continue;
        t.ticket.reset();
        t.refused = !owned;
        t.surface = std::move(owned);
        setNeedsDisplay();
        return;
    }
}

void WebView::paint(cairo_t* cr) {
    syncViewport();
    graphics::Rect b = bounds();
    double s = pageScale();
    // A snapshot engine (the browser's) has its own picture of the view's size.
    if (engine_->scrollsItself()) {
        cairo_save(cr);
        cairo_translate(cr, -b.x(), -b.y());
        engine_->paint(cr, b);
        cairo_restore(cr);
        return;
    }
    // The device's pixels per point of this drawing, whatever its rotation.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    double sx = std::hypot(m.xx, m.yx) * dx, sy = std::hypot(m.xy, m.yy) * dy;
    bool axisAligned = std::abs(m.xy) < 1e-9 && std::abs(m.yx) < 1e-9 && m.xx > 0 && m.yy > 0;
    if (!(sx > 1e-3) || !(sy > 1e-3) || !(s > 0) || b.isEmpty()) return;
    // What of the bounds this drawing shows: its clip (the window's, the cells' around it).
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    graphics::Rect shown = intersection(b, graphics::Rect(b.x() + x1, b.y() + y1, x2 - x1, y2 - y1));

    if (tileGeneration_ != contentGeneration_ || tileScaleX_ != sx || tileScaleY_ != sy || tilePageScale_ != s) {
        dropTiles();
        tileGeneration_ = contentGeneration_;
        tileScaleX_ = sx;
        tileScaleY_ = sy;
        tilePageScale_ = s;
    }
    std::uint64_t paint = ++g_paints;
    lastPaint_ = paint;
    const double T = kTilePixels;
    const double tw = T / sx, th = T / sy;  // a tile in points
    std::vector<std::pair<int, int>> needed;
    if (!shown.isEmpty()) {
        int c0 = int(std::floor(shown.x() / tw)), c1 = int(std::ceil(shown.maxX() / tw));
        int r0 = int(std::floor(shown.y() / th)), r1 = int(std::ceil(shown.maxY() / th));
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) needed.emplace_back(c, r);
    }
    bool elsewhere = engine_->paintsElsewhere();
    std::weak_ptr<WebView> self = std::static_pointer_cast<WebView>(weak_from_this().lock());
    cairo_save(cr);
    cairo_translate(cr, -b.x(), -b.y());
    cairo_scale(cr, 1 / sx, 1 / sy);  // the content's pixels
    for (auto [col, row] : needed) {
        auto find = [&, col = col, row = row] {
            return std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile& t) { return t.col == col && t.row == row; });
        };
        auto it = find();
        if (it != tiles_.end()) it->used = paint;
        graphics::Rect content(col * tw / s, row * th / s, tw / s, th / s);  // in page points
        const bool toDraw = it == tiles_.end() || (!it->surface && !it->ticket && !it->refused);
        const bool room = !toDraw || roomForTile(paint);
        it = find();  // making room may have let tiles of this view go
        if (!room) {
            // Past the budget with the tiles of this very paint: this part is drawn straight
            // into the picture and nothing of it is kept (a worker's page only when no
            // worker holds it; the next paint after their tiles come draws it then).
            cairo_save(cr);
            cairo_rectangle(cr, col * T, row * T, T, T);
            cairo_clip(cr);
            cairo_scale(cr, sx * s, sy * s);
            engine_->paint(cr, content);
            cairo_restore(cr);
            if (it != tiles_.end()) tiles_.erase(it);
            continue;
        }
        if (it == tiles_.end()) {
            tiles_.push_back(Tile{col, row, nullptr, nullptr, false, 0});
            it = tiles_.end() - 1;
        }
        Tile& tile = *it;
        tile.used = paint;
        if (toDraw) {
            if (elsewhere && !self.expired()) {
                auto ticket = std::make_shared<int>(0);
                tile.ticket = ticket;
                unsigned generation = tileGeneration_;
                engine_->paintElsewhere(WebEngine::PaintRequest{content, sx * s, sy * s, kTilePixels, kTilePixels}, ticket,
                                        [self, col, row, generation](cairo_surface_t* image) {
                                            auto view = self.lock();
                                            if (!view) {
                                                if (image) cairo_surface_destroy(image);
                                                return;
                                            }
                                            view->tileDrawn(col, row, generation, image);
                                        });
            } else {
                tile.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTilePixels, kTilePixels));
                // A failed image set as the source would end all drawing of the frame.
                if (cairo_surface_status(tile.surface.get()) != CAIRO_STATUS_SUCCESS) {
                    tile.surface.reset();
                    tile.refused = true;
                    continue;
                }
                cairo_t* tc = cairo_create(tile.surface.get());
                cairo_scale(tc, sx * s, sy * s);
                cairo_translate(tc, -content.x(), -content.y());
                engine_->paint(tc, content);
                cairo_destroy(tc);
                cairo_surface_flush(tile.surface.get());
            }
        }
        if (!tile.surface) continue;
        cairo_set_source_surface(cr, tile.surface.get(), col * T, row * T);
        cairo_pattern_set_filter(cairo_get_source(cr), axisAligned ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, col * T, row * T, T, T);
        cairo_fill(cr);
    }
    cairo_restore(cr);

    // Tiles that the window cannot show go (their work elsewhere with them); those that it
    // shows but this drawing did not reach stay.
    graphics::Rect window = visibleInWindow();
    tiles_.erase(std::remove_if(tiles_.begin(), tiles_.end(),
                                [&](const Tile& t) {
                                    if (t.used == paint) return false;
                                    graphics::Rect r(t.col * tw, t.row * th, tw, th);
                                    return window.isEmpty() || !r.intersects(window);
                                }),
                 tiles_.end());
    // All views together keep at most a screen's worth: each tile above made its room first.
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
