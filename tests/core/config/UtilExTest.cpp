/*
 * Tests the string, path, number, date and image helpers with tables of inputs and expected
 * outputs, streaming each input on failure so the failing row is named. Several tests change
 * process-wide state (environment variables holding the service addresses, the locale, the time
 * zone, the screen) and set it back at the end so that later tests see the usual values. The
 * link-writing tests build up from plain ids to text that already has markup, and then to the cap
 * on how many links one call writes.
 */
#include "core/UtilEx.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <vector>
#include <gtest/gtest.h>

#include "core/extends/ImageShrinking.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Screen.h"
#include "tests/support/TestSupport.h"

using foundation::Value;

namespace {

// Decoding runs once: "&amp;lt;" turns into "&lt;" and is not decoded again. Only the listed
// lower-case forms with a closing semicolon are decoded; upper-case forms and incomplete ones pass
// through unchanged.
TEST(UtilEx, HtmlEntityDecodeIsOnePassAndCaseSensitive) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"&quot;a&quot; &apos;b&apos;", "\"a\" 'b'"},
        {"x &lt;b&gt; y", "x <b> y"},
        {"&amp;lt;", "&lt;"},        // an escaped entity stays escaped once
        {"&amp;amp;", "&amp;"},
        {"&GT; &Amp;", "&GT; &Amp;"},  // upper case is not an entity
        {"& &; &am &ampx", "& &; &am &ampx"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::htmlEntityDecode(c.in), c.out) << c.in;
}

// An id must be exactly sm, so or nm followed by at least one ASCII digit. Any extra character,
// upper case or a full-width digit rejects it. The Value overload rejects null and numbers and
// checks strings as text.
TEST(UtilEx, IsMovieIdMatchesTheWholeText) {
    struct Case { const char* id; bool ok; } cases[] = {
        {"sm9", true}, {"so123456", true}, {"nm1", true}, {"sm", false}, {"sm12a", false},
        {"lv123", false}, {" sm9", false}, {"sm9 ", false}, {"sm9\n", false}, {"xsm9", false},
        {"SM9", false}, {"", false}, {"sm９", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::isMovieId(std::string_view(c.id)), c.ok) << c.id;
    EXPECT_FALSE(UtilEx::isMovieId(Value()));
    EXPECT_FALSE(UtilEx::isMovieId(Value(9)));
    EXPECT_TRUE(UtilEx::isMovieId(Value("sm9")));
}

// For mm:ss the minutes are split into hours: "65:07" gives 65/60 = 1 hour and 65%60 = 5 minutes,
// so "01:05:07". Minutes below 60, three fields, empty input or a trailing newline only get "00:"
// put in front, and the rest stays unpadded, as in "00:5:30".
TEST(UtilEx, FixTimeLength) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"5:30", "00:5:30"}, {"65:07", "01:05:07"}, {"1:02:03", "00:1:02:03"},
        {"60:00", "01:00:00"}, {"59:59", "00:59:59"}, {"125:7", "02:05:7"}, {"", "00:"},
        {"65:07\n", "00:65:07\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::fixTimeLength(c.in), c.out) << c.in;
}

// Fields are read as hours, minutes and seconds from the left: "1:02:05" = 3600 + 120 + 5 = 3725.
// An empty field, a non-digit, more than three fields or a field too large gives 0.
TEST(UtilEx, LengthSecondsTakesAtMostThreeFields) {
    struct Case { std::string in; std::int64_t seconds; } cases[] = {
        {"5:30", 330}, {"65:07", 3907}, {"1:02:05", 3725}, {"45", 45}, {"0:00", 0},
        {"", 0}, {":30", 0}, {"5:", 0}, {"5::30", 0}, {"a:10", 0}, {"1:2:3:4", 0},
        {"99999999999:99", 0},
        // Many fields once overflowed the running total.
        {[] { std::string s = "9"; for (int i = 0; i < 40; ++i) s += ":59"; return s; }(), 0},
    };
    // The generated row has 41 fields, so it is refused by the field count, as "1:2:3:4" is.
    for (const auto& c : cases) EXPECT_EQ(UtilEx::lengthSeconds(c.in), c.seconds) << c.in;
}

