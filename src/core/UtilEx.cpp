/*
 * Holds the helpers the screens share: a link step that turns movie, mylist, user, community and
 * watch references in HTML text into anchors, plus formatters for counts, sizes, durations and
 * dates, URL encoding, id checks, a cache-size total, and screen and volume-slider queries. The
 * patterns and most formatters are built once as function statics; the link step reads the site
 * addresses from the settings at each call.
 */
#include "core/UtilEx.h"

#include "core/HtmlEntities.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/ServiceURLs.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/TextServices.h"
#include "platform/ui/VolumeView.h"

namespace UtilEx {

namespace {

// ASCII-only tests, so the bytes of multibyte UTF-8 never count as letters, digits or blanks,
// whatever the C locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where the markup that starts at text[lt] ("<" and a letter, "/", "!" or "?") ends: past
// its ">" (a quoted attribute value may hold one), or the text's end when it has none.
std::size_t markupEnd(std::string_view text, std::size_t lt) {
    // Quotes count only right after an "=" (blanks between are allowed), so an apostrophe in plain
    // tag text does not swallow the rest. Example: for <a title='x>y'> the scan jumps from the
    // first quote to its match and returns past the final ">". A comment runs to its "-->"; an
    // unclosed quote or comment runs to the text's end.
    std::size_t n = text.size();
    if (text.substr(lt, 4) == "<!--") {
        std::size_t end = text.find("-->", lt + 4);
        return end == std::string_view::npos ? n : end + 3;
    }
    bool afterEquals = false;
    for (std::size_t i = lt + 1; i < n; ++i) {
        char c = text[i];
        if (c == '>') return i + 1;
        if (afterEquals && (c == '"' || c == '\'')) {
            std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) return n;
            i = close;
            afterEquals = false;
            continue;
        }
        if (c == '=') afterEquals = true;
        else if (!isSpace(c)) afterEquals = false;
    }
    return n;
}

// The tag's name in lower case ("a" for "<A href=...>", "/a" for "</a >").
std::string tagName(std::string_view tag) {
    // Letters only, so "<br/>" gives "br", "<h1>" gives "h" and "<!--" gives "".
    std::string name;
    for (std::size_t i = 1; i < tag.size() && (isAlpha(tag[i]) || (i == 1 && tag[i] == '/')); ++i)
        name += static_cast<char>(tag[i] >= 'A' && tag[i] <= 'Z' ? tag[i] + 32 : tag[i]);
    return name;
}

// The references the link step knows, in the order they take precedence. No two can match
// at one place (their first two letters differ), and none can start inside another's
// match, so one pass over the text links what a pass per kind, each over the text that the
// ones before left, would link.
enum class Ref { Mylist, User, Community, Watch, Movie };
struct RefKind {
    std::string_view prefix;
    Ref ref;
};
// Example: "sm9" and "nm9" become watch links, "co34" a community link, "mylist/12" and "user/5"
// site links.
constexpr RefKind kRefs[] = {{"mylist/", Ref::Mylist}, {"user/", Ref::User}, {"co", Ref::Community},
                             {"watch/", Ref::Watch},   {"sm", Ref::Movie},   {"nm", Ref::Movie},
                             {"so", Ref::Movie}};

}  // namespace

