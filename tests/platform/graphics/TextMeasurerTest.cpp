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
