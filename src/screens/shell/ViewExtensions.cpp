#include "screens/shell/ViewExtensions.h"

#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/NamedImages.h"

std::shared_ptr<graphics::Image> imageNamedWithColor(const std::string& name, const graphics::Color& c) {
    // The colour where the named image has ink, with the ink's coverage as alpha,
    // transparent elsewhere; drawn upright.
    auto source = graphics::imageNamed(name);
    return source ? graphics::imageFilledThroughMask(*source, c) : nullptr;
}

void pauseAnimation(ui::Layer& layer, bool pause) {
    if (pause) {
        double t = layer.convertTime(ui::Layer::mediaTime(), nullptr);
        layer.setSpeed(0);
        layer.setTimeOffset(t);
        return;
    }
    // Resuming a running layer would throw its time back by its offset: leave it be.
    if (layer.speed() != 0) return;
    double paused = layer.timeOffset();
    layer.setSpeed(1.0);
    layer.setTimeOffset(0);
    layer.setBeginTime(0);
    layer.setBeginTime(layer.convertTime(ui::Layer::mediaTime(), nullptr) - paused);
}
