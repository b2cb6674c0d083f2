/*
 * Tests TextMeasurer, which measures and breaks text either with the fonts fontconfig provides or
 * with metrics a test installs through setFixedMetrics. Each test that installs fixed metrics
 * clears them again with setFixedMetrics({}) so that later tests measure real fonts. sizeOfLine
 * measures one unbroken line, breakLines splits text into lines sharing one lineHeight with a
 * truncated flag, and sizeConstrained measures broken text within a box, so many checks compare it
 * with breakLines. charactersLaidOut is a running counter, read before and after calls to bound
 * how much text was laid out.
 */
#include "platform/graphics/TextMeasurer.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using graphics::Font;
using graphics::LineBreakMode;
using graphics::Size;
namespace measure = graphics::TextMeasurer;

TEST(TextMeasurerTest, RealFontsMeasureJapaneseAndGrowWithSizeAndBoldness) {
    Size small = measure::sizeOfLine("読み込み中...", Font::boldSystemFontOfSize(14));
    Size big = measure::sizeOfLine("読み込み中...", Font::boldSystemFontOfSize(28));
    EXPECT_GT(small.width, 14 * 5);  // five ideographs are each about one em wide
    // The upper bound of 9 em leaves room for the three dots after the five ideographs.
    EXPECT_LT(small.width, 14 * 9);
    EXPECT_GE(small.height, 14);
    // Doubling the size from 14 to 28 should roughly double the width, within 0.15 of the ratio.
    EXPECT_NEAR(big.width / small.width, 2.0, 0.15);
    // Widths are rounded up to whole points, so ceil leaves them unchanged.
    EXPECT_EQ(small.width, std::ceil(small.width));
    EXPECT_GE(measure::sizeOfLine("wwww", Font::boldSystemFontOfSize(14)).width,
              measure::sizeOfLine("wwww", Font::systemFontOfSize(14)).width);
    EXPECT_EQ(measure::sizeOfLine("", Font::systemFontOfSize(14)).width, 0);
}

TEST(TextMeasurerTest, ConstrainedTextWrapsAndStopsAtTheLinesThatFit) {
    Font f = Font::systemFontOfSize(14);
    std::string text = "再生が開始されない場合はダウンロードが必要です";
    Size one = measure::sizeOfLine(text, f);
    // At 100 points the text needs at least three single-line heights, less one point.
    Size wrapped = measure::sizeConstrained(text, f, {100, 1000}, LineBreakMode::WordWrap);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 3 * one.height - 1);
    // A height of two lines plus one point holds two whole lines, and the result never exceeds the
    // height asked for.
    Size cut = measure::sizeConstrained(text, f, {100, one.height * 2 + 1}, LineBreakMode::WordWrap);
    EXPECT_LE(cut.height, one.height * 2 + 1);
    // With room to spare, the constrained size equals the single-line size exactly.
    EXPECT_EQ(measure::sizeConstrained(text, f, {10000, 1000}, LineBreakMode::WordWrap), one);
}

TEST(TextMeasurerTest, FixedMetricsReplaceTheFontsForTests) {
    measure::setFixedMetrics([](const std::string& text, const Font& font) {
        // Each byte is 10 points wide and each line two points taller than the font, so "abcd" at
        // 14 gives 40 × 16.
        return Size{10.0 * text.size(), font.pointSize() + 2};
    });
    EXPECT_EQ(measure::sizeOfLine("abcd", Font::boldSystemFontOfSize(14)), (Size{40, 16}));
    // Width 35 fits three 10-point bytes. The unbroken word breaks inside itself into abc, def,
    // ghi and j, so four lines of 12 make 48 and the widest is 30. Height 24 keeps only two lines.
    EXPECT_EQ(measure::sizeConstrained("abcdefghij", Font::systemFontOfSize(10), {35, 100}, LineBreakMode::WordWrap),
              (Size{30, 48}));
    EXPECT_EQ(measure::sizeConstrained("abcdefghij", Font::systemFontOfSize(10), {35, 24}, LineBreakMode::WordWrap),
              (Size{30, 24}));
    measure::setFixedMetrics({});
    // Clearing the fixed metrics brings back real fonts, whose size for "abcd" differs.
    EXPECT_NE(measure::sizeOfLine("abcd", Font::boldSystemFontOfSize(14)), (Size{40, 16}));
}

