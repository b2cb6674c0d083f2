/*
 * Builds the Twitter pane's rows from the interface file named by kReuseIdentifier, binding its
 * name, date and text labels and its picture by outlet name. dequeue reuses a table cell before
 * make loads a new one. When a row is filled, resizeTextLabel sets the text and its wrapped
 * height; layoutSubviews later pins the label's width to kTextWidth and fits the height again.
 */
#include "screens/movie/TweetCell.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableView.h"

namespace {
// Lets the interface loader make a TweetCell for the type named by kReuseIdentifier, so the loaded
// root can be cast back to TweetCell in make; make reads this flag only to refer to it.
const bool registered = ui::registerInterfaceFileType(TweetCell::kReuseIdentifier, [] { return ui::View::make<TweetCell>(); });
}  // namespace

std::shared_ptr<TweetCell> TweetCell::dequeue(ui::TableView& table) {
    // A reused cell that is not a TweetCell is not used; a new one is loaded instead.
    if (auto reused = std::dynamic_pointer_cast<TweetCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<TweetCell> TweetCell::make() {
    (void)registered;
    std::shared_ptr<ui::Label> name, date, text;
    std::shared_ptr<ui::ImageView> image;
    ui::OutletTable outlets;
    outlets.outlet("nameLabel", name);
    outlets.outlet("dateLabel", date);
    outlets.outlet("textLabel", text);
    outlets.outlet("imageView", image);
    auto cell = std::dynamic_pointer_cast<TweetCell>(ui::loadInterfaceFile(kReuseIdentifier, &outlets));
    // The cast fails when the file did not load or its root is not a TweetCell. The cell then has
    // no labels or picture, so every caller checks those for null.
    if (!cell) {
        cell = ui::View::make<TweetCell>();
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    cell->nameLabel_ = std::move(name);
    cell->dateLabel_ = std::move(date);
    cell->textLabel_ = std::move(text);
    cell->imageView_ = std::move(image);
    // The text is measured with word wrapping elsewhere, so the label must break lines the same
    // way.
    if (cell->textLabel_) cell->textLabel_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
    return cell;
}

void TweetCell::resizeTextLabel(ui::Label& label, const std::string& text) {
    graphics::Rect f = label.frame();
    // The height is capped at kLongestText (2000); the width is the frame's own.
    graphics::Size needed = graphics::TextMeasurer::sizeConstrained(text, label.font(), {f.width(), kLongestText},
                                                                    graphics::LineBreakMode::WordWrap);
    label.setFrame(graphics::Rect(f.x(), f.y(), f.width(), needed.height));
    label.setText(text);
}

void TweetCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (!textLabel_) return;
    graphics::Rect f = textLabel_->frame();
    // The width is forced to kTextWidth whatever the file gave, so the text wraps at the width
    // rowHeightForText measures with.
    textLabel_->setFrame(graphics::Rect(f.x(), f.y(), kTextWidth, 0));
    // Wrapped at the width it has now, as high as its text needs.
    // The width stays whole, so that the text is drawn broken where it was measured.
    graphics::Size fits = textLabel_->sizeThatFits({kTextWidth, 0});
    textLabel_->setFrame(graphics::Rect(f.x(), f.y(), kTextWidth, fits.height));
}
