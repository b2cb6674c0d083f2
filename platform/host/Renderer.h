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

// Draws the window (or any root view) with its frame origin at the context's origin, as a
// frame of the window: it makes at most kTextBitmapsPerFrame new bitmaps of rasterised text
// layers itself (see below).
void renderTree(cairo_t* cr, ui::View& root, const RenderOptions& options = {});

// A new ARGB32 image of the root's frame size × scale, drawn whole: a snapshot makes every
// bitmap it needs itself. The caller destroys it.
cairo_surface_t* renderToSurface(ui::View& root, double scale = 1.0, const RenderOptions& options = {});
// The same, written as PNG; false (with a message) when the file cannot be written.
bool renderToPng(ui::View& root, const std::string& path, double scale = 1.0,
                 const RenderOptions& options = {}, std::string* error = nullptr);

// True while something in the tree moves on its own: a running layer animation, a
// spinning activity indicator, or a text layer that waits for its bitmap. The window then
// redraws every frame.
bool treeIsAnimating(const ui::View& root);

// Rasterised text layers (shouldRasterize) are drawn once into a bitmap at the device
// scale and that bitmap is reused while the layer moves; a change of what the layer draws
// (text, font, colour, alignment, width, shadow) or of the scale draws it anew.
//
// A frame of the window makes at most kTextBitmapsPerFrame of those bitmaps on its own
// thread, so that a burst of new comments cannot hold it: the text worker (a thread with
// fonts of its own, drawing the same pixels) makes the rest, and their layers show in a later
// frame once their bitmaps are ready. Once one layer of a frame waits, every later one waits
// too: the layers show in their drawing order. A frame with no more new layers than that
// draws them all, as a snapshot always does. Ten: a comment's bitmap costs the frame up to
// about 0.7 ms, so ten stay near 7 ms, and ten ordinary comments at one moment still show in
// their first frame.
constexpr int kTextBitmapsPerFrame = 10;
// And no more than this many bytes of their texts after the first, since a bitmap's cost
// follows its text (a comment of 1 KB of marks or bidi overrides costs a frame a few ms):
// 1 KB, the comment clock's share of bodies a tick, ten ordinary comments many times over.
constexpr size_t kTextBitmapBytesPerFrame = 1024;
struct RasterCacheStats {
    long rasterizations = 0;  // bitmaps drawn on the drawing thread
    long handedOff = 0;       // bitmaps the text worker drew that reached their layers
    long reuses = 0;          // frames that drew a layer from its bitmap
    size_t cached = 0;        // bitmaps held now
    long directBlends = 0;    // bitmaps blended with pixman straight onto the target, not through Cairo
    size_t waiting = 0;       // layers the last frame drew without their bitmap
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
// True while the layer waits for its bitmap: the last frame drew it without, and a later one
// draws it.
bool rasterBitmapWaits(const ui::Layer& layer);

// The rasterised text layers at the end of a layer's sublayers (the comments over a movie)
// are blended by a frame of the window one by one while their bitmaps cover less than twice
// the layer's area. Above that a worker blends them into one picture of the layer and the
// frame paints the newest finished one, a frame or so behind the model; until the first is
// finished the frame blends them itself. The pictures go on until the bitmaps cover less than
// the area once. While they are composed the frame makes none of their new bitmaps itself:
// the pictures are behind the model anyway. A snapshot always blends them one by one.
bool overlayIsComposed(const ui::Layer& layer);
// Pictures of overlays finished so far.
long composedPictures();

// Text drawing as the renderer does it (one line, ellipsized at the end when it does not
// fit), for painters: the text is centred vertically in the rectangle.
enum class TextAlign { Left, Center, Right };
void drawTextLine(cairo_t* cr, const std::string& text, const graphics::Rect& rect, const std::string& family,
                  bool bold, double size, TextAlign align = TextAlign::Left,
                  graphics::TextTruncation truncation = graphics::TextTruncation::Tail);

}  // namespace host
