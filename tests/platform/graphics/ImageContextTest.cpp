/*
 * Exercises ImageContext, an offscreen bitmap sized in points. Each test sets fill, stroke, clip,
 * blend and alpha state, draws rectangles, paths, ellipses or images, then reads back pixels
 * through image(). Colours read with pixelAt are 8-bit and premultiplied unless read through
 * unpremultipliedPixelAt. near absorbs small rounding from antialiasing and scaling.
 */
#include "platform/graphics/ImageContext.h"

#include <gtest/gtest.h>

using graphics::Color;
using graphics::Image;
using graphics::ImageContext;
using graphics::Rect;
using graphics::Rgba;

namespace {

// A 4 × 4 image: red ink in its top half, transparent below.
std::shared_ptr<Image> topHalfRed() {
    // The buffer holds 16 pixels of 4 bytes each. The first 8 pixels are the top two rows, and
    // they get full red and full alpha.
    std::vector<std::uint8_t> px(4 * 4 * 4, 0);
    for (int i = 0; i < 8; ++i) {
        px[size_t(i) * 4] = 255;
        px[size_t(i) * 4 + 3] = 255;
    }
    return Image::imageWithPixels(4, 4, px);
}

// Compares each channel within a tolerance, so a colour such as 0.88 of 255 (224.4) matches
// whichever way it was rounded.
bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

const Rgba kClear{0, 0, 0, 0};

// The seek slider's played-part image: a dark grey bar with the playable part in grey,
// one transparent row above and below.
TEST(ImageContext, FilledRectanglesMakeTheSeekBarImage) {
    ImageContext ctx({220, 18});
    ASSERT_TRUE(ctx.isValid());
    ctx.setFillColor(Color::darkGrayColor());
    ctx.addRect(Rect(0, 1, 220, 16));
    ctx.fillPath();
    ctx.setFillColor(Color::grayColor());
    // 220 * 0.25 is 55 points, so columns 0 to 54 take grey (128) and column 56 still shows the
    // dark grey (85) beneath. Rows 0 and 17 lie outside both rectangles, which is also why the
    // image is not opaque.
    ctx.fillRect(Rect(0, 1, 220 * 0.25, 16));
    auto image = ctx.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), foundation::Size(220, 18));
    EXPECT_FALSE(image->isOpaque());
    struct Probe { int x, y; Rgba expected; } probes[] = {
        {10, 0, kClear}, {10, 17, kClear}, {10, 1, {128, 128, 128, 255}}, {54, 9, {128, 128, 128, 255}},
        {56, 9, {85, 85, 85, 255}}, {219, 16, {85, 85, 85, 255}},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(near(image->pixelAt(p.x, p.y), p.expected)) << p.x << "," << p.y;
}

TEST(ImageContext, ScaleMakesMorePixelsOfTheSamePointSize) {
    // At scale 2 the 30.5 × 10 point size becomes 61 × 20 pixels, and the 15-point fill ends at
    // pixel column 29.
    ImageContext ctx({30.5, 10}, 2.0);
    ctx.setFillColor(Color::blueColor());
    ctx.fillRect(Rect(0, 0, 15, 10));
    auto image = ctx.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), foundation::Size(30.5, 10));
    EXPECT_EQ(image->pixelWidth(), 61);
    EXPECT_EQ(image->pixelHeight(), 20);
    EXPECT_EQ(image->pixelAt(29, 19), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image->pixelAt(30, 19), kClear);

    ImageContext opaque({4, 4}, 1.0, true);
    EXPECT_TRUE(opaque.image()->isOpaque());
    // A zero or negative dimension, or one far too large, gives an invalid context. Its drawing
    // calls do nothing and its image() is null.
    for (auto size : {foundation::Size{0, 10}, foundation::Size{10, -1}, foundation::Size{1e6, 1e6}}) {
        ImageContext none(size);
        EXPECT_FALSE(none.isValid());
        none.fillRect(Rect(0, 0, 5, 5));  // harmless
        EXPECT_FALSE(none.image());
    }
}

