#pragma once
// The segmented control: segments with titles or images (by name, drawn to fill the segment,
// or as image objects, drawn at their own size in its middle), one selected (or none,
// NoSegment); a tap on a segment selects it and sends ValueChanged when the selection
// changed (always, for a momentary control, which keeps no selection).

#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

namespace ui {

class SegmentedControl : public Control {
public:
    enum class Style { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };
    static constexpr int NoSegment = -1;
    explicit SegmentedControl(std::vector<std::string> titles = {});

    int numberOfSegments() const { return int(segments_.size()); }
    int selectedSegmentIndex() const { return selected_; }
    // Out of range means none.
    void setSelectedSegmentIndex(int i);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    Style segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(Style s) { style_ = s; }
    // The colour of the segments not selected (their titles then white), as a control on a
    // dark bar takes the bar's tint; none: the light default.
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> c) { tint_ = c; setNeedsDisplay(); }

    void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
    void insertSegmentWithImage(const std::string& imageName, int index, bool animated = false);
    void insertSegmentWithImage(std::shared_ptr<graphics::Image> image, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegmentAtIndex(int index) const;
    void setTitle(const std::string& title, int index);
    std::string imageNameForSegmentAtIndex(int index) const;
    std::shared_ptr<graphics::Image> imageForSegmentAtIndex(int index) const;
    void setEnabledForSegmentAtIndex(bool enabled, int index);
    bool isEnabledForSegmentAtIndex(int index) const;
    // 0: shared equally with the other automatic segments.
    void setWidthForSegmentAtIndex(double width, int index);
    graphics::Rect rectForSegmentAtIndex(int index) const;
    int segmentAtPoint(graphics::Point p) const;
    // A tap on a segment, as a finger would.
    void tapSegment(int index);

    void touchesEnded(const TouchSet& t, const Event& e) override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

private:
    struct Segment {
        std::string title, image;
        bool enabled = true;
        double width = 0;
        std::shared_ptr<graphics::Image> picture;
    };
    void insertSegment(Segment segment, int index);
    std::vector<Segment> segments_;
    int selected_ = NoSegment;
    bool momentary_ = false;
    Style style_ = Style::Plain;
    std::optional<graphics::Color> tint_;
};

}  // namespace ui
