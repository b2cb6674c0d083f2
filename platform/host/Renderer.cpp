#include "platform/host/Renderer.h"

#include <pango/pangocairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <typeinfo>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Workers.h"
#include "platform/graphics/DrawingContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NamedImages.h"
#include "platform/host/OverlayComposer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/media/MovieView.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TextLayer.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace host {

using graphics::Color;
using graphics::Point;
using graphics::Rect;

namespace {

// ---- small Cairo helpers ----------------------------------------------------------------

void setColor(cairo_t* cr, const Color& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    double w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return;
    radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
    if (radius <= 0.01) {
        cairo_rectangle(cr, r.x(), r.y(), w, h);
        return;
    }
    double x = r.x(), y = r.y();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Fills a rounded rectangle with the current source. Large ones go as the rectilinear
// cross (which Cairo fills on its fast box path) plus the four small corners, instead of
// one curved outline rasterised edge by edge over the whole area.
void fillRoundedRect(cairo_t* cr, const Rect& r, double radius) {
    double w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return;
    radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
    if (radius <= 0.01 || w * h < 4096) {
        roundedRect(cr, r, radius);
        cairo_fill(cr);
        return;
    }
    double x = r.x(), y = r.y();
    cairo_rectangle(cr, x + radius, y, w - 2 * radius, h);
    cairo_rectangle(cr, x, y + radius, radius, h - 2 * radius);
    cairo_rectangle(cr, x + w - radius, y + radius, radius, h - 2 * radius);
    cairo_fill(cr);
    auto corner = [&](double cx, double cy, double a0) {
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, radius, a0, a0 + M_PI / 2);
        cairo_close_path(cr);
    };
    corner(x + w - radius, y + radius, -M_PI / 2);
    corner(x + w - radius, y + h - radius, 0);
    corner(x + radius, y + h - radius, M_PI / 2);
    corner(x + radius, y + radius, M_PI);
    cairo_fill(cr);
}

void verticalGradient(cairo_t* cr, const Rect& r, const Color& top, const Color& bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, r.minY(), 0, r.maxY());
    cairo_pattern_add_color_stop_rgba(p, 0, top.red, top.green, top.blue, top.alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.red, bottom.green, bottom.blue, bottom.alpha);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

// ---- images -----------------------------------------------------------------------------

// A cleared ARGB bitmap ready to be written; null when Cairo cannot make one of that size.
cairo_surface_t* newBitmap(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    return s;
}

// Cairo surfaces of decoded images, made once per image while the image lives.
class SurfaceCache {
public:
    ~SurfaceCache() {
        for (auto& [_, e] : entries_) cairo_surface_destroy(e.surface);
    }
    cairo_surface_t* surfaceFor(const std::shared_ptr<graphics::Image>& image) {
        if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) return nullptr;
        auto it = entries_.find(image.get());
        if (it != entries_.end()) {
            if (!it->second.image.expired()) return it->second.surface;
            cairo_surface_destroy(it->second.surface);
            entries_.erase(it);
        }
        if (entries_.size() > 256) purge();
        cairo_surface_t* s = toSurface(*image);
        if (!s) return nullptr;
        entries_[image.get()] = {image, s};
        return s;
    }

private:
    struct Entry {
        std::weak_ptr<graphics::Image> image;
        cairo_surface_t* surface;
    };
    void purge() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.image.expired()) {
                cairo_surface_destroy(it->second.surface);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Premultiplied RGBA bytes to Cairo's premultiplied native-endian ARGB words.
    static cairo_surface_t* toSurface(const graphics::Image& image) {
        int w = image.pixelWidth(), h = image.pixelHeight();
        cairo_surface_t* s = newBitmap(w, h);
        if (!s) return nullptr;
        unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        const auto& px = image.pixels();
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + size_t(y) * stride);
            const std::uint8_t* src = px.data() + size_t(y) * w * 4;
            for (int x = 0; x < w; ++x, src += 4)
                row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) |
                         (std::uint32_t(src[1]) << 8) | std::uint32_t(src[2]);
        }
        cairo_surface_mark_dirty(s);
        return s;
    }
    std::unordered_map<const graphics::Image*, Entry> entries_;
};

SurfaceCache& surfaces() {
    static SurfaceCache cache;
    return cache;
}

// The part of the bitmap (in pixels) drawn into the rectangle.
void drawImagePart(cairo_t* cr, cairo_surface_t* s, double sx, double sw, int ph, const Rect& r, double alpha) {
    if (r.isEmpty() || sw <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr);
    cairo_translate(cr, r.x(), r.y());
    cairo_scale(cr, r.width() / sw, r.height() / ph);
    // A part of its own, so that smoothing at its edges does not reach into the next part.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(s, sx, 0, sw, ph);
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_surface_destroy(part);
    cairo_restore(cr);
}

void drawImage(cairo_t* cr, const std::shared_ptr<graphics::Image>& image, const Rect& r, double alpha = 1.0) {
    if (r.isEmpty()) return;
    cairo_surface_t* s = surfaces().surfaceFor(image);
    if (!s) return;
    double cap = image->leftCapWidth();
    double w = image->size().width, scale = image->scale();
    if (cap > 0 && std::fabs(r.width() - w) > 0.01 && r.width() >= w - 1) {
        // Stretchable: the caps keep their width, the column between them stretches.
        double right = w - cap - 1;
        int pw = image->pixelWidth(), ph = image->pixelHeight();
        double capPx = std::round(cap * scale), columnPx = std::max(1.0, std::round(scale));
        drawImagePart(cr, s, 0, capPx, ph, Rect(r.x(), r.y(), cap, r.height()), alpha);
        drawImagePart(cr, s, capPx, columnPx, ph, Rect(r.x() + cap, r.y(), r.width() - cap - right, r.height()),
                      alpha);
        drawImagePart(cr, s, capPx + columnPx, pw - capPx - columnPx, ph,
                      Rect(r.maxX() - right, r.y(), right, r.height()), alpha);
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr);
    cairo_translate(cr, r.x(), r.y());
    cairo_scale(cr, r.width() / image->pixelWidth(), r.height() / image->pixelHeight());
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // edges stay solid when enlarged
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// ---- text -------------------------------------------------------------------------------

// One font map and context for every drawing, with fixed font options, so that the same
// tree draws the same pixels on any machine that has the Noto CJK fonts.
class TextCache {
public:
    TextCache() {
        map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!map_) map_ = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map_), 72);
        context_ = pango_font_map_create_context(map_);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context_, o);
        cairo_font_options_destroy(o);
        // As the text measurer: the same language picks the same faces.
        pango_context_set_language(context_, pango_language_from_string("ja"));
    }
    ~TextCache() {
        clear();
        g_object_unref(context_);
        g_object_unref(map_);
    }
    PangoLayout* layout(const std::string& text, bool bold, double size, double width, TextAlign align,
                        graphics::TextTruncation truncation = graphics::TextTruncation::Tail) {
        std::string key;
        key.reserve(text.size() + 32);
        key.append(text).push_back('\0');
        key.append(bold ? "b" : "r").append(std::to_string(int(size * 64))).push_back('/');
        key.append(std::to_string(int(width * 4))).push_back(char('0' + int(align)));
        key.push_back(char('0' + int(truncation)));
        auto it = layouts_.find(key);
        if (it != layouts_.end()) return it->second;
        if (layouts_.size() > 2048) clear();
        PangoLayout* l = pango_layout_new(context_);
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family_static(d, graphics::Font::kSystemFamily);
        pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(d, std::max(1.0, size) * PANGO_SCALE);
        pango_layout_set_font_description(l, d);
        pango_font_description_free(d);
        pango_layout_set_text(l, text.c_str(), int(text.size()));
        pango_layout_set_single_paragraph_mode(l, TRUE);
        if (width > 0) {
            pango_layout_set_width(l, int(std::ceil(width * PANGO_SCALE)));
            pango_layout_set_ellipsize(l, truncation == graphics::TextTruncation::Head     ? PANGO_ELLIPSIZE_START
                                          : truncation == graphics::TextTruncation::Middle ? PANGO_ELLIPSIZE_MIDDLE
                                          : truncation == graphics::TextTruncation::None   ? PANGO_ELLIPSIZE_NONE
                                                                                           : PANGO_ELLIPSIZE_END);
            // A clipped line stays one line; drawTextLine cuts it at its rectangle.
            if (truncation == graphics::TextTruncation::None) pango_layout_set_width(l, -1);
            pango_layout_set_alignment(l, align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                          : align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT);
        }
        layouts_.emplace(std::move(key), l);
        return l;
    }

private:
    void clear() {
        for (auto& [_, l] : layouts_) g_object_unref(l);
        layouts_.clear();
    }
    PangoFontMap* map_;
    PangoContext* context_;
    std::unordered_map<std::string, PangoLayout*> layouts_;
};

TextCache& texts() {
    static TextCache cache;
    return cache;
}

// Every face name the views use ("Noto Sans CJK JP Bold", "system-bold", ...) draws with
// the system family; only the weight is taken from the name.
bool isBoldName(const std::string& name) {
    auto ends = [&](const char* s) {
        std::string t(s);
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    return ends(" Bold") || ends("-bold") || ends("-Bold") || ends(" bold");
}

}  // namespace

// Clips to the rectangle moved to whole device pixels when the drawing is not turned: Cairo
// draws glyphs under a clip that cuts pixels otherwise than without one (the letters of a
// scrolled field's text came out spaced otherwise than a label's), and under a whole-pixel
// clip as it does without.
void clipToRectOnPixels(cairo_t* cr, const Rect& r) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        cairo_clip(cr);
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    const double left = std::round(std::min(x0, x1)), right = std::round(std::max(x0, x1));
    const double top = std::round(std::min(y0, y1)), bottom = std::round(std::max(y0, y1));
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_set_matrix(cr, &m);
    cairo_clip(cr);
}

