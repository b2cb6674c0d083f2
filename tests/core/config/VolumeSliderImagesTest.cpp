/*
 * Checks that volumeSliderImages returns a dictionary whose three entries are the very images the
 * system volume slider supplies, compared by pointer.
 */
#include <gtest/gtest.h>

#include "core/UtilEx.h"
#include "platform/graphics/Image.h"
#include "platform/ui/VolumeView.h"

TEST(UtilEx, VolumeSliderImagesAreTheVolumeViewsSliderImages) {
    auto images = UtilEx::volumeSliderImages();
    ASSERT_TRUE(images.isDictionary());
    struct Case { const char* key; std::shared_ptr<graphics::Image> expected; } cases[] = {
        {"minimumTrackImage", ui::VolumeSlider::systemMinimumTrackImage()},
        {"maximumTrackImage", ui::VolumeSlider::systemMaximumTrackImage()},
        {"thumbImage", ui::VolumeSlider::systemThumbImage()},
    };
    for (const auto& c : cases) {
        // A missing entry, or one that is not an image, casts to null and is caught before the
        // comparison.
        auto image = std::dynamic_pointer_cast<graphics::Image>(images[c.key].object());
        ASSERT_TRUE(image) << c.key;
        EXPECT_EQ(image, c.expected) << c.key;
    }
}
