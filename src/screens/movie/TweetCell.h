#pragma once
// A row of the Twitter pane: the author's picture, name and time, and the tweet's text
// wrapped at 178 points, its label as high as the text needs (laid out by the interface
// file "TweetCell").

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class TweetCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TweetCell";
    static constexpr double kTextWidth = 178;
    static constexpr double kLongestText = 2000;

    // A free cell of the table, else a new one from the interface file (without selection
    // style).
    static std::shared_ptr<TweetCell> dequeue(ui::TableView& table);
    // A cell without labels when the file is faulty (the loader has logged why).
    static std::shared_ptr<TweetCell> make();

    TweetCell() : TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }
    // The file's labels and picture, in place of the platform cell's own.
    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    // The label takes the height the text needs at the label's width (origin kept) and the text.
    static void resizeTextLabel(ui::Label& label, const std::string& text);

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> nameLabel_, dateLabel_, textLabel_;
    std::shared_ptr<ui::ImageView> imageView_;
};
