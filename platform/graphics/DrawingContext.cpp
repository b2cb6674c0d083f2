#include "platform/graphics/DrawingContext.h"

namespace graphics {

void DrawingContext::restore() {
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
}

void DrawingContext::moveTo(Point p) {
    if (path_.size() > 1) subpaths_.push_back(path_);
    path_.assign(1, map(p));
}

void DrawingContext::addLineTo(Point p) {
    if (path_.empty()) {
        path_.push_back(map(p));
        return;
    }
    path_.push_back(map(p));
}

void DrawingContext::strokePath() {
    if (path_.size() > 1) subpaths_.push_back(path_);
    for (const auto& sub : subpaths_) {
        for (size_t i = 1; i < sub.size(); ++i) {
            DrawOp op;
            op.kind = DrawOp::Kind::StrokeLine;
            op.from = sub[i - 1];
            op.to = sub[i];
            op.color = state_.stroke;
            op.lineWidth = state_.lineWidth;
            op.lineCap = state_.cap;
            ops_.push_back(op);
        }
    }
    subpaths_.clear();
    path_.clear();
}

void DrawingContext::strokeLine(Point from, Point to) {
    moveTo(from);
    addLineTo(to);
    strokePath();
}

void DrawingContext::fillRect(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::FillRect;
    op.rect = map(r);
    op.color = state_.fill;
    ops_.push_back(op);
}

void DrawingContext::strokeRect(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::StrokeRect;
    op.rect = map(r);
    op.color = state_.stroke;
    op.lineWidth = state_.lineWidth;
    ops_.push_back(op);
}

void DrawingContext::drawText(const std::string& text, const Rect& r, const std::string& fontName, double fontSize) {
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.rect = map(r);
    op.color = state_.fill;
    op.text = text;
    op.fontName = fontName;
    op.fontSize = fontSize;
    ops_.push_back(op);
}

void DrawingContext::drawImage(const std::string& imageName, const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Kind::Image;
    op.rect = map(r);
    op.text = imageName;
    ops_.push_back(op);
}

}  // namespace graphics
