/*
 * Declares the advanced options as rows of the shared option table and adds two behaviours. The
 * two search-sort rows show the label of the stored sort, looked up in the sort list. A changed
 * landscape right-pane choice makes the root view controller switch that pane at once.
 */
#include "screens/library/AdvancedSettingViewController.h"

#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/OrnivoViewController.h"

namespace {

using Row = OptionSettingViewController::Row;
using Kind = OptionSettingViewController::RowKind;

// Each entry of the sort list is read as a pair: element 0 is the label and element 1 is the
// stored key. Both sort rows get their own copy of the choices.
std::vector<OptionListItem> sortChoices() {
    std::vector<OptionListItem> out;
    const foundation::Value choices = UtilEx::sortCategoryArray();
    for (const auto& choice : choices.arr()) out.push_back({choice[0].str(), choice[1].str()});
    return out;
}

bool isSortKey(const std::string& key) { return key == "SORT_SEARCH" || key == "SORT_SEARCH_BROWSER"; }

std::vector<Row> advancedRows() {
    return {
        {"スリープの無効", Kind::Switch, "SLEEP_DISABLED", {}},
        {"独自UIの検索ソート", Kind::List, "SORT_SEARCH", sortChoices()},
        {"ブラウザの検索ソート", Kind::List, "SORT_SEARCH_BROWSER", sortChoices()},
        {"コメントの量", Kind::List, "MOVIE_COMMENT", {{"多い", "20090904"}, {"少ない", "20061206"}}},
        {"画面の自動回転を無効", Kind::Switch, "AUTOROTATE_DISABLED", {}},
        {"終了時に完了済みタスクを削除", Kind::Switch, "AUTOREMOVE_TASK", {}},
        {"アプリアイコンにバックグラウンド動作時間を表示", Kind::Switch, "SHOW_ICON_BADGE", {}},
        {"直接再生時の画質をエコノミー化", Kind::Switch, "DIRECT_PLAY_ECONOMY", {}},
        {"横向き時に表示する情報ビュー", Kind::List, "SLIDE_RIGHT_VIEW", {{"ツイッター", "twitter"}, {"関連動画", "relation"}, {"表示しない", ""}}},
    };
}

}  // namespace

AdvancedSettingViewController::AdvancedSettingViewController(ui::TableViewStyle style)
    : OptionSettingViewController(style, advancedRows()) {}

// Scans the sort list for the pair whose key equals the stored string. With index 0 it returns
// that pair's label, and with index 1 the key itself. An unset setting or an unknown key gives "".
std::string AdvancedSettingViewController::categoryText(const std::string& sortKeyName, int index) {
    const std::string stored = UserConfig::getConfig(sortKeyName).str();
    const foundation::Value choices = UtilEx::sortCategoryArray();
    for (const auto& choice : choices.arr())
        if (choice[1].str() == stored) return choice[static_cast<size_t>(index)].str();
    return "";
}

std::string AdvancedSettingViewController::valueText(const Row& row) const {
    if (isSortKey(row.key)) return categoryText(row.key, 0);
    return OptionSettingViewController::valueText(row);
}

// Runs for every stored row, but only a real change of SLIDE_RIGHT_VIEW reaches the root view
// controller. Nothing happens while the app delegate or its root is absent.
void AdvancedSettingViewController::didStore(const Row& row, const std::string& previous, const std::string& now) {
    if (row.key != "SLIDE_RIGHT_VIEW" || previous == now) return;
    auto delegate = OrnivoAppDelegate::shared();
    if (auto root = delegate ? delegate->viewController() : nullptr) root->switchSlideRightView();
}
