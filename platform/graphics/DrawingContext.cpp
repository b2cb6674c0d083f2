/*
 * Records drawing calls as DrawOp entries instead of rasterizing. Each call maps its geometry by
 * the translation current at that moment, and push stamps the current clip. save and restore copy
 * the whole state: colours, width, cap, translation and clip. Path points gather in path_, and
 * finished subpaths in subpaths_, until strokePath turns every segment into a StrokeLine.
 */
#include "platform/graphics/DrawingContext.h"

#include <algorithm>

namespace graphics {

void DrawingContext::restore() {
    // An unmatched restore is a no-op and keeps the current state.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
}

void DrawingContext::moveTo(Point p) {
    // A subpath of a single point has no segment and is dropped.
    if (path_.size() > 1) subpaths_.push_back(path_);
    // Points are translated as they are added, so a later translate does not move them.
    path_.assign(1, map(p));
}

void DrawingContext::addLineTo(Point p) {
    // Without a prior moveTo the point only starts the path and draws nothing yet.
    if (path_.empty()) {
        path_.push_back(map(p));
        return;
    }
    path_.push_back(map(p));
}

void DrawingContext::strokePath() {
    if (path_.size() > 1) subpaths_.push_back(path_);
    // moveTo A, addLineTo B, addLineTo C gives segments A to B and B to C, in the stroke colour
    // and width current now, not when the points were added.
    for (const auto& sub : subpaths_) {
        for (size_t i = 1; i < sub.size(); ++i) {
            DrawOp op;
            op.kind = DrawOp::Kind::StrokeLine;
            op.from = sub[i - 1];
            op.to = sub[i];
            op.color = state_.stroke;
            op.lineWidth = state_.lineWidth;
            op.lineCap = state_.cap;
            push(std::move(op));
        }
    }
    subpaths_.clear();
    path_.clear();
}

void DrawingContext::strokeLine(Point from, Point to) {
    // A path begun earlier is stroked together with this line, because moveTo files it into
    // subpaths_.
    moveTo(from);
    addLineTo(to);
    strokePath();
}

void DrawingContext::fillRect(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::FillRect;
    op.rect = map(r);
    op.color = state_.fill;
    push(std::move(op));
}

void DrawingContext::strokeRect(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::StrokeRect;
    op.rect = map(r);
    op.color = state_.stroke;
    op.lineWidth = state_.lineWidth;
    push(std::move(op));
}

void DrawingContext::drawText(const std::string& text, const Rect& r, const std::string& fontName, double fontSize,
                              TextTruncation truncation) {
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.rect = map(r);
    op.color = state_.fill;
    op.text = text;
    op.fontName = fontName;
    op.fontSize = fontSize;
    op.truncation = truncation;
    push(std::move(op));
}

void DrawingContext::push(DrawOp op) {
    op.clip = state_.clip;
    ops_.push_back(std::move(op));
}

void DrawingContext::clipToRect(const Rect& r) {
    Rect c = map(r);
    if (state_.clip) {
        const Rect& o = *state_.clip;
        // Intersects with the earlier clip: (0,0,100,100) and (50,50,100,100) give (50,50,50,50);
        // disjoint rectangles give zero size, so nothing shows.
        double x1 = std::max(o.minX(), c.minX()), y1 = std::max(o.minY(), c.minY());
        double x2 = std::min(o.maxX(), c.maxX()), y2 = std::min(o.maxY(), c.maxY());
        c = Rect(x1, y1, std::max(0.0, x2 - x1), std::max(0.0, y2 - y1));
    }
    state_.clip = c;
}

void DrawingContext::drawImage(std::shared_ptr<Image> image, const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::Image;
    op.rect = map(r);
    op.image = std::move(image);
    push(std::move(op));
}

void DrawingContext::drawImage(const std::string& imageName, const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::Image;
    op.rect = map(r);
    // Named images carry the name in text and leave image null.
    op.text = imageName;
    push(std::move(op));
}

}  // namespace graphics
