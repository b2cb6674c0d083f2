#pragma once
// Small additions that many screens use: icons tinted in one flat colour, and pausing and
// resuming a layer's animations.

#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"

// The bundle image of that name in colour c wherever it has ink, transparent elsewhere;
// null when there is no such image.
std::shared_ptr<graphics::Image> imageNamedWithColor(const std::string& name, const graphics::Color& c);

// YES freezes the layer's animations where they stand; NO lets them go on from there. A
// layer that is not paused goes on as it is.
void pauseAnimation(ui::Layer& layer, bool pause);
