/*
 * Offscreen drawing into a cairo ARGB32 surface sized in points times scale, whose result is read
 * back as an Image. The constructor scales cairo's transform so drawing calls work in points;
 * after a refused size, cr_ and surface_ stay null and the drawing methods return early. Alongside
 * cairo's own save and restore, the context keeps state_ (the fill and stroke colours, alpha, an
 * A8 mask and the interpolation quality read here) and a stack of copies in saved_. Fills, strokes
 * and image draws go through render, which applies the alpha and the mask with cairo groups.
 * surfaceFromImage and imageFromSurface convert between Image's RGBA bytes and cairo's
 * native-endian 32-bit pixels, both premultiplied.
 */
#include "platform/graphics/ImageContext.h"

#include <cmath>
#include <cstdint>

namespace graphics {

namespace {

// The 1e-9 keeps a product that floating point leaves a hair above a whole number from gaining a
// pixel.
int pixelsFor(double points, double scale) { return static_cast<int>(std::ceil(points * scale - 1e-9)); }

cairo_filter_t filterFor(InterpolationQuality q) {
    switch (q) {
        case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::Low: return CAIRO_FILTER_FAST;
        case InterpolationQuality::Medium: return CAIRO_FILTER_GOOD;
        case InterpolationQuality::High: return CAIRO_FILTER_BEST;
    }
    // Reached only for a value outside the four named qualities.
    return CAIRO_FILTER_GOOD;
}

}  // namespace

// The caller owns the returned surface and must destroy it. On a creation failure the surface is
// returned in its error state without being filled.
cairo_surface_t* surfaceFromImage(const Image& image) {
    int w = image.pixelWidth(), h = image.pixelHeight();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Returned even on failure, because cairo's error surface also has to be destroyed by the
    // caller.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const auto& px = image.pixels();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        const std::uint8_t* src = px.data() + static_cast<size_t>(y) * w * 4;
        // Cairo's ARGB32 is a native-endian 32-bit word with alpha in the top byte and
        // premultiplied colour, which is the form Image keeps; only the byte order changes.
        for (int x = 0; x < w; ++x, src += 4)
            row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) |
                     std::uint32_t(src[2]);
    }
    // Tells cairo its pixels were written directly, so any cached copy is dropped.
    cairo_surface_mark_dirty(s);
    return s;
}

std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, Size size, double scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        std::uint8_t* dst = px.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            std::uint32_t v = row[x];
            // Undoes surfaceFromImage's packing; the bytes stay premultiplied, as Image expects.
            dst[0] = (v >> 16) & 0xff;
            dst[1] = (v >> 8) & 0xff;
            dst[2] = v & 0xff;
            dst[3] = v >> 24;
        }
    }
    if (!(scale > 0) || w <= 0 || h <= 0) return nullptr;
    // The point size asked for is kept (the bitmap is that size rounded up).
    return std::make_shared<Image>(w, h, std::move(px), size, scale);
}

ImageContext::ImageContext(Size size, double scale, bool opaque) : size_(size), scale_(scale) {
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return;
    // Each side is checked in points times scale before rounding, and the pixel count is checked
    // in 64 bits, so an oversized request leaves the context without a surface.
    if (size.width * scale > Image::kMaxSide || size.height * scale > Image::kMaxSide) return;
    int w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
    if (static_cast<std::int64_t>(w) * h > Image::kMaxPixels) return;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return;
    }
    cr_ = cairo_create(surface_);
    if (opaque) {
        cairo_set_source_rgb(cr_, 0, 0, 0);
        // An opaque context starts black; otherwise cairo's new surface starts fully transparent.
        cairo_paint(cr_);
    }
    // From here on, user space is in points and each point covers scale pixels; line width 1 is
    // one point.
    cairo_scale(cr_, scale, scale);
    cairo_set_line_width(cr_, 1.0);
}

