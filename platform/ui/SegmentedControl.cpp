/*
 * Keeps a list of segments, each with a title, an image name, an image object, an enabled flag and
 * a width, plus one selected index or NoSegment. Segment rects are computed on demand: fixed-width
 * segments keep their width, and width-0 segments share the rest of the bounds width equally.
 * segmentAtPoint and drawRect both use those rects. Inserting and removing shift the selected
 * index so it keeps naming the same segment, and a touch that ends over a segment goes through
 * tapSegment.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Font.h"
#include "platform/ui/Touch.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles)
    : Control(graphics::Rect(0, 0, 60.0 * double(std::max<size_t>(titles.size(), 1)), 44)) {
    for (auto& t : titles) segments_.push_back({t, "", true, 0, nullptr});
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
    // An index out of range, including a negative one, clears the selection.
    selected_ = i >= 0 && i < numberOfSegments() ? i : NoSegment;
    setNeedsDisplay();
}

void SegmentedControl::insertSegment(Segment segment, int index) {
    // The index is clamped into range: -5 becomes 0, and 10 with three segments appends at 3.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, std::move(segment));
    // A selection at or after the insert point moves up one: selected 1 with an insert at 1 gives
    // 2. NoSegment is never at or after an index of 0 or more, so it stays none.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool) {
    insertSegment(Segment{title, "", true, 0, nullptr}, index);
}

void SegmentedControl::insertSegmentWithImage(const std::string& imageName, int index, bool) {
    insertSegment(Segment{"", imageName, true, 0, nullptr}, index);
}

void SegmentedControl::insertSegmentWithImage(std::shared_ptr<graphics::Image> image, int index, bool) {
    insertSegment(Segment{"", "", true, 0, std::move(image)}, index);
}

void SegmentedControl::removeSegmentAtIndex(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment clears the selection; a later selection moves down one.
    if (selected_ == index) selected_ = NoSegment;
    else if (selected_ > index) --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = NoSegment;
}

std::string SegmentedControl::titleForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[size_t(i)].title : "";
}

void SegmentedControl::setTitle(const std::string& title, int i) {
    if (i >= 0 && i < numberOfSegments()) segments_[size_t(i)].title = title;
}

std::string SegmentedControl::imageNameForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[size_t(i)].image : "";
}

std::shared_ptr<graphics::Image> SegmentedControl::imageForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[size_t(i)].picture : nullptr;
}

void SegmentedControl::setEnabledForSegmentAtIndex(bool e, int i) {
    if (i >= 0 && i < numberOfSegments()) segments_[size_t(i)].enabled = e;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() && segments_[size_t(i)].enabled;
}

void SegmentedControl::setWidthForSegmentAtIndex(double w, int i) {
    // A negative width is stored as 0, which makes the segment automatic.
    if (i >= 0 && i < numberOfSegments()) segments_[size_t(i)].width = std::max(0.0, w);
}

graphics::Rect SegmentedControl::rectForSegmentAtIndex(int index) const {
    if (index < 0 || index >= numberOfSegments()) return {};
    double fixed = 0;
    int automatic = 0;
    for (auto& s : segments_) {
        if (s.width > 0) fixed += s.width;
        else ++automatic;
    }
    // For example, bounds 300 wide with widths 120, 0 and 0 give each automatic segment 90, so
    // segment 2 spans x 210 to 300. If the fixed widths exceed the bounds, the share is 0.
    double share = automatic ? std::max(0.0, bounds().width() - fixed) / automatic : 0;
    double x = 0;
    for (int i = 0; i < index; ++i) x += segments_[size_t(i)].width > 0 ? segments_[size_t(i)].width : share;
    double w = segments_[size_t(index)].width > 0 ? segments_[size_t(index)].width : share;
    return graphics::Rect(x, 0, w, bounds().height());
}

int SegmentedControl::segmentAtPoint(graphics::Point p) const {
    for (int i = 0; i < numberOfSegments(); ++i)
        if (rectForSegmentAtIndex(i).contains(p)) return i;
    return NoSegment;
}

void SegmentedControl::tapSegment(int index) {
    if (!isEnabled() || !isEnabledForSegmentAtIndex(index)) return;
    auto keep = shared_from_this();
    // A momentary control always reports a change and keeps no selection; otherwise, tapping the
    // segment that is already selected sends nothing.
    bool changed = momentary_ || selected_ != index;
    selected_ = momentary_ ? NoSegment : index;
    setNeedsDisplay();
    if (changed) sendActionsForControlEvents(ValueChanged);
}

void SegmentedControl::touchesEnded(const TouchSet& t, const Event& e) {
    // The hit segment is found before the base class handles the end, and the tap runs after it.
    int index = t.empty() ? NoSegment : segmentAtPoint(t.front()->locationInView(this));
    Control::touchesEnded(t, e);
    if (index != NoSegment) tapSegment(index);
}

void SegmentedControl::drawRect(graphics::DrawingContext& ctx, const graphics::Rect&) {
    auto font = graphics::Font::boldSystemFontOfSize(13);
    for (int i = 0; i < numberOfSegments(); ++i) {
        auto r = rectForSegmentAtIndex(i);
        // A title is light only on a segment that is not selected when no tint is set; then it is
        // grey, darker when the segment is enabled. Otherwise the title is white.
        const bool light = i != selected_ && !tint_;
        ctx.setFillColor(i == selected_ ? graphics::Color::rgba(0.2, 0.45, 0.9) : tint_.value_or(graphics::Color::gray(0.95)));
        ctx.fillRect(r);
        ctx.setStrokeColor(graphics::Color::gray(0.5));
        ctx.strokeRect(r);
        const auto& s = segments_[size_t(i)];
        // A named image is stretched into the segment inset by 8 and 6.
        if (!s.image.empty()) ctx.drawImage(s.image, r.insetBy(8, 6));
        if (s.picture) {
            const foundation::Size size = s.picture->size();
            const double w = std::min(size.width, r.width()), h = std::min(size.height, r.height());
            // An image object keeps its own size, capped to the segment, and is centred on whole
            // points: a 20 by 20 image in a segment 100 by 44 at x 0 goes at (40, 12).
            ctx.drawImage(s.picture, graphics::Rect(std::round(r.midX() - w / 2), std::round(r.midY() - h / 2), w, h));
        }
        if (!s.title.empty()) {
            ctx.setFillColor(!light ? graphics::Color::whiteColor() : graphics::Color::gray(s.enabled ? 0.3 : 0.7));
            ctx.drawText(s.title, r.insetBy(4, 0), font.fontName(), font.pointSize());
        }
    }
}

}  // namespace ui
