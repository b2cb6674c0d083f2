#pragma once
// A decoded bitmap: JPEG, PNG or GIF (first frame) from bytes or a file, shrinking and PNG
// encoding. Travels in a Value as an object.
//
// Pixels are RGBA, 8 bits per channel, rows top to bottom without padding, with the
// colour PREMULTIPLIED by alpha (as drawing and resampling want it). pixelAt() gives that
// form; unpremultipliedPixelAt() and pngData() give straight alpha.
//
// size() is in points; the bitmap is ceil(size × scale) pixels on each side. The point
// size is kept exactly as asked (a 68.9-point-wide thumbnail stays 68.9 wide), as
// layout code compares sizes in points.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

namespace graphics {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Image : public foundation::Object {
public:
    // Largest accepted bitmap; larger (or malformed) input decodes to nothing.
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;

    // JPEG, PNG or GIF, told apart by their signatures. Nothing for anything else.
    static std::shared_ptr<Image> imageWithData(const foundation::Bytes& data, double scale = 1.0);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, double scale = 1.0);
    // From premultiplied RGBA pixels (width × height × 4 bytes).
    static std::shared_ptr<Image> imageWithPixels(int pixelWidth, int pixelHeight,
                                                  std::vector<std::uint8_t> premultipliedRgba,
                                                  double scale = 1.0);

    foundation::Size size() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    bool isOpaque() const { return opaque_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // Out-of-range coordinates read as transparent black.
    Rgba pixelAt(int x, int y) const;
    Rgba unpremultipliedPixelAt(int x, int y) const;

    // A new image of the given point size at the given scale, the whole picture drawn
    // into it (area-averaged, so shrinking does not alias). Not opaque.
    std::shared_ptr<Image> drawnAtSize(foundation::Size size, double scale) const;

    // Straight-alpha RGBA PNG; empty on failure.
    foundation::Bytes pngData() const;

    // A stretchable copy: drawn wider than it is, its left leftCap points and everything
    // right of the one-point column after them keep their width, and that column
    // stretches across the rest (how track images keep their rounded ends). 0: the whole
    // image scales.
    std::shared_ptr<Image> stretchableImageWithLeftCapWidth(double leftCap) const;
    double leftCapWidth() const { return leftCap_; }

    Image(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> pixels, foundation::Size size,
          double scale);

private:
    int pixelWidth_;
    int pixelHeight_;
    std::vector<std::uint8_t> pixels_;
    foundation::Size size_;
    double scale_;
    bool opaque_;
    double leftCap_ = 0;
};

// Shrinks to fit the target size keeping the aspect ratio: the image itself (the same
// object) when it already fits, otherwise a new one drawn at its size times
// min(target width / width, target height / height), at the given scale. Never enlarges.
std::shared_ptr<Image> imageByShrinkingWithSize(const std::shared_ptr<Image>& image, foundation::Size target,
                                                double scale);

// A picture from outside for a view of the target size: its header judged before any pixel
// is decoded, a JPEG decoded at the smallest scale that still covers the target at this
// scale, then shrunk as imageByShrinkingWithSize does. For a worker; null when refused.
std::shared_ptr<Image> pictureFittingSize(const foundation::Bytes& data, foundation::Size target, double scale);

}  // namespace graphics
