/*
 * Tests named icons. It tints an image through its alpha mask, refuses names that leave the
 * resources or do not exist, and checks that every icon the screens use exists at 1x and 2x with
 * matching point size and proportionate ink.
 */
#include "platform/graphics/NamedImages.h"

#include <gtest/gtest.h>

#include "platform/foundation/Screen.h"

using graphics::Color;
using graphics::Image;

TEST(NamedImagesTest, FillingThroughTheMaskKeepsTheInkUprightAndTheRestClear) {
    // A 30 × 30 icon: ink in the top left quarter only (half-transparent at one pixel).
    std::vector<std::uint8_t> px(30 * 30 * 4, 0);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) px[(y * 30 + x) * 4 + 3] = 255;
    // Only the alpha channel is set. The top-left 15 × 15 quarter is fully inked, and pixel (20,
    // 0), outside it, is half transparent.
    px[(0 * 30 + 20) * 4 + 3] = 128;
    auto icon = Image::imageWithPixels(30, 30, px);
    ASSERT_NE(icon, nullptr);
    // 0.88 of 255 gives the expected 224 on inked pixels. The alpha follows the mask, so (20, 0)
    // keeps about 128.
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
    // Empty, absolute, hidden, parent-escaping and missing names all give null.
    for (const char* name : {"", "../etc/passwd", "/etc/passwd", ".hidden.png", "a/../../x.png", "no-such-icon.png"})
        EXPECT_EQ(graphics::imageNamed(name), nullptr) << name;
}

// Every image the screens load by name is drawn at 1x and 2x: the same size in points,
// ink inside, clear corners; a screen of scale 2 gets the 2x drawing of a plain name.
TEST(NamedImagesTest, EveryNamedImageIsThereAtBothScalesWithInk) {
    struct Case {
        const char* name;
        double points;
    };
    const Case cases[] = {
        {"03-loopback.png", 30}, {"06-magnify.png", 30}, {"08-chat.png", 30},    {"09-chat-2.png", 30},
        {"10-arrows-in.png", 30}, {"11-arrows-out.png", 30}, {"122-stats.png", 30}, {"14-tag.png", 30},
        {"19-gear.png", 30},     {"20-chat.png", 16},     {"237-key.png", 30},    {"24-person.png", 16},
        {"243-globe.png", 30},   {"255-box.png", 30},     {"28-star.png", 30},    {"281-crown.png", 30},
        {"30-circle-play.png", 30}, {"35-screen.png", 16}, {"42-info.png", 30},   {"44-shoebox.png", 30},
        {"50-plus.png", 24},     {"81-dashboard.png", 30}, {"cancel.png", 24},     {"reload.png", 24},
        {"video_pause.png", 30}, {"video_play.png", 30},  {"grayArrow.png", 30},
    };
    // Counts pixels with alpha above half, as a measure of how much glyph an icon draws.
    auto inked = [](const Image& image) {
        long n = 0;
        for (int y = 0; y < image.pixelHeight(); ++y)
            for (int x = 0; x < image.pixelWidth(); ++x) n += image.pixelAt(x, y).a > 128;
        return n;
    };
    // Clearing the cache here and again at the end keeps named images from carrying over between
    // tests.
    graphics::clearNamedImageCache();
    for (const Case& c : cases) {
        // Drops the four-byte ".png" suffix to build the 2x name, so "28-star.png" becomes
        // "28-star" + "@2x.png".
        std::string stem = std::string(c.name).substr(0, std::string(c.name).size() - 4);
        auto single = graphics::imageNamed(c.name);
        auto twice = graphics::imageNamed(stem + "@2x.png");
        ASSERT_TRUE(single && twice) << c.name;
        EXPECT_EQ(single->scale(), 1.0) << c.name;
        EXPECT_EQ(twice->scale(), 2.0) << c.name;
        EXPECT_EQ(single->size(), foundation::Size(c.points, c.points)) << c.name;
        EXPECT_EQ(twice->size(), single->size()) << c.name;
        EXPECT_EQ(twice->pixelWidth(), 2 * single->pixelWidth()) << c.name;
        // A real glyph, not an empty or a filled square.
        long ink = inked(*single), area = long(single->pixelWidth()) * single->pixelHeight();
        // For a 30 × 30 icon (900 pixels), this requires more than 45 and fewer than 810 inked
        // pixels.
        EXPECT_GT(ink, area / 20) << c.name;
        EXPECT_LT(ink, area * 9 / 10) << c.name;
        EXPECT_EQ(single->pixelAt(0, 0).a, 0) << c.name;
        // Doubling both sides quadruples the area, so the same drawing at 2x should carry about
        // four times the ink.
        EXPECT_NEAR(double(inked(*twice)) / ink, 4.0, 1.0) << c.name << ": the 2x drawing is the same picture";
    }
    // The screen scale is set back to 1 before any assertion, so a failing ASSERT cannot leave
    // later tests at scale 2.
    foundation::Screen::setScale(2);
    auto onDoubleScreen = graphics::imageNamed("28-star.png");
    foundation::Screen::setScale(1);
    ASSERT_TRUE(onDoubleScreen);
    EXPECT_EQ(onDoubleScreen->scale(), 2.0);
    // Back at scale 1, the same plain name again gives the 1x drawing.
    EXPECT_EQ(graphics::imageNamed("28-star.png")->scale(), 1.0);
    graphics::clearNamedImageCache();
}