void drawTextLine(cairo_t* cr, const std::string& text, const Rect& rect, const std::string& /*family*/, bool bold,
                  double size, TextAlign align, graphics::TextTruncation truncation) {
    if (text.empty() || rect.width() <= 0) return;
    PangoLayout* l = texts().layout(text, bold, size, rect.width(), align, truncation);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    double h = double(logical.height) / PANGO_SCALE;
    bool clips = truncation == graphics::TextTruncation::None;
    if (clips) {
        cairo_save(cr);
        clipToRectOnPixels(cr, Rect(rect.x(), rect.y() - h, rect.width(), rect.height() + 2 * h));
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double scale = m.xx;
    if (m.xy == 0 && m.yx == 0 && scale != 1 && m.yy == scale && std::abs(scale - graphics::TextMeasurer::deviceScale()) < 1e-9) {
        // Pango puts each glyph on a whole unit of the layout: laid out in points and then
        // scaled, the gaps between letters differ by a pixel at a scale such as 0.9 ("use
        // r@exa mple.com"). At the scale the texts are measured for, the line is laid out in
        // those pixels, as it was measured: every glyph keeps its own whole-pixel advance.
        // The line is cut where the layout in points cuts it: a line that fits in points is
        // not cut for the pixels its rounding adds.
        const bool cut = pango_layout_is_ellipsized(l);
        double width = rect.width() * scale;
        if (!cut) {
            PangoRectangle natural;
            pango_layout_get_extents(texts().layout(text, bold, size * scale, 0, align, truncation), nullptr, &natural);
            width = std::max(width, std::ceil(double(natural.width) / PANGO_SCALE) + 1);
        }
        PangoLayout* device = texts().layout(text, bold, size * scale, width, align, truncation);
        PangoRectangle deviceLogical;
        pango_layout_get_extents(device, nullptr, &deviceLogical);
        const double deviceHeight = double(deviceLogical.height) / PANGO_SCALE;
        // Centred where the layout in points would stand; a line wider only by its rounding
        // grows to the right (or both ways, centred), as its alignment says.
        double x = m.x0 + scale * rect.x();
        if (width > rect.width() * scale) {
            if (align == TextAlign::Center) x -= (width - rect.width() * scale) / 2;
            else if (align == TextAlign::Right) x -= width - rect.width() * scale;
        }
        const double y = m.y0 + scale * (rect.y() + rect.height() / 2) - deviceHeight / 2;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, device);
        cairo_restore(cr);
    } else {
        cairo_move_to(cr, rect.x(), rect.y() + (rect.height() - h) / 2);
        pango_cairo_show_layout(cr, l);
    }
    if (clips) cairo_restore(cr);
}

namespace {

// ---- painters of the platform's controls ------------------------------------------------

std::vector<ViewPainter>& customPainters() {
    static std::vector<ViewPainter> painters;
    return painters;
}

// A line of text. Each glyph's place is rounded to a device pixel on its own, so the same
// letters are spaced alike only from starts at the same fraction of a pixel, reckoned alike.
// A run that starts on a whole pixel (or is moved to the nearest one) is drawn from that
// pixel exactly: it goes into the matrix as a whole number, so that every glyph's place
// comes from the same sums wherever the run's view is (a label's text at its layer's edge,
// a field's a few points inside it). Glyphs stand on whole points, so at many scales a place
// falls on half a pixel, where the last bit of a sum decided which way it rounded: the run
// starts a 256th of a pixel past its pixel (the finest step of Cairo's path coordinates,
// where the run's start point is kept), which settles every such place the same way.
constexpr double kPastWholePixel = 1.0 / 256;

void drawTextRun(cairo_t* cr, const graphics::DrawOp& op, bool onWholePixel) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const Rect& r = op.rect;
    const bool bold = isBoldName(op.fontName);
    if (m.xy == 0 && m.yx == 0 && m.xx > 0) {
        const double x = m.xx * r.x() + m.x0, whole = std::round(x);
        if (onWholePixel || std::abs(x - whole) < 1e-6) {
            cairo_save(cr);
            m.x0 = whole + kPastWholePixel;
            cairo_set_matrix(cr, &m);
            drawTextLine(cr, op.text, Rect(0, r.y(), r.width(), r.height()), op.fontName, bold, op.fontSize,
                         TextAlign::Left, op.truncation);
            cairo_restore(cr);
            return;
        }
    }
    drawTextLine(cr, op.text, r, op.fontName, bold, op.fontSize, TextAlign::Left, op.truncation);
}

// textOnWholePixels: each text run starts on a whole device pixel, as a label's does at its
// layer's snapped edge.
void replayOps(cairo_t* cr, const std::vector<graphics::DrawOp>& ops, bool textOnWholePixels = false) {
    for (const auto& op : ops) {
        if (op.clip) {
            cairo_save(cr);
            clipToRectOnPixels(cr, *op.clip);
        }
        switch (op.kind) {
            case graphics::DrawOp::Kind::StrokeLine:
                setColor(cr, op.color);
                cairo_set_line_width(cr, op.lineWidth);
                cairo_set_line_cap(cr, op.lineCap == graphics::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                       : op.lineCap == graphics::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                                 : CAIRO_LINE_CAP_BUTT);
                cairo_move_to(cr, op.from.x, op.from.y);
                cairo_line_to(cr, op.to.x, op.to.y);
                cairo_stroke(cr);
                break;
            case graphics::DrawOp::Kind::FillRect:
                setColor(cr, op.color);
                cairo_rectangle(cr, op.rect.x(), op.rect.y(), op.rect.width(), op.rect.height());
                cairo_fill(cr);
                break;
            case graphics::DrawOp::Kind::StrokeRect:
                setColor(cr, op.color);
                cairo_set_line_width(cr, op.lineWidth);
                cairo_rectangle(cr, op.rect.x(), op.rect.y(), op.rect.width(), op.rect.height());
                cairo_stroke(cr);
                break;
            case graphics::DrawOp::Kind::Text:
                setColor(cr, op.color);
                drawTextRun(cr, op, textOnWholePixels);
                break;
            case graphics::DrawOp::Kind::Image:
                drawImage(cr, op.image ? op.image : graphics::imageNamed(op.text), op.rect);
                break;
        }
        if (op.clip) cairo_restore(cr);
    }
}

void paintSpinner(cairo_t* cr, const Rect& b, bool large, bool gray, bool animating) {
    const int spokes = 12;
    double side = std::min(b.width(), b.height());
    double outer = side / 2, inner = outer * 0.45;
    double width = large ? 3.5 : 2.0;
    int step = animating ? int(std::floor(ui::Layer::mediaTime() * spokes)) % spokes : 0;
    Color c = gray ? Color::gray(0.5) : Color::whiteColor();
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < spokes; ++i) {
        int age = ((step - i) % spokes + spokes) % spokes;  // 0: the brightest spoke
        double a = 1.0 - 0.8 * age / double(spokes - 1);
        double angle = 2 * M_PI * i / spokes - M_PI / 2;
        setColor(cr, c, a);
        cairo_move_to(cr, std::cos(angle) * inner, std::sin(angle) * inner);
        cairo_line_to(cr, std::cos(angle) * (outer - width / 2), std::sin(angle) * (outer - width / 2));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void paintChevron(cairo_t* cr, double cx, double cy, double size, const Color& color, double width) {
    setColor(cr, color);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, cx - size / 2, cy - size);
    cairo_line_to(cr, cx + size / 2, cy);
    cairo_line_to(cr, cx - size / 2, cy + size);
    cairo_stroke(cr);
}

void paintDisclosureButton(cairo_t* cr, double cx, double cy) {
    cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
    verticalGradient(cr, Rect(cx - 11, cy - 11, 22, 22), Color::rgba(0.36, 0.6, 0.96), Color::rgba(0.1, 0.36, 0.86));
    cairo_fill_preserve(cr);
    setColor(cr, Color::whiteColor());
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    paintChevron(cr, cx + 1, cy, 5, Color::whiteColor(), 2.5);
}

void paintInfoButton(cairo_t* cr, double cx, double cy, bool light) {
    Color c = light ? Color::whiteColor() : Color::gray(0.3);
    setColor(cr, c);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx - 1.25, cy - 2, 2.5, 7);
    cairo_arc(cr, cx, cy - 5, 1.5, 0, 2 * M_PI);
    cairo_fill(cr);
}

void paintAddButton(cairo_t* cr, double cx, double cy) {
    cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
    verticalGradient(cr, Rect(cx - 11, cy - 11, 22, 22), Color::rgba(0.36, 0.6, 0.96), Color::rgba(0.1, 0.36, 0.86));
    cairo_fill(cr);
    setColor(cr, Color::whiteColor());
    cairo_rectangle(cr, cx - 6, cy - 1.5, 12, 3);
    cairo_rectangle(cr, cx - 1.5, cy - 6, 3, 12);
    cairo_fill(cr);
}

// The image shown at its size, shrunk to fit, centred.
Rect fittedCentred(const graphics::Image& image, const Rect& b) {
    double w = image.size().width, h = image.size().height;
    double f = std::min({1.0, w > 0 ? b.width() / w : 1.0, h > 0 ? b.height() / h : 1.0});
    w *= f;
    h *= f;
    return {b.midX() - w / 2, b.midY() - h / 2, w, h};
}

constexpr double kTouchGlowRadius = 20;