namespace {
// Collects just the line texts, for comparison with the expected lists.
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
    // "aa bbb" is exactly 60, and adding " cccc" would overflow it. "abcdefgh" (80) splits after
    // five bytes, and "fgh ij" (60) is too wide, so "ij" moves on. With maxLines 2, the second
    // line takes all the rest, the newline becoming a blank, and truncated is set. Blanks cut off
    // by maxLines 1 do not count as lost text.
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
        // Even the last line that takes the rest must report a width within the limit; width 0
        // means no limit, hence the 1e9.
        for (auto& l : b.lines) EXPECT_LE(l.width, c.width > 0 ? c.width : 1e9) << l.text;
    }
    // Measuring agrees with the breaking: widest line, whole lines that fit the height.
    EXPECT_EQ(measure::sizeConstrained("aa bbb cccc", Font::systemFontOfSize(10), {60, 100}, LineBreakMode::WordWrap),
              (Size{60, 24}));
    // At 60 the text breaks into two lines, 24 tall; a height of 20 admits only one whole line of
    // 12.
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
    // Breaking at 200 points with the real bold font must give at least three lines of the mixed
    // Japanese and Latin text.
    auto b = measure::breakLines(text, f, 200, LineBreakMode::WordWrap);
    ASSERT_GE(b.lines.size(), 3u);
    std::string joined;
    for (auto& l : b.lines) {
        EXPECT_LE(l.width, 200) << l.text;
        if (&l != &b.lines.back()) {
            EXPECT_GT(l.width, 150) << "lines are filled before they break: " << l.text;
        }
        // Each line's width equals what measuring its text alone gives, so the breaker and
        // sizeOfLine agree.
        EXPECT_EQ(l.width, measure::sizeOfLine(l.text, f).width) << l.text;
        joined += l.text;
    }
    // Blanks at break points may be dropped, so the texts are compared with spaces removed.
    auto strip = [](std::string s) { std::erase(s, ' '); return s; };
    EXPECT_EQ(strip(joined), strip(text));
    EXPECT_EQ(b.lineHeight, f.lineHeight());
    // A height of 0 sets no limit, so every line is counted.
    Size measured = measure::sizeConstrained(text, f, {200, 0}, LineBreakMode::WordWrap);
    EXPECT_EQ(measured.height, b.lineHeight * double(b.lines.size()));

    // Limited to two lines, the first matches the unlimited breaking. The second starts like the
    // unlimited second line but carries the rest, up to the final phrase.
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
    // Mixes Japanese, Latin letters with ascenders and descenders, and wide letters, so the lines
    // use the font's full ascent and descent.
    const std::string text = "上のコメント Ag 流れるコメント wwww 小さい青";
    for (double size : {12.5, 14.0, 18.0, 20.0, 24.0, 32.0}) {
        for (Font f : {Font::systemFontOfSize(size), Font::boldSystemFontOfSize(size)}) {
            Size one = measure::sizeOfLine(text, f);
            // Half the single-line width forces at least two lines.
            auto b = measure::breakLines(text, f, one.width / 2, LineBreakMode::WordWrap);
            ASSERT_GE(b.lines.size(), 2u) << size;
            EXPECT_EQ(one.height, b.lineHeight) << size << (f.isBold() ? " bold" : "");
            EXPECT_EQ(one.height, f.lineHeight()) << size;
            // Digits have no descenders, yet their line must be as tall as one of text that has
            // them.
            EXPECT_EQ(measure::sizeOfLine("8888", f).height, one.height) << "the line, not its ink: " << size;
            EXPECT_LT(one.height, 1.5 * size + 1) << size;  // Noto Sans CJK's line is about 1.45 em
        }
    }
}

