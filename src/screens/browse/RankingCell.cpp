#include "screens/browse/RankingCell.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableView.h"

namespace {
const bool registered = ui::registerInterfaceFileType(RankingCell::kReuseIdentifier, [] { return ui::View::make<RankingCell>(); });
}  // namespace

std::shared_ptr<RankingCell> RankingCell::dequeue(ui::TableView& table) {
    if (auto reused = std::dynamic_pointer_cast<RankingCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<RankingCell> RankingCell::make() {
    (void)registered;
    auto cell = load("RankingCell");
    return cell ? cell : ui::View::make<RankingCell>();
}

std::shared_ptr<RankingCell> RankingCell::load(const std::string& name) {
    std::shared_ptr<ui::Label> title, date, views, mylists, comments, duration;
    std::shared_ptr<ui::ImageView> image;
    ui::OutletTable outlets;
    outlets.outlet("titleLabel", title);
    outlets.outlet("dateLabel", date);
    outlets.outlet("viewCounterLabel", views);
    outlets.outlet("mylistCounterLabel", mylists);
    outlets.outlet("commentNumLabel", comments);
    outlets.outlet("durationLabel", duration);
    outlets.outlet("imageView", image);
    auto cell = std::dynamic_pointer_cast<RankingCell>(ui::loadInterfaceFile(name, &outlets));
    if (!cell) return nullptr;
    cell->titleLabel_ = std::move(title);
    cell->dateLabel_ = std::move(date);
    cell->viewCounterLabel_ = std::move(views);
    cell->mylistCounterLabel_ = std::move(mylists);
    cell->commentNumLabel_ = std::move(comments);
    cell->durationLabel_ = std::move(duration);
    cell->imageView_ = std::move(image);
    return cell;
}

void RankingCell::setTexts(const std::string& title, const std::string& date, const std::string& views,
                           const std::string& comments, const std::string& mylists, const std::string& duration) {
    if (titleLabel_) titleLabel_->setText(title);
    if (dateLabel_) dateLabel_->setText(date);
    if (viewCounterLabel_) viewCounterLabel_->setText(views);
    if (commentNumLabel_) commentNumLabel_->setText(comments);
    if (mylistCounterLabel_) mylistCounterLabel_->setText(mylists);
    if (durationLabel_) durationLabel_->setText("再生時間: " + duration);
}