void paintButton(cairo_t* cr, ui::Button& button) {
    Rect b = button.bounds();
    bool enabled = button.isEnabled();
    bool highlighted = button.isHighlighted();
    double contentAlpha = enabled ? 1.0 : 0.45;
    auto type = button.buttonType();
    if (type == ui::Button::Type::DetailDisclosure) return paintDisclosureButton(cr, b.midX(), b.midY());
    if (type == ui::Button::Type::InfoLight || type == ui::Button::Type::InfoDark)
        return paintInfoButton(cr, b.midX(), b.midY(), type == ui::Button::Type::InfoLight);
    if (type == ui::Button::Type::ContactAdd) return paintAddButton(cr, b.midX(), b.midY());

    bool rounded = type == ui::Button::Type::RoundedRect;
    if (rounded) {
        roundedRect(cr, b.insetBy(0.5, 0.5), 9);
        if (highlighted)
            verticalGradient(cr, b, Color::rgba(0.02, 0.55, 0.96), Color::rgba(0.0, 0.37, 0.9));
        else
            setColor(cr, Color::whiteColor());
        cairo_fill_preserve(cr);
        setColor(cr, Color::gray(0.55));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    auto image = button.imageForState(highlighted ? ui::StateHighlighted : enabled ? ui::StateNormal : ui::StateDisabled);
    std::string title = button.currentTitle();
    Rect imageRect;
    if (image) {
        imageRect = fittedCentred(*image, b);
        if (!title.empty()) imageRect = imageRect.offsetBy(-std::min(imageRect.x() - b.x(), 30.0), 0);
        drawImage(cr, image, imageRect, contentAlpha);
        if (highlighted && !rounded) {
            // A pressed custom button darkens through its image's ink.
            if (cairo_surface_t* s = surfaces().surfaceFor(image)) {
                cairo_save(cr);
                cairo_translate(cr, imageRect.x(), imageRect.y());
                cairo_scale(cr, imageRect.width() / image->pixelWidth(), imageRect.height() / image->pixelHeight());
                cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
                cairo_mask_surface(cr, s, 0, 0);
                cairo_restore(cr);
            }
        }
    }
    if (!title.empty()) {
        Color c = rounded && highlighted ? Color::whiteColor()
                                         : button.titleColorForState(highlighted ? ui::StateHighlighted
                                                                     : enabled   ? ui::StateNormal
                                                                                 : ui::StateDisabled);
        setColor(cr, c, contentAlpha);
        Rect t = image ? Rect(imageRect.maxX() + 4, b.y(), std::max(0.0, b.maxX() - imageRect.maxX() - 8), b.height())
                       : b.insetBy(4, 0);
        const graphics::Font& font = button.titleFont();
        drawTextLine(cr, title, t, font.familyName(), font.isBold(), font.pointSize(),
                     image ? TextAlign::Left : TextAlign::Center);
    }
    if (highlighted && button.showsTouchWhenHighlighted()) {
        // The touch glow: white, fading out from the middle.
        const double radius = kTouchGlowRadius;
        cairo_pattern_t* glow = cairo_pattern_create_radial(b.midX(), b.midY(), 0, b.midX(), b.midY(), radius);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.85);
        cairo_pattern_add_color_stop_rgba(glow, 0.45, 1, 1, 1, 0.45);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
        cairo_set_source(cr, glow);
        cairo_pattern_destroy(glow);
        cairo_arc(cr, b.midX(), b.midY(), radius, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// A popover's frame: a dark rounded body and its arrow filled as one shape, lit a little
// at the top.
void paintPopoverBackground(cairo_t* cr, ui::PopoverBackgroundView& view) {
    Rect body = view.bodyRect();
    auto arrow = view.arrowPoints();
    if (body.isEmpty() || arrow.size() != 3) return;
    Rect all = view.bounds();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    roundedRect(cr, body, ui::PopoverBackgroundView::kCornerRadius);
    cairo_new_sub_path(cr);
    cairo_move_to(cr, arrow[0].x, arrow[0].y);
    cairo_line_to(cr, arrow[2].x, arrow[2].y);
    cairo_line_to(cr, arrow[1].x, arrow[1].y);
    cairo_close_path(cr);
    verticalGradient(cr, all, Color::rgba(0.2, 0.25, 0.36), Color::rgba(0.07, 0.09, 0.15));
    cairo_fill(cr);
}

// The caret of the view being edited (steady, so that an idle field costs no frames). Its
// text is drawn from a whole device pixel, and the caret is placed from that same pixel;
// after the text's end it keeps a point clear of the end as drawn there and stands on the
// next whole pixel, so that it never blends into the last letter.
void paintCaret(cairo_t* cr, ui::TextEditingView& editing) {
    const ui::TextEditor& editor = editing.editor();
    Rect line = editing.lineRect();
    Rect visible = editing.visibleLineRect();
    const bool atEnd = editor.caret() == editor.text().size();
    double startX = line.x(), startY = 0;
    cairo_user_to_device(cr, &startX, &startY);
    const double shift = std::round(startX) - startX;
    double x = line.x() + (atEnd ? line.width() + 1 : editor.offsetOf(editor.caret()) - 1), y = 0;
    cairo_user_to_device(cr, &x, &y);
    x = atEnd ? std::ceil(x + shift) : std::round(x + shift);
    cairo_device_to_user(cr, &x, &y);
    const double h = std::min(visible.height() - 4, editor.font().lineHeight());
    cairo_set_source_rgb(cr, 0.26, 0.42, 0.95);
    cairo_rectangle(cr, std::clamp(x, visible.minX(), std::max(visible.minX(), visible.maxX() - 2)),
                    line.midY() - h / 2, 2, h);
    cairo_fill(cr);
}

// A movie's picture, fitted or filled into the view (clipped to it), straight from the
// player's buffer: its fourth byte means nothing, so it is painted as RGB24.
void paintMovie(cairo_t* cr, media::MovieView& view) {
    auto frame = view.videoFrame();
    Rect r = view.pictureRect();
    if (!frame || r.isEmpty()) return;
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(frame->data()),
                                                             CAIRO_FORMAT_RGB24, frame->width, frame->height,
                                                             frame->stride);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        Rect b = view.bounds();
        cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
        cairo_clip(cr);
        cairo_translate(cr, r.x(), r.y());
        cairo_scale(cr, r.width() / frame->width, r.height() / frame->height);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Padded so that scaled edges stay sharp; drawn only over the picture itself.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, frame->width, frame->height);
        cairo_fill(cr);
    }
    cairo_surface_destroy(s);
}

// The view's own content, in its bounds' coordinates.
void paintContent(cairo_t* cr, ui::View& view) {
    auto& custom = customPainters();
    for (auto it = custom.rbegin(); it != custom.rend(); ++it) {
        cairo_save(cr);
        bool took = (*it)(view, cr);
        cairo_restore(cr);
        if (took) return;
    }
    cairo_save(cr);
    if (auto* button = dynamic_cast<ui::Button*>(&view)) {
        paintButton(cr, *button);
    } else if (auto* popover = dynamic_cast<ui::PopoverBackgroundView*>(&view)) {
        paintPopoverBackground(cr, *popover);
    } else if (auto* imageView = dynamic_cast<ui::ImageView*>(&view)) {
        if (imageView->displayedImage()) drawImage(cr, imageView->displayedImage(), imageView->imageRect());
    } else if (auto* editing = dynamic_cast<ui::TextEditingView*>(&view)) {
        // A field's text starts inside it, mostly off its layer's whole-pixel edge.
        replayOps(cr, view.draw(), true);
        if (editing->editor().isEditing() && view.isFirstResponder()) paintCaret(cr, *editing);
    } else if (auto* web = dynamic_cast<web::WebView*>(&view)) {
        web->paint(cr);
    } else if (auto* movie = dynamic_cast<media::MovieView*>(&view)) {
        paintMovie(cr, *movie);
    } else if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(&view)) {
        paintSpinner(cr, view.bounds(), spinner->style() == ui::ActivityIndicatorView::Style::WhiteLarge,
                     spinner->style() == ui::ActivityIndicatorView::Style::Gray, spinner->isAnimating());
    } else {
        replayOps(cr, view.draw());
    }
    cairo_restore(cr);
}

// ---- layers -----------------------------------------------------------------------------

struct Look {
    std::optional<Color> background;
    double cornerRadius;
    double shadowOpacity;
};