// Japanese wraps by its own rules at every width: no line begins with closing punctuation,
// a small kana or the prolonged sound mark, and no paragraph ends on a line of a single
// character and its punctuation ("か？", "ん。" alone), while no text is lost.
TEST(TextMeasurerTest, JapaneseWrapsByItsLineBreakingRules) {
    const std::string texts[] = {
        "本当に削除してもよろしいですか？",
        "未キャッシュのため再生できません。",
        "選択タスクをリトライしますか？",
        "キャッシュをクリアしてもよろしいですか？ダウンロード済みのファイルはそのまま残ります。",
        "「ちょっと待って」とメッセージ（テスト）が出ました！ショップでチェックしてください。",
        "アカウントが設定されていません。\nメールアドレスとパスワードを入力してください。",
    };
    // Characters that may not begin a line: closing punctuation, the prolonged sound mark and
    // small kana.
    const std::string noStart[] = {"、", "。", "，", "．", "？", "！", "）", "」", "』", "】", "ー", "ぁ", "ぃ", "ぅ",
                                   "ぇ", "ぉ", "っ", "ゃ", "ゅ", "ょ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ",
                                   "ョ"};
    auto startsWithOneOf = [&](const std::string& line) {
        for (const auto& s : noStart)
            if (line.rfind(s, 0) == 0) return true;
        return false;
    };
    for (double size : {16.0, 14.0}) {
        Font f = Font::systemFontOfSize(size);
        for (const auto& text : texts) {
            // Every width in steps of 2 points from 6 to 20 em is tried, so the rules are checked
            // at many different break points.
            for (double width = size * 6; width <= size * 20; width += 2) {
                SCOPED_TRACE(text + " at " + std::to_string(int(width)) + " in " + std::to_string(int(size)));
                auto b = measure::breakLines(text, f, width, LineBreakMode::WordWrap);
                std::string joined;
                for (size_t i = 0; i < b.lines.size(); ++i) {
                    const std::string& line = b.lines[i].text;
                    EXPECT_LE(b.lines[i].width, width) << line;
                    if (i > 0) {
                        EXPECT_FALSE(startsWithOneOf(line)) << "a line begins " << line;
                    }
                    // Lines are joined with '|' so failure messages show the breaks; the bars are
                    // removed again before the text is compared.
                    joined += line + (i + 1 < b.lines.size() ? "|" : "");
                }
                // The last line of a paragraph holds more than one character and its punctuation.
                std::string paragraphEnd = b.lines.back().text;
                size_t chars = 0;
                // Counts characters by UTF-8 lead bytes, since continuation bytes have the top
                // bits 10.
                for (unsigned char c : paragraphEnd) chars += (c & 0xC0) != 0x80;
                bool onlyPunctuationAfterFirst = chars >= 2;
                // Steps three bytes at a time, the UTF-8 length of the Japanese characters here,
                // and stays true only while every character after the first is forbidden-start
                // punctuation, as in "か？".
                for (size_t at = 3; at < paragraphEnd.size() && onlyPunctuationAfterFirst; at += 3)
                    onlyPunctuationAfterFirst = startsWithOneOf(paragraphEnd.substr(at));
                // Only results of more than one line are checked, since a text that fits on one
                // line leaves nothing to move.
                if (b.lines.size() > 1) {
                    EXPECT_FALSE(onlyPunctuationAfterFirst) << joined;
                }
                std::string noBreaks = joined;
                std::erase(noBreaks, '|');
                std::string expected = text;
                // Newlines become breaks rather than line text, so they are removed from the
                // expected string.
                std::erase(expected, '\n');
                EXPECT_EQ(noBreaks, expected);
                EXPECT_EQ(measure::sizeConstrained(text, f, {width, 0}, LineBreakMode::WordWrap).height,
                          b.lineHeight * double(b.lines.size()))
                    << "measured as broken";
            }
        }
    }
}

