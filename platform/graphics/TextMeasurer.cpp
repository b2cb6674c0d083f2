#include "platform/graphics/TextMeasurer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace graphics {

namespace {

std::mutex gMutex;
TextMeasurer::FixedMetrics gFixed;
std::atomic<std::size_t> gCharactersLaidOut{0};
// Points to the pixels of the window's picture: texts are laid out in those pixels, as the
// renderer draws them there (see setDeviceScale).
std::atomic<double> gDeviceScale{1.0};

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
    const double scale = gDeviceScale.load();
    PangoLayout* layout = pango_layout_new(context());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.familyName().c_str());
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, std::max(1.0, font.pointSize()) * scale * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * scale * PANGO_SCALE));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

Size pangoLineSize(const std::string& text, const Font& font) {
    PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
    gCharactersLaidOut += std::size_t(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
    const double unit = PANGO_SCALE * gDeviceScale.load();
    PangoRectangle logical;
    double w = 0, h = 0;
    PangoLayoutIter* lines = pango_layout_get_iter(layout);
    do {
        pango_layout_line_get_extents(pango_layout_iter_get_line_readonly(lines), nullptr, &logical);
        w = std::max(w, double(logical.width) / unit);
        h += double(logical.height) / unit;
    } while (pango_layout_iter_next_line(lines));
    pango_layout_iter_free(lines);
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
// character before comes down too. npos when the paragraph ends well. The line's neighbours
// come with it (null at the text's ends), so that the lines are walked once.
size_t widowBreak(PangoLayoutLine* previous, PangoLayoutLine* line, PangoLayoutLine* next, const std::string& text) {
    if (!previous || line->is_paragraph_start) return std::string::npos;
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
    const char* prevBegin = text.c_str() + previous->start_index;
    if (g_utf8_strlen(prevBegin, previous->length) < 3) return std::string::npos;  // too narrow to mend
    return size_t(g_utf8_find_prev_char(text.c_str(), begin) - text.c_str());
}

// The lines of a whole text, with where each starts in it.
struct Lines {
    std::vector<TextMeasurer::TextLine> lines;
    std::vector<size_t> starts;
    double lineHeight = 0;
    // Every line of the text is here; else only the first lines of it, which the rest of
    // the text cannot change.
    bool complete = true;
    // What breakLines made of these lines for a number of lines kept (the rest of the text
    // measured for the last one), asked again at each drawing.
    mutable std::unordered_map<int, TextMeasurer::BrokenText> kept;
};

// One paragraph (no newline in it) on the layout, its lines added to out with their starts
// counted from `offset`.
void breakParagraph(PangoLayout* layout, const std::string& text, size_t offset, double width, Lines& out) {
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    if (width > 0) {
        PangoAttrList* attrs = japaneseBreaks(text);
        PangoAttrList* first = pango_attr_list_copy(attrs);  // the mends below go to attrs only
        pango_layout_set_attributes(layout, first);
        pango_attr_list_unref(first);
        bool mended = false;
        PangoLayoutLine* previous = nullptr;
        for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
            auto* line = static_cast<PangoLayoutLine*>(l->data);
            auto* next = l->next ? static_cast<PangoLayoutLine*>(l->next->data) : nullptr;
            size_t at = widowBreak(previous, line, next, text);
            previous = line;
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
    const double unit = PANGO_SCALE * gDeviceScale.load();
    PangoRectangle logical;
    PangoLayoutIter* lines = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
        pango_layout_line_get_extents(line, nullptr, &logical);
        if (out.lines.empty()) out.lineHeight = std::ceil(double(logical.height) / unit);
        size_t start = size_t(line->start_index), length = size_t(line->length);
        std::string t = trimEnd(text.substr(start, length));
        double w = 0;
        if (!t.empty()) {
            // The drawn width of the line without its trailing blanks.
            int x = 0;
            pango_layout_line_index_to_x(line, int(start + t.size()), FALSE, &x);
            int x0 = 0;
            pango_layout_line_index_to_x(line, int(start), FALSE, &x0);
            w = std::ceil(std::abs(double(x - x0)) / unit);
        }
        if (width > 0) w = std::min(w, std::ceil(width));
        out.starts.push_back(offset + start);
        out.lines.push_back({t, w});
    } while (pango_layout_iter_next_line(lines));
    pango_layout_iter_free(lines);
}

// Each paragraph is laid out on its own: Pango walks a layout's attributes (the Japanese
// breaks) from the start for every paragraph, which grows with the square of the text.
Lines pangoBreak(const std::string& text, const Font& font, double width, LineBreakMode mode) {
    Lines out;
    PangoLayout* layout = newLayout("", font, width, mode);
    gCharactersLaidOut += std::size_t(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
    for (size_t from = 0;;) {
        const size_t end = text.find_first_of("\r\n", from);
        breakParagraph(layout, text.substr(from, (end == std::string::npos ? text.size() : end) - from), from, width, out);
        if (end == std::string::npos) break;
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    g_object_unref(layout);
    if (out.lineHeight == 0) out.lineHeight = pangoLineSize("Ag", font).height;
    return out;
}

size_t utf8Length(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

Lines fixedBreak(const std::string& text, const Font& font, double width, LineBreakMode mode) {
    Lines out;
    out.lineHeight = std::ceil(gFixed(text.empty() ? std::string("Ag") : text, font).height);
    auto emit = [&](size_t from, size_t to) {
        std::string t = trimEnd(text.substr(from, to - from));
        out.starts.push_back(from);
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
    return out;
}

// The layouts made lately, so that one text is laid out once for each change of its font or
// width, however often a row asks for its height, its layout and its drawing. Bounded by
// what they hold (their texts and lines) and by their number; the least recently used go
// first. Used under gMutex.
template <class Value>
class RecentLayouts {
public:
    RecentLayouts(std::size_t budgetBytes, std::size_t entries) : budget_(budgetBytes), entries_(entries) {}
    const Value* find(const std::string& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        it->second.used = ++clock_;
        return &it->second.value;
    }
    Value put(const std::string& key, Value value, std::size_t cost) {
        if (auto it = map_.find(key); it != map_.end()) {
            bytes_ -= it->second.cost;
            map_.erase(it);
        }
        // A layout larger than half the budget is not kept: it would push out every other.
        if (cost > budget_ / 2) return value;
        while (!map_.empty() && (bytes_ + cost > budget_ || map_.size() >= entries_)) dropOldest();
        bytes_ += cost;
        auto& slot = map_[key];
        slot = {std::move(value), cost, ++clock_};
        return slot.value;
    }
    void clear() {
        map_.clear();
        bytes_ = 0;
    }

private:
    struct Slot {
        Value value;
        std::size_t cost = 0;
        std::uint64_t used = 0;
    };
    void dropOldest() {
        auto oldest = map_.begin();
        for (auto it = map_.begin(); it != map_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        bytes_ -= oldest->second.cost;
        map_.erase(oldest);
    }
    std::unordered_map<std::string, Slot> map_;
    std::size_t budget_, entries_, bytes_ = 0;
    std::uint64_t clock_ = 0;
};

// Room for the lines of every row a few screens of lists show, and of their pages' texts.
constexpr std::size_t kLayoutBudgetBytes = std::size_t(8) << 20;
constexpr std::size_t kLayoutEntries = 2048;
constexpr std::size_t kLineSizeBudgetBytes = std::size_t(2) << 20;

RecentLayouts<std::shared_ptr<const Lines>>& brokenTexts() {
    static RecentLayouts<std::shared_ptr<const Lines>> cache(kLayoutBudgetBytes, kLayoutEntries);
    return cache;
}
RecentLayouts<Size>& lineSizes() {
    static RecentLayouts<Size> cache(kLineSizeBudgetBytes, kLayoutEntries);
    return cache;
}

std::string fontKey(const Font& font) {
    return font.familyName() + (font.isBold() ? "/b/" : "/r/") + std::to_string(font.pointSize()) + "@" +
           std::to_string(gDeviceScale.load());
}

std::size_t utf8Start(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

Size lineSizeLocked(const std::string& text, const Font& font) {
    std::string key = fontKey(font);
    key.push_back('\n');
    key.append(text);
    if (const Size* known = lineSizes().find(key)) return *known;
    Size s;
    if (gFixed) {
        Size f = gFixed(text, font);
        s = {std::ceil(f.width), std::ceil(f.height)};
    } else {
        s = pangoLineSize(text, font);
    }
    return lineSizes().put(key, s, key.size() + sizeof(Size));
}

Lines wholeBreak(const std::string& text, const Font& font, double width, LineBreakMode mode) {
    return gFixed ? fixedBreak(text, font, width, mode) : pangoBreak(text, font, width, mode);
}

// The first `atLeast` lines of the text (0: all of them), from as little of its start as
// gives them: a start of the text that breaks into two lines more than are needed (its last
// line is cut short, and the line before it may be mended as a paragraph's end) gives the
// same lines as the whole text before those two. Each try takes twice the text of the one
// before, so the cost grows with what is kept, not with the text.
Lines breakStart(const std::string& text, const Font& font, double width, LineBreakMode mode, std::size_t atLeast) {
    if (atLeast > 0) {
        // A line holds at most as many characters as a quarter of an em each fills, each of
        // at most four bytes.
        const double em = std::max(1.0, font.pointSize());
        const std::size_t perLine = 4 * (std::size_t(std::max(0.0, width) / (em / 4)) + 8);
        for (std::size_t bytes = (atLeast + 3) * perLine; bytes < text.size(); bytes *= 2) {
            Lines start = wholeBreak(text.substr(0, utf8Start(text, bytes)), font, width, mode);
            if (start.lines.size() < atLeast + 2) continue;
            start.lines.resize(start.lines.size() - 2);
            start.starts.resize(start.lines.size());
            start.complete = false;
            return start;
        }
    }
    return wholeBreak(text, font, width, mode);
}

// The text's lines at the width, at least `atLeast` of them (0: every one).
std::shared_ptr<const Lines> linesOf(const std::string& text, const Font& font, double width, LineBreakMode mode,
                                     std::size_t atLeast) {
    std::string key = fontKey(font);
    key.append("/").append(std::to_string(width)).push_back(char('0' + int(mode)));
    key.push_back('\n');
    key.append(text);
    if (const auto* known = brokenTexts().find(key))
        if ((*known)->complete || (atLeast > 0 && (*known)->lines.size() >= atLeast)) return *known;
    auto lines = std::make_shared<const Lines>(breakStart(text, font, width, mode, atLeast));
    std::size_t cost = key.size() + lines->starts.size() * sizeof(std::size_t);
    for (const auto& l : lines->lines) cost += l.text.size() + sizeof(TextMeasurer::TextLine);
    return brokenTexts().put(key, lines, cost);
}

bool onlyBlanksFrom(const std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (!isBlank(text[i])) return false;
    return true;
}

// The rest of the text from `from` on one line (its newlines as blanks), as much of it as
// passes the width: the drawing truncates or clips it there, so what lies further never shows.
std::string restOnALine(const std::string& text, std::size_t from, const Font& font, double width) {
    constexpr std::size_t kShortRest = 1024;
    for (std::size_t bytes = kShortRest;; bytes *= 2) {
        if (from + bytes >= text.size()) return restOf(text, from);
        std::string rest = text.substr(from, utf8Start(text, from + bytes) - from);
        std::replace(rest.begin(), rest.end(), '\n', ' ');
        std::replace(rest.begin(), rest.end(), '\r', ' ');
        if (width <= 0 || lineSizeLocked(rest, font).width > width) return trimEnd(rest);
    }
}

TextMeasurer::BrokenText keptLines(const Lines& all, const std::string& text, const Font& font, double width,
                                   int maxLines) {
    TextMeasurer::BrokenText out;
    out.lineHeight = all.lineHeight;
    if (maxLines <= 0 || (all.complete && all.lines.size() <= std::size_t(maxLines))) {
        out.lines = all.lines;
        return out;
    }
    // Keeps the first maxLines lines; the last one kept then takes the rest of the text.
    const std::size_t last = std::size_t(maxLines) - 1;
    out.lines.assign(all.lines.begin(), all.lines.begin() + maxLines);
    const std::size_t start = all.starts[last];
    if (onlyBlanksFrom(text, start + out.lines[last].text.size())) return out;  // only blanks and empty lines were cut
    out.lines[last].text = restOnALine(text, start, font, width);
    out.lines[last].width = width > 0 ? width : out.lines[last].width;
    out.truncated = true;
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
    return lineSizeLocked(text, font);
}

ShownLine lineAtWidth(const std::string& text, const Font& font, double width, LineEnds keep) {
    // A short text is measured whole, as it always was.
    constexpr std::size_t kShortLine = 256;
    std::lock_guard<std::mutex> lock(gMutex);
    for (std::size_t bytes = kShortLine;; bytes *= 2) {
        const std::size_t needed = keep == LineEnds::Both ? 2 * bytes : bytes;
        if (needed >= text.size() || width <= 0) return {text, lineSizeLocked(text, font)};
        std::string head, tail;
        Size headSize, tailSize;
        if (keep != LineEnds::End) {
            head = text.substr(0, utf8Start(text, bytes));
            headSize = lineSizeLocked(head, font);
            if (headSize.width <= width) continue;
        }
        if (keep != LineEnds::Start) {
            tail = text.substr(utf8Start(text, text.size() - bytes));
            tailSize = lineSizeLocked(tail, font);
            if (tailSize.width <= width) continue;
        }
        return {head + tail, {std::max(headSize.width, tailSize.width), std::max(headSize.height, tailSize.height)}};
    }
}

Size sizeConstrained(const std::string& text, const Font& font, Size constraint, LineBreakMode mode) {
    bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    if (!wraps) {
        Size s = lineAtWidth(text, font, std::ceil(constraint.width), LineEnds::Start).size;
        return {std::min(s.width, std::ceil(constraint.width)), s.height};
    }
    std::lock_guard<std::mutex> lock(gMutex);
    // As many lines as fit the height: first as many as lines of the font's own height fit,
    // more when the text's lines are lower.
    std::size_t wanted = 0;
    if (constraint.height > 0) {
        const double one = lineSizeLocked("Ag", font).height;
        if (one > 0) wanted = std::size_t(std::floor(constraint.height / one + 1e-9)) + 1;
    }
    for (;;) {
        auto lines = linesOf(text, font, constraint.width, mode, wanted);
        std::size_t keep = lines->lines.size();
        if (constraint.height > 0 && lines->lineHeight > 0)
            keep = std::min(keep, std::max<std::size_t>(1, std::size_t(std::floor(constraint.height / lines->lineHeight + 1e-9))));
        if (!lines->complete && keep >= lines->lines.size()) {
            wanted = 2 * keep + 1;
            continue;
        }
        double w = 0;
        for (std::size_t i = 0; i < keep; ++i) w = std::max(w, lines->lines[i].width);
        return {w, lines->lineHeight * double(keep)};
    }
}

BrokenText breakLines(const std::string& text, const Font& font, double width, LineBreakMode mode, int maxLines) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto lines = linesOf(text, font, width, mode, maxLines > 0 ? std::size_t(maxLines) : 0);
    auto kept = lines->kept.find(maxLines);
    if (kept == lines->kept.end()) kept = lines->kept.emplace(maxLines, keptLines(*lines, text, font, width, maxLines)).first;
    return kept->second;
}

std::size_t charactersLaidOut() { return gCharactersLaidOut.load(); }

double caretX(const std::string& text, const Font& font, size_t index) {
    const size_t at = caretAtOrBefore(characterAttrs(text), std::min(index, text.size()));
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFixed) return at == 0 ? 0 : gFixed(text.substr(0, at), font).width;
    PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(at), &strong, nullptr);
    g_object_unref(layout);
    return double(strong.x) / (PANGO_SCALE * gDeviceScale.load());
}

size_t caretIndexAtX(const std::string& text, const Font& font, double x) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gFixed) {
            PangoLayout* layout = newLayout(text, font, -1, LineBreakMode::Clip);
            int index = 0, trailing = 0;
            pango_layout_xy_to_index(layout, int(std::lround(x * gDeviceScale.load() * PANGO_SCALE)), 0, &index, &trailing);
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

void setDeviceScale(double scale) {
    if (scale > 0 && std::isfinite(scale)) gDeviceScale.store(scale);
}

double deviceScale() { return gDeviceScale.load(); }

void setFixedMetrics(FixedMetrics metrics) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFixed = std::move(metrics);
    brokenTexts().clear();
    lineSizes().clear();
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
