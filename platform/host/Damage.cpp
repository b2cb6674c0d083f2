#include "platform/host/Damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/foundation/Screen.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/media/MovieView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayer.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"

namespace host {

using graphics::Color;
using graphics::Rect;

namespace {

// FNV-1a over the bytes of what is fed in.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        auto* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
    }
    Hash& operator<<(double d) {
        if (d == 0) d = 0;  // -0 and 0 draw alike
        bytes(&d, sizeof d);
        return *this;
    }
    Hash& operator<<(std::uint64_t v) {
        bytes(&v, sizeof v);
        return *this;
    }
    Hash& operator<<(int v) { return *this << std::uint64_t(std::int64_t(v)); }
    Hash& operator<<(bool v) { return *this << std::uint64_t(v); }
    Hash& operator<<(const void* p) { return *this << std::uint64_t(reinterpret_cast<std::uintptr_t>(p)); }
    Hash& operator<<(const std::string& s) {
        *this << std::uint64_t(s.size());
        bytes(s.data(), s.size());
        return *this;
    }
    Hash& operator<<(const Rect& r) { return *this << r.x() << r.y() << r.width() << r.height(); }
    Hash& operator<<(const Color& c) { return *this << c.red << c.green << c.blue << c.alpha; }
    Hash& operator<<(const std::optional<Color>& c) {
        *this << c.has_value();
        if (c) *this << *c;
        return *this;
    }
    Hash& operator<<(const graphics::Font& f) { return *this << f.familyName() << f.pointSize() << f.isBold(); }
};

using graphics::intersection;
using graphics::unionOf;

// What a view's content draws: its signature, the extent it can reach beyond its bounds
// (in its bounds' coordinates) and whether it must be taken as changed every frame.
struct Content {
    Hash hash;
    Rect extent;
    bool volatileLook = false;
    std::vector<std::shared_ptr<const void>> held;
    // A movie's picture, noted apart from its view: a new frame damages only the picture,
    // not the bars around it.
    std::optional<Rect> picture;
    std::uint64_t pictureSignature = 0;
};

void hashOps(Content& c, const std::vector<graphics::DrawOp>& ops) {
    for (const auto& op : ops) {
        c.hash << int(op.kind) << op.from.x << op.from.y << op.to.x << op.to.y << op.rect << op.color << op.lineWidth
               << int(op.lineCap) << op.text << op.fontName << op.fontSize << op.image.get() << int(op.truncation)
               << op.clip.has_value();
        if (op.clip) c.hash << *op.clip;
        if (op.image) c.held.push_back(op.image);
        Rect r = op.kind == graphics::DrawOp::Kind::StrokeLine
                     ? Rect(std::min(op.from.x, op.to.x), std::min(op.from.y, op.to.y), std::fabs(op.to.x - op.from.x),
                            std::fabs(op.to.y - op.from.y))
                           .insetBy(-op.lineWidth, -op.lineWidth)
                     : op.rect.insetBy(-op.lineWidth, -op.lineWidth);
        // A line of text is centred on its rectangle and may be taller than it.
        if (op.kind == graphics::DrawOp::Kind::Text) r = r.insetBy(0, -op.fontSize);
        if (op.clip) r = intersection(r, *op.clip);
        c.extent = unionOf(c.extent, r);
    }
}

