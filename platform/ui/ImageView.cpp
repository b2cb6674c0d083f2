#include "platform/ui/ImageView.h"

#include <algorithm>

namespace ui {

ImageView::ImageView(const graphics::Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<graphics::Image> image) : View() {
    setUserInteractionEnabled(false);
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<graphics::Image> image, const std::string& name) {
    image_ = std::move(image);
    name_ = name;
    setNeedsDisplay();
}

graphics::Size ImageView::sizeThatFits(graphics::Size size) const { return image_ ? image_->size() : size; }

graphics::Rect ImageView::imageRect() const {
    graphics::Rect b = bounds();
    if (!image_) return b;
    graphics::Size s = image_->size();
    switch (contentMode()) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            if (s.width <= 0 || s.height <= 0) return b;
            double kx = b.width() / s.width, ky = b.height() / s.height;
            double k = contentMode() == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            double w = s.width * k, h = s.height * k;
            return {(b.width() - w) / 2, (b.height() - h) / 2, w, h};
        }
        case ContentMode::Center: return {(b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height};
        case ContentMode::Top: return {(b.width() - s.width) / 2, 0, s.width, s.height};
        case ContentMode::Bottom: return {(b.width() - s.width) / 2, b.height() - s.height, s.width, s.height};
        case ContentMode::Left: return {0, (b.height() - s.height) / 2, s.width, s.height};
        case ContentMode::Right: return {b.width() - s.width, (b.height() - s.height) / 2, s.width, s.height};
    }
    return b;
}

void ImageView::drawRect(graphics::DrawingContext& ctx, const graphics::Rect&) {
    if (image_) ctx.drawImage(name_, imageRect());
}

}  // namespace ui
