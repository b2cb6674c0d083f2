// Text: Japanese finds its glyphs in Noto CJK and a label's ink stays where it is laid out.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include "HostTestFixture.h"
#include "platform/ui/Label.h"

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

}  // namespace