std::string replaceUrlAndMovieIdFromText(const std::string& input) {
    // Ill-formed UTF-8 reads as U+FFFD, as it does everywhere else in the service text.
    const std::string text = foundation::text::validUtf8(input);
    const std::string site = ServiceURLs::ServiceSiteURL(), community = ServiceURLs::CommunityURL();
    std::string out;
    std::size_t i = 0, copied = 0, links = 0, n = text.size();
    bool inLink = false;  // inside an <a>: its text is a link already, and links do not nest
    // At most kMaxLinks anchors are made, which bounds the output's growth.
    while (i < n && links < kMaxLinks) {
        char c = text[i];
        // A "<" followed by anything else, as in "a < b", stays text, and a reference may follow
        // it.
        if (c == '<' && i + 1 < n && (isAlpha(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!' ||
                                      text[i + 1] == '?')) {
            // Markup goes through as it is: an address or a value inside a tag is no text.
            std::size_t end = markupEnd(text, i);
            std::string name = tagName(std::string_view(text).substr(i, end - i));
            // Only an exact "a" or "/a" name toggles inLink; an <a> that is never closed keeps the
            // rest of the text unlinked.
            if (name == "a") inLink = true;
            else if (name == "/a") inLink = false;
            i = end;
            continue;
        }
        std::size_t matched = 0;
        const RefKind* kind = nullptr;
        if (!inLink) {
            for (const RefKind& k : kRefs) {
                if (text.compare(i, k.prefix.size(), k.prefix) != 0) continue;
                std::size_t end = i + k.prefix.size();
                while (end < n && isDigit(text[end])) ++end;
                // A prefix needs at least one digit after it. Nothing before it is checked, so
                // "xsm12" links its "sm12".
                if (end > i + k.prefix.size()) {
                    matched = end - i;
                    kind = &k;
                }
                // The first prefix that matches ends the search even without digits; no later kind
                // is tried at this position.
                break;
            }
        }
        if (!matched) {
            ++i;
            continue;
        }
        std::string_view m = std::string_view(text).substr(i, matched);
        // Built only once a link is found; a text with none comes back as validated without a
        // copy.
        if (links == 0) out.reserve(text.size() + text.size() / 4);
        out.append(text, copied, i - copied);
        out.append("<a href=\"");
        // Movie ids go under the site's "/watch/", community ids under the community prefix, and
        // mylist, user and watch references under the site root; the anchor text is always the
        // match itself.
        switch (kind->ref) {
            case Ref::Community: out.append(community).append(m); break;
            case Ref::Movie: out.append(site).append("/watch/").append(m); break;
            default: out.append(site).append("/").append(m);
        }
        out.append("\">").append(m).append("</a>");
        ++links;
        i += matched;
        copied = i;
    }
    if (links == 0) return text;
    // Past the cap the rest stays as it was.
    out.append(text, copied, std::string::npos);
    return out;
}

std::string htmlEntityDecode(const std::string& text) { return htmlentities::decode(text); }

// Example: "1234567" reads as 1234567 and the "#,##0" pattern groups it in threes; "abc" gives 0.
std::string numberFormatFromString(const std::string& text) {
    // Reads like a 64-bit integer value of a text: leading blanks, a sign, digits, and
    // nothing for a text that does not start with a number; out of range clamps.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    static const foundation::NumberFormatter formatter("#,##0");
    return formatter.stringFromInteger(v);
}

// Percent-encodes every byte except letters, digits and "-_.~", so a space becomes "%20" and each
// byte of a multibyte character is escaped on its own; the output is at most three times the
// input.
std::string stringByURLEncoding(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string cachesDirectory() { return foundation::paths::cachesDirectory(); }

bool isDownloadedMovie(std::string_view relativePath) {
    return relativePath.starts_with("Movies/Downloaded/");
}

// Each entry is a two-element array: the label shown, then the query text, in the form the
// SORT_SEARCH defaults use.
Value sortCategoryArray() {
    static const char* const choices[][2] = {
        {"投稿が新しい順", "sort=f&order=d"},       {"投稿が古い順", "sort=f&order=a"},
        {"再生が多い順", "sort=v&order=d"},         {"再生が少ない順", "sort=v&order=a"},
        {"コメントが新しい順", "sort=n&order=d"},   {"コメントが古い順", "sort=n&order=a"},
        {"コメントが多い順", "sort=r&order=d"},     {"コメントが少ない順", "sort=r&order=a"},
        {"マイリストが多い順", "sort=m&order=d"},   {"マイリストが少ない順", "sort=m&order=a"},
        {"時間が長い順", "sort=l&order=d"},         {"時間が短い順", "sort=l&order=a"},
    };
    Value out = Value::array();
    for (const auto& c : choices) out.append(Value::array({c[0], c[1]}));
    return out;
}

bool isMovieId(std::string_view text) {
    static const foundation::RegularExpression id("^(sm|nm|so)[0-9]+$");
    return !text.empty() && id.matchesWhole(text);
}

bool isMovieId(const Value& text) { return text.isString() && isMovieId(std::string_view(text.str())); }

// Either all digits or a prefixed id, never longer than kMaxMovieIdLength bytes.
bool isAcceptedMovieId(std::string_view text) {
    if (text.empty() || text.size() > kMaxMovieIdLength) return false;
    bool digits = true;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    return digits || isMovieId(text);
}

// Units step by 1024000, not 1048576, and the tenth is truncated: 1536 gives "1.5KB", 2560000
// gives "2.5MB", 1023999 gives "999.9KB", and any value below 1024, negatives included, prints as
// bytes.
std::string diskUsageText(std::int64_t t) {
    char buf[64];
    auto scaled = [&](std::int64_t unit, const char* suffix) {
        long long whole = t / unit;
        long long tenth = (t % unit) * 10 / unit;
        std::snprintf(buf, sizeof buf, "%lld.%lld%s", whole, tenth, suffix);
    };
    if (t >= 1024000000LL)
        scaled(1024000000LL, "GB");
    else if (t >= 1024000LL)
        scaled(1024000LL, "MB");
    else if (t < 1024)
        std::snprintf(buf, sizeof buf, "%lldB", static_cast<long long>(t));
    else
        scaled(1024, "KB");
    return buf;
}

std::string diskUsageInCaches() { return diskUsageText(totalMovieSizeInCaches()); }

// Sums the regular files under Movies in the caches directory, skipping symbolic links and any
// file whose size cannot be read. An error while walking ends the sum with what was counted so
// far, and a root that cannot be opened gives 0.
std::int64_t totalMovieSizeInCaches() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::path(cachesDirectory()) / "Movies";
    std::int64_t total = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_symlink(fileEc)) continue;
        if (it->is_regular_file(fileEc)) {
            auto size = it->file_size(fileEc);
            if (!fileEc) total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

// The bar's shorter side is its thickness whichever way it lies. Example: a 320x480 screen in
// landscape with a 20-point bar gives 480x300.
foundation::Size sizeInOrientation() {
    namespace Screen = foundation::Screen;
    foundation::Size size = Screen::bounds().size;
    if (foundation::isLandscape(Screen::statusBarOrientation())) std::swap(size.width, size.height);
    if (!Screen::isStatusBarHidden()) {
        foundation::Size bar = Screen::statusBarFrame().size;
        size.height -= std::min(bar.width, bar.height);
    }
    return size;
}

bool isIOS5() { return true; }

std::string twDateString(const std::string& text) { return twDateString(text, foundation::Date::now()); }

// Text that does not parse in this en_US pattern gives "". Under a day old, the largest whole unit
// is shown (hours, then minutes, then seconds) with its suffix; older dates show the absolute date
// and time.
std::string twDateString(const std::string& text, foundation::Date now) {
    static const foundation::DateFormatter parser("EEE, dd MMM yyyy HH:mm:ss Z", "en_US");
    auto date = parser.dateFromString(text);
    if (!date) return {};
    const foundation::DateComponents age = foundation::calendarDifference(*date, now);
    char buf[64];
    if (age.years > 0 || age.months > 0 || age.days > 0) {
        foundation::DateFormatter f("YYYY/MM/dd HH:mm");  // read as the calendar year
        return f.stringFromDate(*date);
    }
    if (age.hours >= 1)
        std::snprintf(buf, sizeof buf, "%d時間前", age.hours);
    else if (age.minutes >= 1)
        std::snprintf(buf, sizeof buf, "%d分前", age.minutes);
    else
        std::snprintf(buf, sizeof buf, "%d秒前", age.seconds);
    return buf;
}

// Numbers pass through intValue. Text must be an integer to its last byte as strtoll reads it, so
// " 12" gives 12 while "12abc" and "" give nullopt; out-of-range text clamps to the 64-bit limits.
std::optional<std::int64_t> integerValue(const Value& v) {
    if (v.isNumber()) return v.intValue();
    if (!v.isString() || v.str().empty()) return std::nullopt;
    char* end = nullptr;
    long long n = std::strtoll(v.str().c_str(), &end, 10);
    if (*end != '\0') return std::nullopt;
    return n;
}

// The instant is shown in the Asia/Tokyo zone whatever the device's zone; a value that is not an
// integer gives "".
std::string japanTimeText(const Value& unixSeconds, const std::string& pattern) {
    auto seconds = integerValue(unixSeconds);
    if (!seconds) return {};
    const foundation::DateFormatter formatter(pattern, "", "Asia/Tokyo");
    return formatter.stringFromDate(foundation::Date{static_cast<double>(*seconds)});
}

// Example: "75:30" gives "01:15:30" and "5:07" gives "00:5:07". Text not of the digits:digits
// form, or minutes too large for strtoll, only gets "00:" in front.
std::string fixTimeLength(const std::string& text) {
    static const foundation::RegularExpression length("^([0-9]+):([0-9]+)$");
    if (auto m = length.firstMatch(text); m && length.matchesWhole(text)) {
        errno = 0;
        long long minutes = std::strtoll(m->text(1).c_str(), nullptr, 10);
        if (minutes >= 60 && errno != ERANGE) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%02lld:%02lld:", minutes / 60, minutes % 60);
            return buf + m->text(2);
        }
    }
    return "00:" + text;
}

// Reads "s", "m:s" or "h:m:s" with no limit on each field's value: "1:02:03" gives 3723 and
// "90:00" gives 5400. An empty field, a fourth field, any other character or a field past about
// 10^10 gives 0.
std::int64_t lengthSeconds(std::string_view text) {
    std::int64_t total = 0;
    std::int64_t field = 0;
    int fields = 1;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (field > 1000000000) return 0;
            field = field * 10 + (c - '0');
            digits = true;
        } else if (c == ':' && digits && fields < 3) {
            total = total * 60 + field;
            field = 0;
            digits = false;
            ++fields;
        } else {
            return 0;
        }
    }
    return digits ? total * 60 + field : 0;
}

// Builds a throwaway volume view and returns its first slider's normal-state track and thumb
// images under those three keys, or a null Value when it has no slider.
Value volumeSliderImages() {
    auto volumeView = ui::View::make<ui::VolumeView>();
    for (const auto& sub : volumeView->subviews()) {
        auto* slider = dynamic_cast<ui::VolumeSlider*>(sub.get());
        if (!slider) continue;
        return Value::dict({{"minimumTrackImage", Value(slider->minimumTrackImageForState(ui::StateNormal))},
                            {"maximumTrackImage", Value(slider->maximumTrackImageForState(ui::StateNormal))},
                            {"thumbImage", Value(slider->thumbImageForState(ui::StateNormal))}});
    }
    return Value();
}

}  // namespace UtilEx
