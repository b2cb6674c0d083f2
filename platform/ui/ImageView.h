#pragma once
// An image view: shows an image (by name, or decoded) laid out by its content mode.

#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(const graphics::Rect& frame = {});
    explicit ImageView(std::shared_ptr<graphics::Image> image);

    const std::shared_ptr<graphics::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<graphics::Image> image, const std::string& name = "");
    // The resource name the image came from, when it came from one (the recording shows it).
    const std::string& imageName() const { return name_; }
    graphics::Size sizeThatFits(graphics::Size size) const override;
    // Where the image is drawn in the bounds, by the content mode.
    graphics::Rect imageRect() const;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

private:
    std::shared_ptr<graphics::Image> image_;
    std::string name_;
};

}  // namespace ui
