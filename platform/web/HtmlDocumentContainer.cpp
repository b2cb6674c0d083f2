/*
 * Implements the litehtml document container with Pango for text and Cairo for drawing; every draw
 * call receives a cairo_t through litehtml's hdc handle. A font handle is a Font that owns a Pango
 * description and a cache of measured words, and text_width stores laid-out words in that cache so
 * draw_text can reuse them until delete_font releases them. Clips are kept on a stack and applied
 * again inside each draw call's save/restore pair. Images and imported style sheets come only from
 * bundled resources; each is read once per absolute address and cached, failures included.
 * Lengths, media features and language are fixed at 96 dpi and ja-JP.
 */
#include "platform/web/HtmlDocumentContainer.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <cstdint>
#include <unordered_map>

#include "platform/graphics/Image.h"
#include "platform/web/HtmlResources.h"

namespace web {

// The object behind each litehtml font handle; create_font allocates it and delete_font frees it
// with its description and kept layouts.
struct HtmlDocumentContainer::Font {
    PangoFontDescription* desc = nullptr;
    // litehtml decoration bits; decorate() turns them into Pango attributes on every layout made
    // for this font.
    unsigned decoration = 0;
    // Pixel metrics rounded up from Pango units; draw_text places the baseline with descent.
    int ascent = 0, descent = 0;
    // Words measured before: a page repeats its words (Japanese text is measured character
    // by character), and each measuring lays the word out anew; the first few thousand keep
    // their laid-out text for drawing, so that a frame draws without shaping them again.
    struct Word {
        int width = 0;
        PangoLayout* layout = nullptr;
    };
    // Keyed by the exact text passed to text_width; no entries are added once it holds
    // kMaxMeasuredWords.
    std::unordered_map<std::string, Word> words;
    // Number of entries in words whose layout is kept, capped at kMaxKeptLayouts; words past the
    // cap keep only their width.
    std::size_t layouts = 0;
};

namespace {

// Most bytes read for one bundled image.
constexpr std::size_t kMaxLocalFile = 8 * 1024 * 1024;
// Imported style sheets: each address once (so no cycle), a few, and not too much text.
constexpr std::size_t kMaxImports = 16;
// Total across all imports of one container, not per sheet.
constexpr std::size_t kMaxImportedBytes = 1024 * 1024;
// Both caps apply per font, so each font has its own 20000 widths and 4096 layouts.
constexpr std::size_t kMaxMeasuredWords = 20000;
constexpr std::size_t kMaxKeptLayouts = 4096;

// litehtml channels run from 0 to 255 and Cairo's from 0 to 1, so 128 becomes about 0.5.
void setColor(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void roundedRect(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r) {
    double x = p.x, y = p.y, w = p.width, h = p.height;
    // Only the horizontal radii are read, so elliptical corners are drawn as circular ones; when
    // all four are zero or less the box is a plain rectangle.
    if (r.top_left_x <= 0 && r.top_right_x <= 0 && r.bottom_left_x <= 0 && r.bottom_right_x <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Radii are capped at half the shorter side so that neighbouring arcs cannot cross; a 100x40
    // box with a radius of 30 gets 20.
    double limit = std::min(w, h) / 2;
    double tl = std::min<double>(r.top_left_x, limit), tr = std::min<double>(r.top_right_x, limit);
    double br = std::min<double>(r.bottom_right_x, limit), bl = std::min<double>(r.bottom_left_x, limit);
    cairo_new_sub_path(cr);
    // Corners are drawn clockwise from the top left, with angles measured from the x axis and y
    // pointing down, so π to 1.5π is the top-left quarter.
    cairo_arc(cr, x + tl, y + tl, tl, M_PI, 1.5 * M_PI);
    cairo_arc(cr, x + w - tr, y + tr, tr, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, 0.5 * M_PI);
    cairo_arc(cr, x + bl, y + h - bl, bl, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
}

// Copies the image into a new ARGB32 surface, reading four bytes per pixel with p[3] as alpha and
// p[0] to p[2] as red, green and blue, packed into native 32-bit words.
cairo_surface_t* surfaceOf(const graphics::Image& img) {
    int w = img.pixelWidth(), h = img.pixelHeight();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // A surface that failed to create is returned as it is, with no pixels copied.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    // Cairo needs a flush before its data is written directly, and mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const auto& px = img.pixels();
    for (int y = 0; y < h; ++y) {
        // Rows start at y*stride, because the stride can be wider than w*4.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            row[x] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Owns one reference to a font map and drops it on destruction.
struct ThreadFontMap {
    PangoFontMap* map = nullptr;
    ~ThreadFontMap() {
        if (map) g_object_unref(map);
    }
};

}  // namespace

HtmlDocumentContainer::HtmlDocumentContainer(bool ownFonts) {
    // Kept per thread, so containers on one thread share a map and none crosses threads.
    static thread_local ThreadFontMap threadFonts;
    ThreadFontMap own;
    ThreadFontMap& fonts = ownFonts ? own : threadFonts;
    if (!fonts.map) {
        fonts.map = pango_cairo_font_map_new();
        // At 72 dpi one point equals one device unit, so sizes set in create_font come out as
        // pixels.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fonts.map), 72);
    }
    pango_ = pango_font_map_create_context(fonts.map);  // holds the map it came from
    cairo_font_options_t* options = cairo_font_options_create();
    // Metric hinting is off so advances are not rounded to whole pixels, and a word measures the
    // same wherever it is drawn.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_, options);
    cairo_font_options_destroy(options);
    // The "ja" language affects font fallback and the metrics read in create_font.
    pango_context_set_language(pango_, pango_language_from_string("ja"));
}

// Failed images are cached as null and skipped here; unreffing the context also frees an owned
// font map.
HtmlDocumentContainer::~HtmlDocumentContainer() {
    for (auto& [src, surface] : images_)
        if (surface) cairo_surface_destroy(surface);
    g_object_unref(pango_);
}

void HtmlDocumentContainer::setDocumentURL(const URL& url) { base_ = url; }

void HtmlDocumentContainer::setViewport(int width, int height) {
    viewportWidth_ = width;
    viewportHeight_ = height;
}


// A non-empty baseurl replaces the document base, after being resolved against base_ itself.
URL HtmlDocumentContainer::resolve(const std::string& reference, const char* baseurl) const {
    URL base = base_;
    if (baseurl && *baseurl) base = URL::withString(baseurl, base_);
    return URL::withString(reference, base);
}

// ---- fonts and text ---------------------------------------------------------------------

litehtml::uint_ptr HtmlDocumentContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                                      litehtml::font_style italic, unsigned int decoration,
                                                      litehtml::font_metrics* fm) {
    // "\"Helvetica Neue\", Arial, sans-serif" → a family list Pango reads.
    std::string families;
    // Quotes are removed and commas kept, so "\"Helvetica Neue\", Arial" becomes "Helvetica Neue,
    // Arial", a comma-separated family list.
    for (const char* c = faceName ? faceName : ""; *c; ++c)
        if (*c != '"' && *c != '\'') families += *c;
    // A face that is empty or all quotes falls back to "sans-serif".
    if (families.empty()) families = get_default_font_name();
    auto* font = new Font;
    font->desc = pango_font_description_new();
    pango_font_description_set_family(font->desc, families.c_str());
    // Size is at least 1 px and is given in Pango units (PANGO_SCALE per pixel).
    pango_font_description_set_absolute_size(font->desc, std::max(1, size) * double(PANGO_SCALE));
    // Clamped to 100–1000, the range of CSS and Pango weights.
    pango_font_description_set_weight(font->desc, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(font->desc, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC
                                                                                     : PANGO_STYLE_NORMAL);
    font->decoration = decoration;
    PangoFontMetrics* metrics = pango_context_get_metrics(pango_, font->desc, nullptr);
    font->ascent = static_cast<int>(std::ceil(pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE)));
    font->descent = static_cast<int>(std::ceil(pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE)));
    pango_font_metrics_unref(metrics);
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = font->ascent + font->descent;
        // x-height is the ink height of an undecorated "x"; the temporary layout is freed at once.
        PangoLayout* x = layoutFor(*font, "x");
        PangoRectangle ink;
        pango_layout_get_pixel_extents(x, &ink, nullptr);
        g_object_unref(x);
        // When "x" draws no ink, half the ascent is used instead.
        fm->x_height = ink.height > 0 ? ink.height : font->ascent / 2;
        // Asks litehtml to draw spaces too for italic or decorated text.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    // The pointer itself is the handle; it stays valid until litehtml passes it to delete_font.
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HtmlDocumentContainer::delete_font(litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<Font*>(hFont);
    // A null handle is ignored.
    if (!font) return;
    // Only kept layouts hold a reference; entries storing only a width have a null layout.
    for (auto& [word, w] : font->words)
        if (w.layout) g_object_unref(w.layout);
    pango_font_description_free(font->desc);
    delete font;
}

// Returns a new layout with no decoration, which the caller must unref.
PangoLayout* HtmlDocumentContainer::layoutFor(const Font& font, const char* text) const {
    PangoLayout* layout = pango_layout_new(pango_);
    pango_layout_set_font_description(layout, font.desc);
    pango_layout_set_text(layout, text, -1);
    return layout;
}

namespace {

// A word as drawn: its font's decorations on it.
void decorate(PangoLayout* layout, unsigned decoration) {
    if (!decoration) return;
    PangoAttrList* attrs = pango_attr_list_new();
    if (decoration & litehtml::font_decoration_underline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (decoration & litehtml::font_decoration_linethrough)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    if (decoration & litehtml::font_decoration_overline)
        pango_attr_list_insert(attrs, pango_attr_overline_new(PANGO_OVERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

}  // namespace

int HtmlDocumentContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<Font*>(hFont);
    // Null or empty text measures 0 and is not cached.
    if (!font || !text || !*text) return 0;
    std::string word(text);
    // A word already measured in this font returns its stored width without new shaping.
    if (auto known = font->words.find(word); known != font->words.end()) return known->second.width;
    PangoLayout* layout = layoutFor(*font, text);
    decorate(layout, font->decoration);
    PangoRectangle logical;
    // The logical width is the advance rather than the ink, rounded to the nearest pixel: 12345
    // units / 1024 is about 12.06, giving 12.
    pango_layout_get_extents(layout, nullptr, &logical);
    int width = static_cast<int>(std::lround(logical.width / double(PANGO_SCALE)));
    // Past 20000 words nothing more is cached and each call measures again; past 4096 layouts a
    // word's width is stored with a null layout.
    if (font->words.size() < kMaxMeasuredWords) {
        bool keep = font->layouts < kMaxKeptLayouts;
        font->words.emplace(std::move(word), Font::Word{width, keep ? layout : nullptr});
        // A kept layout's single reference now belongs to the map, so it must not be unreffed
        // here.
        if (keep) {
            ++font->layouts;
            return width;
        }
    }
    // Reached when the layout is not kept, whether or not the width was stored.
    g_object_unref(layout);
    return width;
}

void HtmlDocumentContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                                      litehtml::uint_ptr hFont, litehtml::web_color color,
                                      const litehtml::position& pos) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    auto* font = reinterpret_cast<Font*>(hFont);
    // A null text draws nothing; an empty one still makes a layout.
    if (!cr || !font || !text) return;
    cairo_save(cr);
    // Clips are applied inside save/restore, so cairo_restore undoes them after this word.
    applyClips(cr);
    PangoLayout* layout = nullptr;
    // A kept layout already has its decoration from text_width; the extra reference lets one unref
    // below serve both branches.
    if (auto known = font->words.find(text); known != font->words.end() && known->second.layout) {
        layout = known->second.layout;
        g_object_ref(layout);
    } else {
        layout = layoutFor(*font, text);
        decorate(layout, font->decoration);
    }
    double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    setColor(cr, color);
    // Bottom minus descent is the text baseline, and subtracting the layout's own baseline gives
    // its top: bottom 120, descent 4 and baseline 13 put the layout at y 103.
    cairo_move_to(cr, pos.x, pos.bottom() - font->descent - baseline);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

// 96 pixels per 72 points, so 12 pt is 16 px and 10 pt rounds to 13.
int HtmlDocumentContainer::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }
int HtmlDocumentContainer::get_default_font_size() const { return 16; }
const litehtml::tchar_t* HtmlDocumentContainer::get_default_font_name() const { return "sans-serif"; }

namespace {

// Marks (and joiners) after one letter beyond this are dropped. Unicode's stream-safe form
// allows 30 in a row; real text uses a few.
constexpr int kMaxMarksPerLetter = 30;

// Zero-width non-joiner and joiner count as marks, so long joiner chains are bounded as well.
bool isMark(gunichar c) { return g_unichar_ismark(c) || c == 0x200C || c == 0x200D; }

// The text with each run of marks cut to the bound (the text itself when none is cut).
const char* boundMarks(const char* text, int bytes, std::string& storage) {
    // run counts the marks in a row since the last other character.
    int run = 0;
    const char* copied = text;
    for (const char* p = text; p < text + bytes; p = g_utf8_next_char(p)) {
        if (!isMark(g_utf8_get_char(p))) {
            run = 0;
            continue;
        }
        // From the 31st mark on, text up to this mark is copied out and copying restarts after it;
        // a letter with 33 marks keeps 30.
        if (++run <= kMaxMarksPerLetter) continue;
        storage.append(copied, p);
        copied = g_utf8_next_char(p);
    }
    // When nothing was dropped, the original pointer is returned and storage stays untouched.
    if (copied == text) return text;
    storage.append(copied, text + bytes);
    // The result points into storage, so it is valid only while the caller's string lives and is
    // unchanged.
    return storage.c_str();
}

}  // namespace

void HtmlDocumentContainer::split_text(const char* text,
                                       const std::function<void(const litehtml::tchar_t*)>& on_word,
                                       const std::function<void(const litehtml::tchar_t*)>& on_space) {
    // Null or empty text calls neither callback.
    if (!text || !*text) return;
    int bytes = static_cast<int>(strlen(text));
    // Glib's character stepping needs valid UTF-8, so invalid text goes out unsplit as one word.
    if (!g_utf8_validate(text, bytes, nullptr)) {
        on_word(text);
        return;
    }
    std::string bounded;
    text = boundMarks(text, bytes, bounded);
    // Bounding can shorten the text, so its length is counted again.
    bytes = static_cast<int>(strlen(text));
    int chars = static_cast<int>(g_utf8_strlen(text, bytes));
    // Pango fills one attribute per character plus one for the end position.
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    // Under "ja" rules most Japanese characters allow a break before them.
    pango_get_log_attrs(text, bytes, -1, pango_language_from_string("ja"), attrs.data(), chars + 1);
    std::string word;
    const char* p = text;
    for (int i = 0; i < chars; ++i) {
        const char* next = g_utf8_next_char(p);
        gunichar c = g_utf8_get_char(p);
        std::string ch(p, next);
        // Each blank is reported on its own, so three spaces make three on_space calls, and the
        // word before them is flushed first.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            if (!word.empty()) on_word(word.c_str());
            word.clear();
            on_space(ch.c_str());
        } else {
            // A place where a line may break (Japanese text: between most characters).
            if (!word.empty() && attrs[static_cast<std::size_t>(i)].is_line_break) {
                on_word(word.c_str());
                word.clear();
            }
            word += ch;
        }
        p = next;
    }
    // The last word has no blank after it, so it is sent here.
    if (!word.empty()) on_word(word.c_str());
}

void HtmlDocumentContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    // Empty or invalid UTF-8 text is left as it is.
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    // Copies the glib-allocated result into out and frees it.
    auto apply = [](gchar* s, std::string& out) {
        out = s;
        g_free(s);
    };
    switch (tt) {
        case litehtml::text_transform_uppercase:
            apply(g_utf8_strup(text.data(), static_cast<gssize>(text.size())), text);
            break;
        case litehtml::text_transform_lowercase:
            apply(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), text);
            break;
        // Only the first character of the whole text is upper-cased: "hello world" becomes "Hello
        // world".
        case litehtml::text_transform_capitalize: {
            const char* second = g_utf8_next_char(text.data());
            std::string first;
            // The upper-case form can be longer than one character, which is why it is built apart
            // and joined to the rest.
            apply(g_utf8_strup(text.data(), second - text.data()), first);
            text = first + std::string(second);
            break;
        }
        default:
            break;
    }
}

// ---- drawing ----------------------------------------------------------------------------

void HtmlDocumentContainer::applyClips(cairo_t* cr) const {
    // cairo_clip intersects, so each clip on the stack narrows the last, in push order.
    for (const auto& c : clips_) {
        litehtml::position box = c.box;
        // An axis marked invalid spans ±100000, which leaves that axis practically unclipped.
        if (!c.validX) {
            box.x = -100000;
            box.width = 200000;
        }
        if (!c.validY) {
            box.y = -100000;
            box.height = 200000;
        }
        roundedRect(cr, box, c.radius);
        cairo_clip(cr);
    }
}

void HtmlDocumentContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                                     bool valid_x, bool valid_y) {
    // set_clip has no hdc, so the clip is only stacked here and applied by each draw call.
    clips_.push_back({pos, bdr_radius, valid_x, valid_y});
}

void HtmlDocumentContainer::del_clip() {
    // A del_clip with no clip left is ignored.
    if (!clips_.empty()) clips_.pop_back();
}

void HtmlDocumentContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    cairo_save(cr);
    applyClips(cr);
    const auto& p = marker.pos;
    if (!marker.image.empty()) {
        // An image marker is scaled to fill the marker box; when the image cannot be loaded, the
        // shape below is drawn.
        if (cairo_surface_t* s = image(marker.image, marker.baseurl)) {
            cairo_translate(cr, p.x, p.y);
            // max(1, …) keeps a zero-sized surface from dividing by zero.
            cairo_scale(cr, p.width / double(std::max(1, cairo_image_surface_get_width(s))),
                        p.height / double(std::max(1, cairo_image_surface_get_height(s))));
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            // Restored here because this path returns before the restore at the end.
            cairo_restore(cr);
            return;
        }
    }
    setColor(cr, marker.color);
    double cx = p.x + p.width / 2.0, cy = p.y + p.height / 2.0, r = std::min(p.width, p.height) / 2.0;
    switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1);
            // The radius is shrunk by half the 1-px line so the stroke stays inside the box, but
            // never below 0.5.
            cairo_arc(cr, cx, cy, std::max(0.5, r - 0.5), 0, 2 * M_PI);
            cairo_stroke(cr);
            break;
        case litehtml::list_style_type_disc:
            cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
            cairo_fill(cr);
            break;
        default:
            break;  // numbered markers are drawn as text by the layout engine
    }
    cairo_restore(cr);
}

