// The snapshot tolerance: antialiasing noise passes, a real change of the picture fails.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "platform/host/ImageCompare.h"
#include "platform/ui/Label.h"

using graphics::Color;
using graphics::Rect;

namespace {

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

    hosttest::Surface small(host::renderToSurface(*stored, 0.5));
    host::ImageDifference d = host::compareWithPng(small.s, path);
    EXPECT_FALSE(d.sameSize);
    EXPECT_FALSE(host::withinTolerance(d));
    EXPECT_FALSE(host::compareWithPng(small.s, path + ".missing").loaded);
}

}  // namespace
