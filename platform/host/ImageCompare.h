#pragma once
// Compares a drawn image with a stored PNG, forgiving the small differences that text
// antialiasing and rounding leave at edges between one build of the libraries and the next,
// but not a changed, moved or cut text: a glyph that is there in one image and not in the
// other leaves a patch of pixels that differ strongly, which edge noise never does.

#include <cairo.h>

#include <string>

namespace host {

struct ImageDifference {
    bool loaded = false;       // the stored image could be read
    bool sameSize = false;
    long differingPixels = 0;  // pixels with a channel off by more than the pixel tolerance
    long totalPixels = 0;
    double meanDifference = 0;  // over every channel of every pixel, 0..255
    int maxDifference = 0;
    // Pixels with a channel off by more than kStrongDifference, and the most of them in any
    // square of kWindow pixels (placed every half window), with that square's corner.
    long strongPixels = 0;
    int worstWindow = 0;
    int worstWindowX = 0, worstWindowY = 0;
    std::string message;        // why it failed, for test output
};

// Shifting an edge by less than a third of a pixel changes a channel by less than this.
inline constexpr int kStrongDifference = 96;
inline constexpr int kWindow = 16;

struct ImageTolerance {
    double differingShare = 0.001;  // share of pixels allowed off by more than the pixel tolerance
    double mean = 0.5;              // mean channel difference allowed (0..255)
    int strongInWindow = 4;         // strongly differing pixels allowed in any one window
};

// A channel may be off by pixelTolerance without the pixel counting as different.
ImageDifference compareWithPng(cairo_surface_t* actual, const std::string& expectedPath, int pixelTolerance = 40);
bool withinTolerance(const ImageDifference& d, const ImageTolerance& t = {});

}  // namespace host
