#include "screens/browse/RankingCell.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableView.h"

std::shared_ptr<RankingCell> RankingCell::dequeue(ui::TableView& table) {
    if (auto reused = std::dynamic_pointer_cast<RankingCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<RankingCell> RankingCell::make() {
    auto cell = ui::View::make<RankingCell>();
    cell->loadInterfaceFile("RankingCell");
    return cell;
}

bool RankingCell::loadInterfaceFile(const std::string& name) {
    ui::OutletTable outlets;
    outlets.outlet("titleLabel", titleLabel_);
    outlets.outlet("dateLabel", dateLabel_);
    outlets.outlet("viewCounterLabel", viewCounterLabel_);
    outlets.outlet("mylistCounterLabel", mylistCounterLabel_);
    outlets.outlet("commentNumLabel", commentNumLabel_);
    outlets.outlet("durationLabel", durationLabel_);
    outlets.outlet("imageView", imageView_);
    auto loaded = ui::loadCellFromInterfaceFile(name, &outlets);
    if (!loaded) return false;
    // The file describes a plain cell; its content moves into this one.
    setFrame(loaded->frame());
    setSelectionStyle(loaded->selectionStyle());
    auto content = loaded->contentView()->subviews();
    for (auto& v : content) {
        v->removeFromSuperview();
        contentView()->addSubview(v);
    }
    return true;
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
