#pragma once
// Draws a view tree with Cairo and Pango into any Cairo context: the window's, an image
// surface for snapshots and tests, or a benchmark's. Nothing here needs a display.
//
// What is drawn is what the model shows now: presentation values of running animations
// (frames, content offsets, opacity), the layers' look (background, corner radius,
// border, shadow, clipping), what each view records in drawRect, and the platform
// controls that record nothing themselves (buttons, spinners, table cells and their
// accessories, navigation bars). Coordinates are points; the caller scales.

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/DrawingContext.h"
#include "platform/graphics/Geometry.h"

namespace ui {
class Layer;
class View;
}

namespace host {

struct RenderOptions {
    // The black strip along the top of the screen (the status bar), when the window
    // frame leaves room for it.
    bool drawStatusBar = true;
    // Text in the middle of the status bar (the clock in the window; none in snapshots,
    // so that they stay the same from run to run).
    std::string statusBarText;
};

// A painter draws a view's own content in its bounds (after the background, before the
// subviews) and answers whether it took the view. Painters added later are asked first,
// so a control that lands later can bring its own look.
using ViewPainter = std::function<bool(ui::View& view, cairo_t* cr)>;
void addViewPainter(ViewPainter painter);
// True once a painter was added.
bool hasViewPainters();

// Draws the window (or any root view) with its frame origin at the context's origin.
void renderTree(cairo_t* cr, ui::View& root, const RenderOptions& options = {});

// A new ARGB32 image of the root's frame size × scale, drawn. The caller destroys it.
cairo_surface_t* renderToSurface(ui::View& root, double scale = 1.0, const RenderOptions& options = {});
// The same, written as PNG; false (with a message) when the file cannot be written.
bool renderToPng(ui::View& root, const std::string& path, double scale = 1.0,
                 const RenderOptions& options = {}, std::string* error = nullptr);

// True while something in the tree moves on its own: a running layer animation or a
// spinning activity indicator. The window then redraws every frame.
bool treeIsAnimating(const ui::View& root);

// Rasterised text layers (shouldRasterize) are drawn once into a bitmap at the device
// scale and that bitmap is reused while the layer moves; a change of what the layer draws
// (text, font, colour, alignment, width, shadow) or of the scale draws it anew.
struct RasterCacheStats {
    long rasterizations = 0;  // bitmaps drawn
    long reuses = 0;          // frames that drew a layer from its bitmap
    size_t cached = 0;        // bitmaps held now
    long directBlends = 0;    // bitmaps blended with pixman straight onto the target, not through Cairo
};
RasterCacheStats rasterCacheStats();
// A bitmap is blended with pixman straight onto an image surface where that is all Cairo
// would do (whole pixels, a clip of whole-pixel rectangles); off, every blend goes through
// Cairo, for comparing the two.
void setDirectBlending(bool on);
// The bitmap a rasterised text layer was last drawn from, for measuring what a frame
// blends: cut to its pixels that are not wholly transparent, and the device pixel of its top
// left corner from the layer's bounds origin. The renderer owns the image until it draws the
// layer anew or forgets it. None when the layer has no bitmap.
struct RasterBitmap {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0;
};
std::optional<RasterBitmap> rasterBitmapOf(const ui::Layer& layer);

// Text drawing as the renderer does it (one line, ellipsized at the end when it does not
// fit), for painters: the text is centred vertically in the rectangle.
enum class TextAlign { Left, Center, Right };
void drawTextLine(cairo_t* cr, const std::string& text, const graphics::Rect& rect, const std::string& family,
                  bool bold, double size, TextAlign align = TextAlign::Left,
                  graphics::TextTruncation truncation = graphics::TextTruncation::Tail);

}  // namespace host
