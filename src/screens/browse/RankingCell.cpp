/*
 * Builds the ranking row cell, preferably from the "RankingCell" interface file, and fits its
 * count row to the cell's width. load binds the file's named outlets to the cell's labels. When
 * all six count-row labels exist, bindCountRow records their file widths, gaps and font sizes. On
 * each layout, layoutCountRow uses those records: it keeps the file's spacing if everything fits,
 * and otherwise shrinks the type in half-point steps with closed-up gaps, cutting off whatever
 * still overflows. setTexts sets the texts and forces that layout at once.
 */
#include "screens/browse/RankingCell.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableView.h"

namespace {
// Registering at static initialisation lets the interface file create RankingCell objects under
// the reuse identifier's name.
const bool registered = ui::registerInterfaceFileType(RankingCell::kReuseIdentifier, [] { return ui::View::make<RankingCell>(); });
}  // namespace

std::shared_ptr<RankingCell> RankingCell::dequeue(ui::TableView& table) {
    // A reused cell of another class under the same identifier fails the cast, so a new cell is
    // made instead.
    if (auto reused = std::dynamic_pointer_cast<RankingCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<RankingCell> RankingCell::make() {
    (void)registered;
    auto cell = load("RankingCell");
    // The fallback cell has no outlets, so its setTexts sets nothing and its count row is never
    // laid out.
    return cell ? cell : ui::View::make<RankingCell>();
}

std::shared_ptr<RankingCell> RankingCell::load(const std::string& name) {
    std::shared_ptr<ui::Label> title, date, views, mylists, comments, duration, viewsCaption, commentsCaption, mylistsCaption;
    std::shared_ptr<ui::ImageView> image;
    ui::OutletTable outlets;
    outlets.outlet("titleLabel", title);
    outlets.outlet("dateLabel", date);
    outlets.outlet("viewCounterLabel", views);
    outlets.outlet("mylistCounterLabel", mylists);
    outlets.outlet("commentNumLabel", comments);
    outlets.outlet("durationLabel", duration);
    outlets.outlet("imageView", image);
    outlets.outlet("viewCaptionLabel", viewsCaption);
    outlets.outlet("commentCaptionLabel", commentsCaption);
    outlets.outlet("mylistCaptionLabel", mylistsCaption);
    // The loader fills the outlet locals; if the file's root is not a RankingCell, they are
    // dropped and nullptr is returned.
    auto cell = std::dynamic_pointer_cast<RankingCell>(ui::loadInterfaceFile(name, &outlets));
    if (!cell) return nullptr;
    cell->titleLabel_ = std::move(title);
    cell->dateLabel_ = std::move(date);
    cell->viewCounterLabel_ = std::move(views);
    cell->mylistCounterLabel_ = std::move(mylists);
    cell->commentNumLabel_ = std::move(comments);
    cell->durationLabel_ = std::move(duration);
    cell->imageView_ = std::move(image);
    // The count row is bound only when all six labels were found, so a file missing any of them
    // keeps its own layout.
    if (viewsCaption && commentsCaption && mylistsCaption && cell->viewCounterLabel_ && cell->commentNumLabel_ &&
        cell->mylistCounterLabel_)
        cell->bindCountRow({viewsCaption, cell->viewCounterLabel_, commentsCaption, cell->commentNumLabel_, mylistsCaption,
                            cell->mylistCounterLabel_});
    return cell;
}

void RankingCell::bindCountRow(std::vector<std::shared_ptr<ui::Label>> labels) {
    countRow_.clear();
    // Positions are measured from the first label's x. Each gap is the distance from the previous
    // label's right edge, clamped at zero where labels overlap. A caption at x 10, width 40, and a
    // value at x 55 give gaps 0 and 5.
    double right = labels.empty() ? 0 : labels.front()->frame().x();
    countRowX_ = right;
    for (auto& label : labels) {
        const graphics::Rect f = label->frame();
        countRow_.push_back({label, f.width(), std::max(0.0, f.x() - right), label->font().pointSize()});
        right = f.maxX();
    }
}

void RankingCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    layoutCountRow();
}

void RankingCell::layoutCountRow() {
    if (countRow_.empty()) return;
    // A little room is left at the right edge, as the file leaves it at its full width; a
    // row closed up keeps its captions apart from the values before them.
    constexpr double kRightMargin = 6, kCaptionGap = 6, kValueGap = 2;
    // room runs from the row's start to the content edge, less the margin; a 320-point width with
    // countRowX_ 80 gives 234.
    const double room = contentView()->bounds().width() - countRowX_ - kRightMargin;
    const size_t n = countRow_.size();
    std::vector<double> widths(n);
    auto measure = [&](double smaller) {
        for (size_t i = 0; i < n; ++i) {
            const auto& c = countRow_[i];
            widths[i] = std::ceil(graphics::TextMeasurer::sizeOfLine(c.label->text(), c.label->font().withSize(c.fontSize - smaller)).width);
        }
    };
    // Captions and values alternate, a caption first.
    auto closedGap = [&](size_t i) { return i == 0 ? 0.0 : i % 2 == 0 ? kCaptionGap : kValueGap; };
    auto closedTotal = [&] {
        double total = 0;
        for (size_t i = 0; i < n; ++i) total += closedGap(i) + widths[i];
        return total;
    };

    measure(0);
    double preferred = 0;
    // The preferred width keeps the file's gaps and never narrows a label below its file width.
    for (size_t i = 0; i < n; ++i) preferred += countRow_[i].gapBefore + std::max(widths[i], countRow_[i].fileWidth);
    double smaller = 0;
    std::vector<double> gaps(n);
    if (preferred <= room) {
        for (size_t i = 0; i < n; ++i) {
            widths[i] = std::max(widths[i], countRow_[i].fileWidth);
            gaps[i] = countRow_[i].gapBefore;
        }
    } else {
        double largest = 0;
        for (const auto& c : countRow_) largest = std::max(largest, c.fontSize);
        // All labels shrink together by half points until the closed-up row fits or the largest
        // font reaches kSmallestCountFontSize. With a largest size of 12 and a smallest of 9, it
        // stops by smaller 3.
        while (closedTotal() > room && largest - smaller > kSmallestCountFontSize) {
            smaller += 0.5;
            measure(smaller);
        }
        // What room is left goes to the captions' gaps, so the three pairs stand apart evenly.
        const size_t captions = (n - 1) / 2;
        // For example, 20 points left over gives each of those two captions 10 more.
        const double spare = captions ? std::max(0.0, room - closedTotal()) / double(captions) : 0;
        for (size_t i = 0; i < n; ++i) gaps[i] = closedGap(i) + (i > 0 && i % 2 == 0 ? spare : 0);
    }
    double x = countRowX_;
    for (size_t i = 0; i < n; ++i) {
        auto& c = countRow_[i];
        // Fonts are reset on every pass, so a later, wider cell returns to full size with smaller
        // at 0.
        c.label->setFont(c.label->font().withSize(c.fontSize - smaller));
        x += gaps[i];
        const graphics::Rect f = c.label->frame();
        // What is still too wide at the smallest type is cut at the cell's edge.
        const double width = std::max(0.0, std::min(widths[i], countRowX_ + room - x));
        c.label->setFrame({x, f.y(), width, f.height()});
        x += width;
    }
}

void RankingCell::setTexts(const std::string& title, const std::string& date, const std::string& views,
                           const std::string& comments, const std::string& mylists, const std::string& duration) {
    if (titleLabel_) titleLabel_->setText(title);
    if (dateLabel_) dateLabel_->setText(date);
    if (viewCounterLabel_) viewCounterLabel_->setText(views);
    if (commentNumLabel_) commentNumLabel_->setText(comments);
    if (mylistCounterLabel_) mylistCounterLabel_->setText(mylists);
    if (durationLabel_) durationLabel_->setText("再生時間: " + duration);
    // Laying out at once fits the count row to the new texts before the cell is shown, not at some
    // later layout pass.
    setNeedsLayout();
    layoutIfNeeded();
}
