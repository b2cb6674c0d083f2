#pragma once
// Images by name from the resources folder, and filling a colour through an image's
// alpha mask (how every flat-coloured icon is made).

#include <memory>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace graphics {

// resources/<name>, else resources/images/<name>, else the images drawn at build time;
// "x.png" also finds "x@2x.png" (scale 2), and takes it first on a screen of scale 2.
// Decoded once and shared. Nothing for a name without a file, or a name that tries to
// leave the resources folder.
std::shared_ptr<Image> imageNamed(const std::string& name);
void clearNamedImageCache();

// An image of the same size and scale: the colour wherever the image has ink (its alpha
// as coverage), transparent elsewhere; upright.
std::shared_ptr<Image> imageFilledThroughMask(const Image& mask, const Color& color);

}  // namespace graphics
