// Text: Japanese finds its glyphs in Noto CJK and a label's ink stays where it is laid out.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostTestFixture.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/InputMapper.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using graphics::Color;
using graphics::Rect;
using hosttest::box;
using hosttest::HostTest;

namespace {

// Japanese text must find its glyphs in Noto CJK, not fall back to boxes or another font.
TEST_F(HostTest, JapaneseTextDrawsWithNotoCjk) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(ctx);
    PangoFontDescription* d = pango_font_description_from_string("Noto Sans CJK JP 17");
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, "日本語のテキスト", -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    PangoLayoutRun* run = pango_layout_get_line_readonly(layout, 0)->runs->data
                              ? static_cast<PangoLayoutRun*>(pango_layout_get_line_readonly(layout, 0)->runs->data)
                              : nullptr;
    ASSERT_TRUE(run);
    PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
    EXPECT_STREQ(pango_font_description_get_family(used), "Noto Sans CJK JP");
    pango_font_description_free(used);
    pango_font_description_free(d);
    g_object_unref(layout);
    g_object_unref(ctx);
    g_object_unref(map);

    auto root = box({0, 0, 200, 40}, Color::whiteColor());
    auto label = ui::View::make<ui::Label>(Rect(10, 5, 180, 30));
    label->setText("日本語のテキスト");
    root->addSubview(label);
    hosttest::Surface s = draw(*root);
    int inkColumns = 0;
    for (int x = 0; x < 200; ++x) {
        bool ink = false;
        for (int y = 0; y < 40; ++y) ink |= s.at(x, y).r < 128;
        inkColumns += ink;
        if (x < 10 || x > 150) {
            EXPECT_FALSE(ink) << "ink outside the text at x " << x;
        }
    }
    EXPECT_GT(inkColumns, 80) << "eight wide glyphs at 17 points";
}

// The same letter repeated stands at the same distance from the one before it at every
// scale, in a label and in a field: the window's usual portrait scale on a 1280 × 1024
// screen (about 0.9) once spaced "user@example.com" as "use r@exa mple.com".
TEST_F(HostTest, RepeatedLettersStandEvenlyAtFractionalScales) {
    const std::string text = "oooooooooooooooooooo";
    auto window = ui::View::make<ui::Window>(Rect(0, 0, 400, 70));
    auto root = box({0, 0, 400, 70}, Color::whiteColor());
    window->addSubview(root);
    auto label = ui::View::make<ui::Label>(Rect(10.3, 5, 380, 20));
    label->setFont(graphics::Font::systemFontOfSize(14));
    label->setText(text);
    root->addSubview(label);
    auto field = ui::View::make<ui::TextField>(Rect(10.3, 40, 380, 22));
    field->setFont(graphics::Font::systemFontOfSize(14));
    field->setText(text);
    root->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    const double scales[] = {0.75, host::Viewport::fitting({768, 1024}, 691, 921).scale, 0.9, 1.1, 1.3, 1.5};
    for (double scale : scales) {
        // The window measures its texts for the scale it draws at.
        graphics::TextMeasurer::setDeviceScale(scale);
        hosttest::Surface s = draw(*window, scale);
        graphics::TextMeasurer::setDeviceScale(1);
        for (double top : {5.0, 40.0}) {
            SCOPED_TRACE("scale " + std::to_string(scale) + (top < 20 ? ", the label" : ", the field"));
            // Where each letter's ink starts, column by column along the line; the caret's
            // blue where the field shows it.
            std::vector<int> starts;
            int lastInk = -1, caret = -1;
            bool before = false;
            for (int x = 0; x < int(400 * scale); ++x) {
                bool ink = false, blue = false;
                for (int y = int(top * scale); y < int((top + 22) * scale); ++y) {
                    const auto p = s.at(x, y);
                    ink |= p.r < 128 && p.g < 128 && p.b < 128;
                    blue |= p.b > 160 && p.r < 140;
                }
                if (ink && !before) starts.push_back(x);
                if (ink) lastInk = x;
                if (blue && caret < 0) caret = x;
                before = ink;
            }
            ASSERT_EQ(starts.size(), text.size());
            std::vector<int> gaps;
            for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
            EXPECT_EQ(*std::min_element(gaps.begin(), gaps.end()), *std::max_element(gaps.begin(), gaps.end()))
                << "distances from letter to letter " << ::testing::PrintToString(gaps);
            // The caret after the text stands clear of its last letter: it goes where the
            // text was measured to end.
            if (top > 20) {
                EXPECT_GT(caret, lastInk) << "the caret at " << caret << ", the last letter's ink to " << lastInk;
            }
        }
    }
}

}  // namespace
