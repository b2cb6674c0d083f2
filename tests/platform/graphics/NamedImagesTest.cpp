#include "platform/graphics/NamedImages.h"

#include <gtest/gtest.h>

using graphics::Color;
using graphics::Image;

TEST(NamedImagesTest, FillingThroughTheMaskKeepsTheInkUprightAndTheRestClear) {
    // A 30 × 30 icon: ink in the top left quarter only (half-transparent at one pixel).
    std::vector<std::uint8_t> px(30 * 30 * 4, 0);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) px[(y * 30 + x) * 4 + 3] = 255;
    px[(0 * 30 + 20) * 4 + 3] = 128;
    auto icon = Image::imageWithPixels(30, 30, px);
    ASSERT_NE(icon, nullptr);
    auto tinted = graphics::imageFilledThroughMask(*icon, Color::rgba(0.88, 0.88, 0.88, 1.0));
    ASSERT_NE(tinted, nullptr);
    EXPECT_EQ(tinted->size(), icon->size());
    auto ink = tinted->unpremultipliedPixelAt(2, 2);
    EXPECT_EQ(ink.a, 255);
    EXPECT_NEAR(ink.r, 224, 1);
    EXPECT_EQ(tinted->pixelAt(25, 25).a, 0);   // no ink: transparent
    EXPECT_EQ(tinted->pixelAt(2, 27).a, 0);    // upright: the ink stays at the top
    EXPECT_NEAR(tinted->pixelAt(20, 0).a, 128, 1);
}

TEST(NamedImagesTest, NamesThatLeaveTheResourcesOrDoNotExistGiveNothing) {
    for (const char* name : {"", "../etc/passwd", "/etc/passwd", ".hidden.png", "a/../../x.png", "no-such-icon.png"})
        EXPECT_EQ(graphics::imageNamed(name), nullptr) << name;
}
