/*
 * Keeps a normal and a highlighted image, each with an optional resource name, and shows the
 * highlighted one only while the view is highlighted and has one. The setters ask for a redraw
 * only when the change can alter what is on screen. imageRect places the shown image within the
 * bounds by content mode. drawRect passes that rect to the drawing context with the resource name
 * when there is one, or with the decoded image otherwise.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

namespace ui {

// User interaction is switched off by default; the frame is used as given.
ImageView::ImageView(const graphics::Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<graphics::Image> image) : View() {
    setUserInteractionEnabled(false);
    // The frame is sized to the image at the origin, e.g. a 40x30 image gives {0, 0, 40, 30}; a
    // null image keeps the default frame.
    if (image) setFrame({0, 0, image->size().width, image->size().height});
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<graphics::Image> image, const std::string& name) {
    image_ = std::move(image);
    name_ = name;
    setNeedsDisplay();
}

// A redraw is needed only while highlighted, because otherwise the normal image stays on screen.
void ImageView::setHighlightedImage(std::shared_ptr<graphics::Image> image, const std::string& name) {
    highlightedImage_ = std::move(image);
    highlightedName_ = name;
    if (highlighted_) setNeedsDisplay();
}

// Without a highlighted image the same normal image is shown either way, so no redraw is
// requested.
void ImageView::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    if (highlightedImage_) setNeedsDisplay();
}

const std::shared_ptr<graphics::Image>& ImageView::displayedImage() const {
    return showsHighlighted() ? highlightedImage_ : image_;
}

const std::string& ImageView::displayedImageName() const { return showsHighlighted() ? highlightedName_ : name_; }

// Reports the normal image's size even while the highlighted one is shown; with no image the
// proposed size comes back unchanged.
graphics::Size ImageView::sizeThatFits(graphics::Size size) const { return image_ ? image_->size() : size; }

graphics::Rect ImageView::imageRect() const {
    graphics::Rect b = bounds();
    const auto& image = displayedImage();
    if (!image) return b;
    graphics::Size s = image->size();
    switch (contentMode()) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        // Aspect modes scale both sides by one factor and centre the result, e.g. bounds 200x100
        // and image 50x50 give kx 4 and ky 2; fit takes 2 and yields {50, 0, 100, 100}, fill takes
        // 4 and yields {0, -50, 200, 200}.
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // A zero or negative image side would make the factors meaningless or infinite, so the
            // whole bounds are used instead.
            if (s.width <= 0 || s.height <= 0) return b;
            double kx = b.width() / s.width, ky = b.height() / s.height;
            double k = contentMode() == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            double w = s.width * k, h = s.height * k;
            return {(b.width() - w) / 2, (b.height() - h) / 2, w, h};
        }
        // The fixed modes keep the image's own size, so an image larger than the bounds gets
        // negative offsets and reaches past them.
        case ContentMode::Center: return {(b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height};
        case ContentMode::Top: return {(b.width() - s.width) / 2, 0, s.width, s.height};
        case ContentMode::Bottom: return {(b.width() - s.width) / 2, b.height() - s.height, s.width, s.height};
        case ContentMode::Left: return {0, (b.height() - s.height) / 2, s.width, s.height};
        case ContentMode::Right: return {b.width() - s.width, (b.height() - s.height) / 2, s.width, s.height};
    }
    // Reached only for a content mode value outside the listed cases.
    return b;
}

void ImageView::drawRect(graphics::DrawingContext& ctx, const graphics::Rect&) {
    if (!displayedImage()) return;
    // A decoded image without a name is recorded as the image itself.
    if (displayedImageName().empty()) ctx.drawImage(displayedImage(), imageRect());
    else ctx.drawImage(displayedImageName(), imageRect());
}

}  // namespace ui
