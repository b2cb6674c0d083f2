#pragma once
// A drawing context that records what is drawn. Views draw into it headless; tests read
// the operations back, and the window host replays them with Cairo.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace graphics {

enum class LineCap { Butt, Round, Square };
// Where a text line too wide for its rectangle loses characters for an ellipsis (None clips).
enum class TextTruncation { Tail, Head, Middle, None };

struct DrawOp {
    enum class Kind { StrokeLine, FillRect, StrokeRect, Text, Image };
    Kind kind = Kind::StrokeLine;
    Point from, to;          // StrokeLine
    Rect rect;               // FillRect, StrokeRect, Text, Image
    Color color;             // stroke or fill colour
    double lineWidth = 1.0;  // StrokeLine, StrokeRect
    LineCap lineCap = LineCap::Butt;
    std::string text;        // Text: the string; Image: the image's name
    std::string fontName;    // Text
    double fontSize = 0;     // Text
    std::shared_ptr<Image> image;  // Image: a drawn image (else the named one)
    std::optional<Rect> clip;      // what the drawing is limited to, when clipped
    TextTruncation truncation = TextTruncation::Tail;  // Text
};

class DrawingContext {
public:
    void setStrokeColor(const Color& c) { state_.stroke = c; }
    void setFillColor(const Color& c) { state_.fill = c; }
    void setLineWidth(double w) { state_.lineWidth = w; }
    void setLineCap(LineCap cap) { state_.cap = cap; }
    void translate(double dx, double dy) { state_.dx += dx; state_.dy += dy; }
    void save() { stack_.push_back(state_); }
    void restore();

    // Path of straight segments; strokePath records one StrokeLine per segment.
    void moveTo(Point p);
    void addLineTo(Point p);
    void strokePath();

    void strokeLine(Point from, Point to);
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void drawText(const std::string& text, const Rect& r, const std::string& fontName, double fontSize,
                  TextTruncation truncation = TextTruncation::Tail);
    void drawImage(const std::string& imageName, const Rect& r);
    void drawImage(std::shared_ptr<Image> image, const Rect& r);
    // Limits what is drawn next to the rectangle (within an earlier clip), until restore().
    void clipToRect(const Rect& r);

    const std::vector<DrawOp>& ops() const { return ops_; }
    void clear() { ops_.clear(); }

private:
    struct State {
        Color stroke = Color::blackColor();
        Color fill = Color::blackColor();
        double lineWidth = 1.0;
        LineCap cap = LineCap::Butt;
        double dx = 0, dy = 0;
        std::optional<Rect> clip;
    };
    void push(DrawOp op);
    Point map(Point p) const { return {p.x + state_.dx, p.y + state_.dy}; }
    Rect map(const Rect& r) const { return r.offsetBy(state_.dx, state_.dy); }
    State state_;
    std::vector<State> stack_;
    std::vector<Point> path_;
    std::vector<std::vector<Point>> subpaths_;
    std::vector<DrawOp> ops_;
};

}  // namespace graphics