Content contentOf(ui::View& view) {
    Content c;
    c.extent = view.bounds();
    c.hash << c.extent;
    if (hasViewPainters()) {
        c.volatileLook = true;  // what an added painter draws is its own business
    } else if (auto* button = dynamic_cast<ui::Button*>(&view)) {
        unsigned state = button->isHighlighted() ? ui::StateHighlighted
                         : button->isEnabled()   ? ui::StateNormal
                                                 : ui::StateDisabled;
        auto image = button->imageForState(state);
        c.hash << int(button->buttonType()) << button->isEnabled() << button->isHighlighted()
               << button->showsTouchWhenHighlighted() << image.get()
               << button->currentTitle() << button->titleColorForState(state) << button->titleFont();
        if (image) c.held.push_back(image);
        c.extent = c.extent.insetBy(0, -button->titleFont().pointSize());
        // The touch glow is a disc about the middle that may reach past small buttons.
        if (button->showsTouchWhenHighlighted()) {
            Rect b = view.bounds();
            c.extent = unionOf(c.extent, Rect(b.midX() - 21, b.midY() - 21, 42, 42));
        }
    } else if (auto* popover = dynamic_cast<ui::PopoverBackgroundView*>(&view)) {
        c.hash << popover->bodyRect();
        for (auto p : popover->arrowPoints()) c.hash << p.x << p.y;
    } else if (auto* imageView = dynamic_cast<ui::ImageView*>(&view)) {
        const auto& image = imageView->displayedImage();
        c.hash << image.get() << imageView->imageRect();
        if (image) c.held.push_back(image);
        c.extent = unionOf(c.extent, imageView->imageRect());
    } else if (auto* editing = dynamic_cast<ui::TextEditingView*>(&view)) {
        // The caret is painted over the recorded look, where the editor has it.
        hashOps(c, view.draw());
        const ui::TextEditor& e = editing->editor();
        c.hash << (e.isEditing() && view.isFirstResponder()) << e.displayedText() << e.caret() << e.anchor()
               << e.scroll();
    } else if (dynamic_cast<web::WebView*>(&view)) {
        c.volatileLook = true;  // the page draws itself
    } else if (auto* movie = dynamic_cast<media::MovieView*>(&view)) {
        auto frame = movie->videoFrame();
        // The player reuses a frame's buffer for a later picture under a new serial.
        Hash p;
        p << static_cast<const void*>(frame.get()) << (frame ? frame->serial : 0) << movie->pictureRect();
        c.picture = frame ? intersection(movie->pictureRect(), view.bounds()) : Rect();
        c.pictureSignature = p.h;
    } else if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(&view)) {
        c.hash << int(spinner->style()) << spinner->isAnimating();
        c.volatileLook = spinner->isAnimating();
    } else {
        hashOps(c, view.draw());
    }
    return c;
}

struct Walk {
    std::unordered_map<const void*, DamageEntry>& next;
    std::unordered_map<const void*, DamageEntry>& last;
    std::vector<Rect>& damage;
    Rect root;
    std::uint64_t order = 0;

    // Layers drawn in both frames and otherwise unchanged, in this frame's order: the
    // place each had in the last frame's, and where it paints then and now.
    struct Kept {
        std::uint64_t before;
        Rect was, is;
    };
    std::vector<Kept> kept{};

    // Inside a transformed layer: what its sublayers draw goes into its own entry.
    struct Fold {
        Hash hash;
        Rect reach;
        std::vector<std::shared_ptr<const void>> held;
    };
    Fold* fold = nullptr;

    void note(const void* key, DamageEntry e) {
        if (fold) {
            fold->hash << e.signature << e.rect;
            fold->reach = unionOf(fold->reach, e.rect);
            for (auto& h : e.held) fold->held.push_back(std::move(h));
            return;
        }
        e.order = order++;
        auto it = last.find(key);
        if (it == last.end()) {
            if (!e.rect.isEmpty()) damage.push_back(e.rect);
        } else {
            if (it->second.signature != e.signature || it->second.rect != e.rect) {
                if (!it->second.rect.isEmpty()) damage.push_back(it->second.rect);
                if (!e.rect.isEmpty()) damage.push_back(e.rect);
            } else {
                kept.push_back({it->second.order, it->second.rect, e.rect});
            }
            last.erase(it);
        }
        next.emplace(key, std::move(e));
    }

