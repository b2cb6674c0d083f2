#pragma once
// A bitmap image context: draw rectangles, paths, fills, strokes and images into a new
// image of a size in points at a scale, then take the image out. Coordinates are the
// view's: origin at the top left, y growing downwards; images draw upright in them.
// Built on a Cairo image surface; usable on any thread (each context is its own).

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace graphics {

// Normal draws over; Multiply multiplies with what is there (and is Normal over
// transparent pixels); Clear erases where drawn; Copy replaces where drawn.
enum class BlendMode { Normal, Multiply, Clear, Copy };
enum class InterpolationQuality { None, Low, Medium, High };
enum class CapStyle { Butt, Round, Square };

class ImageContext {
public:
    // A transparent bitmap (opaque: black) of ceil(size × scale) pixels a side. A size
    // without area, or one beyond the image limits, gives a context that draws nothing
    // and answers no image.
    explicit ImageContext(Size size, double scale = 1.0, bool opaque = false);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    bool isValid() const { return cr_ != nullptr; }
    Size size() const { return size_; }
    double scale() const { return scale_; }

    // Graphics state, saved and restored as a whole (colours, line, blend, transform, clip).
    void saveGState();
    void restoreGState();
    void setFillColor(const Color& c) { state_.fill = c; }
    void setStrokeColor(const Color& c) { state_.stroke = c; }
    void setLineWidth(double w);
    void setLineCap(CapStyle cap);
    void setBlendMode(BlendMode mode);
    void setInterpolationQuality(InterpolationQuality q) { state_.interpolation = q; }
    void setAlpha(double a) { state_.alpha = a; }
    void translateCTM(double dx, double dy);
    void scaleCTM(double sx, double sy);

    // The current path (consumed by filling, stroking and clipping).
    void beginPath();
    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void closePath();
    void fillPath();
    void eoFillPath();
    void strokePath();
    void clip();

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void clipToRect(const Rect& r);
    // Everything drawn afterwards shows only where the image has ink (its alpha as
    // coverage), the image placed upright in the rectangle.
    void clipToMask(const Rect& r, const Image& mask);

    // The image upright in the rectangle, scaled to fill it.
    void drawImage(const Rect& r, const Image& image);

    // A snapshot of what has been drawn so far; the context can go on drawing.
    std::shared_ptr<Image> image() const;

private:
    struct State {
        Color fill = Color::blackColor();
        Color stroke = Color::blackColor();
        InterpolationQuality interpolation = InterpolationQuality::Medium;
        double alpha = 1.0;
        // The clip to images' ink: an A8 bitmap of the context's pixels (one reference
        // per state that holds it), or none.
        cairo_surface_t* mask = nullptr;
    };
    // Runs one drawing operation: straight onto the bitmap, or, under an alpha or an
    // image mask, into a group that is then composited through them.
    template <class Draw>
    void render(Draw draw);
    void setSourceColor(const Color& c);

    Size size_;
    double scale_ = 1.0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    State state_;
    std::vector<State> saved_;
};

// Cairo surfaces and images, both premultiplied: the pixels converted between Cairo's
// native-endian ARGB words and the image's RGBA bytes. The caller owns the surface.
cairo_surface_t* surfaceFromImage(const Image& image);
std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, Size size, double scale);

}  // namespace graphics
