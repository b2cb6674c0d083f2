/*
 * Builds Image objects from encoded bytes, files or raw premultiplied pixels, reads pixels back,
 * resamples by area averaging and encodes PNG. Decoding goes through decodeAny, which picks a
 * codec by the data's signature. imageWithData and pictureFittingSize then hand the codec's bitmap
 * to imageWithPixels, which checks the dimensions and turns pixels into points by dividing by the
 * scale. pictureFittingSize also passes a pixel box so a JPEG can be decoded smaller, then shrinks
 * the result with imageByShrinkingWithSize, which relies on drawnAtSize. Pixels stay premultiplied
 * inside an Image; pngData converts them to straight alpha just before encoding.
 */
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/foundation/RegularFile.h"
#include "platform/graphics/ImageCodecs.h"

namespace graphics {

namespace {

// Data shorter than the signature can never match, and this check keeps std::equal from reading
// past its end.
bool startsWith(const foundation::Bytes& d, std::initializer_list<std::uint8_t> sig) {
    if (d.size() < sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), d.begin());
}

int pixelsFor(double points, double scale) {
    // The 1e-9 stops a product that floating point leaves a hair above a whole number from gaining
    // a pixel, while 68.9 points at scale 2 (137.8) still rounds up to 138. A side is never less
    // than one pixel.
    double p = std::ceil(points * scale - 1e-9);
    return p < 1 ? 1 : static_cast<int>(p);
}

}  // namespace

Image::Image(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> pixels, foundation::Size size, double scale)
    : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), pixels_(std::move(pixels)), size_(size), scale_(scale) {
    // Only the alpha bytes (offsets 3, 7, 11, ...) are checked, and the scan stops at the first
    // one below 255. An empty pixel vector counts as opaque.
    opaque_ = true;
    for (std::size_t i = 3; i < pixels_.size(); i += 4) {
        if (pixels_[i] != 255) {
            opaque_ = false;
            break;
        }
    }
}

std::shared_ptr<Image> Image::imageWithPixels(int w, int h, std::vector<std::uint8_t> rgba, double scale) {
    // Writing !(scale > 0) also refuses a NaN scale. The byte count must match exactly, so short
    // or padded buffers are refused, not read past or trimmed.
    if (!codecs::acceptableDimensions(w, h) || !(scale > 0) ||
        rgba.size() != static_cast<std::size_t>(w) * h * 4)
        return nullptr;
    // Point size is pixels divided by scale, so 276 × 200 pixels at scale 2 is 138 × 100 points.
    foundation::Size size{w / scale, h / scale};
    return std::make_shared<Image>(w, h, std::move(rgba), size, scale);
}

namespace {
std::optional<codecs::Bitmap> decodeAny(const foundation::Bytes& data, codecs::Fit fit) {
    // Only the JPEG decoder uses the fit box; PNG and GIF always decode at full size.
    if (startsWith(data, {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a})) return codecs::decodePng(data);
    if (startsWith(data, {0xff, 0xd8, 0xff})) return codecs::decodeJpeg(data, fit);
    if (startsWith(data, {'G', 'I', 'F', '8'})) return codecs::decodeGif(data);
    return std::nullopt;
}
}  // namespace

std::shared_ptr<Image> Image::imageWithData(const foundation::Bytes& data, double scale) {
    std::optional<codecs::Bitmap> bmp = decodeAny(data, {});
    if (!bmp) return nullptr;
    return imageWithPixels(bmp->width, bmp->height, std::move(bmp->rgba), scale);
}

std::shared_ptr<Image> pictureFittingSize(const foundation::Bytes& data, foundation::Size target, double scale) {
    if (!(scale > 0) || !(target.width > 0) || !(target.height > 0)) return nullptr;
    const codecs::Fit fit{static_cast<int>(std::ceil(target.width * scale)),
                          static_cast<int>(std::ceil(target.height * scale))};
    std::optional<codecs::Bitmap> bmp = decodeAny(data, fit);
    if (!bmp) return nullptr;
    // The bitmap becomes an image at scale 1, so its point size equals its pixel size. The shrink
    // below compares that against the target in points and draws at the requested scale.
    auto image = Image::imageWithPixels(bmp->width, bmp->height, std::move(bmp->rgba));
    // Releases whatever the decoded bitmap still holds before the shrink allocates its own output.
    bmp.reset();
    return imageByShrinkingWithSize(image, target, scale);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, double scale) {
    std::string text;
    // Any read result other than Read gives null, without trying to decode.
    if (foundation::readRegularFile(path, text) != foundation::FileRead::Read) return nullptr;
    foundation::Bytes data(text.begin(), text.end());
    return imageWithData(data, scale);
}

