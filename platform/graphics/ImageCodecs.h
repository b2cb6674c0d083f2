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

// A bitmap the program makes (drawing, shrinking) may be this large.
bool acceptableDimensions(std::int64_t width, std::int64_t height);

// What a picture's header may declare, judged before any pixel is decoded. The pictures
// decoded are the service's thumbnails (130 x 100, the larger ones up to 640 x 480), tweet
// avatars (48 to a few hundred pixels a side) and the program's own images (the largest a
// 768 x 1024 screen); 2048 a side and 4 Mpx (16 MB of pixels) stands well above all of
// them and keeps each decode in flight to a few tens of MB.
inline constexpr int kMaxDeclaredSide = 2048;
inline constexpr std::int64_t kMaxDeclaredPixels = 4LL * 1024 * 1024;
bool acceptableDeclaredSize(std::int64_t width, std::int64_t height);

// Real progressive JPEGs carry up to a dozen scans (libjpeg's own script has 10); each scan
// is a pass over the whole picture, so one with many more is refused when it gets there.
inline constexpr int kMaxJpegScans = 32;

// The box, in pixels, that the picture will be shrunk to fit; {0, 0} for the whole picture.
struct Fit {
    int width = 0;
    int height = 0;
};

std::optional<Bitmap> decodePng(const foundation::Bytes& data);
// Decoded at the smallest of libjpeg's scales (n/8) that still covers the box's fit.
std::optional<Bitmap> decodeJpeg(const foundation::Bytes& data, Fit fit = {});
// The first frame, on the part of the logical screen that the frame reaches.
std::optional<Bitmap> decodeGif(const foundation::Bytes& data);

// From straight-alpha RGBA.
foundation::Bytes encodePng(int width, int height, const std::vector<std::uint8_t>& straightRgba);

void premultiply(std::vector<std::uint8_t>& rgba);

}  // namespace graphics::codecs