// Cached by absolute address, failures as null, so each image is read and decoded at most once per
// container.
cairo_surface_t* HtmlDocumentContainer::image(const std::string& src, const char* baseurl) {
    URL url = resolve(src, baseurl);
    auto found = images_.find(url.absoluteString());
    if (found != images_.end()) return found->second;
    cairo_surface_t* surface = nullptr;
    // Only bundled images: this engine fetches nothing from the network, nor from the disk.
    std::string data;
    // Reads at most kMaxLocalFile bytes.
    if (readBundledResource(url, kMaxLocalFile, data)) {
        if (auto img = graphics::Image::imageWithData(foundation::Bytes(data.begin(), data.end()))) surface = surfaceOf(*img);
    }
    // images_ owns the surface and the destructor frees it, so callers must not destroy what they
    // are given.
    images_[url.absoluteString()] = surface;
    return surface;
}

// The third argument is ignored and loading finishes before the call returns.
void HtmlDocumentContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    if (src) image(src, baseurl);
}

void HtmlDocumentContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                           litehtml::size& sz) {
    // A missing or failed image reports 0x0.
    cairo_surface_t* s = src ? image(src, baseurl) : nullptr;
    sz.width = s ? cairo_image_surface_get_width(s) : 0;
    sz.height = s ? cairo_image_surface_get_height(s) : 0;
}

void HtmlDocumentContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    cairo_save(cr);
    applyClips(cr);
    // The background is clipped to its own clip box and corners as well as to the stacked clips.
    roundedRect(cr, bg.clip_box, bg.border_radius);
    cairo_clip(cr);
    // A fully transparent colour is not painted.
    if (bg.color.alpha > 0) {
        setColor(cr, bg.color);
        cairo_paint(cr);
    }
    if (!bg.image.empty()) {
        cairo_surface_t* s = image(bg.image, bg.baseurl.c_str());
        // A zero image size would divide by zero in the scale below, so such an image is skipped.
        if (s && bg.image_size.width > 0 && bg.image_size.height > 0) {
            int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
            cairo_matrix_t m;
            // The matrix maps user space to image space: the scale is image pixels per drawn pixel
            // (a 200-px image drawn 100 wide gives 2), and the translation, applied first, puts
            // the image's origin at origin_box plus position.
            cairo_matrix_init_scale(&m, iw / double(bg.image_size.width), ih / double(bg.image_size.height));
            cairo_matrix_translate(&m, -(bg.origin_box.x + bg.position_x), -(bg.origin_box.y + bg.position_y));
            cairo_pattern_set_matrix(pattern, &m);
            double x = bg.origin_box.x + bg.position_x, y = bg.origin_box.y + bg.position_y;
            // The shape filled sets how far the pattern shows: the whole clip box for repeat, one
            // image-tall strip for repeat-x, one image-wide column for repeat-y, and else one
            // image.
            switch (bg.repeat) {
                case litehtml::background_repeat_repeat:
                    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
                    break;
                case litehtml::background_repeat_repeat_x:
                    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                    cairo_rectangle(cr, bg.clip_box.x, y, bg.clip_box.width, bg.image_size.height);
                    break;
                case litehtml::background_repeat_repeat_y:
                    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                    cairo_rectangle(cr, x, bg.clip_box.y, bg.image_size.width, bg.clip_box.height);
                    break;
                default:
                    cairo_rectangle(cr, x, y, bg.image_size.width, bg.image_size.height);
                    break;
            }
            cairo_set_source(cr, pattern);
            cairo_fill(cr);
            cairo_pattern_destroy(pattern);
        }
    }
    cairo_restore(cr);
}

void HtmlDocumentContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                         const litehtml::position& draw_pos, bool) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    // Nothing is drawn when litehtml reports the borders invisible.
    if (!cr || !borders.is_visible()) return;
    cairo_save(cr);
    applyClips(cr);
    // A side with width 0 or style none or hidden is skipped.
    auto shown = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    auto dash = [cr](const litehtml::border& b) {
        double d = b.width;
        if (b.style == litehtml::border_style_dotted) {
            // Dotted uses dashes and gaps one border-width long; dashed uses three widths; any
            // other style is drawn solid.
            cairo_set_dash(cr, &d, 1, 0);
        } else if (b.style == litehtml::border_style_dashed) {
            double pattern[] = {3 * d, 3 * d};
            cairo_set_dash(cr, pattern, 2, 0);
        } else {
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    };
    const auto& r = borders.radius;
    bool rounded = r.top_left_x > 0 || r.top_right_x > 0 || r.bottom_left_x > 0 || r.bottom_right_x > 0;
    const auto& t = borders.top;
    // With rounded corners the top side's colour, style and width are used for the whole outline,
    // and the path is inset by half the width so the stroke stays inside draw_pos.
    if (rounded && shown(t)) {
        // One colour and width all round, as rounded boxes nearly always have.
        setColor(cr, t.color);
        dash(t);
        cairo_set_line_width(cr, t.width);
        litehtml::position inner(draw_pos.x + t.width / 2.0, draw_pos.y + t.width / 2.0,
                                 draw_pos.width - t.width, draw_pos.height - t.width);
        roundedRect(cr, inner, r);
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    // Square boxes draw each side as a line centred half its width inward, so the sides overlap at
    // the corners.
    double x = draw_pos.x, y = draw_pos.y, w = draw_pos.width, h = draw_pos.height;
    auto side = [&](const litehtml::border& b, double x0, double y0, double x1, double y1) {
        if (!shown(b)) return;
        setColor(cr, b.color);
        dash(b);
        cairo_set_line_width(cr, b.width);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    };
    side(borders.top, x, y + t.width / 2.0, x + w, y + t.width / 2.0);
    side(borders.bottom, x, y + h - borders.bottom.width / 2.0, x + w, y + h - borders.bottom.width / 2.0);
    side(borders.left, x + borders.left.width / 2.0, y, x + borders.left.width / 2.0, y + h);
    side(borders.right, x + w - borders.right.width / 2.0, y, x + w - borders.right.width / 2.0, y + h);
    cairo_restore(cr);
}

// ---- the document's other needs -------------------------------------------------------

void HtmlDocumentContainer::set_caption(const litehtml::tchar_t* caption) { caption_ = caption ? caption : ""; }

// An empty value is ignored, a relative one resolves against the current base, and an unparsable
// one leaves the base unchanged.
void HtmlDocumentContainer::set_base_url(const litehtml::tchar_t* base_url) {
    if (!base_url || !*base_url) return;
    URL u = URL::withString(base_url, base_);
    if (!u.isEmpty()) base_ = u;
}

// Links are not collected here.
void HtmlDocumentContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// Taps find their links themselves (see HtmlEngine).
void HtmlDocumentContainer::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}