// A blurred shadow, approximated by bands of falling coverage around the outline (the
// blur's width is twice the radius, centred on the edge). The inside is only filled when
// the layer's own background does not cover it anyway.
void paintShadow(cairo_t* cr, const ui::Layer& layer, const Look& look, const Rect& shape, double shapeRadius,
                 bool insideCovered) {
    double opacity = look.shadowOpacity * layer.shadowColor().alpha;
    if (opacity <= 0.001 || shape.isEmpty()) return;
    Color c = layer.shadowColor();
    double r = std::max(0.0, layer.shadowRadius());
    Rect s = shape.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height);
    cairo_save(cr);
    if (r < 0.5) {
        roundedRect(cr, s, shapeRadius);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, opacity);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    int bands = std::clamp(int(std::ceil(2 * r)), 2, 12);
    double w = 2 * r / bands;
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    auto expanded = [&](double e) {
        Rect x = s.insetBy(-e, -e);
        return std::make_pair(x, std::max(0.0, shapeRadius + e));
    };
    for (int k = 0; k < bands; ++k) {
        double inner = -r + k * w, outer = inner + w;
        double mid = (inner + outer) / 2;                 // signed distance from the edge
        double t = std::clamp((r - mid) / (2 * r), 0.0, 1.0);  // 1 inside, 0 outside
        double coverage = t * t * (3 - 2 * t);
        auto [ro, rro] = expanded(outer);
        auto [ri, rri] = expanded(inner);
        roundedRect(cr, ro, rro);
        if (!ri.isEmpty()) roundedRect(cr, ri, rri);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, opacity * coverage);
        cairo_fill(cr);
    }
    if (!insideCovered) {
        auto [ri, rri] = expanded(-r);
        if (!ri.isEmpty()) {
            roundedRect(cr, ri, rri);
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, opacity);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

// ---- occlusion ---------------------------------------------------------------------------
//
// Before drawing, one pass over the tree in drawing order notes where every layer and its
// sublayers can paint (in the root's coordinates, within the clips around it) and which
// layers paint an opaque rectangle. A layer whose whole extent lies under an opaque
// rectangle drawn after it is skipped with its sublayers: the stacked panels behind the
// active one, for instance.

struct Placed {
    double opacity;
    Rect bounds;  // presentation bounds (the origin is the content offset)
    double x, y;  // the frame's origin in the superlayer's bounds coordinates
    Look look;
};

// The layer as drawn at its local time `local`: its presentation values while it animates.
Placed placeOf(const ui::Layer& layer, double local) {
    Placed p;
    Point position;
    if (layer.hasAnimations()) {
        ui::Layer::Presentation now = layer.presentationAt(local);
        p.opacity = now.opacity;
        p.bounds = now.bounds;
        position = now.position;
        p.look = {layer.backgroundColor() ? std::optional<Color>(now.backgroundColor) : std::nullopt, now.cornerRadius,
                  now.shadowOpacity};
    } else {
        p.opacity = layer.opacity();
        p.bounds = layer.bounds();
        position = layer.position();
        p.look = {layer.backgroundColor(), layer.cornerRadius(), layer.shadowOpacity()};
    }
    Point anchor = layer.anchorPoint();
    p.x = position.x - anchor.x * p.bounds.width();
    p.y = position.y - anchor.y * p.bounds.height();
    return p;
}

bool skipped(const ui::Layer& layer, const Placed& p) { return layer.isHidden() || p.opacity <= 0.002; }

using graphics::intersection;
using graphics::unionOf;

bool containsRect(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

class BlendTarget;

struct FrameState {
    // One per layer met, in drawing order: the drawing reads the layer's place from here
    // rather than placing it again.
    struct Node {
        const ui::Layer* layer = nullptr;
        Placed placed{};
        bool skipped = false;  // hidden or transparent: neither it nor its sublayers draw
        Rect extent;           // root coordinates, clipped
        size_t end = 0;        // one past the last node of the subtree
    };
    struct Occluder {
        size_t order;
        Rect rect;
    };
    std::vector<Node> nodes;
    std::vector<Occluder> occluders;
    size_t cursor = 0;
    cairo_matrix_t root;  // the drawing's matrix for the root's coordinates
    BlendTarget* siblings = nullptr;  // for the layers drawn now: their superlayer's clip and target

    bool covered(size_t node) const {
        const Node& n = nodes[node];
        if (n.extent.isEmpty()) return true;
        for (const auto& o : occluders)
            if (o.order >= n.end && containsRect(o.rect, n.extent)) return true;
        return false;
    }
    // The node's extent less what opaque layers drawn after it cover across its whole height
    // or width (a panel stacked on another leaves it a strip).
    Rect uncovered(size_t node) const {
        const Node& n = nodes[node];
        Rect r = n.extent;
        for (int round = 0; round < 2; ++round)
            for (const auto& o : occluders) {
                if (o.order < n.end || !o.rect.intersects(r)) continue;
                double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
                if (o.rect.minY() <= y0 && o.rect.maxY() >= y1) {
                    if (o.rect.minX() <= x0) x0 = std::max(x0, o.rect.maxX());
                    else if (o.rect.maxX() >= x1) x1 = std::min(x1, o.rect.minX());
                } else if (o.rect.minX() <= x0 && o.rect.maxX() >= x1) {
                    if (o.rect.minY() <= y0) y0 = std::max(y0, o.rect.maxY());
                    else if (o.rect.maxY() >= y1) y1 = std::min(y1, o.rect.minY());
                }
                r = Rect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
            }
        return r;
    }
};

// The extent of the layer and its sublayers, in root coordinates within the clip.
// `superlayerTime` is the superlayer's local time (for the root, its own superlayer's).
Rect collect(FrameState& f, ui::Layer& layer, double ox, double oy, const Rect& clip, bool opaqueChain,
             double superlayerTime) {
    if (ui::View* view = layer.view()) view->layoutIfNeeded();
    const double local = layer.localTimeFrom(superlayerTime);
    size_t index = f.nodes.size();
    f.nodes.emplace_back();
    f.nodes[index].layer = &layer;
    f.nodes[index].placed = placeOf(layer, local);
    const Placed p = f.nodes[index].placed;
    if (skipped(layer, p)) {
        f.nodes[index].skipped = true;
        f.nodes[index].end = index + 1;
        return {};
    }
    double rx = ox + p.x, ry = oy + p.y;
    Rect own(rx, ry, p.bounds.width(), p.bounds.height());
    const ui::AffineTransform& transform = layer.transform();
    bool transformed = !transform.isIdentity();
    if (transformed) opaqueChain = false;  // nothing scaled or turned is counted on to cover
    Rect extent = own;
    if (p.look.shadowOpacity > 0) {
        double r = layer.shadowRadius() * 2 + 1;
        Rect shadow = layer.shadowPath() ? layer.shadowPath()->offsetBy(rx - p.bounds.x(), ry - p.bounds.y()) : own;
        shadow = shadow.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height).insetBy(-r, -r);
        extent = unionOf(extent, shadow);
    }
    bool opaque = opaqueChain && p.opacity >= 0.999;
    if (opaque && p.look.background && p.look.background->alpha >= 0.999) {
        double r = std::max(0.0, p.look.cornerRadius);
        Rect o = intersection(own.insetBy(r > 0.01 ? r : 0, r > 0.01 ? r : 0), clip);
        if (!o.isEmpty()) f.occluders.push_back({index, o});
    }
    Rect inner = layer.masksToBounds() ? intersection(clip, own) : clip;
    for (auto& sub : layer.sublayers()) {
        Rect e = collect(f, *sub, rx - p.bounds.x(), ry - p.bounds.y(), inner, opaque, local);
        if (!layer.masksToBounds()) extent = unionOf(extent, e);
    }
    if (transformed) {
        // The subtree was measured untransformed; it lies within the transformed outline of
        // that, about the layer's anchor point.
        Point pivot{rx + layer.anchorPoint().x * p.bounds.width(), ry + layer.anchorPoint().y * p.bounds.height()};
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (double u : {extent.minX(), extent.maxX()})
            for (double v : {extent.minY(), extent.maxY()}) {
                Point q = transform.apply({u - pivot.x, v - pivot.y});
                x0 = std::min(x0, pivot.x + q.x), x1 = std::max(x1, pivot.x + q.x);
                y0 = std::min(y0, pivot.y + q.y), y1 = std::max(y1, pivot.y + q.y);
            }
        extent = Rect(x0, y0, x1 - x0, y1 - y0);
        for (size_t k = index + 1; k < f.nodes.size(); ++k) f.nodes[k].extent = intersection(extent, clip);
    }
    f.nodes[index].extent = intersection(extent, clip);
    f.nodes[index].end = f.nodes.size();
    return f.nodes[index].extent;
}

// ---- text layers --------------------------------------------------------------------------

// Device pixels per point of the context (the drawing only ever scales, never rotates).
double deviceScale(cairo_t* cr) {
    double dx = 1, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    double s = std::hypot(dx, dy);
    return s > 0 ? s : 1;
}

// Three box blurs in a row, which come close to a Gaussian of the given sigma (pixels),
// over an A8 image in place.
void blurAlpha(unsigned char* data, int w, int h, int stride, double sigma) {
    if (sigma < 0.3 || w <= 0 || h <= 0) return;
    const int passes = 3;
    double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    int upper = lower + 2;
    int m = int(std::lround((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
                            (-4.0 * lower - 4)));
    std::vector<unsigned char> line(size_t(std::max(w, h)));
    auto boxLine = [&](auto at, int n, int radius) {
        // at(i) gives a reference to the i-th sample of the line.
        for (int i = 0; i < n; ++i) line[size_t(i)] = at(i);
        int window = 2 * radius + 1;
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
        for (int i = 0; i < n; ++i) {
            at(i) = static_cast<unsigned char>((sum + window / 2) / window);
            int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[size_t(out)];
            if (in < n) sum += line[size_t(in)];
        }
    };
    for (int pass = 0; pass < passes; ++pass) {
        int radius = ((pass < m ? lower : upper) - 1) / 2;
        if (radius <= 0) continue;
        for (int y = 0; y < h; ++y) {
            unsigned char* row = data + size_t(y) * stride;
            boxLine([row](int i) -> unsigned char& { return row[i]; }, w, radius);
        }
        for (int x = 0; x < w; ++x) {
            unsigned char* col = data + x;
            boxLine([col, stride](int i) -> unsigned char& { return col[size_t(i) * stride]; }, h, radius);
        }
    }
}

// What a text layer's drawing depends on; a cached bitmap is good while this stays the same.
struct TextDrawing {
    std::string text;
    bool bold = false;
    double size = 0;
    Color foreground;
    ui::TextAlignmentMode alignment = ui::TextAlignmentMode::Natural;
    double width = 0;  // of the bounds: the alignment's span
    double shadowOpacity = 0;
    graphics::Size shadowOffset;
    double shadowRadius = 0;
    Color shadowColor;
    double scale = 1;
    friend bool operator==(const TextDrawing&, const TextDrawing&) = default;
};

TextDrawing textDrawingOf(const ui::TextLayer& layer, double width, double shadowOpacity, double scale) {
    TextDrawing d;
    d.text = layer.string();
    d.bold = layer.font().isBold();
    d.size = layer.fontSize();
    d.foreground = layer.foregroundColor();
    d.alignment = layer.alignmentMode();
    d.width = width;
    d.shadowOpacity = shadowOpacity;
    if (shadowOpacity > 0) {
        d.shadowOffset = layer.shadowOffset();
        d.shadowRadius = std::max(0.0, layer.shadowRadius());
        d.shadowColor = layer.shadowColor();
    }
    d.scale = scale;
    return d;
}

// Whether the layer would draw as `d` does, read in place: a frame that draws a cached
// bitmap again copies nothing.
bool drawsAs(const TextDrawing& d, const ui::TextLayer& layer, double width, double shadowOpacity, double scale) {
    if (d.text != layer.string() || d.bold != layer.font().isBold() || d.size != layer.fontSize() ||
        !(d.foreground == layer.foregroundColor()) || d.alignment != layer.alignmentMode() || d.width != width ||
        d.shadowOpacity != shadowOpacity || d.scale != scale)
        return false;
    if (shadowOpacity <= 0) return true;
    return d.shadowOffset == layer.shadowOffset() && d.shadowRadius == std::max(0.0, layer.shadowRadius()) &&
           d.shadowColor == layer.shadowColor();
}

struct TextPlacement {
    PangoLayout* layout = nullptr;
    double x = 0;  // the line's left edge in the layer's bounds
    Rect ink;      // the glyphs' ink, in the layer's bounds
    Rect extent;   // the ink and its shadow
};

TextPlacement placeText(const TextDrawing& d, TextCache& text = texts()) {
    TextPlacement p;
    p.layout = text.layout(d.text, d.bold, d.size, 0, TextAlign::Left);
    PangoRectangle ink, logical;
    pango_layout_get_extents(p.layout, &ink, &logical);
    double lineWidth = double(logical.width) / PANGO_SCALE;
    switch (d.alignment) {
        case ui::TextAlignmentMode::Center: p.x = (d.width - lineWidth) / 2; break;
        case ui::TextAlignmentMode::Right: p.x = d.width - lineWidth; break;
        default: p.x = 0; break;
    }
    p.ink = Rect(p.x + double(ink.x) / PANGO_SCALE, double(ink.y) / PANGO_SCALE, double(ink.width) / PANGO_SCALE,
                 double(ink.height) / PANGO_SCALE);
    p.extent = p.ink;
    if (d.shadowOpacity > 0 && d.shadowColor.alpha > 0 && !p.ink.isEmpty()) {
        double reach = 2 * d.shadowRadius + 1;
        p.extent = unionOf(p.ink, p.ink.offsetBy(d.shadowOffset.width, d.shadowOffset.height).insetBy(-reach, -reach));
    }
    return p;
}

// The glyphs' shadow: their coverage blurred by the shadow radius, in the shadow colour.
void paintGlyphShadow(cairo_t* cr, const TextDrawing& d, const TextPlacement& p) {
    double opacity = d.shadowOpacity * d.shadowColor.alpha;
    if (opacity <= 0.001 || p.ink.isEmpty()) return;
    double scale = d.scale;
    int margin = int(std::ceil(2 * d.shadowRadius * scale)) + 2;
    double ox = std::floor(p.ink.x() * scale) - margin, oy = std::floor(p.ink.y() * scale) - margin;
    int w = int(std::ceil(p.ink.maxX() * scale) - ox) + margin;
    int h = int(std::ceil(p.ink.maxY() * scale) - oy) + margin;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_t* m = cairo_create(mask);
    cairo_translate(m, -ox, -oy);
    cairo_scale(m, scale, scale);
    cairo_move_to(m, p.x, 0);
    pango_cairo_show_layout(m, p.layout);
    cairo_destroy(m);
    cairo_surface_flush(mask);
    // The platform's shadow radius is about twice the blur's standard deviation.
    blurAlpha(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), d.shadowRadius * scale / 2);
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    cairo_translate(cr, d.shadowOffset.width, d.shadowOffset.height);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_rgba(cr, d.shadowColor.red, d.shadowColor.green, d.shadowColor.blue, opacity);
    cairo_mask_surface(cr, mask, ox, oy);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void paintText(cairo_t* cr, const TextDrawing& d, const TextPlacement& p) {
    paintGlyphShadow(cr, d, p);
    setColor(cr, d.foreground);
    cairo_move_to(cr, p.x, 0);
    pango_cairo_show_layout(cr, p.layout);
}

// A text drawing's bitmap at its scale, cut to its pixels that are not wholly transparent, and
// its top left device pixel from the layer's bounds origin; no surface when nothing shows.
struct TextBitmap {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0;
};

// The bitmap cut to its pixels that are not wholly transparent (the line's ascent and descent
// and the shadow's reach leave margins that every frame would blend for nothing); the origin
// moves by the cut, so that what remains lands where it did. Null when nothing is left.
cairo_surface_t* trimmed(cairo_surface_t* surface, int& x, int& y) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int left = w, right = -1, top = h, bottom = -1;
    for (int row = 0; row < h; ++row) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(data + size_t(row) * stride);
        int first = 0, last = w - 1;
        while (first < w && px[first] == 0) ++first;  // a pixel that blends to nothing
        if (first == w) continue;
        while (px[last] == 0) --last;
        left = std::min(left, first), right = std::max(right, last);
        top = std::min(top, row), bottom = row;
    }
    if (right < 0) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1) return surface;
    const int tw = right - left + 1, th = bottom - top + 1;
    cairo_surface_t* cut = newBitmap(tw, th);
    if (!cut) return surface;
    unsigned char* to = cairo_image_surface_get_data(cut);
    const int toStride = cairo_image_surface_get_stride(cut);
    for (int row = 0; row < th; ++row)
        std::memcpy(to + size_t(row) * toStride, data + size_t(top + row) * stride + size_t(left) * 4, size_t(tw) * 4);
    cairo_surface_mark_dirty(cut);
    cairo_surface_destroy(surface);
    x += left;
    y += top;
    return cut;
}

