#include "platform/graphics/TextMeasurer.h"

#include <gtest/gtest.h>

using graphics::Font;
using graphics::LineBreakMode;
using graphics::Size;
namespace measure = graphics::TextMeasurer;

TEST(TextMeasurerTest, RealFontsMeasureJapaneseAndGrowWithSizeAndBoldness) {
    Size small = measure::sizeOfLine("読み込み中...", Font::boldSystemFontOfSize(14));
    Size big = measure::sizeOfLine("読み込み中...", Font::boldSystemFontOfSize(28));
    EXPECT_GT(small.width, 14 * 5);  // five ideographs are each about one em wide
    EXPECT_LT(small.width, 14 * 9);
    EXPECT_GE(small.height, 14);
    EXPECT_NEAR(big.width / small.width, 2.0, 0.15);
    EXPECT_EQ(small.width, std::ceil(small.width));
    EXPECT_GE(measure::sizeOfLine("wwww", Font::boldSystemFontOfSize(14)).width,
              measure::sizeOfLine("wwww", Font::systemFontOfSize(14)).width);
    EXPECT_EQ(measure::sizeOfLine("", Font::systemFontOfSize(14)).width, 0);
}

TEST(TextMeasurerTest, ConstrainedTextWrapsAndStopsAtTheLinesThatFit) {
    Font f = Font::systemFontOfSize(14);
    std::string text = "再生が開始されない場合はダウンロードが必要です";
    Size one = measure::sizeOfLine(text, f);
    Size wrapped = measure::sizeConstrained(text, f, {100, 1000}, LineBreakMode::WordWrap);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 3 * one.height - 1);
    Size cut = measure::sizeConstrained(text, f, {100, one.height * 2 + 1}, LineBreakMode::WordWrap);
    EXPECT_LE(cut.height, one.height * 2 + 1);
    EXPECT_EQ(measure::sizeConstrained(text, f, {10000, 1000}, LineBreakMode::WordWrap), one);
}

TEST(TextMeasurerTest, FixedMetricsReplaceTheFontsForTests) {
    measure::setFixedMetrics([](const std::string& text, const Font& font) {
        return Size{10.0 * text.size(), font.pointSize() + 2};
    });
    EXPECT_EQ(measure::sizeOfLine("abcd", Font::boldSystemFontOfSize(14)), (Size{40, 16}));
    EXPECT_EQ(measure::sizeConstrained("abcdefghij", Font::systemFontOfSize(10), {35, 100}, LineBreakMode::WordWrap),
              (Size{30, 48}));
    EXPECT_EQ(measure::sizeConstrained("abcdefghij", Font::systemFontOfSize(10), {35, 24}, LineBreakMode::WordWrap),
              (Size{30, 24}));
    measure::setFixedMetrics({});
    EXPECT_NE(measure::sizeOfLine("abcd", Font::boldSystemFontOfSize(14)), (Size{40, 16}));
}

namespace {
std::vector<std::string> texts(const measure::BrokenText& b) {
    std::vector<std::string> out;
    for (auto& l : b.lines) out.push_back(l.text);
    return out;
}
}  // namespace

