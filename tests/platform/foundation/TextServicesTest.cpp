/*
 * Exercises the text helpers. DateFormatter formats and parses with an explicit locale and time
 * zone, treats the Y field as the calendar year, and refuses input with text left over.
 * NumberFormatter groups digits by three with the locale's separator. RegularExpression matches
 * whole texts, reports groups with byte offsets, and matches nothing for an invalid pattern. The
 * remaining helpers take prefixes of UTF-8 text by UTF-16 units or by bytes without splitting a
 * grapheme cluster, and convert text from a named charset to UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/TextServices.h"

using foundation::Date;
using foundation::DateFormatter;
using foundation::RegularExpression;

namespace {

// 2026-12-30 12:34:56 UTC: the week-based year of that day is already 2027.
constexpr double kDec30 = 1798634096;

TEST(DateFormatter, WeekBasedYearPatternsUseTheCalendarYear) {
    struct Case { const char* pattern; const char* expected; } cases[] = {
        {"YYYY/MM/dd HH:mm", "2026/12/30 12:34"},
        {"yyyy/MM/dd HH:mm", "2026/12/30 12:34"},
        {"YY-MM-dd", "26-12-30"},
        {"'Year' YYYY", "Year 2026"},  // a quoted Y is text, not a field
    };
    for (const auto& c : cases) {
        DateFormatter f(c.pattern, "en_US", "UTC");
        EXPECT_EQ(f.stringFromDate(Date{kDec30}), c.expected) << c.pattern;
    }
    DateFormatter parser("YYYY/MM/dd HH:mm", "en_US", "UTC");
    auto d = parser.dateFromString("2026/12/30 12:34");
    ASSERT_TRUE(d);
    // The pattern has no seconds field, so the parsed date is at the start of the minute: 56
    // seconds before kDec30.
    EXPECT_DOUBLE_EQ(d->secondsSince1970, kDec30 - 56);
}

TEST(DateFormatter, ParsesTheTweetDateAndRefusesLeftovers) {
    // No time zone is given here, so the offset comes from the Z field in the text.
    DateFormatter f("EEE, dd MMM yyyy HH:mm:ss Z", "en_US");
    auto d = f.dateFromString("Wed, 30 Dec 2026 21:34:56 +0900");
    ASSERT_TRUE(d);
    // 21:34:56 at +0900 is 12:34:56 UTC, exactly kDec30.
    EXPECT_DOUBLE_EQ(d->secondsSince1970, kDec30);
    // The whole string must be consumed; trailing text makes the parse fail rather than be
    // ignored.
    EXPECT_FALSE(f.dateFromString("Wed, 30 Dec 2026 21:34:56 +0900 trailing"));
    EXPECT_FALSE(f.dateFromString(""));
    EXPECT_FALSE(f.dateFromString("yesterday"));
}

TEST(DateFormatter, TimeZoneAndLocaleAreHonoured) {
    // Tokyo is nine hours ahead of UTC, so 12:34 UTC shows as 21:34.
    EXPECT_EQ(DateFormatter("yyyy/MM/dd HH:mm", "ja_JP", "Asia/Tokyo").stringFromDate(Date{kDec30}), "2026/12/30 21:34");
    EXPECT_EQ(DateFormatter("EEE MMM", "en_US", "UTC").stringFromDate(Date{kDec30}), "Wed Dec");
}

TEST(NumberFormatter, GroupsOfThreeWithTheLocaleSeparator) {
    struct Case { std::int64_t v; const char* locale; const char* expected; } cases[] = {
        {0, "en_US", "0"}, {999, "en_US", "999"}, {1000, "en_US", "1,000"},
        {1234567, "ja_JP", "1,234,567"}, {-1234567, "en_US", "-1,234,567"},
        {INT64_MAX, "en_US", "9,223,372,036,854,775,807"}, {1234567, "de_DE", "1.234.567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foundation::NumberFormatter("#,##0", c.locale).stringFromInteger(c.v), c.expected) << c.v;
}

TEST(RegularExpression, WholeMatchSearchGroupsAndReplace) {
    RegularExpression id("^(sm|nm|so)[0-9]+$");
    EXPECT_TRUE(id.matchesWhole("sm9"));
    // matchesWhole needs the match to span the entire text, not merely to satisfy the anchors.
    EXPECT_FALSE(id.matchesWhole("sm9\n"));  // $ may match before a final newline; the whole text may not
    EXPECT_FALSE(id.matchesWhole("xsm9"));

    RegularExpression time("([0-9]+):([0-9]+)");
    auto m = time.firstMatch("長さ 65:07 です");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(0), "65:07");
    EXPECT_EQ(m->text(1), "65");
    EXPECT_EQ(m->groups[2].text, "07");
    // start is a byte offset into the UTF-8 text, so it equals the byte size of the prefix, not
    // its character count.
    EXPECT_EQ(m->groups[0].start, std::string("長さ ").size());  // byte offsets
    // Finds 1:2 and 3:4; the lone x adds nothing.
    EXPECT_EQ(time.allMatches("1:2 3:4 x").size(), 2u);

    RegularExpression optional("a(b)?c");
    auto o = optional.firstMatch("ac");
    ASSERT_TRUE(o);
    // An optional group that took no part reports matched as false rather than an empty match.
    EXPECT_FALSE(o->groups[1].matched);

    RegularExpression co("(co[0-9]+)");
    EXPECT_EQ(co.replaceAll("see co12 and co3", "<$1>"), "see <co12> and <co3>");
    std::string literal = RegularExpression::escapedTemplate("http://x/$1\\");
    // escapedTemplate makes $ and the backslash literal, so only the appended $1 is replaced by
    // the group.
    EXPECT_EQ(co.replaceAll("co1", literal + "$1"), "http://x/$1\\co1");
}

TEST(RegularExpression, ABrokenPatternMatchesNothing) {
    RegularExpression bad("(unclosed");
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.matchesWhole("(unclosed"));
    EXPECT_FALSE(bad.firstMatch("anything"));
    // An invalid pattern returns the input unchanged instead of failing.
    EXPECT_EQ(bad.replaceAll("keep", "x"), "keep");
}

TEST(TextServices, FirstGraphemeIsAUserPerceivedCharacter) {
    struct Case { const char* text; const char* expected; } cases[] = {
        {"", ""}, {"abc", "a"}, {"日本", "日"}, {"e\xCC\x81tude", "e\xCC\x81"},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // thumbs up + skin tone
        {"\r\nx", "\r\n"},
    };
    // An empty text yields an empty cluster, and a CR LF pair counts as one cluster.
    for (const auto& c : cases) EXPECT_EQ(foundation::text::firstGrapheme(c.text), c.expected) << c.text;
}

TEST(TextServices, APrefixByUtf16UnitsNeverSplitsACharacter) {
    using foundation::text::graphemePrefix;
    struct Case { const char* text; size_t units; const char* expected; } cases[] = {
        {"abc", 3, "abc"}, {"abcd", 3, "abc"}, {"日本語", 2, "日本"}, {"", 5, ""},
        {"a\xF0\x9F\x98\x80", 2, "a"},             // the emoji's two units do not fit in one
        {"a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
        {"e\xCC\x81x", 1, ""},                      // a letter and its combining mark stay together
        {"e\xCC\x81x", 2, "e\xCC\x81"},
    };
    // The limit is in UTF-16 code units; a cluster that would cross it is left out whole, so the
    // result can use fewer units than allowed.
    for (const auto& c : cases) EXPECT_EQ(graphemePrefix(c.text, c.units), c.expected) << c.text << " " << c.units;
    // One unit for a, two for the emoji outside the basic plane and one for the last character: 4.
    EXPECT_EQ(foundation::text::utf16Length("a\xF0\x9F\x98\x80日"), 4u);
}

TEST(TextServices, ACutByBytesKeepsWholeClusters) {
    using foundation::text::graphemeCut;
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man, joiner, woman: one cluster
    struct Case { std::string text; size_t bytes; std::string expected; } cases[] = {
        {"abc", 3, "abc"}, {"abcd", 3, "abc"}, {"日本語", 7, "日本"}, {"", 5, ""},
        {"e\xCC\x81x", 2, ""},                 // the accent stays with its letter
        {"ae\xCC\x81x", 3, "a"},
        {"e\xCC\x81x", 3, "e\xCC\x81"},
        {"a" + family, 10, "a"},               // the joined pair is not parted
        {"a" + family + "b", 12, "a" + family},
        {"ab\xFF" "cd", 4, "ab"},              // a broken byte reads as U+FFFD, which does not fit
        {"ab\xFF" "cd", 5, "ab\xEF\xBF\xBD"},
    };
    // The limit is in UTF-8 bytes; the result ends at the last cluster boundary within it, and an
    // invalid byte is replaced before it is measured.
    for (const auto& c : cases) EXPECT_EQ(graphemeCut(c.text, c.bytes), c.expected) << c.text << " " << c.bytes;
    // A cluster that runs on far past the cut goes whole; a long text is cut as a short one is.
    std::string marks;
    for (int i = 0; i < 100; ++i) marks += "\xCC\x81";
    // a fits, but e with its hundred marks is one cluster far past 10 bytes, so only a is kept.
    EXPECT_EQ(graphemeCut("ae" + marks + "b", 10), "a");
    // A megabyte of ASCII cut at 200 yields exactly 200 bytes.
    EXPECT_EQ(graphemeCut(std::string(1 << 20, 'y'), 200), std::string(200, 'y'));
}

TEST(TextServices, ConvertsDeclaredCharsetsToUtf8) {
    using foundation::text::convertToUtf8;
    EXPECT_EQ(convertToUtf8(std::string("\x93\xfa\x96\x7b"), "Shift_JIS"), "日本");
    EXPECT_EQ(convertToUtf8(std::string("\xc6\xfc\xcb\xdc"), "EUC-JP"), "日本");
    EXPECT_EQ(convertToUtf8(std::string("caf\xe9"), "iso-8859-1"), "café");
    EXPECT_EQ(convertToUtf8(std::string("日本"), "utf-8"), "日本");
    EXPECT_EQ(convertToUtf8(std::string("ok\xff"), "UTF-8"), "ok\xEF\xBF\xBD");  // bad byte: U+FFFD
    // An unknown or empty charset name yields no value rather than an unconverted copy.
    EXPECT_FALSE(convertToUtf8(std::string("x"), "no-such-charset"));
    EXPECT_FALSE(convertToUtf8(std::string("x"), ""));
}

}  // namespace
