#pragma once
// The movie page's row of counts: equal segments side by side, each an optional icon over
// a caption, and the value below.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class MovieDetailStatsCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MovieDetailStatsCell";
    static constexpr double kHeight = 70;

    struct Item {
        std::string title;
        std::string text;
        std::shared_ptr<graphics::Image> image;
    };
    struct Segment {
        std::shared_ptr<ui::Label> titleLabel;
        std::shared_ptr<ui::Label> textLabel;
        std::shared_ptr<ui::ImageView> imageView;  // null for an item without an icon
    };

    MovieDetailStatsCell();

    void addSegmentedLabels(const std::string& title, const std::string& text, std::shared_ptr<graphics::Image> image);
    // Builds the segments' views once; nothing without items.
    void drawSegmentedLabels();
    void layoutSubviews() override;

    const std::vector<Item>& segmentedItems() const { return segmentedItems_; }
    const std::vector<Segment>& segmentedControllers() const { return segmentedControllers_; }

private:
    void placeSegments();

    std::vector<Item> segmentedItems_;
    std::vector<Segment> segmentedControllers_;
};
