/*
 * Drives the side bar, a fixed table of nine rows: seven sections, a blank filler and settings.
 * The selected row picks the section shown in the panel container. Selecting a section brings back
 * its panel group or builds its first screen. A second tap on the current section opens a popover
 * menu of that group's panels, and the choice is acted on when the popover closes. deselectedCell_
 * tracks the highlighted section row across taps, because the highlight is drawn by the cell, not
 * by the table's selection.
 */
#include "screens/shell/SideBarTableViewController.h"

#include <vector>

#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include <charconv>

#include "platform/graphics/Font.h"
#include "screens/browse/MovieRankingTableViewController.h"
#include "screens/browse/MyListTableViewController.h"
#include "screens/browse/SearchMovieTableViewController.h"
#include "screens/browse/WebBrowserViewController.h"
#include "screens/shell/OptionListViewController.h"
#include "screens/library/InformationTableViewController.h"
#include "screens/library/SettingTableViewController.h"
#include "screens/library/MovieFolderViewController.h"
#include "screens/library/TaskTableViewController.h"
#include "screens/shell/FolderReloadable.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/ViewExtensions.h"

using graphics::Color;
using graphics::Rect;

namespace {

// One side-bar row. For the blank filler, icon is null and tag is 0.
struct Row {
    const char* label;
    const char* icon;
    int tag;
};

// The order fixes each row's index. The code treats row 7 as the blank filler and row 8 as
// settings, and reloads row 5 (tasks) on rotation.
const Row kSideBarRows[SideBarTableViewController::kRows] = {
    {"ランキング", "281-crown.png", GROUP_TAG_RANKING},
    {"動画を探す", "06-magnify.png", GROUP_TAG_SEARCH},
    {"ブラウザ", "243-globe.png", GROUP_TAG_BROWSER},
    {"マイリスト", "28-star.png", GROUP_TAG_MYLIST},
    {"保存動画", "44-shoebox.png", GROUP_TAG_SAVED_MOVIES},
    {"タスク", "81-dashboard.png", GROUP_TAG_TASKS},
    {"お知らせ", "42-info.png", GROUP_TAG_INFORMATION},
    {"", nullptr, 0},
    {"設定", "19-gear.png", GROUP_TAG_SETTINGS},
};

const Color kRowGrey = Color::rgba(0.88, 0.88, 0.88, 1.0);

bool configBool(const char* key) { return UserConfig::getConfig(key).boolValue(); }

ui::IndexPath rowPath(int row) { return ui::IndexPath::forRow(row, 0); }

}  // namespace

// Builds the first panel of a section's group. Returns null for settings, the blank row and
// unknown tags, which callers treat as nothing to add. Only the ranking screen is given the
// container.
std::shared_ptr<ui::ViewController> SideBarTableViewController::makeFirstScreen(
    int tag, const std::shared_ptr<SlideViewController>& container) {
    switch (tag) {
        case GROUP_TAG_RANKING: {
            auto ranking = std::make_shared<MovieRankingTableViewController>(ui::TableViewStyle::Plain);
            ranking->setSlideViewController(container);
            return ranking;
        }
        case GROUP_TAG_SEARCH: return std::make_shared<SearchMovieTableViewController>();
        case GROUP_TAG_BROWSER: return std::make_shared<WebBrowserViewController>();
        case GROUP_TAG_MYLIST: return std::make_shared<MyListTableViewController>();
        case GROUP_TAG_SAVED_MOVIES: return std::make_shared<MovieFolderViewController>();
        case GROUP_TAG_TASKS: return std::make_shared<TaskTableViewController>();
        case GROUP_TAG_INFORMATION: return std::make_shared<InformationTableViewController>();
        default: return nullptr;
    }
}

SideBarTableViewController::SideBarTableViewController() : TableViewController(ui::TableViewStyle::Plain) {
    // The side bar's view is placed by the root controller, not shown through appearance
    // calls: its selection is the current section and stays.
    setClearsSelectionOnViewWillAppear(false);
}

// The view is kWidth wide and full screen height in the current orientation.
void SideBarTableViewController::loadView() {
    TableViewController::loadView();
    view()->setFrame(Rect(0, 0, kWidth, UtilEx::sizeInOrientation().height));
}