// Tests draw with the faces the program installs and no others, whatever else the machine
// has (URW's base fonts answer for Helvetica once ghostscript is installed); a family the
// program does not have falls back to the system face, and emoji to the colour emoji face.
TEST(TextMeasurerTest, TestsSeeOnlyTheFacesTheProgramInstalls) {
    const std::set<std::string> installed = {"Noto Sans CJK JP", "Noto Serif CJK JP", "Noto Sans Mono CJK JP",
                                             "Noto Color Emoji"};
    // An empty pattern lists every font fontconfig knows, asking for each font's family names and
    // file.
    FcPattern* all = FcPatternCreate();
    FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, all, family);
    ASSERT_NE(fonts, nullptr);
    std::set<std::string> seen;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* name = nullptr;
        FcChar8* file = nullptr;
        FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file);
        // A font may list several family names, so each index is read until fontconfig reports no
        // more.
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &name) == FcResultMatch; ++k) {
            seen.insert(reinterpret_cast<const char*>(name));
            EXPECT_TRUE(installed.count(reinterpret_cast<const char*>(name)))
                << name << " in " << (file ? reinterpret_cast<const char*>(file) : "?");
        }
    }
    FcFontSetDestroy(fonts);
    FcObjectSetDestroy(family);
    FcPatternDestroy(all);
    // Every installed family must also be present, not merely no others.
    EXPECT_EQ(seen, installed);

    auto matched = [](const char* asked) {
        // Mirrors a real lookup: parse the name, apply the configuration's substitutions and
        // defaults, then match. It returns an empty name if nothing matches.
        FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(asked));
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult result;
        FcPattern* m = FcFontMatch(nullptr, p, &result);
        std::string name;
        FcChar8* f = nullptr;
        if (m && FcPatternGetString(m, FC_FAMILY, 0, &f) == FcResultMatch) name = reinterpret_cast<const char*>(f);
        if (m) FcPatternDestroy(m);
        FcPatternDestroy(p);
        return name;
    };
    // Common and generic family names must all resolve to the installed sans face.
    for (const char* asked : {"Helvetica", "Arial", "sans-serif", "Nimbus Sans", "DejaVu Sans"})
        EXPECT_EQ(matched(asked), "Noto Sans CJK JP") << asked;
    EXPECT_EQ(matched("emoji"), "Noto Color Emoji");
}

namespace {
// Paragraphs of Japanese and words, with the punctuation that the line rules move.
std::string longText(std::size_t bytes) {
    // The unit is repeated until the asked byte count is reached, so the result may exceed it by
    // part of one unit.
    const std::string unit = "本日のメンテナンスは終了しました。ご協力ありがとうございました！ update part 2 (full) です。\n"
                             "新しい動画をアップロードしましたか？確認してください。";
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}
}  // namespace

