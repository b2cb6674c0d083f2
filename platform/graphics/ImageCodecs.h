#pragma once
// The decoders and the PNG encoder behind Image (libjpeg-turbo, libpng, giflib). Each
// answers premultiplied RGBA or nothing; none of them throws or aborts on bad input.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

namespace graphics::codecs {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // premultiplied
};

bool acceptableDimensions(std::int64_t width, std::int64_t height);

std::optional<Bitmap> decodePng(const foundation::Bytes& data);
std::optional<Bitmap> decodeJpeg(const foundation::Bytes& data);
std::optional<Bitmap> decodeGif(const foundation::Bytes& data);

// From straight-alpha RGBA.
foundation::Bytes encodePng(int width, int height, const std::vector<std::uint8_t>& straightRgba);

void premultiply(std::vector<std::uint8_t>& rgba);

}  // namespace graphics::codecs
