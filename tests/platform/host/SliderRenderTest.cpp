// Slider images through the renderer: track images on their sides of the thumb, the thumb
// image, and stretchable images that keep their caps.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

using graphics::Color;
using graphics::Rect;
using hosttest::HostTest;
using hosttest::Rgba;

namespace {

// Fills the whole image with one colour, so any pixel of the track or thumb drawn from it shows
// that colour.
std::shared_ptr<graphics::Image> solid(foundation::Size size, const Color& c) {
    graphics::ImageContext ctx(size);
    ctx.setFillColor(c);
    ctx.fillRect(Rect(0, 0, size.width, size.height));
    return ctx.image();
}

TEST_F(HostTest, SliderTrackImagesShowOnTheirSidesOfTheThumb) {
    auto root = ui::View::make(Rect(0, 0, 240, 40));
    root->setBackgroundColor(Color::blackColor());
    auto slider = ui::View::make<ui::Slider>(Rect(10, 10, 220, 20));
    slider->setMinimumTrackImage(solid({220, 18}, Color::redColor()));
    slider->setMaximumTrackImage(solid({220, 18}, Color::blueColor()));
    slider->setThumbImage(solid({10, 10}, Color::whiteColor()));
    slider->setValue(0.25);  // thumb centre at 5 + 210 × 0.25 = 57.5
    root->addSubview(slider);

    // Probes are in root coordinates: the slider sits 10 points in, so the thumb centre of 57.5
    // lands at 67.5 and its 10-point width covers about 62.5 to 72.5.
    hosttest::Surface s = draw(*root);
    struct Probe { const char* what; int x, y; Rgba expected; } probes[] = {
        {"minimum track", 20, 12, {255, 0, 0, 255}},
        {"maximum track", 200, 27, {0, 0, 255, 255}},
        {"thumb", 67, 20, {255, 255, 255, 255}},
        {"above the tracks", 100, 10, {0, 0, 0, 255}},
    };
    for (const auto& p : probes) EXPECT_EQ(s.at(p.x, p.y), p.expected) << p.what;
    // Row 12 lies above the 10-point thumb centred on row 20, so the tracks show beside it; near
    // allows for blended edges at the split.
    EXPECT_TRUE(s.at(64, 12).near({255, 0, 0, 255})) << "left of the thumb's centre, beside the thumb";
    EXPECT_TRUE(s.at(71, 12).near({0, 0, 255, 255})) << "right of it";
}

TEST_F(HostTest, StretchableImagesKeepTheirCapsWhenDrawnWider) {
    // 11 points: red caps of 5, a green middle column.
    graphics::ImageContext ctx({11, 4}, 2.0);
    ctx.setFillColor(Color::redColor());
    ctx.fillRect(Rect(0, 0, 11, 4));
    ctx.setFillColor(Color::rgba(0, 1, 0));
    ctx.fillRect(Rect(5, 0, 1, 4));
    ctx.setFillColor(Color::blueColor());
    ctx.fillRect(Rect(9, 0, 2, 4));
    // Cap width 5 makes column 5 the stretched one; the right part is the remaining 11 - 5 - 1 = 5
    // points.
    auto image = ctx.image()->stretchableImageWithLeftCapWidth(5);
    EXPECT_EQ(image->leftCapWidth(), 5);

    auto root = ui::View::make(Rect(0, 0, 100, 4));
    auto view = ui::View::make<ui::ImageView>(Rect(0, 0, 100, 4));
    view->setImage(image);
    root->addSubview(view);
    // At width 100 the right part spans 95 to 100 (red 95 to 98, blue 98 to 100), and the green
    // column fills 5 to 95.
    hosttest::Surface s = draw(*root);
    EXPECT_TRUE(s.at(2, 2).near({255, 0, 0, 255}));
    EXPECT_TRUE(s.at(50, 2).near({0, 255, 0, 255})) << "the column stretched";
    EXPECT_TRUE(s.at(93, 2).near({0, 255, 0, 255}));
    EXPECT_TRUE(s.at(96, 2).near({255, 0, 0, 255})) << "the right part at its width";
    EXPECT_TRUE(s.at(98, 2).near({0, 0, 255, 255}));
}

}  // namespace