    // Layers that changed places in the drawing order against the others: all but the
    // longest run that kept its order. Every pair that swapped has one of them in this set,
    // so where they overlap is repainted; a layer added or removed moves nobody else.
    void damageReordered() {
        if (kept.empty()) return;
        std::vector<size_t> tails;             // index into kept of the run's smallest tail per length
        std::vector<long> previous(kept.size(), -1);
        for (size_t i = 0; i < kept.size(); ++i) {
            auto pos = std::lower_bound(tails.begin(), tails.end(), kept[i].before,
                                        [&](size_t t, std::uint64_t v) { return kept[t].before < v; });
            size_t len = size_t(pos - tails.begin());
            if (len > 0) previous[i] = long(tails[len - 1]);
            if (pos == tails.end()) tails.push_back(i);
            else *pos = i;
        }
        std::vector<bool> inRun(kept.size(), false);
        for (long i = long(tails.back()); i >= 0; i = previous[size_t(i)]) inRun[size_t(i)] = true;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (inRun[i]) continue;
            if (!kept[i].was.isEmpty()) damage.push_back(kept[i].was);
            if (!kept[i].is.isEmpty()) damage.push_back(kept[i].is);
        }
    }

    // As the renderer places a layer: the presentation values while it animates.
    // `superlayerTime` is the superlayer's local time, carried down the walk.
    void visit(ui::Layer& layer, double ox, double oy, const Rect& clip, double inherited, double superlayerTime) {
        if (ui::View* view = layer.view()) view->layoutIfNeeded();
        const double local = layer.localTimeFrom(superlayerTime);
        bool animated = layer.hasAnimations();
        ui::Layer::Presentation now;
        if (animated) now = layer.presentationAt(local);
        double opacity = animated ? now.opacity : layer.opacity();
        if (layer.isHidden() || opacity <= 0.002) return;
        Rect bounds = animated ? now.bounds : layer.bounds();
        graphics::Point position = animated ? now.position : layer.position();
        std::optional<Color> background = layer.backgroundColor();
        double cornerRadius = layer.cornerRadius(), shadowOpacity = layer.shadowOpacity();
        if (animated) {
            if (background) background = now.backgroundColor;
            cornerRadius = now.cornerRadius;
            shadowOpacity = now.shadowOpacity;
        }
        double rx = ox + position.x - layer.anchorPoint().x * bounds.width();
        double ry = oy + position.y - layer.anchorPoint().y * bounds.height();
        Rect own(rx, ry, bounds.width(), bounds.height());
        double alpha = inherited * opacity;

        DamageEntry e;
        std::optional<DamageEntry> picture;
        Hash h;
        h << rx << ry << bounds << alpha << clip << background << cornerRadius << shadowOpacity
          << layer.borderWidth() << layer.borderColor() << layer.masksToBounds() << layer.sublayers().empty()
          << layer.shouldRasterize();
        // Its comments shown as a worker's pictures, the newest of which may change any frame.
        if (overlayIsComposed(layer)) h << frameSalt;
        Rect reach = own;
        if (auto* gradient = dynamic_cast<ui::GradientLayer*>(&layer)) {
            for (const auto& c : gradient->colors()) h << c;
            h << gradient->startPoint().x << gradient->startPoint().y << gradient->endPoint().x << gradient->endPoint().y;
        }
        if (shadowOpacity > 0) {
            h << layer.shadowRadius() << layer.shadowOffset().width << layer.shadowOffset().height
              << layer.shadowColor() << layer.shadowPath().has_value();
            if (layer.shadowPath()) h << *layer.shadowPath();
            double r = std::max(0.0, layer.shadowRadius()) * 2 + 1;
            Rect shadow = layer.shadowPath() ? layer.shadowPath()->offsetBy(rx - bounds.x(), ry - bounds.y()) : own;
            reach = unionOf(reach, shadow.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height)
                                       .insetBy(-r, -r));
        }
        if (ui::View* view = layer.view()) {
            Content c = contentOf(*view);
            h << c.hash.h;
            // Volatile content changes the signature every frame.
            if (c.volatileLook) h << frameSalt;
            // The content is drawn in the view's bounds' coordinates from the frame's origin.
            reach = unionOf(reach, c.extent.offsetBy(rx - bounds.x(), ry - bounds.y()));
            e.held = std::move(c.held);
            if (c.picture) {
                picture.emplace();
                picture->signature = c.pictureSignature;
                picture->rect = intersection(c.picture->offsetBy(rx - bounds.x(), ry - bounds.y()).insetBy(-2, -2),
                                             layer.masksToBounds() ? intersection(clip, own) : clip);
            }
        } else if (auto* text = dynamic_cast<ui::TextLayer*>(&layer)) {
            h << text->string() << text->font() << text->fontSize() << text->foregroundColor()
              << int(text->alignmentMode()) << layer.shadowRadius() << layer.shadowOffset().width
              << layer.shadowOffset().height << layer.shadowColor();
            // Drawn without its bitmap: the frame that has it draws it.
            if (layer.shouldRasterize() && rasterBitmapWaits(layer)) h << frameSalt;
            // The line runs from the top, aligned across the width, and may pass the bounds.
            double fs = text->fontSize();
            Hash key;
            key << text->string() << text->font() << text->fontSize();
            auto was = last.find(&layer);
            double w = was != last.end() && was->second.text == key.h
                           ? was->second.textWidth
                           : graphics::TextMeasurer::sizeOfLine(text->string(), text->drawingFont()).width;
            e.text = key.h;
            e.textWidth = w;
            double left = std::min(0.0, bounds.width() - w), right = std::max(bounds.width(), w);
            Rect line(rx + left, ry - fs / 2, right - left, std::max(bounds.height(), fs * 1.6) + fs / 2);
            double r = std::max(0.0, layer.shadowRadius()) * 2 + 1;
            reach = unionOf(reach, line.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height).insetBy(-r, -r));
            reach = unionOf(reach, line);
        }
        const ui::AffineTransform& t = layer.transform();
        const bool transformed = !t.isIdentity();
        if (transformed) {
            // The layer draws its subtree about its anchor: the sublayers' looks and places go
            // into its own entry, and where it all lands is the transformed reach.
            Fold sub;
            Fold* outer = fold;
            fold = &sub;
            for (auto& child : layer.sublayers()) visit(*child, rx - bounds.x(), ry - bounds.y(), root, alpha, local);
            fold = outer;
            h << t.a << t.b << t.c << t.d << t.tx << t.ty << sub.hash.h;
            reach = unionOf(reach, sub.reach);
            for (auto& held : sub.held) e.held.push_back(std::move(held));
            const double ax = ox + position.x, ay = oy + position.y;
            double x1 = 1e18, y1 = 1e18, x2 = -1e18, y2 = -1e18;
            for (auto [px, py] : {std::pair{reach.minX(), reach.minY()}, std::pair{reach.maxX(), reach.minY()},
                                  std::pair{reach.minX(), reach.maxY()}, std::pair{reach.maxX(), reach.maxY()}}) {
                graphics::Point q = t.apply({px - ax, py - ay});
                x1 = std::min(x1, ax + q.x);
                y1 = std::min(y1, ay + q.y);
                x2 = std::max(x2, ax + q.x);
                y2 = std::max(y2, ay + q.y);
            }
            reach = unionOf(reach, Rect(x1, y1, x2 - x1, y2 - y1));
        }
        e.signature = h.h;
        // Layers sit on whole device pixels and edges are smoothed: a little room around.
        e.rect = intersection(reach.insetBy(-2, -2), clip);
        note(&layer, std::move(e));
        if (picture) note(reinterpret_cast<const char*>(&layer) + 1, std::move(*picture));

        if (transformed) return;
        Rect inner = layer.masksToBounds() ? intersection(clip, own) : clip;
        auto sublayers = layer.sublayers();
        for (auto& sub : sublayers) visit(*sub, rx - bounds.x(), ry - bounds.y(), inner, alpha, local);
    }
    std::uint64_t frameSalt = 0;
};

}  // namespace