// Selecting row 0 and calling didSelectRowAtIndexPath by hand opens the ranking section. launched_
// is still false then, so that first panel is added with false as the last argument.
void SideBarTableViewController::viewDidLoad() {
    auto table = tableView();
    table->setBackgroundColor(Color::clearColor());
    table->setSeparatorColor(Color::clearColor());
    table->setAutoresizingMask(ui::FlexibleHeight);
    table->setScrollEnabled(false);
    table->setBounces(false);
    table->reloadData();
    table->selectRowAtIndexPath(rowPath(0), true, ui::TableViewScrollPosition::None);
    didSelectRowAtIndexPath(*table, rowPath(0));
}

std::shared_ptr<ui::TableViewCell> SideBarTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& p) {
    // Each row has its own identifier, so a reloaded row gets its own cell back, highlight
    // and all.
    std::string identifier = "Cell" + std::to_string(p.row);
    if (auto reused = table.dequeueReusableCellWithIdentifier(identifier)) return reused;
    const Row& r = kSideBarRows[p.row];
    auto cell = ui::View::make<SideBarItemCell>(identifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The rows show the root view's texture through the clear table, as cells that take the
    // table's background do.
    cell->setBackgroundColor(Color::clearColor());
    cell->setTag(r.tag);
    cell->isFirstItem = p.row == 0;
    // Row 7 is the blank filler. Row 8 is the last row and takes no highlight, so neither counts
    // as a section row.
    cell->isBlankItem = p.row == 7;
    cell->isLastItem = cell->noSelected = p.row == 8;
    auto label = cell->textLabel();
    label->setText(r.label);
    label->setFont(graphics::Font::boldSystemFontOfSize(14));
    label->setTextColor(kRowGrey);
    label->setShadowColor(Color::blackColor().withAlpha(0.3));
    label->setShadowOffset({2, 2});
    // The icon is tinted the same grey as the label.
    if (r.icon) cell->imageView()->setImage(imageNamedWithColor(r.icon, kRowGrey), r.icon);
    return cell;
}

// The blank row takes the rest of the view's height: height - 8 × kRowHeight + 2. This puts the
// settings row at the bottom.
double SideBarTableViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    if (p.row != 7) return kRowHeight;
    return view()->frame().height() - kRowHeight * 8 + 2;
}

// Returns the table's cell for the first row whose tag matches. Null when no row has that tag or
// the cell is not a SideBarItemCell.
std::shared_ptr<SideBarItemCell> SideBarTableViewController::cellForTag(int tag) {
    for (int i = 0; i < kRows; ++i)
        if (kSideBarRows[i].tag == tag)
            return std::dynamic_pointer_cast<SideBarItemCell>(tableView()->cellForRowAtIndexPath(rowPath(i)));
    return nullptr;
}

// Remembers the section row that is losing the table selection, so didSelectRowAtIndexPath can
// clear its highlight. The blank and settings rows are not remembered, and the deselection always
// goes ahead.
std::optional<ui::IndexPath> SideBarTableViewController::willDeselectRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& p) {
    auto cell = std::dynamic_pointer_cast<SideBarItemCell>(table.cellForRowAtIndexPath(p));
    if (cell && cell->isSectionRow()) deselectedCell_ = cell;
    return p;
}

void SideBarTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // keep is also the owner behind the settings dialog's delegate pointer.
    auto keep = shared_from_this();
    auto r = std::dynamic_pointer_cast<SideBarItemCell>(table.cellForRowAtIndexPath(p));
    if (!r) return;
    // The old highlight is cleared only when a section row is chosen, so tapping settings leaves
    // the current section lit.
    if (deselectedCell_ && r->isSectionRow()) deselectedCell_->setSelectedItem(false);
    // On the first selection nothing is remembered yet, so the chosen row becomes the remembered
    // one.
    if (!deselectedCell_) deselectedCell_ = r;
    if (!(r->isBlankItem && r->noSelected)) r->setSelectedItem(true);
    // Leaving a section trims the group being left (see removeInactiveSlideViewController).
    if (r->isSectionRow()) removeInactiveSlideViewController(r->tag());
    if (menuPopoverController_ && menuPopoverController_->isPopoverVisible())
        menuPopoverController_->dismissPopoverAnimated(true);

    int tag = r->tag();
    if (tag == GROUP_TAG_SETTINGS) {
        auto dialog = std::make_shared<ModalPopupViewController>();
        dialog->setModalContentViewController(std::make_shared<SettingTableViewController>(ui::TableViewStyle::Grouped));
        dialog->setDelegate(std::shared_ptr<ModalPopupViewControllerDelegate>(keep, this));
        modalViewController_ = dialog;
        dialog->showDialogView();
    } else if (tag != 0 && slideViewController_) {
        // For a section that already has panels, checkSlideViewController switches to it or, if it
        // is current, offers its menu. The saved-movies folder screen is reloaded either way.
        if (slideViewController_->countSlideViewController(tag) > 0) {
            checkSlideViewController(tag);
            if (tag == GROUP_TAG_SAVED_MOVIES)
                if (auto saved = std::dynamic_pointer_cast<FolderReloadable>(slideViewController_->getFirstViewController()))
                    saved->reloadFolder();
        } else if (auto first = makeFirstScreen(tag, slideViewController_)) {
            slideViewController_->addSlideViewController(first, tag, launched_);
        }
    }
    // From here on, every first screen is added with launched_ true.
    launched_ = true;
}

