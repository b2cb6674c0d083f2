#pragma once
// Shared stateless helpers: movie ids, link markup, entities, number and URL formatting,
// the caches folder and its usage, the search sort choices, screen size, tweet dates and
// movie lengths. Safe to call from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

namespace UtilEx {

using foundation::Value;

// Links mylist/N, user/N, coN, watch/N and sm/nm/so ids to the service's pages, in the
// text of an HTML text only: never inside a tag or an attribute value, nor inside the text
// of a link it already has. In one pass, linear in the text.
std::string replaceUrlAndMovieIdFromText(const std::string& text);
// Past this many links the rest of the text stays as it is. A real description or notice
// names a few dozen pages at most; each link is an element of its own, and the allowlisted
// text has at most 16,384 boxes (elements included), so 2,048 links keep every page inside
// the layout engine's budget of 20,000 elements (past which it shows the page as plain text
// and loses the links) and add at most about 2,048 × 100 bytes.
inline constexpr std::size_t kMaxLinks = 2048;
// &quot; &apos; &amp; &lt; &gt; (case-sensitive), decoded in one pass: "&amp;lt;" gives "&lt;".
std::string htmlEntityDecode(const std::string& text);
// The text read as a 64-bit integer (leading blanks, a sign, digits; else 0), as "#,##0".
std::string numberFormatFromString(const std::string& text);
// Percent-encodes the UTF-8 bytes of everything but letters, digits and "-_.~".
std::string stringByURLEncoding(const std::string& text);

std::string cachesDirectory();
// The path (relative to the caches folder) is below "Movies/Downloaded/": a raw download.
bool isDownloadedMovie(std::string_view relativePath);
// The twelve search sort choices, each an array [label, key], in menu order.
Value sortCategoryArray();
// The whole text is sm, nm or so followed by digits.
bool isMovieId(std::string_view text);
bool isMovieId(const Value& text);  // null or not text: false
// The gate before an id reaches a request path, a store row or a file name: a movie id or a
// channel movie's numeric id, no longer than kMaxMovieIdLength (well below a file name's limit).
inline constexpr std::size_t kMaxMovieIdLength = 64;
bool isAcceptedMovieId(std::string_view text);

// The size of the saved movies as "12.3MB"-style text.
std::string diskUsageInCaches();
// The same text for a byte count.
std::string diskUsageText(std::int64_t bytes);
// Bytes of every regular file below <caches>/Movies (symbolic links not followed).
std::int64_t totalMovieSizeInCaches();

// The screen in the current orientation, less the status bar while it shows.
foundation::Size sizeInOrientation();
// The system supports what arrived with version 5 of the tablet system: always here.
bool isIOS5();

// A tweet's date ("EEE, dd MMM yyyy HH:mm:ss Z", en_US) as its age: "%d秒前", "%d分前",
// "%d時間前", or from a day on the date "yyyy/MM/dd HH:mm". "" when the text is no date.
std::string twDateString(const std::string& text);
std::string twDateString(const std::string& text, foundation::Date now);
// A number the service sends as a JSON number or as decimal text; none for anything else.
std::optional<std::int64_t> integerValue(const Value& v);
// A time the service gives in Unix seconds (a number or decimal text) in the pattern, as the
// service's own Japan time, whatever the device's zone; "" when the value is no whole number.
std::string japanTimeText(const Value& unixSeconds, const std::string& pattern);
// "65:07" → "01:05:07"; any other text gets "00:" in front ("5:30" → "00:5:30").
std::string fixTimeLength(const std::string& text);
// A length text of one to three colon-separated whole numbers ("ss", "m:ss", "h:mm:ss", minutes
// not limited to 59) in seconds; anything else, more fields included, reads as 0.
std::int64_t lengthSeconds(std::string_view text);

// The normal-state images of the slider in a fresh volume view: {"minimumTrackImage",
// "maximumTrackImage", "thumbImage"}; null when the view holds no volume slider.
Value volumeSliderImages();

}  // namespace UtilEx
