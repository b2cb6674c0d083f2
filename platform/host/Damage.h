#pragma once
// What changed on screen since the last frame, so that the window repaints only that.
//
// Each frame the tracker walks the tree as the renderer draws it (presentation values,
// clips, inherited opacity, drawing order) and notes for every layer where it paints and
// a signature of everything its pixels depend on. A layer whose signature changed damages
// its old and its new place; a layer that went (removed, hidden, fully transparent)
// damages where it was. Content whose look cannot be read (web pages, views drawn by
// added painters, spinning spinners) is damaged every frame.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/host/Renderer.h"

namespace ui {
class View;
}

namespace host {

struct Damage {
    bool full = true;                  // repaint everything: no earlier frame to build on
    std::vector<graphics::Rect> rects;  // in the root's coordinates (points), when not full
    // The media time the tree was noted at; the frame is drawn at it too, however late.
    double time = 0;
    bool isEmpty() const { return !full && rects.empty(); }
    // The points covered (overlaps counted once per rectangle; for tests and benchmarks).
    double area() const;
};

// Where a layer painted in the last frame and what its pixels depended on.
struct DamageEntry {
    graphics::Rect rect;
    std::uint64_t signature = 0;
    std::uint64_t order = 0;  // place in the drawing order
    std::uint64_t text = 0;   // a text layer's text and font, and the width it measured
    double textWidth = 0;
    std::vector<std::shared_ptr<const void>> held;  // images hashed by address stay alive
};

class DamageTracker {
public:
    // The damage of the frame the tree shows now against the one noted last, noting this
    // one. Lays the tree out as drawing does.
    Damage update(ui::View& root, const RenderOptions& options = {});
    // The next update is a full one (the surface painted on was lost or resized).
    void invalidate() { valid_ = false; }

private:
    std::unordered_map<const void*, DamageEntry> last_;
    std::uint64_t frame_ = 0;
    std::uint64_t statusSignature_ = 0;
    graphics::Rect statusRect_;
    graphics::Rect rootRect_;
    bool valid_ = false;
};

// Repaints the damaged part of what the context already shows (its user space in the
// root's points): clipped to the damage on whole device pixels, cleared there and drawn,
// with the animations where they were when the damage was noted.
void renderDamaged(cairo_t* cr, ui::View& root, const Damage& damage, const RenderOptions& options = {});

}  // namespace host
