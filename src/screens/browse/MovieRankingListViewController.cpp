/*
 * Describes one ranking screen for the shared list-screen base. It supplies two option buttons,
 * builds the request from their chosen keys and the category, fetches the ranking feed, and fills
 * cells from the stored items. makeOptions fixes the button order as target then period.
 * sortTarget, sortTime and the two label accessors read options() by that index, so the order and
 * these accessors must change together. The fetched result is kept whole in rankingItems_, and
 * rows index straight into it.
 */
#include "screens/browse/MovieRankingListViewController.h"

#include "core/ServiceRecords.h"
#include "core/WebRequest.h"
#include "screens/shell/ShellTags.h"

using foundation::Value;

// Each entry pairs a shown label with a key; the period option built from this list holds the
// chosen key, which requestParams sends as the time parameter.
const std::vector<OptionListItem>& MovieRankingListViewController::timeCategory() {
    static const std::vector<OptionListItem> list = {
        {"毎時", "hourly"}, {"デイリー", "daily"}, {"週間", "weekly"}, {"月間", "monthly"}, {"合計", "total"}};
    return list;
}

const std::vector<OptionListItem>& MovieRankingListViewController::targetCategory() {
    static const std::vector<OptionListItem> list = {
        {"総合", "fav"}, {"再生", "view"}, {"コメント", "res"}, {"マイリスト", "mylist"}};
    return list;
}

namespace {
// Returned by reference when an option is missing, so it must outlive every caller; a
// namespace-scope constant does.
const std::string kNone;
}

// Toolbar order: the target button, then the period button.
const std::string& MovieRankingListViewController::sortTime() const {
    // Index 1 is the period only because makeOptions returns {target, time}; with fewer than two
    // options this yields the empty kNone.
    return options().size() > 1 ? options()[1].currentKey : kNone;
}
const std::string& MovieRankingListViewController::sortTarget() const {
    return options().empty() ? kNone : options()[0].currentKey;
}
std::shared_ptr<ui::Button> MovieRankingListViewController::conditionTimeLabel() const {
    return options().size() > 1 ? options()[1].button : nullptr;
}
std::shared_ptr<ui::Button> MovieRankingListViewController::conditionTargetLabel() const {
    return options().empty() ? nullptr : options()[0].button;
}

std::vector<ListScreenViewController::Option> MovieRankingListViewController::makeOptions() {
    Option target;
    target.tag = kTargetTag;
    target.configKey = "SORT_RANKING_TARGET";
    target.format = "対象: %@";
    target.items = targetCategory();
    // The picker heights, 144 here and 180 below, work out to 36 points per row for the four
    // targets and five periods.
    target.pickerSize = {150, 144};
    target.buttonWidth = 120;
    Option time;
    time.tag = kTimeTag;
    time.configKey = "SORT_RANKING_TIME";
    time.format = "期間: %@";
    time.items = timeCategory();
    time.pickerSize = {150, 180};
    time.buttonWidth = 120;
    return {target, time};
}

// The keys come from the current button choices, so a changed choice takes effect on the next
// fetch; an unset option sends an empty string.
Value MovieRankingListViewController::requestParams() {
    return Value::dict({{RequestParams::sort, sortTarget()}, {RequestParams::time, sortTime()}, {RequestParams::category, category_}});
}

ListScreenViewController::Fetched MovieRankingListViewController::fetch(const Value& params) {
    return {WebRequest::getMovieRanking(params), false};
}

std::string MovieRankingListViewController::thumbnailURL(int row) const {
    // row is used unchecked, so it must lie below itemCount().
    return rankingItems_[row][RankingItem::thumbUrl].str();
}

void MovieRankingListViewController::fillCell(RankingCell& cell, int row) {
    const Value& item = rankingItems_[row];
    // setTexts takes views, comments, then mylists, so the comment count goes before the mylist
    // count here.
    cell.setTexts(item[RankingItem::title].str(), item[RankingItem::date].str(), item[RankingItem::viewCounter].str(),
                  item[RankingItem::commentNum].str(), item[RankingItem::mylistCounter].str(),
                  item[RankingItem::duration].str());
    cell.setMovieId(item[RankingItem::movieId].str());
}

int MovieRankingListViewController::movieGroupTag() const { return GROUP_TAG_RANKING; }
