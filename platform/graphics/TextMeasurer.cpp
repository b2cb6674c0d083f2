#include "platform/graphics/TextMeasurer.h"

#include <pango/pangoft2.h>

#include <cmath>
#include <mutex>

namespace graphics {

namespace {

std::mutex gMutex;
TextMeasurer::FixedMetrics gFixed;

PangoContext* context() {
    static PangoContext* ctx = [] {
        PangoFontMap* map = pango_ft2_font_map_new();
        pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
        return pango_font_map_create_context(map);
    }();
    return ctx;
}

// Pango layout of the text; width < 0 means one line.
Size layoutSize(const std::string& text, const Font& font, double width, LineBreakMode mode, double maxHeight) {
    PangoLayout* layout = pango_layout_new(context());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.familyName().c_str());
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    if (width >= 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle logical;
    double w = 0, h = 0;
    int lines = pango_layout_get_line_count(layout);
    for (int i = 0; i < lines; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        double lineH = logical.height;
        if (maxHeight >= 0 && h + lineH > maxHeight && i > 0) break;
        w = std::max(w, double(logical.width));
        h += lineH;
    }
    pango_font_description_free(desc);
    g_object_unref(layout);
    if (width >= 0) w = std::min(w, width);
    return {std::ceil(w), std::ceil(h)};
}

Size fixedConstrained(const std::string& text, const Font& font, Size c) {
    Size one = gFixed(text, font);
    if (one.width <= c.width || text.empty()) return {std::ceil(one.width), std::ceil(one.height)};
    // Break between characters (UTF-8 sequences) at the constraint.
    double lineW = 0, maxW = 0, h = one.height;
    int linesAllowed = c.height > 0 ? std::max(1, int(c.height / one.height)) : 1 << 30;
    int lines = 1;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0) n = 4; else if (b >= 0xE0) n = 3; else if (b >= 0xC0) n = 2;
        double cw = gFixed(text.substr(i, n), font).width;
        if (lineW + cw > c.width && lineW > 0) {
            if (lines == linesAllowed) break;
            ++lines;
            h += one.height;
            maxW = std::max(maxW, lineW);
            lineW = 0;
        }
        lineW += cw;
        i += n;
    }
    maxW = std::max(maxW, lineW);
    return {std::ceil(maxW), std::ceil(h)};
}

}  // namespace

double Font::lineHeight() const { return TextMeasurer::sizeOfLine("Ag", *this).height; }

namespace TextMeasurer {

Size sizeOfLine(const std::string& text, const Font& font) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFixed) {
        Size s = gFixed(text, font);
        return {std::ceil(s.width), std::ceil(s.height)};
    }
    return layoutSize(text, font, -1, LineBreakMode::Clip, -1);
}

Size sizeConstrained(const std::string& text, const Font& font, Size constraint, LineBreakMode mode) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFixed) return fixedConstrained(text, font, constraint);
    bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    if (!wraps) {
        Size s = layoutSize(text, font, -1, mode, -1);
        return {std::min(s.width, constraint.width), s.height};
    }
    return layoutSize(text, font, constraint.width, mode, constraint.height > 0 ? constraint.height : -1);
}

void setFixedMetrics(FixedMetrics metrics) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFixed = std::move(metrics);
}

}  // namespace TextMeasurer
}  // namespace graphics

// Fontconfig and Pango keep their font caches for the life of the process, and so do GTK
// and the browser engine's script runtime; the leak checker of sanitizer builds is told so
// (no effect in other builds).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\nleak:libgobject\nleak:libfreetype\n"
           "leak:libgtk-4\nleak:libcairo\nleak:libgio\nleak:libjavascriptcoregtk\nleak:libwebkitgtk\n";
}
