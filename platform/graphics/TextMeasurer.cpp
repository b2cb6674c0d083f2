#include "platform/graphics/TextMeasurer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace graphics {

namespace {

std::mutex gMutex;
TextMeasurer::FixedMetrics gFixed;

// The renderer's font map type and options (no hinting, unhinted metrics), so that the
// widths measured here are the widths drawn.
PangoContext* context() {
    static PangoContext* ctx = [] {
        PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!map) map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(c, o);
        cairo_font_options_destroy(o);
        // The texts are Japanese: the renderer lays them out in the same language.
        pango_context_set_language(c, pango_language_from_string("ja"));
        return c;
    }();
    return ctx;
}

// A layout of the text in the font; a width above 0 wraps it there.
PangoLayout* newLayout(const std::string& text, const Font& font, double width, LineBreakMode mode) {
    PangoLayout* layout = pango_layout_new(context());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.familyName().c_str());
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, std::max(1.0, font.pointSize()) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

Size pangoLineSize(const std::string& text, const Font& font) {
    PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
    PangoRectangle logical;
    double w = 0, h = 0;
    int lines = pango_layout_get_line_count(layout);
    for (int i = 0; i < lines; ++i) {
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, i), nullptr, &logical);
        w = std::max(w, double(logical.width) / PANGO_SCALE);
        h += double(logical.height) / PANGO_SCALE;
    }
    g_object_unref(layout);
    return {std::ceil(w), std::ceil(h)};
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimEnd(std::string s) {
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    return s;
}

std::string restOf(const std::string& text, size_t from) {
    std::string rest = text.substr(std::min(from, text.size()));
    std::replace(rest.begin(), rest.end(), '\n', ' ');
    std::replace(rest.begin(), rest.end(), '\r', ' ');
    return trimEnd(rest);
}

// Keeps the first maxLines lines; the last one kept then takes the rest of the text.
void cutToLines(TextMeasurer::BrokenText& out, const std::vector<size_t>& starts, const std::string& text,
                int maxLines, double width) {
    if (maxLines <= 0 || out.lines.size() <= size_t(maxLines)) return;
    size_t last = size_t(maxLines) - 1;
    out.lines.resize(size_t(maxLines));
    std::string rest = restOf(text, starts[last]);
    if (rest == out.lines[last].text) return;  // only blanks and empty lines were cut
    out.lines[last].text = rest;
    out.lines[last].width = width > 0 ? width : out.lines[last].width;
    out.truncated = true;
}

// A character that may not begin a Japanese line: closing brackets and punctuation, and
// (the strict rule, which Pango's own breaking leaves out) small kana and the prolonged
// sound mark.
bool mayNotStartALine(gunichar c) {
    switch (g_unichar_break_type(c)) {
        case G_UNICODE_BREAK_CLOSE_PUNCTUATION:
        case G_UNICODE_BREAK_CLOSE_PARANTHESIS:
        case G_UNICODE_BREAK_EXCLAMATION:
        case G_UNICODE_BREAK_INFIX_SEPARATOR:
        case G_UNICODE_BREAK_NON_STARTER:
        case G_UNICODE_BREAK_CONDITIONAL_JAPANESE_STARTER: return true;
        default: return false;
    }
}

bool isJapanese(gunichar c) {
    GUnicodeScript s = g_unichar_get_script(c);
    return s == G_UNICODE_SCRIPT_HAN || s == G_UNICODE_SCRIPT_HIRAGANA || s == G_UNICODE_SCRIPT_KATAKANA;
}

// Forbids the break between the character that starts at `before` and the one after it.
void keepTogether(PangoAttrList* attrs, const std::string& text, size_t before) {
    const char* after = g_utf8_next_char(text.c_str() + before);
    PangoAttribute* a = pango_attr_allow_breaks_new(FALSE);
    a->start_index = guint(before);
    a->end_index = guint(g_utf8_next_char(after) - text.c_str());
    pango_attr_list_insert(attrs, a);
}