Rgba Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return {};
    // The offset is computed in size_t so that y × width × 4 cannot overflow int on large bitmaps.
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * pixelWidth_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Rgba Image::unpremultipliedPixelAt(int x, int y) const {
    Rgba p = pixelAt(x, y);
    if (p.a == 0) return {0, 0, 0, 0};
    if (p.a == 255) return p;
    auto un = [&](std::uint8_t c) {
        // Divides by alpha with rounding and caps at 255. For example, c = 64, a = 128 gives
        // (16320 + 64) / 128 = 128.
        return static_cast<std::uint8_t>(std::min(255, (c * 255 + p.a / 2) / p.a));
    };
    return {un(p.r), un(p.g), un(p.b), p.a};
}

std::shared_ptr<Image> Image::drawnAtSize(foundation::Size size, double scale) const {
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    const int dw = pixelsFor(size.width, scale);
    const int dh = pixelsFor(size.height, scale);
    if (!codecs::acceptableDimensions(dw, dh)) return nullptr;
    // The picture covers size × scale pixels (possibly a fraction less than the bitmap).
    const double coverW = size.width * scale, coverH = size.height * scale;
    // Each target pixel spans sx × sy source pixels; sx is slightly above the bitmap-to-target
    // ratio when the point size was rounded up.
    const double sx = pixelWidth_ / coverW, sy = pixelHeight_ / coverH;  // source pixels per target pixel
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4, 0);
    for (int ty = 0; ty < dh; ++ty) {
        // Example: 276 source pixels drawn at 68.9 points, scale 2, give dw = 138, coverW = 137.8
        // and sx ≈ 2.003. The last column starts at x0 ≈ 274.4 and is cut to x1 = 276, so it
        // gathers only 1.6 of its 2.003 pixels.
        const double y0 = ty * sy, y1 = std::min<double>(pixelHeight_, (ty + 1) * sy);
        if (y0 >= pixelHeight_) break;
        for (int tx = 0; tx < dw; ++tx) {
            const double x0 = tx * sx, x1 = std::min<double>(pixelWidth_, (tx + 1) * sx);
            if (x0 >= pixelWidth_) break;
            double acc[4] = {0, 0, 0, 0};
            double areaTotal = 0;
            for (int y = static_cast<int>(y0); y < pixelHeight_ && y < y1; ++y) {
                // wy and wx are the fractions of this source pixel that fall inside the target
                // pixel's span, so partly covered edge pixels add weight in proportion.
                const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                for (int x = static_cast<int>(x0); x < pixelWidth_ && x < x1; ++x) {
                    const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                    const double w = wx * wy;
                    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * pixelWidth_ + x) * 4];
                    for (int c = 0; c < 4; ++c) acc[c] += p[c] * w;
                    areaTotal += w;
                }
            }
            // Coverage: a target pixel only partly covered by the picture is partly transparent.
            const double cover = sx * sy;
            std::uint8_t* q = &out[(static_cast<std::size_t>(ty) * dw + tx) * 4];
            // Pixels that gather nothing stay transparent black, the value the buffer was filled
            // with.
            if (areaTotal <= 0) continue;
            for (int c = 0; c < 4; ++c)
                q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] / cover), 0L, 255L));
        }
    }
    auto image = std::make_shared<Image>(dw, dh, std::move(out), size, scale);
    return image;
}

foundation::Bytes Image::pngData() const {
    // PNG stores straight alpha, so each pixel is unpremultiplied into a separate buffer; the
    // image's own pixels stay premultiplied.
    std::vector<std::uint8_t> straight(pixels_.size());
    for (int y = 0; y < pixelHeight_; ++y)
        for (int x = 0; x < pixelWidth_; ++x) {
            Rgba p = unpremultipliedPixelAt(x, y);
            std::uint8_t* q = &straight[(static_cast<std::size_t>(y) * pixelWidth_ + x) * 4];
            q[0] = p.r;
            q[1] = p.g;
            q[2] = p.b;
            q[3] = p.a;
        }
    return codecs::encodePng(pixelWidth_, pixelHeight_, straight);
}

std::shared_ptr<Image> imageByShrinkingWithSize(const std::shared_ptr<Image>& image, foundation::Size target,
                                                double scale) {
    if (!image) return nullptr;
    const foundation::Size s = image->size();
    // The comparison is in points, and an image that fits is returned as the same shared object.
    if (s.width <= target.width && s.height <= target.height) return image;
    // Example: 640 × 480 points into 130 × 100 gives ratio min(0.203125, 0.2083) = 0.203125, so
    // the result is 130 × 97.5 points.
    const double ratio = std::min(target.width / s.width, target.height / s.height);
    return image->drawnAtSize({s.width * ratio, s.height * ratio}, scale);
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(double leftCap) const {
    // The copy gets its own pixel vector; leftCap_ is set only on it, so the source image is
    // unchanged.
    auto copy = std::make_shared<Image>(pixelWidth_, pixelHeight_, pixels_, size_, scale_);
    // The cap is kept in [0, width − 1] points so the one-point stretching column always lies
    // inside the image; a 10-point-wide image asked for a cap of 12 gets 9.
    copy->leftCap_ = std::clamp(leftCap, 0.0, std::max(0.0, size_.width - 1));
    return copy;
}

}  // namespace graphics