// Selects the tag's row as a tap would, first running the deselect step for the current row so the
// highlight moves. An unknown tag does nothing.
void SideBarTableViewController::activeSlideViewWithGroupTag(int tag) {
    auto table = tableView();
    for (int i = 0; i < kRows; ++i) {
        if (kSideBarRows[i].tag != tag) continue;
        if (auto sel = table->indexPathForSelectedRow()) willDeselectRowAtIndexPath(*table, *sel);
        table->selectRowAtIndexPath(rowPath(i), true, ui::TableViewScrollPosition::None);
        didSelectRowAtIndexPath(*table, rowPath(i));
        return;
    }
}

// True for a point inside the side bar's frame, edges included, while its menu popover is not
// showing.
bool SideBarTableViewController::hitTestPoint(graphics::Point p) {
    bool menuVisible = menuPopoverController_ && menuPopoverController_->isPopoverVisible();
    return view()->frame().containsInclusive(p) && !menuVisible;
}

// Trims the current group when the user leaves it for group t. The information group is emptied,
// and saved movies is left whole. Any other group with two or more panels is moved to index count
// - 1 and then has removeLeftSlideViewController called; for three panels that is index 2.
void SideBarTableViewController::removeInactiveSlideViewController(int t) {
    if (!slideViewController_) return;
    int c = slideViewController_->currentGroupTag();
    if (t == c) return;
    if (c == GROUP_TAG_INFORMATION) {
        slideViewController_->removeAllSlideViewController(c);
        return;
    }
    unsigned count = slideViewController_->countSlideViewController(c);
    if (count < 2 || c == GROUP_TAG_SAVED_MOVIES) return;
    slideViewController_->moveSlideViewController(c, static_cast<int>(count) - 1);
    slideViewController_->removeLeftSlideViewController(c);
}

// Returns the selected row if it is a section row, otherwise the remembered deselected cell, which
// may be null.
std::shared_ptr<SideBarItemCell> SideBarTableViewController::sectionRowForMenu() {
    auto table = tableView();
    if (auto sel = table->indexPathForSelectedRow()) {
        auto cell = std::dynamic_pointer_cast<SideBarItemCell>(table->cellForRowAtIndexPath(*sel));
        if (cell && cell->isSectionRow()) return cell;
    }
    return deselectedCell_;
}

// For a group other than the current one, switches to it and tells the old first panel it
// disappeared. For the current group it opens the panel menu, except for browser, information and
// tasks, or when the menu is already showing.
void SideBarTableViewController::checkSlideViewController(int g) {
    if (!slideViewController_) return;
    if (g != slideViewController_->currentGroupTag()) {
        auto f = slideViewController_->getFirstViewController();
        slideViewController_->toggleSlideViewControllers(g, true);
        if (f) f->viewDidDisappear(true);
        return;
    }
    if (g == GROUP_TAG_BROWSER || g == GROUP_TAG_INFORMATION || g == GROUP_TAG_TASKS) return;
    if (menuPopoverController_ && menuPopoverController_->isPopoverVisible()) return;
    auto row = sectionRowForMenu();
    if (!row) return;

    std::vector<OptionListItem> items;
    // Until the hint has been shown in this launch, three rows of hint text head the menu. The key
    // "-" marks rows that do nothing when picked.
    if (!configBool("ALERT_SIDEBAR_POPUP")) {
        items.push_back({"###", "-"});
        items.push_back({"+ アイコンをタップでナビゲーションが表示されます", "-"});
        items.push_back({"###", "-"});
    }
    if (g != GROUP_TAG_SAVED_MOVIES) items.push_back({row->textLabel()->text() + "ビューを開く", "initView"});
    items.push_back({"一番左のビューに移動", "firstView"});
    items.push_back({"---", "-"});
    auto titles = slideViewController_->viewTitles(g).value_or(std::vector<std::string>{});
    // Panel entries are keyed by their 1-based position as text, so panel 0 has key "1".
    for (size_t i = 0; i < titles.size(); ++i) items.push_back({titles[i] + " に移動", std::to_string(i + 1)});

    auto list = std::make_shared<OptionListViewController>();
    size_t rows = items.size();
    list->setDataSource(std::move(items));
    // The check mark goes on the current panel's row, found through the same 1-based key.
    list->setSelectedKey(std::to_string(slideViewController_->currentIndex(g) + 1));
    menuPopoverController_ = ui::PopoverController::make(list);
    menuPopoverController_->setDelegate(std::shared_ptr<ui::PopoverControllerDelegate>(shared_from_this(), this));
    // The popover is 340 wide and exactly tall enough for all rows; for example, 7 rows give 7 ×
    // 36 = 252.
    menuPopoverController_->setPopoverContentSize({340, OptionListViewController::kRowHeight * static_cast<double>(rows)});
    // The list holds the popover only weakly, so menuPopoverController_ is what keeps it.
    list->setPopoverController(menuPopoverController_);
    auto icon = row->imageView();
    menuPopoverController_->presentFromRect(icon->bounds(), icon.get(), ui::PopoverArrowAny, true);
}