// No line starts with a small kana or the prolonged sound mark.
PangoAttrList* japaneseBreaks(const std::string& text) {
    PangoAttrList* attrs = pango_attr_list_new();
    const char* begin = text.c_str();
    const char* prev = nullptr;
    for (const char* p = begin; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (prev && g_unichar_break_type(c) == G_UNICODE_BREAK_CONDITIONAL_JAPANESE_STARTER)
            keepTogether(attrs, text, size_t(prev - begin));
        prev = p;
    }
    return attrs;
}

// A wrapped paragraph that would end on one Japanese character and its closing punctuation
// ("か？", "ん。" alone on the last line): the start of the break before it, so that the
// character before comes down too. npos when the paragraph ends well.
size_t widowBreak(PangoLayout* layout, const std::string& text, int i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
    if (i == 0 || line->is_paragraph_start) return std::string::npos;
    PangoLayoutLine* next = i + 1 < pango_layout_get_line_count(layout) ? pango_layout_get_line_readonly(layout, i + 1)
                                                                       : nullptr;
    if (next && !next->is_paragraph_start) return std::string::npos;  // not the paragraph's last line
    const char* begin = text.c_str() + line->start_index;
    const char* end = begin + line->length;
    int content = 0;
    gunichar first = 0;
    for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c) || mayNotStartALine(c)) continue;
        if (++content == 1) first = c;
    }
    if (content != 1 || !isJapanese(first) || !isJapanese(g_utf8_get_char(begin))) return std::string::npos;
    PangoLayoutLine* previous = pango_layout_get_line_readonly(layout, i - 1);
    const char* prevBegin = text.c_str() + previous->start_index;
    if (g_utf8_strlen(prevBegin, previous->length) < 3) return std::string::npos;  // too narrow to mend
    return size_t(g_utf8_find_prev_char(text.c_str(), begin) - text.c_str());
}

TextMeasurer::BrokenText pangoBreak(const std::string& text, const Font& font, double width, LineBreakMode mode,
                                    int maxLines) {
    TextMeasurer::BrokenText out;
    PangoLayout* layout = newLayout(text, font, width, mode);
    if (width > 0) {
        PangoAttrList* attrs = japaneseBreaks(text);
        PangoAttrList* first = pango_attr_list_copy(attrs);  // the mends below go to attrs only
        pango_layout_set_attributes(layout, first);
        pango_attr_list_unref(first);
        bool mended = false;
        for (int i = 0; i < pango_layout_get_line_count(layout); ++i) {
            size_t at = widowBreak(layout, text, i);
            if (at == std::string::npos) continue;
            keepTogether(attrs, text, at);
            mended = true;
        }
        if (mended) {
            PangoAttrList* again = pango_attr_list_copy(attrs);
            pango_layout_set_attributes(layout, again);
            pango_attr_list_unref(again);
        }
        pango_attr_list_unref(attrs);
    }
    std::vector<size_t> starts;
    PangoRectangle logical;
    int count = pango_layout_get_line_count(layout);
    for (int i = 0; i < count; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        pango_layout_line_get_extents(line, nullptr, &logical);
        if (i == 0) out.lineHeight = std::ceil(double(logical.height) / PANGO_SCALE);
        size_t start = size_t(line->start_index), length = size_t(line->length);
        std::string t = trimEnd(text.substr(start, length));
        double w = 0;
        if (!t.empty()) {
            // The drawn width of the line without its trailing blanks.
            int x = 0;
            pango_layout_line_index_to_x(line, int(start + t.size()), FALSE, &x);
            int x0 = 0;
            pango_layout_line_index_to_x(line, int(start), FALSE, &x0);
            w = std::ceil(std::abs(double(x - x0)) / PANGO_SCALE);
        }
        if (width > 0) w = std::min(w, std::ceil(width));
        starts.push_back(start);
        out.lines.push_back({t, w});
    }
    g_object_unref(layout);
    if (out.lineHeight == 0) out.lineHeight = pangoLineSize("Ag", font).height;
    cutToLines(out, starts, text, maxLines, width);
    return out;
}

