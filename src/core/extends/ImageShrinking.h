#pragma once
// Thumbnails: an image shrunk to fit a box (70 × 53 for movie rows, 20 × 20 for icons).

#include <memory>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

// The image itself when it fits; otherwise a new, non-opaque image drawn at its size
// times min(target width / width, target height / height) at the screen's scale. Never
// enlarges. Null stays null.
std::shared_ptr<graphics::Image> imageByShrinkingWithSize(const std::shared_ptr<graphics::Image>& image,
                                                          foundation::Size size);

// A picture's bytes from outside, decoded for a box of that size at the screen's scale and
// shrunk to fit it (graphics::pictureFittingSize). Off the main thread; null when refused.
std::shared_ptr<graphics::Image> pictureFittingSize(const foundation::Bytes& data, foundation::Size size);
