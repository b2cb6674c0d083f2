#pragma once
// The movie row of the ranking, search, mylist and saved-movie lists: title, posting date,
// the three counts, the length and a 70 × 53 thumbnail, laid out by the interface file
// "RankingCell". The cell adds no behaviour; callers fill its labels and movieId.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class RankingCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "RankingCell";
    static constexpr double kRowHeight = 105;

    // A free cell of the table, else a new one from the interface file.
    static std::shared_ptr<RankingCell> dequeue(ui::TableView& table);
    // A new cell from the interface file; a cell without labels when the file is faulty
    // (the loader has logged why).
    static std::shared_ptr<RankingCell> make();

    RankingCell() : TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}
    explicit RankingCell(const std::string& reuseIdentifier)
        : TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {}

    const std::string& movieId() const { return movieId_; }
    void setMovieId(std::string id) { movieId_ = std::move(id); }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }
    const std::shared_ptr<ui::Label>& viewCounterLabel() const { return viewCounterLabel_; }
    const std::shared_ptr<ui::Label>& mylistCounterLabel() const { return mylistCounterLabel_; }
    const std::shared_ptr<ui::Label>& commentNumLabel() const { return commentNumLabel_; }
    const std::shared_ptr<ui::Label>& durationLabel() const { return durationLabel_; }
    // The thumbnail's view (the file's, not the platform cell's own image view).
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    // Fills every label at once (the duration gets its "再生時間: " caption).
    void setTexts(const std::string& title, const std::string& date, const std::string& views,
                  const std::string& comments, const std::string& mylists, const std::string& duration);

    // The counts' row, captions and values in turn, follows the width the cell has (less in
    // edit mode, beside a section index): each label at its file width or its text's, whichever
    // is wider; when that does not fit, at its text's width; when that does not fit either, in
    // a smaller type, down to kSmallestCountFontSize.
    static constexpr double kSmallestCountFontSize = 8;
    void layoutSubviews() override;

protected:
    // The cell that the interface file of that name describes (its type is the cell's
    // class, registered with the loader), its labels bound; null when the file is faulty.
    static std::shared_ptr<RankingCell> load(const std::string& name);

private:
    struct CountLabel {
        std::shared_ptr<ui::Label> label;
        double fileWidth = 0, gapBefore = 0, fontSize = 0;
    };
    // Captions and values in the order the file places them; empty when the file has no
    // captions of its own to lay out (the related movies' cell stacks its counts).
    void bindCountRow(std::vector<std::shared_ptr<ui::Label>> labels);
    void layoutCountRow();

    std::vector<CountLabel> countRow_;
    double countRowX_ = 0;
    std::string movieId_;
    std::shared_ptr<ui::Label> titleLabel_, dateLabel_, viewCounterLabel_, mylistCounterLabel_, commentNumLabel_,
        durationLabel_;
    std::shared_ptr<ui::ImageView> imageView_;
};
