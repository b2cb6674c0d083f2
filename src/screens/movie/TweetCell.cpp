#include "screens/movie/TweetCell.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableView.h"

std::shared_ptr<TweetCell> TweetCell::dequeue(ui::TableView& table) {
    if (auto reused = std::dynamic_pointer_cast<TweetCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<TweetCell> TweetCell::make() {
    auto cell = ui::View::make<TweetCell>();
    ui::OutletTable outlets;
    outlets.outlet("nameLabel", cell->nameLabel_);
    outlets.outlet("dateLabel", cell->dateLabel_);
    outlets.outlet("textLabel", cell->textLabel_);
    outlets.outlet("imageView", cell->imageView_);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto loaded = ui::loadCellFromInterfaceFile("TweetCell", &outlets);
    if (!loaded) return cell;
    if (cell->textLabel_) cell->textLabel_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
    // The file describes a plain cell; its content moves into this one.
    cell->setFrame(loaded->frame());
    auto content = loaded->contentView()->subviews();
    for (auto& v : content) {
        v->removeFromSuperview();
        cell->contentView()->addSubview(v);
    }
    return cell;
}

void TweetCell::resizeTextLabel(ui::Label& label, const std::string& text) {
    graphics::Rect f = label.frame();
    graphics::Size needed = graphics::TextMeasurer::sizeConstrained(text, label.font(), {f.width(), kLongestText},
                                                                    graphics::LineBreakMode::WordWrap);
    label.setFrame(graphics::Rect(f.x(), f.y(), f.width(), needed.height));
    label.setText(text);
}

void TweetCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (!textLabel_) return;
    graphics::Rect f = textLabel_->frame();
    textLabel_->setFrame(graphics::Rect(f.x(), f.y(), kTextWidth, 0));
    // Wrapped at the width it has now, as high as its text needs.
    // The width stays whole, so that the text is drawn broken where it was measured.
    graphics::Size fits = textLabel_->sizeThatFits({kTextWidth, 0});
    textLabel_->setFrame(graphics::Rect(f.x(), f.y(), kTextWidth, fits.height));
}