size_t utf8Length(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

TextMeasurer::BrokenText fixedBreak(const std::string& text, const Font& font, double width, LineBreakMode mode,
                                    int maxLines) {
    TextMeasurer::BrokenText out;
    out.lineHeight = std::ceil(gFixed(text.empty() ? std::string("Ag") : text, font).height);
    std::vector<size_t> starts;
    auto emit = [&](size_t from, size_t to) {
        std::string t = trimEnd(text.substr(from, to - from));
        starts.push_back(from);
        double w = t.empty() ? 0 : std::ceil(gFixed(t, font).width);
        out.lines.push_back({t, width > 0 ? std::min(w, std::ceil(width)) : w});
    };
    bool words = mode != LineBreakMode::CharacterWrap;
    size_t lineStart = 0;
    double lineW = 0;
    size_t breakAt = std::string::npos;  // just after the last blank of the line
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8Length(static_cast<unsigned char>(text[i]));
        if (text[i] == '\n') {
            emit(lineStart, i);
            lineStart = i + 1, lineW = 0, breakAt = std::string::npos;
            i += 1;
            continue;
        }
        double cw = gFixed(text.substr(i, n), font).width;
        bool blank = text[i] == ' ' || text[i] == '\t';
        if (width > 0 && !blank && lineW + cw > width && lineW > 0) {
            size_t cut = words && breakAt != std::string::npos ? breakAt : i;
            emit(lineStart, cut);
            lineStart = cut, breakAt = std::string::npos, lineW = 0;
            for (size_t j = cut; j < i;) {  // what moves down with the word
                size_t m = utf8Length(static_cast<unsigned char>(text[j]));
                lineW += gFixed(text.substr(j, m), font).width;
                j += m;
            }
        }
        lineW += cw;
        i += n;
        if (blank) breakAt = i;
    }
    emit(lineStart, text.size());
    cutToLines(out, starts, text, maxLines, width);
    return out;
}

// Pango's attributes of each character of the text (one more than its characters), and the
// byte offset where each character starts (with the text's end last).
struct CharacterAttrs {
    std::vector<PangoLogAttr> attrs;
    std::vector<size_t> offsets;
};

CharacterAttrs characterAttrs(const std::string& text) {
    CharacterAttrs out;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    for (const char* p = begin; p && p < end; p = g_utf8_find_next_char(p, end)) out.offsets.push_back(size_t(p - begin));
    out.offsets.push_back(text.size());
    out.attrs.resize(out.offsets.size());
    pango_get_log_attrs(begin, int(text.size()), -1, pango_language_from_string("ja"), out.attrs.data(),
                        int(out.attrs.size()));
    return out;
}

// The character number of a byte offset (the one that starts at or before it).
size_t characterAt(const CharacterAttrs& a, size_t index) {
    auto it = std::upper_bound(a.offsets.begin(), a.offsets.end(), index);
    return it == a.offsets.begin() ? 0 : size_t(it - a.offsets.begin()) - 1;
}

// The cursor position at or before the index.
size_t caretAtOrBefore(const CharacterAttrs& a, size_t index) {
    for (size_t c = characterAt(a, index); c > 0; --c)
        if (a.attrs[c].is_cursor_position) return a.offsets[c];
    return 0;
}

size_t byteIndexAfter(const std::string& text, int index, int trailing) {
    const char* begin = text.c_str();
    const char* p = begin + std::clamp(index, 0, int(text.size()));
    const char* end = begin + text.size();
    for (; trailing > 0 && p < end; --trailing) {
        const char* next = g_utf8_find_next_char(p, end);
        p = next ? next : end;
    }
    return size_t(p - begin);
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
    return pangoLineSize(text, font);
}

