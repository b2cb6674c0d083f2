/*
 * Measures how far a drawn cairo image surface is from a PNG on disk, then judges those measures
 * against a tolerance. compareWithPng loads the stored image and stops early, with only a message,
 * when the file cannot be read or the sizes differ. Otherwise it walks every pixel of both images
 * in straight RGBA: it sums channel differences, counts pixels past the pixel tolerance and past
 * kStrongDifference, and bins the strong ones into cells to find the densest window.
 * withinTolerance reads only the filled-in ImageDifference, so a failed load or a size mismatch
 * always fails it.
 */
#include "platform/host/ImageCompare.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace host {

namespace {

// Straight RGBA of one pixel of an ARGB32 or RGB24 image surface.
void pixel(const unsigned char* data, int stride, cairo_format_t format, int x, int y, int out[4]) {
    std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + size_t(y) * stride + size_t(x) * 4);
    int a = format == CAIRO_FORMAT_RGB24 ? 255 : int(v >> 24);
    int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    // Cairo stores ARGB32 colour premultiplied by alpha, and dividing by alpha restores the
    // straight value: a=128 with stored r=64 gives 64*255/128 = 127.
    if (a > 0 && a < 255) {
        r = r * 255 / a;
        g = g * 255 / a;
        b = b * 255 / a;
    }
    // A fully transparent pixel compares as transparent black, whatever its colour bits.
    if (a == 0) r = g = b = 0;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

}  // namespace

ImageDifference compareWithPng(cairo_surface_t* actual, const std::string& expectedPath, int pixelTolerance) {
    ImageDifference d;
    cairo_surface_t* expected = cairo_image_surface_create_from_png(expectedPath.c_str());
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        d.message = "cannot read " + expectedPath;
        cairo_surface_destroy(expected);
        return d;
    }
    d.loaded = true;
    // Flushing makes pending drawing on the actual surface visible through the data pointer read
    // below.
    cairo_surface_flush(actual);
    int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
    int ew = cairo_image_surface_get_width(expected), eh = cairo_image_surface_get_height(expected);
    if (w != ew || h != eh) {
        d.message = "size " + std::to_string(w) + "x" + std::to_string(h) + " against stored " + std::to_string(ew) +
                    "x" + std::to_string(eh);
        cairo_surface_destroy(expected);
        return d;
    }
    d.sameSize = true;
    d.totalPixels = long(w) * h;
    const unsigned char* ad = cairo_image_surface_get_data(actual);
    const unsigned char* ed = cairo_image_surface_get_data(expected);
    int as = cairo_image_surface_get_stride(actual), es = cairo_image_surface_get_stride(expected);
    cairo_format_t af = cairo_image_surface_get_format(actual), ef = cairo_image_surface_get_format(expected);
    // Strong differences counted in cells of half a window; a window is two by two cells.
    constexpr int kCell = kWindow / 2;
    // Cell counts round up so that a partial strip at the right or bottom edge gets its own cell:
    // with kWindow 16, kCell is 8, and a 20-pixel-wide image has (20+7)/8 = 3 cell columns.
    const int cellsX = (w + kCell - 1) / kCell, cellsY = (h + kCell - 1) / kCell;
    std::vector<int> cells(size_t(cellsX) * size_t(cellsY), 0);
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int p[4], q[4];
            pixel(ad, as, af, x, y, p);
            pixel(ed, es, ef, x, y, q);
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                int diff = std::abs(p[c] - q[c]);
                sum += diff;
                if (diff > worst) worst = diff;
            }
            if (worst > d.maxDifference) d.maxDifference = worst;
            // A pixel's difference is its worst channel, so one channel off by 50 with
            // pixelTolerance 40 makes the pixel differ even when the other channels match.
            if (worst > pixelTolerance) ++d.differingPixels;
            if (worst > kStrongDifference) {
                ++d.strongPixels;
                ++cells[size_t(y / kCell) * size_t(cellsX) + size_t(x / kCell)];
            }
        }
    }
    // Cells past the last row or column count as zero, so windows that start on the final cell row
    // or column cover only the cells that exist.
    auto cell = [&](int cx, int cy) {
        return cx < cellsX && cy < cellsY ? cells[size_t(cy) * size_t(cellsX) + size_t(cx)] : 0;
    };
    for (int cy = 0; cy < cellsY; ++cy) {
        for (int cx = 0; cx < cellsX; ++cx) {
            // A window starts at every cell, i.e. every half window, so neighbouring windows
            // overlap by half and a strong patch straddling a cell border is still counted
            // together.
            int n = cell(cx, cy) + cell(cx + 1, cy) + cell(cx, cy + 1) + cell(cx + 1, cy + 1);
            if (n > d.worstWindow) {
                d.worstWindow = n;
                d.worstWindowX = cx * kCell;
                d.worstWindowY = cy * kCell;
            }
        }
    }
    // The mean covers all four channels, hence the factor 4; an image with no pixels gets a mean
    // of 0 rather than a division by zero.
    d.meanDifference = d.totalPixels ? sum / (double(d.totalPixels) * 4) : 0;
    cairo_surface_destroy(expected);
    d.message = std::to_string(d.differingPixels) + " of " + std::to_string(d.totalPixels) +
                " pixels differ, mean difference " + std::to_string(d.meanDifference) + ", largest " +
                std::to_string(d.maxDifference) + ", " + std::to_string(d.strongPixels) +
                " strongly, at most " + std::to_string(d.worstWindow) + " in the " + std::to_string(kWindow) +
                "-pixel square at " + std::to_string(d.worstWindowX) + "," + std::to_string(d.worstWindowY);
    return d;
}

// All three limits must hold at once; a 100x100 image with the default share of 0.001 may have at
// most 10 differing pixels.
bool withinTolerance(const ImageDifference& d, const ImageTolerance& t) {
    if (!d.loaded || !d.sameSize) return false;
    return double(d.differingPixels) <= t.differingShare * double(d.totalPixels) && d.meanDifference <= t.mean &&
           d.worstWindow <= t.strongInWindow;
}

}  // namespace host
