/*
 * Binds the graphics library's shrinking and decoding to the current screen's scale, so callers
 * pass only the box size in points.
 */
#include "core/extends/ImageShrinking.h"

#include "platform/foundation/Screen.h"

std::shared_ptr<graphics::Image> imageByShrinkingWithSize(const std::shared_ptr<graphics::Image>& image,
                                                          foundation::Size size) {
    // The scale is asked for on each call, not cached here.
    return graphics::imageByShrinkingWithSize(image, size, foundation::Screen::scale());
}

std::shared_ptr<graphics::Image> pictureFittingSize(const foundation::Bytes& data, foundation::Size size) {
    return graphics::pictureFittingSize(data, size, foundation::Screen::scale());
}