Size sizeConstrained(const std::string& text, const Font& font, Size constraint, LineBreakMode mode) {
    bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    if (!wraps) {
        Size s = sizeOfLine(text, font);
        return {std::min(s.width, std::ceil(constraint.width)), s.height};
    }
    BrokenText broken = breakLines(text, font, constraint.width, mode);
    size_t keep = broken.lines.size();
    if (constraint.height > 0 && broken.lineHeight > 0)
        keep = std::min(keep, std::max<size_t>(1, size_t(std::floor(constraint.height / broken.lineHeight + 1e-9))));
    double w = 0;
    for (size_t i = 0; i < keep; ++i) w = std::max(w, broken.lines[i].width);
    return {w, broken.lineHeight * double(keep)};
}

BrokenText breakLines(const std::string& text, const Font& font, double width, LineBreakMode mode, int maxLines) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFixed ? fixedBreak(text, font, width, mode, maxLines) : pangoBreak(text, font, width, mode, maxLines);
}

double caretX(const std::string& text, const Font& font, size_t index) {
    const size_t at = caretAtOrBefore(characterAttrs(text), std::min(index, text.size()));
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFixed) return at == 0 ? 0 : gFixed(text.substr(0, at), font).width;
    PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(at), &strong, nullptr);
    g_object_unref(layout);
    return double(strong.x) / PANGO_SCALE;
}

size_t caretIndexAtX(const std::string& text, const Font& font, double x) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gFixed) {
            PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
            int index = 0, trailing = 0;
            pango_layout_xy_to_index(layout, int(std::lround(x * PANGO_SCALE)), 0, &index, &trailing);
            g_object_unref(layout);
            return byteIndexAfter(text, index, trailing);
        }
    }
    // Fixed metrics: the nearest cursor position by the widths of the text before each.
    CharacterAttrs a = characterAttrs(text);
    size_t best = 0;
    double bestDistance = std::abs(x);
    for (size_t c = 1; c < a.offsets.size(); ++c) {
        if (!a.attrs[c].is_cursor_position) continue;
        double d = std::abs(caretX(text, font, a.offsets[c]) - x);
        if (d < bestDistance) best = a.offsets[c], bestDistance = d;
    }
    return best;
}

size_t moveCaretVisually(const std::string& text, const Font& font, size_t index, int direction) {
    index = caretAtOrBefore(characterAttrs(text), std::min(index, text.size()));
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gFixed) {
            PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
            int moved = 0, trailing = 0;
            pango_layout_move_cursor_visually(layout, TRUE, int(index), 0, direction > 0 ? 1 : -1, &moved, &trailing);
            g_object_unref(layout);
            // Past either end of the line the caret stays at that end.
            if (moved < 0) return 0;
            if (moved == G_MAXINT) return text.size();
            return byteIndexAfter(text, moved, trailing);
        }
    }
    return direction > 0 ? nextCaretIndex(text, index) : previousCaretIndex(text, index);
}

size_t previousCaretIndex(const std::string& text, size_t index) {
    CharacterAttrs a = characterAttrs(text);
    index = std::min(index, text.size());
    return index == 0 ? 0 : caretAtOrBefore(a, index - 1);
}

size_t nextCaretIndex(const std::string& text, size_t index) {
    CharacterAttrs a = characterAttrs(text);
    for (size_t c = characterAt(a, std::min(index, text.size())) + 1; c < a.offsets.size(); ++c)
        if (a.attrs[c].is_cursor_position) return a.offsets[c];
    return text.size();
}

std::pair<size_t, size_t> wordAround(const std::string& text, size_t index) {
    CharacterAttrs a = characterAttrs(text);
    const size_t at = characterAt(a, std::min(index, text.size()));
    // The word starts at the word start at or before the character (or just before the
    // index, when it stands at a word's end).
    size_t c = at;
    if (c < a.offsets.size() - 1 && a.attrs[c].is_white && c > 0 && !a.attrs[c - 1].is_white) --c;
    if (c == a.offsets.size() - 1 && c > 0) --c;
    if (a.attrs[c].is_white) return {a.offsets[at], a.offsets[at]};
    size_t first = c;
    while (first > 0 && !a.attrs[first].is_word_start) --first;
    size_t last = c + 1;
    while (last < a.offsets.size() - 1 && !a.attrs[last].is_word_end) ++last;
    return {a.offsets[first], a.offsets[last]};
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
