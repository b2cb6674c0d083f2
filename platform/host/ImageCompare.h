#pragma once
// Compares a drawn image with a stored PNG, forgiving the small differences that text
// antialiasing and rounding leave at edges between one build of the libraries and the next.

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
    std::string message;        // why it failed, for test output
};

struct ImageTolerance {
    double differingShare = 0.004;  // share of pixels allowed off by more than the pixel tolerance
    double mean = 1.5;              // mean channel difference allowed (0..255)
};

// A channel may be off by pixelTolerance without the pixel counting as different.
ImageDifference compareWithPng(cairo_surface_t* actual, const std::string& expectedPath, int pixelTolerance = 40);
bool withinTolerance(const ImageDifference& d, const ImageTolerance& t = {});

}  // namespace host