// Acts on the row selected in the list when the popover closes; with no selected row nothing
// happens. The key picks the action: firstView, initView, or a 1-based panel position.
void SideBarTableViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    auto keep = shared_from_this();
    auto list = std::dynamic_pointer_cast<OptionListViewController>(popover.contentViewController());
    if (list && slideViewController_) {
        if (auto row = list->tableView()->indexPathForSelectedRow()) {
            const std::string key = list->dataSource()[static_cast<size_t>(row->row)].key;
            int g = slideViewController_->currentGroupTag();
            if (key == "firstView") {
                slideViewController_->activeFirstSlideViewController(g);
            } else if (key == "initView") {
                createInitSlideViewController();
            } else {
                int n = 0;
                // A key that does not start with digits leaves n at 0, so "-" rows are ignored.
                // Key "3" moves to index 2.
                std::from_chars(key.data(), key.data() + key.size(), n);
                if (n > 0) slideViewController_->moveSlideViewController(g, n - 1);
            }
        }
    }
    // On every close, picked or not, the list's popover link is cleared and the menu is released.
    if (list) list->setPopoverController(nullptr);
    menuPopoverController_.reset();
}

// Only the ranking, search and my-list groups get a fresh first screen added. The choice is
// ignored for any other group.
void SideBarTableViewController::createInitSlideViewController() {
    if (!slideViewController_) return;
    int g = slideViewController_->currentGroupTag();
    if (g != GROUP_TAG_RANKING && g != GROUP_TAG_SEARCH && g != GROUP_TAG_MYLIST) return;
    if (auto first = makeFirstScreen(g, slideViewController_)) slideViewController_->addSlideViewController(first, g, true);
}

// The first time in a launch that a group reaches two panels, the panel menu opens as a hint. The
// flag is then set so it does not open this way again.
void SideBarTableViewController::didAddSlideViewController(SlideViewController& container) {
    if (configBool("ALERT_SIDEBAR_POPUP")) return;
    if (container.countSlideViewController(container.currentGroupTag()) < 2) return;
    checkSlideViewController(container.currentGroupTag());
    UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", foundation::Value(true));
}

void SideBarTableViewController::didCloseDialogView(ModalPopupViewController&) { modalViewController_.reset(); }

// The dialog is told of the rotation; the side bar itself always allows it.
bool SideBarTableViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    if (modalViewController_) modalViewController_->shouldAutorotateToInterfaceOrientation(o);
    return true;
}

void SideBarTableViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    if (!isViewLoaded()) return;
    // A reloaded row loses its table selection but its cell keeps the highlight: the row is
    // selected again, so that the next tap takes the highlight off it.
    auto table = tableView();
    const auto selected = table->indexPathForSelectedRow();
    // Only row 5, the tasks row, is reloaded. Its selection is restored only if the selection was
    // on that row.
    table->reloadRowsAtIndexPaths({rowPath(5)}, ui::TableViewRowAnimation::None);
    if (selected && *selected == rowPath(5)) table->selectRowAtIndexPath(*selected, false, ui::TableViewScrollPosition::None);
}
