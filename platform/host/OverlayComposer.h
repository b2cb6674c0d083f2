#pragma once
// One picture of many text bitmaps, blended on a worker.
//
// The renderer hands over the list of bitmaps that an overlay's layers show (each with its
// top left device pixel), newest list first: a list not yet taken when a newer one comes is
// dropped. The worker blends a list into a clear picture of the overlay's device rectangle,
// in the list's order, and the frame paints the newest finished picture with one paint.
// The bitmaps are the renderer's text bitmaps: never written once made, and referenced while
// a list holds them, so the worker reads pixels that nobody writes (with pixman alone, which
// shares no state of the surfaces that the main thread paints).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

struct DeviceRect {
    int x = 0, y = 0, width = 0, height = 0;
    long long area() const { return (long long)width * height; }
};

class OverlayComposer {
public:
    struct Item {
        cairo_surface_t* bitmap = nullptr;  // referenced by the list
        int x = 0, y = 0;                   // its top left, in the device space of the rectangle
    };
    OverlayComposer();
    // Main thread. A new session: pictures and lists of the last one are never shown.
    void begin();
    // Main thread. Hands the list over (its references with it) for a picture of `rect`.
    void submit(std::vector<Item> items, const DeviceRect& rect);
    // Main thread. Paints the newest finished picture of this session where its rectangle
    // is (device pixels); false when there is none yet.
    bool paint(cairo_t* cr);
    // Main thread. The session ends: what it made is let go.
    void end();
    // Pictures finished, for tests.
    long pictures() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace host
