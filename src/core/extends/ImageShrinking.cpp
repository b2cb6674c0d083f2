#include "core/extends/ImageShrinking.h"

#include "platform/foundation/Screen.h"

std::shared_ptr<graphics::Image> imageByShrinkingWithSize(const std::shared_ptr<graphics::Image>& image,
                                                          foundation::Size size) {
    return graphics::imageByShrinkingWithSize(image, size, foundation::Screen::scale());
}
