/*
 * Lists the ranking categories as a table and opens a ranking screen for the tapped one. The rows
 * come from categoryTitleArray_, a copy of the static categories() list filled in both the
 * constructor and viewDidLoad. cellForRowAtIndexPath reads labels by row, and
 * didSelectRowAtIndexPath passes that row's key on as the new screen's category. The new panel
 * goes to the weakly held slide container under the ranking group tag.
 */
#include "screens/browse/MovieRankingTableViewController.h"

#include "platform/graphics/Font.h"
#include "screens/browse/MovieRankingListViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/ViewExtensions.h"

using graphics::Color;

// Keys become the category sent by the ranking screen; labels are shown in rows and begin the new
// screen's title.
const std::vector<OptionListItem>& MovieRankingTableViewController::categories() {
    static const std::vector<OptionListItem> list = {
        {"総合", "all"},           {"音楽", "music"},         {"エンターテイメント", "ent"}, {"アニメ", "anime"},
        {"ゲーム", "game"},        {"ラジオ", "radio"},       {"スポーツ", "sport"},       {"科学", "science"},
        {"料理", "cooking"},       {"政治", "politics"},      {"動物", "animal"},          {"歴史", "history"},
        {"自然", "nature"},        {"ニコニコ動画講座", "lecture"}, {"演奏してみた", "play"}, {"歌ってみた", "sing"},
        {"踊ってみた", "dance"},   {"描いてみた", "draw"},    {"ニコニコ技術部", "tech"},  {"アイドルマスター", "imas"},
        {"東方", "toho"},          {"VOCALOID", "vocaloid"},  {"例のアレ", "are"},         {"日記", "diary"},
        {"その他", "other"},       {"ニコニコインディーズ", "nicoindies"}, {"旅行", "travel"}, {"車載動画", "drive"},
        {"ニコニコ手芸部", "handcraft"}, {"作ってみた", "make"},
    };
    return list;
}

MovieRankingTableViewController::MovieRankingTableViewController(ui::TableViewStyle style) : TableViewController(style) {
    setTitle("ランキングカテゴリ一覧");
    categoryTitleArray_ = categories();
}

void MovieRankingTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle("ランキングカテゴリ一覧");
    auto v = view();
    // The view is pinned to 500 points wide, keeping its current height.
    v->setFrame(graphics::Rect(0, 0, 500, v->frame().height()));
    categoryTitleArray_ = categories();
    // Reloaded because the array was just reset, and the table may already have asked for rows.
    tableView()->reloadData();
}

std::shared_ptr<ui::TableViewCell> MovieRankingTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                         const ui::IndexPath& p) {
    // Cells are styled once, when created; a reused cell keeps its font, colour and icon and only
    // gets new text.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(Color::darkGrayColor());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        cell->imageView()->setImage(imageNamedWithColor("122-stats.png", Color::rgba(0.88, 0.88, 0.88, 1)), "122-stats.png");
    }
    // The row is used unchecked; it stays in range as long as numberOfRowsInSection reports this
    // same array's size.
    cell->textLabel()->setText(categoryTitleArray_[static_cast<size_t>(p.row)].label);
    return cell;
}

void MovieRankingTableViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    // Keeps this controller alive while the container adds a panel, since that may change what
    // owns it.
    auto keep = shared_from_this();
    auto container = slideViewController();
    // Nothing opens without a live container or for a row outside the list.
    if (!container || p.row < 0 || static_cast<size_t>(p.row) >= categoryTitleArray_.size()) return;
    const OptionListItem& item = categoryTitleArray_[static_cast<size_t>(p.row)];
    auto list = std::make_shared<MovieRankingListViewController>();
    list->setSlideViewController(container);
    list->setCategory(item.key);
    // The label gets a suffix, so "音楽" gives the title "音楽ランキング".
    list->setTitle(item.label + "ランキング");
    container->addSlideViewController(list, GROUP_TAG_RANKING, true);
}