// Draws with the given layouts: the main thread's, or the text worker's own.
TextBitmap drawTextBitmap(const TextDrawing& d, TextCache& text) {
    TextBitmap b;
    TextPlacement p = placeText(d, text);
    if (p.extent.isEmpty()) return b;
    double s = d.scale;
    double x0 = std::floor(p.extent.minX() * s), y0 = std::floor(p.extent.minY() * s);
    int w = int(std::ceil(p.extent.maxX() * s) - x0), h = int(std::ceil(p.extent.maxY() * s) - y0);
    cairo_surface_t* surface = newBitmap(std::max(1, w), std::max(1, h));
    if (!surface) return b;
    cairo_t* c = cairo_create(surface);
    cairo_translate(c, -x0, -y0);
    cairo_scale(c, s, s);
    paintText(c, d, p);
    cairo_destroy(c);
    cairo_surface_flush(surface);
    b.x = int(x0);
    b.y = int(y0);
    b.surface = trimmed(surface, b.x, b.y);
    return b;
}

// Draws the bitmaps of text drawings on a thread of its own, with a font map and layouts of
// its own (Pango's may not be used by two threads at once), made as the main thread's so that
// a bitmap comes out the same pixels on either thread. It holds at most kMostInHand drawings
// at once (queued, being drawn, or drawn and not yet taken), so its memory stays that of as
// many comments' bitmaps whatever a burst holds: 64 is more than the new comments of a
// frame past its share (two ticks make at most forty).
class TextBitmapWorker {
public:
    static constexpr size_t kMostInHand = 64;
    struct Done {
        const ui::Layer* key;
        unsigned long serial;
        TextBitmap bitmap;
    };
    // False when its hands are full: the drawing is offered again by a later frame.
    bool add(const ui::Layer* key, unsigned long serial, const TextDrawing& drawing) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->inHand >= kMostInHand) return false;
            ++state_->inHand;
        }
        pool_.add([state = state_, key, serial, drawing] {
            TextBitmap b = drawTextBitmap(drawing, state->text);
            bool first;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                first = state->done.empty();
                state->done.push_back({key, serial, b});
            }
            // A pass of the main loop, after which the window draws again and takes it.
            if (first) foundation::RunLoop::main().post([] {});
        });
        return true;
    }
    std::vector<Done> take() {
        std::vector<Done> done;
        std::lock_guard<std::mutex> lock(state_->mutex);
        done.swap(state_->done);
        state_->inHand -= done.size();
        return done;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Done> done;
        size_t inHand = 0;
        TextCache text;  // the worker's alone
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    foundation::WorkerPool pool_{1, "text bitmaps"};
};

// Bitmaps of rasterised text layers, drawn at the device scale, reused while the layer's
// drawing stays the same. Entries of layers that went, or that were not drawn for a while,
// are dropped.
//
// A frame makes at most a given number of new bitmaps itself; the layers after those are
// handed to the text worker and drawn without their bitmap (not at all) until it is ready.
// Once one layer of a frame waits, every later one waits too, so that a burst of comments
// shows in the order they came.
class RasterCache {
public:
    ~RasterCache() { clear(); }
    enum class State {
        Ready,   // the surface is the drawing's bitmap, or none when it shows nothing
        Unmade,  // waits for a maker
        Queued,  // the worker draws it
    };
    struct Entry {
        std::weak_ptr<ui::Layer> layer;
        TextDrawing drawing;
        cairo_surface_t* surface = nullptr;
        pixman_image_t* pixels = nullptr;  // the surface's pixels, for blends made with pixman
        int width = 0, height = 0;         // the surface's, held here so that a blend reads no more of it
        // The bitmap's top left pixel from the layer's bounds origin, in device pixels.
        int x = 0, y = 0;
        unsigned long lastFrame = 0;
        State state = State::Ready;
        unsigned long serial = 0;  // the worker's bitmap of this drawing carries it
    };
    // Before each frame: the bitmaps the worker finished go to their layers, and the frame may
    // make `mostHere` new ones itself (any number when negative).
    void beginFrame(int mostHere) {
        mostHere_ = mostHere;
        madeHere_ = 0;
        bytesHere_ = 0;
        waiting_ = 0;
        behind_ = false;
        if (!worker_) return;
        for (auto& done : worker_->take()) {
            auto it = entries_.find(done.key);
            if (it != entries_.end() && it->second.state == State::Queued && it->second.serial == done.serial &&
                !it->second.layer.expired()) {
                Entry& e = it->second;
                attach(e, done.bitmap);
                e.state = State::Ready;
                ++stats_.handedOff;
            } else if (done.bitmap.surface) {
                cairo_surface_destroy(done.bitmap.surface);  // its layer went or draws otherwise now
            }
        }
    }
    // The entry for the layer, drawn anew when its drawing changed; null when the layer
    // cannot be cached (nobody owns it). An entry that waits for its bitmap has no surface.
    // A drawing that gave no bitmap (nothing to show, or too large a surface) is kept as it
    // is, not tried again each frame.
    Entry* entryFor(const ui::TextLayer& layer, double width, double shadowOpacity, double scale) {
        auto it = entries_.find(&layer);
        // An entry whose layer still lives is this layer's: no other can live at its address.
        // One whose layer went was another's, whose address this layer took.
        if (it != entries_.end() && it->second.layer.expired()) {
            destroy(it->second);
            entries_.erase(it);
            it = entries_.end();
        }
        if (it != entries_.end() && drawsAs(it->second.drawing, layer, width, shadowOpacity, scale)) {
            Entry& e = it->second;
            e.lastFrame = frame_;
            if (e.state == State::Ready) {
                ++stats_.reuses;
                return &e;
            }
            make(&layer, e);
            return &e;
        }
        std::weak_ptr<ui::Layer> weak = const_cast<ui::TextLayer&>(layer).weak_from_this();
        if (weak.expired()) return nullptr;
        Entry& e = entries_[&layer];
        destroy(e);
        e.layer = weak;
        e.drawing = textDrawingOf(layer, width, shadowOpacity, scale);
        e.lastFrame = frame_;
        e.state = State::Unmade;
        make(&layer, e);
        return &e;
    }
    // After each frame: forget layers that went or were not drawn for five seconds' worth
    // of frames.
    void endFrame() {
        ++frame_;
        if (frame_ % 64 != 0 && entries_.size() < 1024) return;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.layer.expired() || frame_ - it->second.lastFrame > 300) {
                destroy(it->second);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Layers the last frame drew without their bitmap.
    size_t waiting() const { return waiting_; }
    // A frame of the window (not a snapshot, which makes every bitmap itself).
    bool windowFrame() const { return mostHere_ >= 0; }
    // The rest of the frame hands every new bitmap to the worker.
    void makeNoMoreHere() {
        if (mostHere_ >= 0) mostHere_ = madeHere_;
    }
    bool waits(const ui::Layer& layer) const {
        auto it = entries_.find(&layer);
        return it != entries_.end() && it->second.state != State::Ready && !it->second.layer.expired();
    }
    std::optional<RasterBitmap> bitmapOf(const ui::Layer& layer) const {
        auto it = entries_.find(&layer);
        if (it == entries_.end() || !it->second.surface || it->second.layer.expired()) return std::nullopt;
        return RasterBitmap{it->second.surface, it->second.x, it->second.y};
    }
    RasterCacheStats stats() const {
        RasterCacheStats s = stats_;
        s.cached = entries_.size();
        s.waiting = waiting_;
        return s;
    }

private:
    static void destroy(Entry& e) {
        if (e.pixels) pixman_image_unref(e.pixels);
        e.pixels = nullptr;
        if (e.surface) cairo_surface_destroy(e.surface);
        e.surface = nullptr;
    }
    // The entry takes the bitmap, and a pixman image of its pixels for direct blends.
    static void attach(Entry& e, const TextBitmap& b) {
        e.surface = b.surface;
        e.x = b.x;
        e.y = b.y;
        if (!e.surface) return;
        e.width = cairo_image_surface_get_width(e.surface);
        e.height = cairo_image_surface_get_height(e.surface);
        e.pixels = pixman_image_create_bits(PIXMAN_a8r8g8b8, e.width, e.height,
                                            reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(e.surface)),
                                            cairo_image_surface_get_stride(e.surface));
    }
    // The entry's bitmap made here while the frame may, else handed to the worker.
    void make(const ui::Layer* key, Entry& e) {
        const size_t bytes = e.drawing.text.size();
        if (!behind_ && (mostHere_ < 0 || (madeHere_ < mostHere_ &&
                                           (madeHere_ == 0 || bytesHere_ + bytes <= kTextBitmapBytesPerFrame)))) {
            bytesHere_ += bytes;
            attach(e, drawTextBitmap(e.drawing, texts()));
            e.state = State::Ready;  // a bitmap the worker may still bring is dropped
            ++madeHere_;
            ++stats_.rasterizations;
            return;
        }
        behind_ = true;
        ++waiting_;
        if (e.state != State::Unmade) return;
        // Never destroyed: at the exit it may still be drawing.
        if (!worker_) worker_ = new TextBitmapWorker;
        if (worker_->add(key, serial_ + 1, e.drawing)) {
            e.serial = ++serial_;
            e.state = State::Queued;
        }
    }
    void clear() {
        for (auto& [_, e] : entries_) destroy(e);
        entries_.clear();
    }
    std::unordered_map<const ui::Layer*, Entry> entries_;
    RasterCacheStats stats_;
    unsigned long frame_ = 0;
    TextBitmapWorker* worker_ = nullptr;
    unsigned long serial_ = 0;
    int mostHere_ = -1;
    int madeHere_ = 0;
    size_t bytesHere_ = 0;  // of the texts of the bitmaps made here this frame
    size_t waiting_ = 0;
    bool behind_ = false;
};

