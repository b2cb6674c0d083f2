#pragma once
// An image view: shows an image (by name, or decoded) laid out by its content mode; while
// it is highlighted (by itself, or by the table cell it sits in) it shows its highlighted
// image instead, when it has one.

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
    const std::shared_ptr<graphics::Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<graphics::Image> image, const std::string& name = "");
    const std::string& highlightedImageName() const { return highlightedName_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    // What is shown now: the highlighted image while highlighted and there is one.
    const std::shared_ptr<graphics::Image>& displayedImage() const;
    const std::string& displayedImageName() const;
    graphics::Size sizeThatFits(graphics::Size size) const override;
    // Where the image is drawn in the bounds, by the content mode.
    graphics::Rect imageRect() const;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

private:
    bool showsHighlighted() const { return highlighted_ && highlightedImage_; }
    std::shared_ptr<graphics::Image> image_;
    std::string name_;
    std::shared_ptr<graphics::Image> highlightedImage_;
    std::string highlightedName_;
    bool highlighted_ = false;
};

}  // namespace ui
