/*
 * Draws the movie page's statistics row as equal-width segments. addSegmentedLabels only stores
 * items; drawSegmentedLabels turns them once into an optional icon and two labels per segment
 * inside the content view. placeSegments lays them out by index whenever the cell lays out, so the
 * segments follow the cell's width.
 */
#include "screens/movie/MovieDetailStatsCell.h"

#include "platform/graphics/Font.h"

using graphics::Rect;

MovieDetailStatsCell::MovieDetailStatsCell() : TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    // The row shows counts only and does not react to taps.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void MovieDetailStatsCell::addSegmentedLabels(const std::string& title, const std::string& text,
                                              std::shared_ptr<graphics::Image> image) {
    segmentedItems_.push_back({title, text, std::move(image)});
}

void MovieDetailStatsCell::drawSegmentedLabels() {
    // Views are built only once: items added after the first draw are stored but never shown.
    if (segmentedItems_.empty() || !segmentedControllers_.empty()) return;
    auto label = [](const std::string& text, double size, const graphics::Color& color) {
        auto l = ui::View::make<ui::Label>();
        l->setText(text);
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setBackgroundColor(graphics::Color::clearColor());
        l->setFont(graphics::Font::boldSystemFontOfSize(size));
        l->setTextColor(color);
        return l;
    };
    auto content = contentView();
    for (const auto& item : segmentedItems_) {
        Segment s;
        if (item.image) {
            s.imageView = ui::View::make<ui::ImageView>(item.image);
            s.imageView->setContentMode(ui::ContentMode::Center);
            s.imageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
            content->addSubview(s.imageView);
        }
        // The caption is the bold 13-point label in blue; the value below it is 14-point dark
        // grey.
        s.titleLabel = label(item.title, 13, graphics::Color(0.22, 0.33, 0.53, 1));
        s.textLabel = label(item.text, 14, graphics::Color::darkGrayColor());
        content->addSubview(s.titleLabel);
        content->addSubview(s.textLabel);
        segmentedControllers_.push_back(std::move(s));
    }
    placeSegments();
}

void MovieDetailStatsCell::layoutSubviews() {
    // The base layout runs first so that contentView's bounds are current when the segments are
    // divided.
    TableViewCell::layoutSubviews();
    placeSegments();
}

void MovieDetailStatsCell::placeSegments() {
    if (segmentedControllers_.empty()) return;
    // Example: a 300-wide content view with 3 segments gives segments 100 wide, at x = 0, 100 and
    // 200.
    const double width = contentView()->bounds().width() / static_cast<double>(segmentedControllers_.size());
    for (size_t i = 0; i < segmentedControllers_.size(); ++i) {
        const Segment& s = segmentedControllers_[i];
        const double x = width * static_cast<double>(i);
        if (s.imageView) {
            // An image view whose image is gone counts as 0 high, so its title sits at the top.
            const double iconHeight = s.imageView->image() ? s.imageView->image()->size().height : 0;
            s.imageView->setFrame({x, 10, width, iconHeight});
            // The caption's top is the icon's height; for example, a 24-high icon puts the caption
            // at y = 24.
            s.titleLabel->setFrame({x, iconHeight, width, 40});
        } else {
            s.titleLabel->setFrame({x, 10, width, 40});
        }
        // The value sits at y = 35 in every segment, whether or not the segment has an icon.
        s.textLabel->setFrame({x, 35, width, 40});
    }
}