RasterCache& rasters() {
    static RasterCache cache;
    return cache;
}

// ---- blends of cached bitmaps ----------------------------------------------------------------
//
// A cached bitmap is blended unscaled on whole device pixels. Onto an image surface, within a
// clip of whole-pixel rectangles, Cairo makes that one pixman OVER per rectangle, after a setup
// of its own that costs far more than the blend of a comment's few thousand pixels; there the
// renderer makes those composites itself. Anything else goes through Cairo.

bool directBlending = true;
long directBlendCount = 0;

// Where direct blends land: the drawing's current target as pixman sees it, and its clip in
// the target's pixels. Prepared once and used by the blends that follow while neither the
// target nor the clip changes (the sublayers of one layer).
class BlendTarget {
public:
    BlendTarget() = default;
    BlendTarget(const BlendTarget&) = delete;
    BlendTarget& operator=(const BlendTarget&) = delete;
    ~BlendTarget() {
        if (image_) pixman_image_unref(image_);
    }
    // Blends the bitmap with its top left pixel on the whole device pixel (x, y), under an
    // identity matrix; false (nothing drawn) when Cairo must do it.
    bool blend(cairo_t* cr, pixman_image_t* bitmap, int width, int height, int x, int y) {
        if (!bitmap) return false;
        if (!prepared_ || cairo_get_group_target(cr) != surface_) prepare(cr);
        if (!image_) return false;
        const int left = x + ox_, top = y + oy_, right = left + width, bottom = top + height;
        int x0 = right, y0 = bottom, x1 = left, y1 = top;  // what the blend touched
        cairo_surface_flush(surface_);
        for (const pixman_box32_t& b : clip_) {
            const int bx0 = std::max(left, b.x1), by0 = std::max(top, b.y1);
            const int bx1 = std::min(right, b.x2), by1 = std::min(bottom, b.y2);
            if (bx0 >= bx1 || by0 >= by1) continue;
            pixman_image_composite32(PIXMAN_OP_OVER, bitmap, nullptr, image_, bx0 - left, by0 - top, 0, 0, bx0, by0,
                                     bx1 - bx0, by1 - by0);
            x0 = std::min(x0, bx0), y0 = std::min(y0, by0), x1 = std::max(x1, bx1), y1 = std::max(y1, by1);
        }
        if (x0 < x1) cairo_surface_mark_dirty_rectangle(surface_, x0 - ox_, y0 - oy_, x1 - x0, y1 - y0);
        ++directBlendCount;
        return true;
    }

private:
    void prepare(cairo_t* cr) {
        prepared_ = true;
        if (image_) pixman_image_unref(image_);
        image_ = nullptr;
        clip_.clear();
        surface_ = cairo_get_group_target(cr);
        if (!directBlending || cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
            cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
            return;
        pixman_format_code_t format;
        switch (cairo_image_surface_get_format(surface_)) {
            case CAIRO_FORMAT_ARGB32: format = PIXMAN_a8r8g8b8; break;
            case CAIRO_FORMAT_RGB24: format = PIXMAN_x8r8g8b8; break;
            default: return;
        }
        // Device units must be the surface's pixels, moved by whole ones (a group's surface
        // starts where its clip does).
        double sx = 0, sy = 0, dx = 0, dy = 0;
        cairo_surface_get_device_scale(surface_, &sx, &sy);
        cairo_surface_get_device_offset(surface_, &dx, &dy);
        if (sx != 1 || sy != 1 || dx != std::round(dx) || dy != std::round(dy) || std::abs(dx) > 1e9 ||
            std::abs(dy) > 1e9)
            return;
        ox_ = int(dx), oy_ = int(dy);
        const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
        // In device units (the matrix is the identity); an unclipped drawing has the surface's
        // extent, a clip of curves or of part pixels has no list, and Cairo masks it.
        cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr);
        bool whole = rects->status == CAIRO_STATUS_SUCCESS;
        for (int i = 0; whole && i < rects->num_rectangles; ++i) {
            const cairo_rectangle_t& r = rects->rectangles[i];
            whole = r.x == std::round(r.x) && r.y == std::round(r.y) && r.width == std::round(r.width) &&
                    r.height == std::round(r.height) && std::abs(r.x) < 1e9 && std::abs(r.y) < 1e9 &&
                    r.width < 1e9 && r.height < 1e9;
            if (!whole) break;
            pixman_box32_t b{std::max(0, int(r.x) + ox_), std::max(0, int(r.y) + oy_),
                             std::min(w, int(r.x + r.width) + ox_), std::min(h, int(r.y + r.height) + oy_)};
            if (b.x1 < b.x2 && b.y1 < b.y2) clip_.push_back(b);
        }
        cairo_rectangle_list_destroy(rects);
        if (!whole) return;
        image_ = pixman_image_create_bits(format, w, h,
                                          reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_)),
                                          cairo_image_surface_get_stride(surface_));
    }
    bool prepared_ = false;
    cairo_surface_t* surface_ = nullptr;
    pixman_image_t* image_ = nullptr;  // null: blends go through Cairo
    int ox_ = 0, oy_ = 0;              // device units to the surface's pixels
    std::vector<pixman_box32_t> clip_;
};

// Blends a cached bitmap with its top left pixel on the whole device pixel (x, y), with
// pixman straight onto the target (through `target`, or one of its own) where it can.
// Through Cairo, from whole-number offsets, no scale and the nearest filter, Cairo gives
// pixman the bitmap as it is, for a plain unscaled blend; offsets a last bit off a whole
// number under the smoothing filter would have it sample the bitmap through a transform
// instead.
// A bitmap without a pixman image of its own (pixels null) goes through Cairo.
void blendOnPixels(cairo_t* cr, cairo_surface_t* surface, pixman_image_t* pixels, int width, int height, double x,
                   double y, BlendTarget* target = nullptr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    bool done = false;
    if (pixels && std::abs(x) < 1e9 && std::abs(y) < 1e9) {
        if (target) {
            done = target->blend(cr, pixels, width, height, int(x), int(y));
        } else {
            BlendTarget own;
            done = own.blend(cr, pixels, width, height, int(x), int(y));
        }
    }
    if (!done) {
        cairo_set_source_surface(cr, surface, x, y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    }
    cairo_set_matrix(cr, &m);
}

void blendOnPixels(cairo_t* cr, const RasterCache::Entry& e, double x, double y, BlendTarget* target = nullptr) {
    blendOnPixels(cr, e.surface, e.pixels, e.width, e.height, x, y, target);
}

// A text layer's glyphs (and their shadow, when it follows them), in its bounds.
void paintTextLayer(cairo_t* cr, const ui::TextLayer& layer, double width, double glyphShadowOpacity) {
    if (layer.string().empty() || layer.fontSize() <= 0) return;
    const double scale = deviceScale(cr);
    if (layer.shouldRasterize()) {
        if (auto* e = rasters().entryFor(layer, width, glyphShadowOpacity, scale)) {
            if (!e->surface) return;
            cairo_matrix_t m;
            cairo_get_matrix(cr, &m);
            if (m.xy == 0 && m.yx == 0 && m.xx == scale && m.yy == scale) {
                // The layer stands on a whole device pixel (drawLayer put it there), and so
                // does its bitmap.
                const double x = m.x0 + e->x, y = m.y0 + e->y;
                const double wx = std::round(x), wy = std::round(y);
                if (std::abs(x - wx) < 1e-6 && std::abs(y - wy) < 1e-6) return blendOnPixels(cr, *e, wx, wy);
            }
            cairo_save(cr);
            cairo_scale(cr, 1 / scale, 1 / scale);
            cairo_set_source_surface(cr, e->surface, e->x, e->y);
            cairo_paint(cr);
            cairo_restore(cr);
            return;
        }
    }
    TextDrawing d = textDrawingOf(layer, width, glyphShadowOpacity, scale);
    paintText(cr, d, placeText(d));
}

// The device pixel where a composed layer's bitmap lands, as blendBitmapOnly places it: the
// layer on the whole pixel nearest its place under a matrix that only moves and scales,
// moved by the bitmap's offset.
int bitmapPixel(double matrixOrigin, double scale, double place, int offset) {
    return int(std::round(matrixOrigin + scale * place)) + offset;
}

// A layer that blendBitmapOnly draws: a rasterised text layer with nothing but its bitmap.
bool bitmapOnly(const ui::Layer& layer, const Placed& p) {
    return !layer.view() && layer.shouldRasterize() && p.opacity >= 0.999 &&
           !(p.look.background && !p.look.background->isClear()) && layer.sublayers().empty() &&
           !layer.masksToBounds() && layer.borderWidth() <= 0 && !layer.shadowPath() && layer.transform().isIdentity() &&
           dynamic_cast<const ui::TextLayer*>(&layer);
}

// A rasterised text layer that draws nothing but its bitmap (no ground, border, sublayers,
// clip, transform or translucency: a comment over a movie, a hundred of them a frame), in a
// drawing that only moves and scales, is blended from its noted place on the whole device
// pixel where the full drawing would put it, without a drawing state of its own. False when
// it needs the full drawing.
bool blendBitmapOnly(cairo_t* cr, ui::Layer& layer, const Placed& p, BlendTarget* target) {
    if (!bitmapOnly(layer, p)) return false;
    auto* text = static_cast<ui::TextLayer*>(&layer);
    if (text->string().empty() || text->fontSize() <= 0) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy != m.xx) return false;
    const double scale = m.xx;
    auto* e = rasters().entryFor(*text, p.bounds.width(), p.look.shadowOpacity, scale);
    if (!e) return false;
    if (e->surface)
        blendOnPixels(cr, *e, std::round(m.x0 + scale * p.x) + e->x, std::round(m.y0 + scale * p.y) + e->y, target);
    return true;
}