double Damage::area() const {
    double a = 0;
    for (const auto& r : rects) a += r.width() * r.height();
    return a;
}

Damage DamageTracker::update(ui::View& root, const RenderOptions& options) {
    Rect frame = root.frame();
    Rect rootRect(0, 0, frame.width(), frame.height());
    Hash status;
    bool bar = options.drawStatusBar && !foundation::Screen::isStatusBarHidden();
    status << bar;
    if (bar) status << foundation::Screen::statusBarHeight() << options.statusBarText;

    Damage d;
    // One instant for the whole walk, kept for the drawing: what is drawn later than noted
    // could land outside the damage and stay on screen after the next frame's.
    ui::Layer::FrameTime frameTime;
    d.time = ui::Layer::mediaTime();
    std::unordered_map<const void*, DamageEntry> now;
    now.reserve(last_.size());
    Walk walk{now, last_, d.rects, rootRect};
    walk.frameSalt = ++frame_;
    auto rootParent = root.layer().superlayer();
    walk.visit(root.layer(), -frame.x(), -frame.y(), rootRect, 1.0,
               rootParent ? rootParent->localTime() : ui::Layer::mediaTime());
    walk.damageReordered();
    // What was there before and is not now leaves its place to repaint.
    for (auto& [k, v] : last_)
        if (!v.rect.isEmpty()) d.rects.push_back(v.rect);
    Rect statusRect = bar ? Rect(0, 0, frame.width(), foundation::Screen::statusBarHeight()) : Rect();
    if (status.h != statusSignature_) {
        if (!statusRect_.isEmpty()) d.rects.push_back(statusRect_);
        if (!statusRect.isEmpty()) d.rects.push_back(statusRect);
    }

    d.full = !valid_ || rootRect != rootRect_;
    if (d.full) d.rects.clear();
    last_ = std::move(now);
    statusSignature_ = status.h;
    statusRect_ = statusRect;
    rootRect_ = rootRect;
    valid_ = true;
    return d;
}

