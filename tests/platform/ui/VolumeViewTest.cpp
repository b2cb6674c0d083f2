// Slider images and the volume view over the sound output level.
#include "platform/ui/VolumeView.h"

#include <gtest/gtest.h>

#include "platform/graphics/ImageContext.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Rect;

namespace {

std::shared_ptr<graphics::Image> solid(foundation::Size size, const graphics::Color& c) {
    graphics::ImageContext ctx(size);
    ctx.setFillColor(c);
    ctx.fillRect(Rect(0, 0, size.width, size.height));
    return ctx.image();
}

// A player's output as a test double of the interface: it can change on its own.
class OutputLevel : public ui::VolumeControl {
public:
    double volume() const override { return level; }
    void setVolume(double v) override {
        level = v;
        sets.push_back(v);
        volumeDidChange(v);
    }
    void changeFromThePlayer(double v) {
        level = v;
        volumeDidChange(v);
    }
    double level = 0.5;
    std::vector<double> sets;
};

class VolumeViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        ui::setSharedVolumeControl(nullptr);
        UiTest::TearDown();
    }
    std::shared_ptr<ui::Window> window;
    ui::TestDriver driver;
};

// Images per state fall back to the normal one; the thumb image sets the thumb's size and
// so the track's span; each track image spans the track, shown on its side of the thumb.
TEST_F(VolumeViewTest, SliderDrawsItsTrackAndThumbImages) {
    auto slider = ui::View::make<ui::Slider>(Rect(0, 0, 220, 20));
    auto minimum = solid({220, 18}, graphics::Color::lightGrayColor());
    auto maximum = solid({220, 18}, graphics::Color::darkGrayColor());
    auto thumb = solid({10, 10}, graphics::Color::whiteColor());
    auto pressed = solid({12, 12}, graphics::Color::grayColor());
    slider->setMinimumTrackImage(minimum);
    slider->setMaximumTrackImage(maximum);
    slider->setThumbImage(thumb);
    slider->setThumbImage(pressed, ui::StateHighlighted);
    EXPECT_EQ(slider->maximumTrackImageForState(ui::StateDisabled), maximum);
    EXPECT_EQ(slider->thumbImageForState(ui::StateHighlighted), pressed);

    slider->setValue(0.5);
    EXPECT_EQ(slider->thumbRect(), Rect(105, 5, 10, 10));
    EXPECT_DOUBLE_EQ(slider->valueForX(5), 0);
    EXPECT_DOUBLE_EQ(slider->valueForX(215), 1);
    slider->setHighlighted(true);
    EXPECT_EQ(slider->currentThumbImage(), pressed);
    EXPECT_EQ(slider->thumbRect(), Rect(104, 4, 12, 12));
    slider->setHighlighted(false);

    auto ops = slider->draw();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].image, minimum);
    EXPECT_EQ(ops[0].rect, Rect(0, 1, 220, 18));
    EXPECT_EQ(ops[0].clip, Rect(0, 0, 110, 20));
    EXPECT_EQ(ops[1].image, maximum);
    EXPECT_EQ(ops[1].clip, Rect(110, 0, 110, 20));
    EXPECT_EQ(ops[2].image, thumb);
    EXPECT_EQ(ops[2].rect, Rect(105, 5, 10, 10));
    EXPECT_FALSE(ops[2].clip);
}

TEST_F(VolumeViewTest, TheSliderShowsAndSetsTheStoredLevel) {
    auto stored = ui::sharedVolumeControl();
    stored->setVolume(1.0);
    auto view = ui::View::make<ui::VolumeView>(Rect(40, 50, 320, 10));
    window->addSubview(view);
    ASSERT_EQ(view->subviews().size(), 1u);
    auto& slider = view->volumeSlider();
    EXPECT_EQ(view->subviews()[0].get(), &slider);
    EXPECT_EQ(slider.frame(), Rect(0, 5 - 11.5, 320, 23)) << "its own height, centred on the thin view";
    EXPECT_EQ(slider.currentThumbImage(), ui::VolumeSlider::systemThumbImage());
    EXPECT_EQ(slider.value(), 1.0);

    // A drag to the track's left end turns the sound off.
    driver.drag({40 + 310, 55}, {40, 55});
    EXPECT_EQ(slider.value(), 0);
    EXPECT_EQ(stored->volume(), 0);
    // A second view shows the level the first one set, and follows it.
    auto other = ui::View::make<ui::VolumeView>(Rect(0, 0, 200, 23));
    EXPECT_EQ(other->volumeSlider().value(), 0);
    view->volumeSlider().setValue(0.75);
    view->volumeSlider().sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(other->volumeSlider().value(), 0.75);
    stored->setVolume(1.0);
}

// A player's own control: views made after it is installed show and set its level, and
// follow it when it changes on its own; a view that goes stops listening.
TEST_F(VolumeViewTest, AnInstalledControlIsWhatNewViewsShowAndSet) {
    auto before = ui::View::make<ui::VolumeView>(Rect(0, 0, 320, 23));
    auto output = std::make_shared<OutputLevel>();
    ui::setSharedVolumeControl(output);
    auto view = ui::View::make<ui::VolumeView>(Rect(0, 0, 320, 23));
    EXPECT_EQ(view->volumeControl(), output);
    EXPECT_EQ(view->volumeSlider().value(), 0.5);
    window->addSubview(view);
    driver.tap({320 - 2, 11});
    EXPECT_EQ(output->sets, std::vector<double>{1.0});
    output->changeFromThePlayer(0.2);
    EXPECT_DOUBLE_EQ(view->volumeSlider().value(), 0.2);
    EXPECT_NE(before->volumeSlider().value(), 0.2) << "an older view keeps the level it was made with";

    view->removeFromSuperview();
    std::weak_ptr<ui::VolumeView> gone = view;
    view.reset();
    EXPECT_TRUE(gone.expired());
    output->changeFromThePlayer(0.3);  // no view left to tell: nothing breaks
    ui::setSharedVolumeControl(nullptr);
    EXPECT_NE(ui::sharedVolumeControl(), output);
}

}  // namespace