// A text cut to some lines is broken only as far as those lines, and gives the lines that
// the whole text gives; a line past its width keeps only a little more than shows.
TEST(TextMeasurerTest, ALongTextIsLaidOutOnlyAsFarAsItShows) {
    const Font f = Font::systemFontOfSize(14);
    // About 24 KiB of text breaks into more than 100 lines at 200 points.
    const std::string whole = longText(24 * 1024);
    const auto all = measure::breakLines(whole, f, 200, LineBreakMode::WordWrap);
    ASSERT_GT(all.lines.size(), 100u);
    for (int kept : {1, 2, 5, 40}) {
        SCOPED_TRACE(kept);
        measure::setFixedMetrics({});  // lets the layouts kept go: this one is made from the text's start
        const auto cut = measure::breakLines(whole, f, 200, LineBreakMode::WordWrap, kept);
        ASSERT_EQ(cut.lines.size(), std::size_t(kept));
        EXPECT_TRUE(cut.truncated);
        EXPECT_EQ(cut.lineHeight, all.lineHeight);
        // Every kept line but the last equals the whole text's line, in both text and width.
        for (int i = 0; i + 1 < kept; ++i) {
            EXPECT_EQ(cut.lines[size_t(i)].text, all.lines[size_t(i)].text) << i;
            EXPECT_EQ(cut.lines[size_t(i)].width, all.lines[size_t(i)].width) << i;
        }
        // The last line starts where the whole text's does and runs on past the width.
        const std::string& last = cut.lines.back().text;
        EXPECT_EQ(last.substr(0, all.lines[size_t(kept - 1)].text.size()), all.lines[size_t(kept - 1)].text);
        EXPECT_GT(measure::sizeOfLine(last, f).width, 200);
        // With a height of exactly kept lines, the size is the widest of those lines by their
        // total height.
        EXPECT_EQ(measure::sizeConstrained(whole, f, {200, all.lineHeight * kept}, LineBreakMode::WordWrap),
                  (Size{std::max_element(all.lines.begin(), all.lines.begin() + kept,
                                         [](auto& a, auto& b) { return a.width < b.width; })
                            ->width,
                        all.lineHeight * kept}));
    }

    // A megabyte: what two lines, three lines of height and one line of 200 points show.
    const std::string huge = longText(std::size_t(1) << 20);
    struct Case {
        const char* what;
        std::function<std::string()> drawn;  // what the drawing is given (none for a size)
    } cases[] = {
        {"two lines", [&] {
             auto b = measure::breakLines(huge, f, 200, LineBreakMode::WordWrap, 2);
             return b.lines[0].text + b.lines[1].text;
         }},
        {"three lines' height", [&] {
             // A height of three lines gives exactly three lines' height.
             EXPECT_EQ(measure::sizeConstrained(huge, f, {200, 3 * f.lineHeight()}, LineBreakMode::WordWrap).height,
                       3 * f.lineHeight());
             return std::string();
         }},
        {"one line, its start", [&] { return measure::lineAtWidth(huge, f, 200, measure::LineEnds::Start).text; }},
        {"one line, its end", [&] { return measure::lineAtWidth(huge, f, 200, measure::LineEnds::End).text; }},
        {"one line, both ends", [&] { return measure::lineAtWidth(huge, f, 200, measure::LineEnds::Both).text; }},
        {"one line's size", [&] {
             // Tail truncation measures one line, limited to the 200-point width.
             EXPECT_EQ(measure::sizeConstrained(huge, f, {200, 100}, LineBreakMode::TailTruncation).width, 200);
             return std::string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = measure::charactersLaidOut();
        // For a 1 MiB input, both the text handed to drawing and the characters laid out must stay
        // within 8 KiB.
        EXPECT_LE(c.drawn().size(), 8u * 1024);
        EXPECT_LE(measure::charactersLaidOut() - before, 8u * 1024) << "characters laid out";
    }
    const auto end = measure::lineAtWidth(huge, f, 200, measure::LineEnds::End).text;
    // With LineEnds::End, the line is made of the huge text's final characters.
    EXPECT_EQ(end, huge.substr(huge.size() - end.size())) << "the end that shows";
}

// The same text at the same width and font is laid out once, whoever asks.
TEST(TextMeasurerTest, ATextIsLaidOutOncePerFontAndWidth) {
    const Font f = Font::systemFontOfSize(12);
    const std::string text = "一度だけ " + longText(2048);
    // Counts characters by UTF-8 lead bytes, for comparison with the growth of charactersLaidOut.
    const std::size_t chars = std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    const std::size_t before = measure::charactersLaidOut();
    const auto lines = measure::breakLines(text, f, 178, LineBreakMode::WordWrap);
    const Size s = measure::sizeConstrained(text, f, {178, 2000}, LineBreakMode::WordWrap);
    // Asking for exactly as many lines as there are, and measuring with height 2000 or 0, should
    // all reuse the one layout.
    EXPECT_EQ(measure::breakLines(text, f, 178, LineBreakMode::WordWrap, int(lines.lines.size())).lines.size(),
              lines.lines.size());
    EXPECT_EQ(s.height, lines.lineHeight * double(lines.lines.size()));
    measure::sizeConstrained(text, f, {178, 0}, LineBreakMode::WordWrap);
    EXPECT_LE(measure::charactersLaidOut() - before, chars + 2) << "once, and the font's own line";
    // Another width is another layout.
    measure::breakLines(text, f, 120, LineBreakMode::WordWrap);
    // Width 120 needs a second layout, so by now the counter has grown by at least twice the text.
    EXPECT_GE(measure::charactersLaidOut() - before, 2 * chars);
}
