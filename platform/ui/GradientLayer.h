#pragma once
// A layer that fills its bounds with a linear gradient: colours spread evenly from the start
// point to the end point (unit coordinates of the bounds; top to bottom unless set).

#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Layer.h"

namespace ui {

class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }
    const std::vector<graphics::Color>& colors() const { return colors_; }
    void setColors(std::vector<graphics::Color> colors) { colors_ = std::move(colors); }
    graphics::Point startPoint() const { return start_; }
    void setStartPoint(graphics::Point p) { start_ = p; }
    graphics::Point endPoint() const { return end_; }
    void setEndPoint(graphics::Point p) { end_ = p; }

private:
    std::vector<graphics::Color> colors_;
    graphics::Point start_{0.5, 0};
    graphics::Point end_{0.5, 1};
};

}  // namespace ui