// ---- composed overlays --------------------------------------------------------------------
//
// The rasterised text layers that a layer holds above its other sublayers (the comment
// overlay's comments) are blended one by one while their bitmaps cover less than twice the
// layer's area. Above that a worker blends them into one picture each frame and the frame
// paints the newest finished one; until the first is finished the frame blends them itself.
// The pictures go on until the bitmaps cover less than the area once: between the two
// thresholds an overlay stays as it was, so a burst at the threshold does not flip from one
// drawing to the other. A snapshot always blends them one by one.
constexpr double kComposeAbove = 2.0, kComposeUntilBelow = 1.0;

struct ComposedOverlay {
    const ui::Layer* layer = nullptr;
    std::weak_ptr<ui::Layer> alive;
    bool drawn = false;  // this frame
    double covered = 0;  // by the last frame's bitmaps, in units of the overlay's area
    size_t items = 0;
    OverlayComposer composer;
};

ComposedOverlay& composed() {
    static ComposedOverlay c;
    return c;
}

bool composedNow(const ui::Layer& layer) {
    const ComposedOverlay& c = composed();
    return c.layer == &layer && !c.alive.expired();
}

void stopComposing() {
    ComposedOverlay& c = composed();
    if (!c.layer) return;
    c.composer.end();
    c.layer = nullptr;
    c.alive.reset();
}


// Draws the sublayers from `first` on (through the last) as one composed picture or, below
// the thresholds, not at all (false: the caller draws them, and f.cursor is where it was).
bool drawComposed(cairo_t* cr, ui::Layer& overlay, size_t overlayNode,
                  const std::vector<std::shared_ptr<ui::Layer>>& sublayers, size_t first, FrameState& f) {
    ComposedOverlay& c = composed();
    const bool mine = composedNow(overlay);
    if (!rasters().windowFrame() || (c.layer && !mine && !c.alive.expired())) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy != m.xx) {
        if (mine) stopComposing();
        return false;
    }
    const double scale = m.xx;
    DeviceRect picture;
    {
        const Rect extent = f.nodes[overlayNode].extent;
        double x0 = extent.minX(), y0 = extent.minY(), x1 = extent.maxX(), y1 = extent.maxY();
        cairo_matrix_transform_point(&f.root, &x0, &y0);
        cairo_matrix_transform_point(&f.root, &x1, &y1);
        picture.x = int(std::floor(std::min(x0, x1)));
        picture.y = int(std::floor(std::min(y0, y1)));
        picture.width = int(std::ceil(std::max(x0, x1))) - picture.x;
        picture.height = int(std::ceil(std::max(y0, y1))) - picture.y;
    }
    if (picture.area() <= 0) {
        if (mine) stopComposing();
        return false;
    }
    // Calls visit(sublayer, node) for each of them that the frame draws; the node after them,
    // or none when a visit said no.
    auto eachDrawn = [&](auto visit) -> std::optional<size_t> {
        size_t node = f.cursor;
        for (size_t i = first; i < sublayers.size(); ++i) {
            const FrameState::Node& n = f.nodes[node];
            const size_t at = node;
            node = n.end;
            if (!n.skipped && !f.covered(at) && !visit(*sublayers[i], at)) return std::nullopt;
        }
        return node;
    };
    size_t node = f.cursor;
    for (size_t i = first; i < sublayers.size(); ++i, node = f.nodes[node].end)
        if (node >= f.nodes.size() || f.nodes[node].layer != sublayers[i].get()) return false;  // changed under us
    // Every one of them draws its bitmap alone, as blendBitmapOnly takes it.
    if (!eachDrawn([&](ui::Layer& sub, size_t at) {
            return f.uncovered(at) == f.nodes[at].extent && bitmapOnly(sub, f.nodes[at].placed);
        })) {
        if (mine) stopComposing();
        return false;
    }
    auto coveredIn = [&](int x, int y, cairo_surface_t* b) {
        const double w = std::min(x + cairo_image_surface_get_width(b), picture.x + picture.width) - std::max(x, picture.x);
        const double h = std::min(y + cairo_image_surface_get_height(b), picture.y + picture.height) - std::max(y, picture.y);
        return w > 0 && h > 0 ? w * h : 0.0;
    };
    if (!mine) {
        // The area their bitmaps cover in the picture, as their last frame drew them.
        double area = 0;
        eachDrawn([&](ui::Layer& sub, size_t at) {
            const Placed& p = f.nodes[at].placed;
            if (auto b = rasters().bitmapOf(sub))
                area += coveredIn(bitmapPixel(m.x0, scale, p.x, b->x), bitmapPixel(m.y0, scale, p.y, b->y),
                                  b->surface);
            return true;
        });
        if (area <= kComposeAbove * double(picture.area())) return false;
        stopComposing();
        c.layer = &overlay;
        c.alive = overlay.weak_from_this();
        c.composer.begin();
    } else if (c.covered < kComposeUntilBelow) {
        stopComposing();
        return false;
    }
    c.drawn = true;
    // Its pictures are a frame behind the model: a new comment waits for the worker as well.
    rasters().makeNoMoreHere();
    // This frame's bitmaps, placed as blendBitmapOnly places them.
    std::vector<OverlayComposer::Item> items;
    items.reserve(c.items);
    double area = 0;
    f.cursor = *eachDrawn([&](ui::Layer& sub, size_t at) {
        auto& text = static_cast<ui::TextLayer&>(sub);
        if (text.string().empty() || text.fontSize() <= 0) return true;
        const Placed& p = f.nodes[at].placed;
        auto* e = rasters().entryFor(text, p.bounds.width(), p.look.shadowOpacity, scale);
        if (!e || !e->surface) return true;
        const int x = bitmapPixel(m.x0, scale, p.x, e->x), y = bitmapPixel(m.y0, scale, p.y, e->y);
        items.push_back({cairo_surface_reference(e->surface), x, y});
        area += coveredIn(x, y, e->surface);
        return true;
    });
    // The next frame decides on this one's area.
    c.covered = area / double(picture.area());
    c.items = items.size();
    if (!c.composer.paint(cr)) {
        // No picture yet: this frame's own drawing.
        for (const auto& item : items) blendOnPixels(cr, item.bitmap, nullptr, 0, 0, item.x, item.y);
    }
    c.composer.submit(std::move(items), picture);
    return true;
}

void drawLayer(cairo_t* cr, ui::Layer& layer, FrameState& f);