constexpr int kMostClipRectangles = 8;

void renderDamaged(cairo_t* cr, ui::View& root, const Damage& damage, const RenderOptions& options) {
    if (damage.isEmpty()) return;
    ui::Layer::FrameTime frameTime(damage.time);
    cairo_save(cr);
    if (!damage.full) {
        // Whole device pixels, so that the clip is a region and nothing is blended twice.
        cairo_region_t* region = cairo_region_create();
        for (const auto& r : damage.rects) {
            double x1 = r.minX(), y1 = r.minY(), x2 = r.maxX(), y2 = r.maxY();
            cairo_user_to_device(cr, &x1, &y1);
            cairo_user_to_device(cr, &x2, &y2);
            int ix = int(std::floor(std::min(x1, x2))) - 1, iy = int(std::floor(std::min(y1, y2))) - 1;
            int ex = int(std::ceil(std::max(x1, x2))) + 1, ey = int(std::ceil(std::max(y1, y2))) + 1;
            cairo_rectangle_int_t pixels{ix, iy, ex - ix, ey - iy};
            cairo_region_union_rectangle(region, &pixels);
        }
        // Cairo clips every drawing against each rectangle of the clip: many small ones
        // (a hundred moving comments) cost more than repainting around them.
        if (cairo_region_num_rectangles(region) > kMostClipRectangles) {
            cairo_rectangle_int_t all;
            cairo_region_get_extents(region, &all);
            cairo_region_destroy(region);
            region = cairo_region_create_rectangle(&all);
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
            cairo_rectangle_int_t p;
            cairo_region_get_rectangle(region, i, &p);
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
        }
        cairo_restore(cr);
        cairo_clip(cr);
        cairo_region_destroy(region);
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    renderTree(cr, root, options);
    cairo_restore(cr);
}

}  // namespace host