// Cursor changes are ignored.
void HtmlDocumentContainer::set_cursor(const litehtml::tchar_t*) {}

void HtmlDocumentContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                       litehtml::tstring& baseurl) {
    // The address resolves against the base litehtml gives for the sheet doing the import.
    URL u = resolve(url, baseurl.c_str());
    // Cleared first, so every refusal below yields an empty sheet.
    text.clear();
    // Bundled style sheets only, like images; each once, so that sheets that import each
    // other (or themselves) end.
    if (u.isEmpty() || imports_.size() >= kMaxImports || importedBytes_ >= kMaxImportedBytes) return;
    // The key drops the fragment, so "a.css#x" and "a.css" count once; the entry is added before
    // the read, so failed reads also use up kMaxImports.
    if (!imports_.insert(u.withoutFragment().absoluteString()).second) return;
    // The read is limited to what remains of the shared import budget.
    if (readBundledResource(u, kMaxImportedBytes - importedBytes_, text)) {
        importedBytes_ += text.size();
        // Relative addresses inside the imported sheet then resolve against that sheet's own
        // address.
        baseurl = u.absoluteString();
    }
}

void HtmlDocumentContainer::get_client_rect(litehtml::position& client) const {
    // The client area is the viewport from setViewport, at the origin.
    client = litehtml::position(0, 0, viewportWidth_, viewportHeight_);
}

std::shared_ptr<litehtml::element> HtmlDocumentContainer::create_element(const litehtml::tchar_t*,
                                                                         const litehtml::string_map&,
                                                                         const std::shared_ptr<litehtml::document>&) {
    // Returning null leaves element creation to litehtml.
    return nullptr;
}

void HtmlDocumentContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = viewportWidth_;
    media.height = viewportHeight_;
    media.device_width = viewportWidth_;
    media.device_height = viewportHeight_;
    // Eight bits per colour component and a screen of the viewport's size.
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    // 96 dpi, matching pt_to_px.
    media.resolution = 96;
}

void HtmlDocumentContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    // Always ja-JP, whatever the page declares.
    language = "ja";
    culture = "JP";
}

}  // namespace web