// The tint of every icon: the colour through the icon's ink, upright, transparent elsewhere.
TEST(ImageContext, FillingThroughAnImageMaskTintsItsInkUpright) {
    auto icon = topHalfRed();
    ImageContext ctx({8, 8});
    ctx.setInterpolationQuality(graphics::InterpolationQuality::None);
    ctx.setFillColor(Color::rgba(0.88, 0.88, 0.88, 1.0));
    ctx.setBlendMode(graphics::BlendMode::Multiply);
    // The 4 × 4 icon is stretched over 8 × 8, so its ink covers pixel rows 0 to 3. With no
    // interpolation the mask edge stays sharp, and rows 5 and 7 staying clear show the mask was
    // not flipped.
    ctx.clipToMask(Rect(0, 0, 8, 8), *icon);
    ctx.fillRect(Rect(0, 0, 8, 8));
    auto image = ctx.image();
    EXPECT_TRUE(near(image->pixelAt(1, 1), Rgba{224, 224, 224, 255}, 1));
    EXPECT_TRUE(near(image->pixelAt(6, 3), Rgba{224, 224, 224, 255}, 1));
    EXPECT_EQ(image->pixelAt(1, 5), kClear);
    EXPECT_EQ(image->pixelAt(6, 7), kClear);

    // Within a saved state only: after restoring, fills cover everything again.
    ImageContext again({8, 8});
    again.saveGState();
    again.clipToMask(Rect(0, 0, 8, 8), *icon);
    again.setFillColor(Color::blueColor());
    // Restoring drops both the clip and the blue fill colour set inside the saved state. The fill
    // below therefore reaches row 6, outside the icon's ink, in black.
    again.restoreGState();
    again.fillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(again.image()->pixelAt(1, 6), (Rgba{0, 0, 0, 255})) << "the fill colour came back too";
}

TEST(ImageContext, ImagesDrawUprightScaledAndThroughAlphaAndBlendModes) {
    auto icon = topHalfRed();
    ImageContext ctx({8, 8});
    ctx.setInterpolationQuality(graphics::InterpolationQuality::None);
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(Rect(0, 0, 8, 8));
    // Over the white fill, the icon's red top half replaces the white and its transparent bottom
    // half leaves the white alone.
    ctx.drawImage(Rect(0, 0, 8, 8), *icon);
    auto image = ctx.image();
    EXPECT_EQ(image->pixelAt(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixelAt(2, 6), (Rgba{255, 255, 255, 255}));

    // Half alpha over white; then a cleared square.
    ctx.setAlpha(0.5);
    ctx.setFillColor(Color::blackColor());
    ctx.fillRect(Rect(0, 4, 4, 4));
    ctx.setAlpha(1.0);
    // clearRect makes its square transparent whatever was there. (5, 7) lies outside the square
    // and stays white, while (1, 6) shows black at alpha 0.5 over white as about 128.
    ctx.clearRect(Rect(6, 6, 2, 2));
    image = ctx.image();
    EXPECT_TRUE(near(image->pixelAt(1, 6), Rgba{128, 128, 128, 255}));
    EXPECT_EQ(image->pixelAt(7, 7), kClear);
    EXPECT_EQ(image->pixelAt(5, 7), (Rgba{255, 255, 255, 255}));

    // Copy replaces, translucency included.
    ctx.setBlendMode(graphics::BlendMode::Copy);
    ctx.setFillColor(Color::rgba(0, 0, 1, 0.5));
    // Under Copy the half-transparent blue replaces the pixel instead of blending with it. The
    // stored alpha is 128, and the colour reads back as full blue once unpremultiplied.
    ctx.fillRect(Rect(0, 0, 2, 2));
    EXPECT_TRUE(near(ctx.image()->unpremultipliedPixelAt(0, 0), Rgba{0, 0, 255, 128}));
}

TEST(ImageContext, PathsFillStrokeAndClip) {
    ImageContext ctx({20, 20});
    // A frame: the outer square with the inner one cut out by the even-odd rule.
    ctx.setFillColor(Color::redColor());
    ctx.addRect(Rect(0, 0, 20, 20));
    ctx.addRect(Rect(5, 5, 10, 10));
    // The inner square lies inside the outer one, so even-odd fills the band between them and
    // leaves the hole from 5 to 15 empty.
    ctx.eoFillPath();
    auto image = ctx.image();
    EXPECT_EQ(image->pixelAt(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixelAt(10, 10), kClear);

    // A triangle outline, a dot of an ellipse, all within a clip.
    ctx.saveGState();
    ctx.clipToRect(Rect(5, 5, 10, 10));
    ctx.setStrokeColor(Color::blueColor());
    ctx.setLineWidth(2);
    ctx.moveToPoint({0, 10});
    ctx.addLineToPoint({20, 10});
    // A 2-point line along y = 10 covers rows 9 and 10. The clip limits it to x 5 to 15, so (2,
    // 10) keeps the frame's red.
    ctx.strokePath();
    ctx.setFillColor(Color::whiteColor());
    ctx.translateCTM(10, 13);
    // After translating to (10, 13), this ellipse is a circle of radius 1.5 centred on (10, 13),
    // inside the hole. The tolerance of 40 allows for antialiased coverage, and (13, 13) lies
    // outside the circle.
    ctx.fillEllipseInRect(Rect(-1.5, -1.5, 3, 3));
    ctx.restoreGState();
    image = ctx.image();
    EXPECT_EQ(image->pixelAt(7, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image->pixelAt(2, 10), (Rgba{255, 0, 0, 255})) << "outside the clip the line left the frame alone";
    EXPECT_TRUE(near(image->pixelAt(10, 13), Rgba{255, 255, 255, 255}, 40));
    EXPECT_EQ(image->pixelAt(13, 13), kClear);
}

}  // namespace