// Draws one layer (and the view it backs) with its presentation frame in its
// superlayer's coordinates.
void drawLayer(cairo_t* cr, ui::Layer& layer, FrameState& f) {
    size_t node = f.cursor++;
    // The tree changed under the drawing: draw it next frame.
    if (node >= f.nodes.size() || f.nodes[node].layer != &layer) return;
    if (f.nodes[node].skipped) return;
    if (f.covered(node)) {
        f.cursor = f.nodes[node].end;
        return;
    }
    const Placed& p = f.nodes[node].placed;
    const Rect u = f.uncovered(node);
    const bool uncut = u == f.nodes[node].extent;
    if (uncut && blendBitmapOnly(cr, layer, p, f.siblings)) return;
    double opacity = p.opacity;
    Rect bounds = p.bounds;
    double x = p.x, y = p.y;
    Rect local(0, 0, bounds.width(), bounds.height());
    Look look = p.look;

    cairo_save(cr);
    // Only the part that no later opaque layer covers is drawn (whole device pixels, so that
    // the edges under the cover look as they did).
    if (!uncut) {
        cairo_matrix_t here;
        cairo_get_matrix(cr, &here);
        cairo_set_matrix(cr, &f.root);
        double x0 = u.minX(), y0 = u.minY(), x1 = u.maxX(), y1 = u.maxY();
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        cairo_identity_matrix(cr);
        double left = std::floor(std::min(x0, x1)), top = std::floor(std::min(y0, y1));
        cairo_rectangle(cr, left, top, std::ceil(std::max(x0, x1)) - left, std::ceil(std::max(y0, y1)) - top);
        cairo_set_matrix(cr, &here);
        cairo_clip(cr);
    }
    const ui::AffineTransform& transform = layer.transform();
    if (!transform.isIdentity()) {
        // About the anchor point, which stays where the layer's position puts it.
        Point anchor = layer.anchorPoint();
        cairo_translate(cr, x + anchor.x * bounds.width(), y + anchor.y * bounds.height());
        cairo_matrix_t m;
        cairo_matrix_init(&m, transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty);
        cairo_transform(cr, &m);
        cairo_translate(cr, -anchor.x * bounds.width(), -anchor.y * bounds.height());
    } else {
        cairo_translate(cr, x, y);
    }
    // Layers sit on whole device pixels (a sliding panel moves pixel by pixel): their
    // fills then stay on Cairo's fast path instead of being rasterised edge by edge.
    if (transform.isIdentity()) {
        double dx = 0, dy = 0;
        cairo_user_to_device(cr, &dx, &dy);
        double sx = std::round(dx) - dx, sy = std::round(dy) - dy;
        if (sx != 0 || sy != 0) {
            cairo_device_to_user_distance(cr, &sx, &sy);
            cairo_translate(cr, sx, sy);
        }
    }

    // A translucent layer is drawn apart and then blended, unless it only has a
    // background (a dimming veil, say): that is the background at the lower alpha.
    auto* textLayer = layer.view() ? nullptr : dynamic_cast<ui::TextLayer*>(&layer);
    auto* gradient = layer.view() ? nullptr : dynamic_cast<ui::GradientLayer*>(&layer);
    bool onlyBackground = opacity < 0.999 && !textLayer && !gradient && layer.sublayers().empty() && layer.borderWidth() <= 0 &&
                          look.shadowOpacity <= 0 &&
                          (!layer.view() || (typeid(*layer.view()) == typeid(ui::View) && customPainters().empty()));
    bool group = opacity < 0.999 && !onlyBackground;
    if (group) cairo_push_group(cr);

    bool opaqueBackground = look.background && look.background->alpha >= 0.999;
    // A text layer without a background casts the shadow of its glyphs.
    bool glyphShadow = textLayer && !layer.shadowPath() && (!look.background || look.background->isClear());
    if (look.shadowOpacity > 0 && !glyphShadow) {
        // The shadow's outline is in the layer's bounds coordinates (its content space).
        if (auto path = layer.shadowPath()) {
            cairo_save(cr);
            cairo_translate(cr, -bounds.x(), -bounds.y());
            paintShadow(cr, layer, look, *path, 0, false);
            cairo_restore(cr);
        } else if ((look.background && !look.background->isClear()) || layer.sublayers().empty()) {
            paintShadow(cr, layer, look, local, look.cornerRadius, opaqueBackground);
        } else {
            // Without a ground of its own the layer's shadow is that of what it holds: a
            // clear scroll view casts its panel's shadow, not a veil over all it covers. Of
            // a layer that masks to its bounds only what shows casts one: a panel parked
            // beyond the scroll view's edge casts none into it.
            cairo_save(cr);
            cairo_translate(cr, -bounds.x(), -bounds.y());
            for (const auto& sub : layer.sublayers()) {
                if (sub->isHidden() || sub->opacity() <= 0.002) continue;
                Rect frame = !sub->hasAnimations() ? sub->frame() : sub->presentationFrame();
                Rect shape = layer.masksToBounds() ? intersection(frame, bounds) : frame;
                if (shape.isEmpty()) continue;
                double radius = shape == frame ? sub->cornerRadius() : 0;
                auto ground = sub->backgroundColor();
                paintShadow(cr, layer, look, shape, radius, ground && ground->alpha >= 0.999);
            }
            cairo_restore(cr);
        }
    }

    if (look.background && !look.background->isClear()) {
        setColor(cr, *look.background, group ? 1.0 : opacity);
        fillRoundedRect(cr, local, look.cornerRadius);
    }
    if (gradient && !gradient->colors().empty() && !local.isEmpty()) {
        const auto& colors = gradient->colors();
        Point a = gradient->startPoint(), b = gradient->endPoint();
        cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x * local.width(), a.y * local.height(),
                                                               b.x * local.width(), b.y * local.height());
        for (size_t i = 0; i < colors.size(); ++i) {
            const Color& c = colors[i];
            double at = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
            cairo_pattern_add_color_stop_rgba(pattern, at, c.red, c.green, c.blue, c.alpha * (group ? 1.0 : opacity));
        }
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        fillRoundedRect(cr, local, look.cornerRadius);
    }

    bool clip = layer.masksToBounds();
    if (clip) {
        cairo_save(cr);
        // A curved clip makes Cairo mask everything drawn under it; it is only needed
        // when something inside reaches into a rounded corner.
        double r = std::clamp(look.cornerRadius, 0.0, std::min(local.width(), local.height()) / 2);
        bool curved = false;
        if (r > 0.01) {
            const Rect corners[] = {{0, 0, r, r}, {local.width() - r, 0, r, r}, {0, local.height() - r, r, r},
                                    {local.width() - r, local.height() - r, r, r}};
            for (const auto& sub : layer.sublayers()) {
                if (sub->isHidden()) continue;
                Rect f = !sub->hasAnimations() ? sub->frame() : sub->presentationFrame();
                f = f.offsetBy(-bounds.x(), -bounds.y());
                for (const auto& c : corners) curved |= f.intersects(c);
                if (curved) break;
            }
        }
        roundedRect(cr, local, curved ? r : 0);
        cairo_clip(cr);
    }
    if (ui::View* view = layer.view(); view && !onlyBackground) paintContent(cr, *view);
    else if (textLayer) paintTextLayer(cr, *textLayer, local.width(), glyphShadow ? look.shadowOpacity : 0);

    if (!layer.sublayers().empty()) {
        cairo_save(cr);
        cairo_translate(cr, -bounds.x(), -bounds.y());
        auto sublayers = layer.sublayers();  // painters may not change the tree, but be safe
        // Each sublayer leaves the clip and the target as it found them.
        BlendTarget siblings;
        BlendTarget* outer = f.siblings;
        f.siblings = &siblings;
        size_t run = sublayers.size();
        while (run > 0 && !sublayers[run - 1]->view() && sublayers[run - 1]->shouldRasterize()) --run;
        for (size_t i = 0; i < run; ++i) drawLayer(cr, *sublayers[i], f);
        if (run == sublayers.size() || !drawComposed(cr, layer, node, sublayers, run, f))
            for (size_t i = run; i < sublayers.size(); ++i) drawLayer(cr, *sublayers[i], f);
        f.siblings = outer;
        cairo_restore(cr);
    }
    if (clip) cairo_restore(cr);

    if (layer.borderWidth() > 0 && !layer.borderColor().isClear()) {
        double bw = layer.borderWidth();
        setColor(cr, layer.borderColor());
        cairo_set_line_width(cr, bw);
        roundedRect(cr, local.insetBy(bw / 2, bw / 2), std::max(0.0, look.cornerRadius - bw / 2));
        cairo_stroke(cr);
    }

    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

bool animatingLayer(const ui::Layer& layer) {
    if (layer.isHidden()) return false;
    // A paused layer's animations stand still: nothing to redraw for them.
    if (layer.hasAnimations() && layer.effectiveSpeed() != 0) return true;
    if (ui::View* v = layer.view()) {
        if (auto* s = dynamic_cast<ui::ActivityIndicatorView*>(v); s && s->isAnimating()) return true;
    }
    for (const auto& sub : layer.sublayers())
        if (animatingLayer(*sub)) return true;
    return false;
}

}  // namespace

void addViewPainter(ViewPainter painter) {
    if (painter) customPainters().push_back(std::move(painter));
}

bool hasViewPainters() { return !customPainters().empty(); }

namespace {

// textBitmapsHere: how many new bitmaps of rasterised text layers the frame makes itself (any
// number when negative).
void drawTree(cairo_t* cr, ui::View& root, const RenderOptions& options, int textBitmapsHere) {
    rasters().beginFrame(textBitmapsHere);
    cairo_save(cr);
    Rect frame = root.frame();
    if (dynamic_cast<ui::Window*>(&root)) {
        // The screen behind the window's views is black.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, frame.width(), frame.height());
        cairo_fill(cr);
    }
    cairo_translate(cr, -frame.x(), -frame.y());
    // The root's own frame origin is undone above, so its layer sits at the origin.
    FrameState state;
    // As many nodes as the last frame had: one allocation a frame, not one per layer.
    static thread_local size_t lastNodes = 0;
    state.nodes.reserve(lastNodes + 16);
    cairo_get_matrix(cr, &state.root);
    cairo_matrix_translate(&state.root, frame.x(), frame.y());  // the extents' origin is the frame's
    // The clock is read once for the whole frame.
    auto rootParent = root.layer().superlayer();
    const double rootParentTime = rootParent ? rootParent->localTime() : ui::Layer::mediaTime();
    collect(state, root.layer(), -frame.x(), -frame.y(), Rect(0, 0, frame.width(), frame.height()), true, rootParentTime);
    drawLayer(cr, root.layer(), state);
    lastNodes = state.nodes.size();
    rasters().endFrame();
    // An overlay that this frame did not compose (gone, or drawn no more) is let go.
    if (rasters().windowFrame()) {
        if (!composed().drawn) stopComposing();
        composed().drawn = false;
    }
    web::WebView::treeDrawn();
    cairo_restore(cr);
    if (options.drawStatusBar && !foundation::Screen::isStatusBarHidden()) {
        double h = foundation::Screen::statusBarHeight();
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, frame.width(), h);
        cairo_fill(cr);
        if (!options.statusBarText.empty()) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            drawTextLine(cr, options.statusBarText, Rect(0, 0, frame.width(), h), graphics::Font::kSystemFamily, true,
                         12, TextAlign::Center);
        }
        cairo_restore(cr);
    }
}

}  // namespace

void renderTree(cairo_t* cr, ui::View& root, const RenderOptions& options) {
    drawTree(cr, root, options, kTextBitmapsPerFrame);
}

cairo_surface_t* renderToSurface(ui::View& root, double scale, const RenderOptions& options) {
    Rect f = root.frame();
    int w = std::max(1, int(std::ceil(f.width() * scale)));
    int h = std::max(1, int(std::ceil(f.height() * scale)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    drawTree(cr, root, options, -1);  // a snapshot shows every layer
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

bool renderToPng(ui::View& root, const std::string& path, double scale, const RenderOptions& options,
                 std::string* error) {
    cairo_surface_t* s = renderToSurface(root, scale, options);
    cairo_status_t st = cairo_surface_status(s);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        if (error) *error = std::string("cannot write ") + path + ": " + cairo_status_to_string(st);
        return false;
    }
    return true;
}

bool treeIsAnimating(const ui::View& root) { return rasters().waiting() > 0 || animatingLayer(root.layer()); }

RasterCacheStats rasterCacheStats() {
    RasterCacheStats s = rasters().stats();
    s.directBlends = directBlendCount;
    return s;
}

void setDirectBlending(bool on) { directBlending = on; }

std::optional<RasterBitmap> rasterBitmapOf(const ui::Layer& layer) { return rasters().bitmapOf(layer); }

bool rasterBitmapWaits(const ui::Layer& layer) { return rasters().waits(layer); }

bool overlayIsComposed(const ui::Layer& layer) { return composedNow(layer); }

long composedPictures() { return composed().composer.pictures(); }

}  // namespace host

// Fontconfig, Pango and GTK keep their caches for the life of the process; the leak
// checker of sanitizer builds is told so. Weak: the graphics layer's list of the same
// libraries takes its place when that is linked too.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\nleak:libgobject\n"
           "leak:libfreetype\nleak:libgtk-4\nleak:libcairo\n";
}