ImageContext::~ImageContext() {
    while (!saved_.empty()) restoreGState();
    if (state_.mask) cairo_surface_destroy(state_.mask);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

void ImageContext::saveGState() {
    if (!cr_) return;
    cairo_save(cr_);
    saved_.push_back(state_);
    // The saved copy and state_ now each hold their own reference to the same mask, so either one
    // can be released later without freeing the other's.
    if (state_.mask) cairo_surface_reference(state_.mask);
}

void ImageContext::restoreGState() {
    if (!cr_ || saved_.empty()) return;
    cairo_restore(cr_);
    // Drops the current mask's reference; the saved copy brings its own reference back with it.
    if (state_.mask) cairo_surface_destroy(state_.mask);
    state_ = saved_.back();
    saved_.pop_back();
}

void ImageContext::setLineWidth(double w) {
    if (cr_) cairo_set_line_width(cr_, w);
}

void ImageContext::setLineCap(CapStyle cap) {
    if (!cr_) return;
    cairo_set_line_cap(cr_, cap == CapStyle::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == CapStyle::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}

void ImageContext::setBlendMode(BlendMode mode) {
    if (!cr_) return;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (mode) {
        case BlendMode::Normal: op = CAIRO_OPERATOR_OVER; break;
        case BlendMode::Multiply: op = CAIRO_OPERATOR_MULTIPLY; break;
        case BlendMode::Clear: op = CAIRO_OPERATOR_CLEAR; break;
        case BlendMode::Copy: op = CAIRO_OPERATOR_SOURCE; break;
    }
    cairo_set_operator(cr_, op);
}

void ImageContext::translateCTM(double dx, double dy) {
    if (cr_) cairo_translate(cr_, dx, dy);
}

void ImageContext::scaleCTM(double sx, double sy) {
    // A zero factor would make the transform non-invertible, which puts a cairo context into an
    // error state, so the call is ignored instead.
    if (cr_ && sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}

void ImageContext::beginPath() {
    if (cr_) cairo_new_path(cr_);
}

void ImageContext::moveToPoint(Point p) {
    if (cr_) cairo_move_to(cr_, p.x, p.y);
}

void ImageContext::addLineToPoint(Point p) {
    if (!cr_) return;
    // Without a current point, the first line call starts the path at that point, as a move would.
    if (cairo_has_current_point(cr_)) cairo_line_to(cr_, p.x, p.y);
    else cairo_move_to(cr_, p.x, p.y);
}

void ImageContext::addRect(const Rect& r) {
    if (cr_) cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}

void ImageContext::addEllipseInRect(const Rect& r) {
    if (!cr_ || r.isEmpty()) return;
    cairo_save(cr_);
    // The path is stored in device coordinates, so it keeps the ellipse after the restore that
    // removes the temporary unit-circle transform.
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void ImageContext::closePath() {
    if (cr_ && cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

void ImageContext::setSourceColor(const Color& c) { cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha); }

template <class Draw>
void ImageContext::render(Draw draw) {
    // With no mask and full alpha, drawing goes straight to the surface.
    if (!state_.mask && state_.alpha >= 1.0) {
        draw();
        return;
    }
    // The path is consumed by the drawing inside the group; the group is then laid down
    // with the context's blend mode through the alpha and the mask.
    cairo_operator_t op = cairo_get_operator(cr_);
    cairo_push_group(cr_);
    // Inside the group the shape is drawn with OVER onto transparency; the context's blend mode
    // applies only when the group is laid down.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pop_group_to_source(cr_);
    cairo_set_operator(cr_, op);
    if (!state_.mask) {
        cairo_paint_with_alpha(cr_, state_.alpha);
        return;
    }
    if (state_.alpha < 1.0) {
        // With both a mask and alpha, the group is first faded into a second group so that mask
        // and alpha multiply.
        cairo_push_group(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr_, state_.alpha);
        cairo_pop_group_to_source(cr_);
        cairo_set_operator(cr_, op);
    }
    // The mask is in device pixels: its pattern maps user space by the current transform.
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(state_.mask);
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr_, &userToDevice);
    // A pattern's matrix maps user space to pattern space; using the user-to-device transform
    // lines the device-pixel mask up with the surface.
    cairo_pattern_set_matrix(mask, &userToDevice);
    cairo_mask(cr_, mask);
    cairo_pattern_destroy(mask);
}

void ImageContext::fillPath() {
    if (!cr_) return;
    render([&] {
        setSourceColor(state_.fill);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
    });
    // Clears the path in every case, including the group branch of render, so the next shape
    // starts empty.
    cairo_new_path(cr_);
}

void ImageContext::eoFillPath() {
    if (!cr_) return;
    render([&] {
        setSourceColor(state_.fill);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr_);
        // Restores the default rule, because clip() uses whatever fill rule is current.
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    });
    cairo_new_path(cr_);
}

void ImageContext::strokePath() {
    if (!cr_) return;
    render([&] {
        setSourceColor(state_.stroke);
        cairo_stroke(cr_);
    });
    cairo_new_path(cr_);
}

void ImageContext::clip() {
    if (!cr_) return;
    // The clip is part of cairo's saved state, so saveGState and restoreGState scope it, and the
    // current path is consumed.
    cairo_clip(cr_);
}

void ImageContext::fillRect(const Rect& r) {
    if (!cr_) return;
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}

void ImageContext::strokeRect(const Rect& r) {
    if (!cr_) return;
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}

void ImageContext::clearRect(const Rect& r) {
    if (!cr_) return;
    // The operator change is scoped by cairo's save and restore. Clearing bypasses render, so it
    // ignores the alpha and the mask.
    cairo_save(cr_);
    cairo_new_path(cr_);
    addRect(r);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void ImageContext::fillEllipseInRect(const Rect& r) {
    if (!cr_) return;
    cairo_new_path(cr_);
    addEllipseInRect(r);
    fillPath();
}

void ImageContext::clipToRect(const Rect& r) {
    if (!cr_) return;
    cairo_new_path(cr_);
    addRect(r);
    cairo_clip(cr_);
}

void ImageContext::clipToMask(const Rect& r, const Image& image) {
    if (!cr_) return;
    // The mask has the surface's full pixel size, so it lines up with it in device pixels.
    int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    if (!r.isEmpty() && image.pixelWidth() > 0 && image.pixelHeight() > 0) {
        cairo_matrix_t ctm;
        cairo_get_matrix(cr_, &ctm);
        // Giving the mask context the drawing transform makes r, given in points, land on the same
        // pixels the drawing would.
        cairo_set_matrix(m, &ctm);
        cairo_surface_t* ink = surfaceFromImage(image);
        cairo_rectangle(m, r.x(), r.y(), r.width(), r.height());
        cairo_clip(m);
        cairo_translate(m, r.x(), r.y());
        cairo_scale(m, r.width() / image.pixelWidth(), r.height() / image.pixelHeight());
        cairo_set_source_surface(m, ink, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m), filterFor(state_.interpolation));
        // Painting an ARGB32 image into an A8 surface keeps only its alpha. Outside r the mask
        // stays zero, so later drawing there is hidden; an empty r or image leaves the whole mask
        // at zero.
        cairo_paint(m);
        cairo_surface_destroy(ink);
    }
    if (state_.mask) {
        // Within an earlier mask: ink only where both have it.
        cairo_identity_matrix(m);
        // Both masks are device-pixel surfaces of the same size, so the earlier one is combined
        // with no transform and no clip.
        cairo_reset_clip(m);
        cairo_set_operator(m, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(m, state_.mask, 0, 0);
        cairo_paint(m);
        // Releases state_'s reference to the earlier mask; a copy in saved_ keeps its own.
        cairo_surface_destroy(state_.mask);
    }
    cairo_destroy(m);
    cairo_surface_flush(mask);
    // The new mask lives only in state_, not in cairo's state; it is scoped by saveGState and
    // restoreGState.
    state_.mask = mask;
}

void ImageContext::drawImage(const Rect& r, const Image& image) {
    if (!cr_ || r.isEmpty() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return;
    cairo_surface_t* s = surfaceFromImage(image);
    render([&] {
        cairo_save(cr_);
        cairo_new_path(cr_);
        // The rectangle is added before the transform, so it is in user space and bounds the fill
        // to r.
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        cairo_translate(cr_, r.x(), r.y());
        cairo_scale(cr_, r.width() / image.pixelWidth(), r.height() / image.pixelHeight());
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), filterFor(state_.interpolation));
        // PAD repeats the edge pixels, so filtering at the rectangle's border does not blend in
        // transparency.
        cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        cairo_fill(cr_);
        cairo_restore(cr_);
    });
    // Destroyed after render has drawn with it; the pattern set during drawing holds its own
    // reference while in use.
    cairo_surface_destroy(s);
}

std::shared_ptr<Image> ImageContext::image() const {
    if (!cr_) return nullptr;
    // The result keeps the point size the context was created with, not the rounded pixel size
    // divided by scale.
    return imageFromSurface(surface_, size_, scale_);
}

}  // namespace graphics