TEST(TextMeasurerTest, FixedMetricsBreakAtBlanksOrCharactersAndKeepTheRestOnTheLastLine) {
    measure::setFixedMetrics([](const std::string& text, const Font&) { return Size{10.0 * text.size(), 12}; });
    struct Case {
        const char* what;
        std::string text;
        double width;
        LineBreakMode mode;
        int maxLines;
        std::vector<std::string> lines;
        bool truncated;
    };
    const Case cases[] = {
        {"words move down whole", "aa bbb cccc", 60, LineBreakMode::WordWrap, 0, {"aa bbb", "cccc"}, false},
        {"a word longer than the line breaks inside", "abcdefgh ij", 50, LineBreakMode::WordWrap, 0,
         {"abcde", "fgh", "ij"}, false},
        {"character wrap ignores blanks", "aa bbb cccc", 50, LineBreakMode::CharacterWrap, 0, {"aa bb", "b ccc", "c"},
         false},
        {"newlines break, empty lines stay", "ab\n\ncd", 100, LineBreakMode::WordWrap, 0, {"ab", "", "cd"}, false},
        {"the last line kept takes the rest", "aa bbb cccc dd\nee", 60, LineBreakMode::WordWrap, 2,
         {"aa bbb", "cccc dd ee"}, true},
        {"trailing blanks are no rest", "aa bbb   ", 60, LineBreakMode::WordWrap, 1, {"aa bbb"}, false},
        {"no width: one line a paragraph", "aa bbb cccc", 0, LineBreakMode::WordWrap, 0, {"aa bbb cccc"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = measure::breakLines(c.text, Font::systemFontOfSize(10), c.width, c.mode, c.maxLines);
        EXPECT_EQ(texts(b), c.lines);
        EXPECT_EQ(b.truncated, c.truncated);
        EXPECT_EQ(b.lineHeight, 12);
        for (auto& l : b.lines) EXPECT_LE(l.width, c.width > 0 ? c.width : 1e9) << l.text;
    }
    // Measuring agrees with the breaking: widest line, whole lines that fit the height.
    EXPECT_EQ(measure::sizeConstrained("aa bbb cccc", Font::systemFontOfSize(10), {60, 100}, LineBreakMode::WordWrap),
              (Size{60, 24}));
    EXPECT_EQ(measure::sizeConstrained("aa bbb cccc", Font::systemFontOfSize(10), {60, 20}, LineBreakMode::WordWrap),
              (Size{60, 12}));
    EXPECT_EQ(measure::sizeConstrained("aa bbb cccc", Font::systemFontOfSize(10), {60, 100},
                                       LineBreakMode::TailTruncation),
              (Size{60, 12}));  // the truncating modes measure one line
    measure::setFixedMetrics({});
}

TEST(TextMeasurerTest, RealFontsBreakIntoLinesThatFitAndLoseNoText) {
    Font f = Font::boldSystemFontOfSize(14);
    std::string text = "【高画質】夏の終わりに聴きたい曲メドレー part 2 (full version) 再生が開始されない場合";
    auto b = measure::breakLines(text, f, 200, LineBreakMode::WordWrap);
    ASSERT_GE(b.lines.size(), 3u);
    std::string joined;
    for (auto& l : b.lines) {
        EXPECT_LE(l.width, 200) << l.text;
        if (&l != &b.lines.back()) EXPECT_GT(l.width, 150) << "lines are filled before they break: " << l.text;
        EXPECT_EQ(l.width, measure::sizeOfLine(l.text, f).width) << l.text;
        joined += l.text;
    }
    auto strip = [](std::string s) { std::erase(s, ' '); return s; };
    EXPECT_EQ(strip(joined), strip(text));
    EXPECT_EQ(b.lineHeight, f.lineHeight());
    Size measured = measure::sizeConstrained(text, f, {200, 0}, LineBreakMode::WordWrap);
    EXPECT_EQ(measured.height, b.lineHeight * double(b.lines.size()));

    auto cut = measure::breakLines(text, f, 200, LineBreakMode::WordWrap, 2);
    ASSERT_EQ(cut.lines.size(), 2u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.lines[0].text, b.lines[0].text);
    EXPECT_EQ(cut.lines[1].text.substr(0, b.lines[1].text.size()), b.lines[1].text);
    EXPECT_NE(cut.lines[1].text.find("再生が開始されない場合"), std::string::npos);
}

// One line stands as tall measured alone as it does as a line of wrapped text, at the
// sizes where rounding the ascent and the descent apart would make it a point taller.
TEST(TextMeasurerTest, ALineIsAsTallAloneAsInWrappedText) {
    const std::string text = "上のコメント Ag 流れるコメント wwww 小さい青";
    for (double size : {12.5, 14.0, 18.0, 20.0, 24.0, 32.0}) {
        for (Font f : {Font::systemFontOfSize(size), Font::boldSystemFontOfSize(size)}) {
            Size one = measure::sizeOfLine(text, f);
            auto b = measure::breakLines(text, f, one.width / 2, LineBreakMode::WordWrap);
            ASSERT_GE(b.lines.size(), 2u) << size;
            EXPECT_EQ(one.height, b.lineHeight) << size << (f.isBold() ? " bold" : "");
            EXPECT_EQ(one.height, f.lineHeight()) << size;
            EXPECT_EQ(measure::sizeOfLine("8888", f).height, one.height) << "the line, not its ink: " << size;
            EXPECT_LT(one.height, 1.5 * size + 1) << size;  // Noto Sans CJK's line is about 1.45 em
        }
    }
}
