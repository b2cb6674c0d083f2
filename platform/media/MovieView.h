#pragma once
// The view that shows a movie's picture: the player puts each decoded frame here and the
// renderer paints it in the view's bounds, fitted or filled by the scaling mode, under
// whatever lies above the view. Black where there is no picture.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/View.h"

namespace media {

// One picture: pixels of 4 bytes, blue, green, red and a fourth byte that means nothing
// (paint it as Cairo's RGB24), rows of `stride` bytes top to bottom.
// Rows and the first pixel are aligned to 64 bytes, as the software renderer wants them.
class VideoFrame {
public:
    VideoFrame(int width, int height);
    int width = 0;
    int height = 0;
    int stride = 0;
    std::uint64_t serial = 0;  // new for every picture drawn into it
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }

    // Red, green and blue of one pixel (tests).
    struct Rgb {
        std::uint8_t r = 0, g = 0, b = 0;
    };
    Rgb rgbAt(int x, int y) const;

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
};

class MovieView : public ui::View {
public:
    explicit MovieView(const graphics::Rect& frame = {});

    std::shared_ptr<const VideoFrame> videoFrame() const { return frame_; }
    void setVideoFrame(std::shared_ptr<const VideoFrame> frame);

    MovieScalingMode scalingMode() const { return scalingMode_; }
    void setScalingMode(MovieScalingMode mode) { scalingMode_ = mode; }

    // Where the picture goes in the bounds (it may reach beyond them when filling; the
    // renderer clips it to the bounds). Empty when there is no picture.
    graphics::Rect pictureRect() const;

private:
    std::shared_ptr<const VideoFrame> frame_;
    MovieScalingMode scalingMode_ = MovieScalingMode::AspectFit;
};

}  // namespace media
