/*
 * Allocates zeroed, 64-byte-aligned BGRx pictures, reads single pixels back, and computes where a
 * MovieView places its picture within its bounds for each scaling mode.
 */
#include "platform/media/MovieView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace media {

VideoFrame::VideoFrame(int w, int h) : width(std::max(0, w)), height(std::max(0, h)) {
    // Each row rounds up to a multiple of 64 bytes: width 100 needs 400 bytes and gets a stride of
    // 448.
    stride = (width * 4 + 63) / 64 * 64;
    size_t bytes = std::max<size_t>(64, static_cast<size_t>(stride) * height);
    // aligned_alloc wants a size that is a multiple of the alignment, hence the second rounding;
    // even an empty frame gets 64 bytes.
    data_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
    if (data_) std::memset(data_.get(), 0, bytes);
}

void VideoFrame::Free::operator()(std::uint8_t* p) const { std::free(p); }

VideoFrame::Rgb VideoFrame::rgbAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || !data_) return {};
    const std::uint8_t* p = data_.get() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    // The bytes are stored blue, green, red, so red comes from the third.
    return {p[2], p[1], p[0]};
}

MovieView::MovieView(const graphics::Rect& frame) : ui::View(frame) {
    setBackgroundColor(graphics::Color::blackColor());
}

void MovieView::setVideoFrame(std::shared_ptr<const VideoFrame> frame) {
    frame_ = std::move(frame);
    setNeedsDisplay();
}

graphics::Rect MovieView::pictureRect() const {
    graphics::Rect b = bounds();
    if (!frame_ || frame_->width <= 0 || frame_->height <= 0 || b.width() <= 0 || b.height() <= 0) return {};
    double fw = frame_->width, fh = frame_->height;
    double sx = b.width() / fw, sy = b.height() / fh;
    double s;
    switch (scalingMode_) {
    case MovieScalingMode::Fill: return b;
    case MovieScalingMode::None: s = 1; break;
    case MovieScalingMode::AspectFill: s = std::max(sx, sy); break;
    // Any other mode value is treated as AspectFit.
    case MovieScalingMode::AspectFit:
    default: s = std::min(sx, sy); break;
    }
    // With 320×240 bounds and a 640×360 picture, AspectFit uses s = 0.5, giving 320×180 at y 30.
    // AspectFill uses s ≈ 0.667, giving about 427×240 at x ≈ −53, which reaches past the bounds.
    double w = fw * s, h = fh * s;
    return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
}

}  // namespace media
