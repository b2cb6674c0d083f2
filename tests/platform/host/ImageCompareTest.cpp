// The snapshot tolerance: antialiasing noise passes, a real change of the picture fails.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "platform/host/ImageCompare.h"
#include "platform/ui/Label.h"

using graphics::Color;
using graphics::Rect;

namespace {

// Every screen built here is a 300 by 300-wide, 200-high white root with the same label and a
// corner-rounded 120 by 80 box. Only the label's left edge (textX) and the box's colour vary, so
// each case differs from the stored picture in exactly one way.
class ImageCompareTest : public hosttest::HostTest {
protected:
    std::shared_ptr<ui::View> screen(double textX, const Color& box) {
        auto root = ui::View::make(Rect(0, 0, 300, 200));
        root->setBackgroundColor(Color::whiteColor());
        auto label = ui::View::make<ui::Label>(Rect(textX, 20, 260, 30));
        label->setText("比較するテキスト compare");
        label->setBackgroundColor(Color::clearColor());
        root->addSubview(label);
        auto b = ui::View::make(Rect(20, 80, 120, 80));
        b->setBackgroundColor(box);
        b->layer().setCornerRadius(10);
        root->addSubview(b);
        return root;
    }
};

// The stored picture is the textX 20, blue-box screen, written once to a PNG. Each case then draws
// a fresh screen and compares its surface against that file.
TEST_F(ImageCompareTest, AntialiasingNoisePassesAndRealChangesFail) {
    std::string path = testsupport::makeTempDir("ornivo-compare") + "/stored.png";
    auto stored = screen(20, Color::blueColor());
    ASSERT_TRUE(host::renderToPng(*stored, path));

    struct Case {
        const char* what;
        double textX;
        Color box;
        bool passes;
    };
    // A 0.25-point shift changes only the antialiased edges of the glyphs. A 10-point shift moves
    // whole glyphs onto white, and a red box changes every pixel inside the box.
    const Case cases[] = {
        {"the same drawing", 20, Color::blueColor(), true},
        {"text a quarter point over (antialiasing only)", 20.25, Color::blueColor(), true},
        {"text moved by ten points", 30, Color::blueColor(), false},
        {"a box of another colour", 20, Color::redColor(), false},
    };
    for (const auto& c : cases) {
        auto root = screen(c.textX, c.box);
        hosttest::Surface s(host::renderToSurface(*root));
        host::ImageDifference d = host::compareWithPng(s.s, path);
        EXPECT_EQ(host::withinTolerance(d), c.passes) << c.what << ": " << d.message;
    }

    // The stored screen drawn again at scale 0.5 has other pixel dimensions than the file. A size
    // mismatch is reported through sameSize and fails the tolerance whatever the pixels hold.
    hosttest::Surface small(host::renderToSurface(*stored, 0.5));
    host::ImageDifference d = host::compareWithPng(small.s, path);
    EXPECT_FALSE(d.sameSize);
    EXPECT_FALSE(host::withinTolerance(d));
    // A path with no file behind it reports loaded as false rather than a difference.
    EXPECT_FALSE(host::compareWithPng(small.s, path + ".missing").loaded);
}

// A button title cut short ("…") or with one character changed is a small share of a whole
// screen, but it fails: the tolerance forgives edge noise, not glyphs that are not there.
TEST_F(ImageCompareTest, ACutOrChangedTitleOnAWholeScreenFails) {
    auto screenWithTitle = [](const std::string& title) {
        auto root = ui::View::make(Rect(0, 0, 768, 1024));
        root->setBackgroundColor(Color::whiteColor());
        auto bar = ui::View::make(Rect(0, 0, 768, 44));
        bar->setBackgroundColor(Color::rgba(0.2, 0.25, 0.3));
        root->addSubview(bar);
        auto label = ui::View::make<ui::Label>(Rect(500, 7, 260, 30));
        label->setText(title);
        label->setFont(graphics::Font::boldSystemFontOfSize(12));
        label->setTextColor(Color::whiteColor());
        label->setBackgroundColor(Color::clearColor());
        bar->addSubview(label);
        return root;
    };
    // Both the stored and the compared screens are drawn at scale 0.5, which gives 384 by 512
    // pixels, so the sizes always match.
    std::string path = testsupport::makeTempDir("ornivo-compare") + "/title.png";
    auto stored = screenWithTitle("完了済みタスクをすべて削除");
    {
        hosttest::Surface s(host::renderToSurface(*stored, 0.5));
        ASSERT_EQ(cairo_surface_write_to_png(s.s, path.c_str()), CAIRO_STATUS_SUCCESS);
    }
    struct Case {
        const char* what;
        std::string title;
        bool passes;
    };
    const Case cases[] = {
        {"the same title", "完了済みタスクをすべて削除", true},
        {"the title cut", "完了済みタスクをすべ…", false},
        {"one character changed", "完了済みタスクをすべて消去", false},
    };
    for (const auto& c : cases) {
        auto root = screenWithTitle(c.title);
        hosttest::Surface s(host::renderToSurface(*root, 0.5));
        host::ImageDifference d = host::compareWithPng(s.s, path);
        EXPECT_EQ(host::withinTolerance(d), c.passes) << c.what << ": " << d.message;
        if (!c.passes) {
            // The failing cases must stay under 0.4 % of the pixels: 0.004 × 384 × 512 ≈ 786
            // pixels. This shows a failure that does not come from a large differing share.
            EXPECT_LT(double(d.differingPixels), 0.004 * double(d.totalPixels))
                << c.what << " is a small share of the screen: " << d.message;
        }
    }
}

}  // namespace