// Accepted are prefixed ids and bare digit strings of up to 64 characters in all. 65 digits, or a
// prefix plus 63 digits, is one too many. Signs, blanks and path parts are refused.
TEST(UtilEx, AcceptedMovieIds) {
    for (const std::string& id : std::vector<std::string>{"sm9", "so123456", "nm1", "1300000001", std::string(64, '1')})
        EXPECT_TRUE(UtilEx::isAcceptedMovieId(id)) << id;
    for (const std::string& id : std::vector<std::string>{"", "sm", "12a", "-1", " 12", "../1", std::string(65, '1'), "sm" + std::string(63, '1')})
        EXPECT_FALSE(UtilEx::isAcceptedMovieId(id)) << id;
}

// KB divides by 1024, MB by 1024000 and GB by 1024000000, and the fractions are cut, not rounded.
// So 1500000/1024000 = 1.46 gives "1.4MB", and 1023999/1024 = 999.99 gives "999.9KB".
TEST(UtilEx, DiskUsageText) {
    struct Case { std::int64_t bytes; const char* text; } cases[] = {
        {0, "0B"}, {1023, "1023B"}, {1024, "1.0KB"}, {1536, "1.5KB"}, {1023999, "999.9KB"},
        {1024000, "1.0MB"}, {1050000, "1.0MB"}, {1500000, "1.4MB"}, {1024000000, "1.0GB"},
        {5000000000LL, "4.8GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::diskUsageText(c.bytes), c.text) << c.bytes;
}

// Only regular files anywhere under Movies count: 1000 + 24 = 1024. The link to the 5000-byte file
// outside is not followed, and the link back to caches adds nothing.
TEST(UtilEx, MovieSizeCountsRegularFilesBelowMoviesOnly) {
    testsupport::TempHome home;
    namespace fs = std::filesystem;
    const fs::path caches = UtilEx::cachesDirectory();
    // A missing Movies folder gives 0.
    EXPECT_EQ(UtilEx::totalMovieSizeInCaches(), 0);  // no Movies folder yet
    fs::create_directories(caches / "Movies/Downloaded");
    fs::create_directories(caches / "Movies/Folder/Deep");
    std::ofstream(caches / "Movies/Downloaded/sm1") << std::string(1000, 'x');
    std::ofstream(caches / "Movies/Folder/Deep/sm2.mp4") << std::string(24, 'x');
    std::ofstream(caches / "outside") << std::string(5000, 'x');
    fs::create_symlink(caches / "outside", caches / "Movies/link");
    fs::create_directory_symlink(caches, caches / "Movies/loop");
    // The same total formatted by diskUsageText is "1.0KB".
    EXPECT_EQ(UtilEx::totalMovieSizeInCaches(), 1024);
    EXPECT_EQ(UtilEx::diskUsageInCaches(), "1.0KB");
}

// The path needs the exact Downloaded folder followed by a file name. A sibling folder whose name
// only starts the same way does not count, and neither does the folder path alone.
TEST(UtilEx, IsDownloadedMovieNeedsTheFolderItself) {
    EXPECT_TRUE(UtilEx::isDownloadedMovie("Movies/Downloaded/sm9"));
    EXPECT_FALSE(UtilEx::isDownloadedMovie("Movies/Downloaded2/sm9"));  // a user folder
    EXPECT_FALSE(UtilEx::isDownloadedMovie("Movies/Encoded/sm9.mp4"));
    EXPECT_FALSE(UtilEx::isDownloadedMovie("Movies/Downloaded"));
    EXPECT_FALSE(UtilEx::isDownloadedMovie(""));
}

// The environment variables give the base addresses. sm, so and nm ids become watch links, co ids
// are appended to the community address, and watch/, mylist/ and user/ paths are linked whole. A
// match can start inside a word, as in "ssm1". The "$1" in the address is copied as it is, with no
// substitution.
TEST(UtilEx, ReplaceUrlAndMovieIdFromText) {
    setenv("ServiceSiteURL", "http://site", 1);
    setenv("CommunityURL", "http://com/$1/", 1);  // a "$" in an address is kept as it is
    struct Case { const char* in; const char* out; } cases[] = {
        {"see sm9 and co12",
         "see <a href=\"http://site/watch/sm9\">sm9</a> and <a href=\"http://com/$1/co12\">co12</a>"},
        {"watch/123", "<a href=\"http://site/watch/123\">watch/123</a>"},
        {"mylist/42 user/7",
         "<a href=\"http://site/mylist/42\">mylist/42</a> <a href=\"http://site/user/7\">user/7</a>"},
        {"no links here", "no links here"},
        {"ssm1 coco2 sm", "s<a href=\"http://site/watch/sm1\">sm1</a> co<a href=\"http://com/$1/co2\">co2</a> sm"},
        {"watch/sm9", "watch/<a href=\"http://site/watch/sm9\">sm9</a>"},
        {"\xff sm9", "\xEF\xBF\xBD <a href=\"http://site/watch/sm9\">sm9</a>"},  // as the characters read
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::replaceUrlAndMovieIdFromText(c.in), c.out) << c.in;
    // The links it makes are not read again: an address with an id in it stays whole.
    setenv("ServiceSiteURL", "http://so1.test", 1);
    EXPECT_EQ(UtilEx::replaceUrlAndMovieIdFromText("watch/5"), "<a href=\"http://so1.test/watch/5\">watch/5</a>");
    unsetenv("ServiceSiteURL");
    unsetenv("CommunityURL");
}

// Only text outside tags is linked. Existing links keep their text whatever the case of the tag
// name, attribute values and comments are skipped, a "<" followed by a blank stays text, and a tag
// left open at the end is copied unchanged.
TEST(UtilEx, TheLinkStepWritesLinksOnlyInText) {
    setenv("ServiceSiteURL", "http://site", 1);
    setenv("CommunityURL", "http://com/", 1);
    struct Case { const char* in; const char* out; } cases[] = {
        // A link the text has keeps its address and its text.
        {"<a href=\"http://x.test/sm1\">sm1</a>", "<a href=\"http://x.test/sm1\">sm1</a>"},
        {"<A HREF=\"http://x.test/watch/12\">see co3</A> co4",
         "<A HREF=\"http://x.test/watch/12\">see co3</A> <a href=\"http://com/co4\">co4</a>"},
        {"<a href='http://x.test/a>sm1'>x</a>nm2",
         "<a href='http://x.test/a>sm1'>x</a><a href=\"http://site/watch/nm2\">nm2</a>"},
        // Values and names of other tags are no text either; the text between them is.
        {"<font color=\"co1\">co2</font>", "<font color=\"co1\"><a href=\"http://com/co2\">co2</a></font>"},
        {"<div style='font-family:so1'>user/7</div>",
         "<div style='font-family:so1'><a href=\"http://site/user/7\">user/7</a></div>"},
        {"<!-- sm1 -->sm2<br>", "<!-- sm1 --><a href=\"http://site/watch/sm2\">sm2</a><br>"},
        // A "<" that starts no tag is text, and so is what follows it.
        {"1 < 2 sm3", "1 < 2 <a href=\"http://site/watch/sm3\">sm3</a>"},
        // After a link's end its text is plain again; a tag cut off by the end is not text.
        {"<a href=\"http://x.test/\">mylist/1</a>mylist/2",
         "<a href=\"http://x.test/\">mylist/1</a><a href=\"http://site/mylist/2\">mylist/2</a>"},
        {"sm1<a href=\"http://x.test/sm2", "<a href=\"http://site/watch/sm1\">sm1</a><a href=\"http://x.test/sm2"},
        {"<abbr title=sm1>sm2</abbr>", "<abbr title=sm1><a href=\"http://site/watch/sm2\">sm2</a></abbr>"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::replaceUrlAndMovieIdFromText(c.in), c.out) << c.in;
    unsetenv("ServiceSiteURL");
    unsetenv("CommunityURL");
}

// A call writes at most kMaxLinks links and copies everything after that unchanged.
TEST(UtilEx, PastItsCapOfLinksTheLinkStepLeavesTheRestAsText) {
    setenv("CommunityURL", "http://com/", 1);
    auto count = [](const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    // 64 KB of community ids without a blank: one link each, up to the cap.
    std::string ids;
    while (ids.size() < 64 * 1024) ids += "co1";
    // The loop stops at 65538 characters, so there are 21846 three-character ids. The assertion
    // makes sure the cap is actually reached.
    const std::size_t total = ids.size() / 3;
    ASSERT_GT(total, UtilEx::kMaxLinks);
    std::string out = UtilEx::replaceUrlAndMovieIdFromText(ids);
    EXPECT_EQ(count(out, "<a href="), UtilEx::kMaxLinks);
    std::string linked;
    for (std::size_t i = 0; i < UtilEx::kMaxLinks; ++i) linked += "<a href=\"http://com/co1\">co1</a>";
    // Each id is 3 characters long, so skipping 3 × kMaxLinks characters leaves exactly the ids
    // that were not linked.
    EXPECT_TRUE(out == linked + ids.substr(3 * UtilEx::kMaxLinks)) << "the rest as it was";
    // Links the text has do not count; only those the step writes.
    std::string kept = "<a href=\"http://x.test/\">x</a>";
    std::string mixed;
    // The blank after each co1 makes it a separate word, while each preserved link stays outside
    // the count.
    for (std::size_t i = 0; i < UtilEx::kMaxLinks + 5; ++i) mixed += kept + "co1 ";
    out = UtilEx::replaceUrlAndMovieIdFromText(mixed);
    EXPECT_EQ(count(out, "http://com/co1"), UtilEx::kMaxLinks);
    EXPECT_EQ(count(out, kept), UtilEx::kMaxLinks + 5);
    unsetenv("CommunityURL");
}

// Under ja_JP, leading blanks are skipped and the leading integer is read up to the first
// non-digit. No digits gives 0, and a value too large is held at the int64 maximum. URL encoding
// keeps only ASCII letters, digits and "-_.~", percent-encodes every other byte in upper-case hex,
// and writes non-ASCII text as its UTF-8 bytes.
TEST(UtilEx, NumberAndUrlFormatting) {
    foundation::locale::setCurrentIdentifier("ja_JP");
    struct Case { const char* in; const char* out; } numbers[] = {
        {"1234567", "1,234,567"}, {"0", "0"}, {"999", "999"}, {"  -1000", "-1,000"}, {"12abc", "12"},
        {"abc", "0"}, {"", "0"}, {"99999999999999999999", "9,223,372,036,854,775,807"},
    };
    for (const auto& c : numbers) EXPECT_EQ(UtilEx::numberFormatFromString(c.in), c.out) << c.in;

    EXPECT_EQ(UtilEx::stringByURLEncoding("aZ09-_.~"), "aZ09-_.~");
    EXPECT_EQ(UtilEx::stringByURLEncoding("!*'();:@&=+$,/?%#[] "),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
    EXPECT_EQ(UtilEx::stringByURLEncoding("初音"), "%E5%88%9D%E9%9F%B3");
}

// Each entry is a label and a query. The sort letter steps through f v n r m l, two entries each,
// descending and then ascending: i = 4 gives sorts[2] = 'n' with "d", and i = 11 gives 'l' with
// "a".
TEST(UtilEx, SortCategoryArrayIsTheTwelveChoicesInOrder) {
    Value a = UtilEx::sortCategoryArray();
    ASSERT_EQ(a.size(), 12u);
    EXPECT_EQ(a[0], Value::array({"投稿が新しい順", "sort=f&order=d"}));
    EXPECT_EQ(a[4], Value::array({"コメントが新しい順", "sort=n&order=d"}));
    EXPECT_EQ(a[11], Value::array({"時間が短い順", "sort=l&order=a"}));
    const char* sorts = "fvnrml";
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(a[i][1].str(), std::string("sort=") + sorts[i / 2] + "&order=" + (i % 2 ? "a" : "d")) << i;
}

// Width and height swap with the orientation, and a visible status bar takes 20 off the height:
// 1024 − 20 = 1004 in portrait and 768 − 20 = 748 in landscape.
TEST(UtilEx, SizeInOrientation) {
    namespace Screen = foundation::Screen;
    using O = foundation::InterfaceOrientation;
    struct Case { O orientation; bool hidden; foundation::Size size; } cases[] = {
        {O::Portrait, false, {768, 1004}}, {O::PortraitUpsideDown, false, {768, 1004}},
        {O::LandscapeLeft, false, {1024, 748}}, {O::LandscapeRight, false, {1024, 748}},
        {O::Portrait, true, {768, 1024}}, {O::LandscapeLeft, true, {1024, 768}},
    };
    for (const auto& c : cases) {
        Screen::setStatusBarOrientation(c.orientation);
        Screen::setStatusBarHidden(c.hidden);
        EXPECT_EQ(UtilEx::sizeInOrientation(), c.size) << static_cast<int>(c.orientation) << c.hidden;
    }
    Screen::reset();
}

// Under a minute the text is in seconds, and 90 seconds shows as one minute, so partial units are
// dropped. Beyond a day the absolute time is shown in the current zone: 11:34 UTC is 20:34 in
// Tokyo, nine hours ahead. Text that is not a date gives "".
TEST(UtilEx, TwDateString) {
    foundation::locale::setCurrentTimeZone("Asia/Tokyo");
    // now = 2026-12-30 12:34:56 UTC
    const foundation::Date now{1798634096};
    struct Case { const char* tweet; const char* out; } cases[] = {
        {"Wed, 30 Dec 2026 12:34:16 +0000", "40秒前"},
        {"Wed, 30 Dec 2026 12:33:26 +0000", "1分前"},  // 90 seconds
        {"Wed, 30 Dec 2026 09:34:56 +0000", "3時間前"},
        {"Tue, 29 Dec 2026 11:34:56 +0000", "2026/12/29 20:34"},  // 25 hours: the date, calendar year
        {"Thu, 01 Jan 2026 00:00:00 +0000", "2026/01/01 09:00"},
        {"not a date", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilEx::twDateString(c.tweet, now), c.out) << c.tweet;
}

// The seconds come as a number or a digit string and are always shown at UTC+9: 0 gives 09:00.
// Running under two device zones shows the zone is ignored. Text that is not a number, and null,
// give "".
TEST(UtilEx, JapanTimeTextIsTheServicesTimeWhateverTheDevicesZone) {
    using foundation::Value;
    struct Case { Value seconds; const char* out; } cases[] = {
        {Value(std::int64_t(0)), "1970/01/01 09:00"},
        {Value("1173108780"), "2007/03/06 00:33"},
        {Value(std::int64_t(1798634096)), "2026/12/30 21:34"},  // the calendar year, not the week's
        {Value("12a"), ""}, {Value(""), ""}, {Value(), ""},
    };
    for (const char* zone : {"America/New_York", "UTC"}) {
        foundation::locale::setCurrentTimeZone(zone);
        for (const auto& c : cases) EXPECT_EQ(UtilEx::japanTimeText(c.seconds, "YYYY/MM/dd HH:mm"), c.out) << zone;
    }
    foundation::locale::setCurrentTimeZone("");
}

// Shrinking 130×100 into 70×53 is bound by height: 53/100 = 0.53, and 130 × 0.53 = 68.9. At scale
// 2 the pixel height is 106. An image already at the target size comes back as the same object.
TEST(ImageShrinking, ThumbnailsUseTheScreenScale) {
    auto image = graphics::Image::imageWithPixels(130, 100, std::vector<std::uint8_t>(130 * 100 * 4, 255));
    // The scale is reset right after the call, before any assertion that could end the test early.
    foundation::Screen::setScale(2.0);
    auto thumb = imageByShrinkingWithSize(image, {70, 53});
    foundation::Screen::reset();
    ASSERT_TRUE(thumb);
    EXPECT_NEAR(thumb->size().width, 68.9, 0.01);
    EXPECT_EQ(thumb->size().height, 53);
    EXPECT_EQ(thumb->scale(), 2.0);
    EXPECT_EQ(thumb->pixelHeight(), 106);
    auto icon = graphics::Image::imageWithPixels(20, 20, std::vector<std::uint8_t>(20 * 20 * 4, 0));
    EXPECT_EQ(imageByShrinkingWithSize(icon, {20, 20}), icon);
}

}  // namespace
