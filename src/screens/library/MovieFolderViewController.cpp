/*
 * Builds the saved-movies screen: the folder column at the left and the movie list beside it, each
 * under its own toolbar, with an audio panel that can slide in above the column. The folder column
 * is wired to the movie list so that a tapped folder is shown there. Edit buttons switch either
 * table into marking mode; delete asks for confirmation through an alert whose tag routes the
 * answer in alertViewClickedButtonAtIndex, and move opens the folder picker in a modal dialog. New
 * folders come from a popover text field, are checked by SavedMovieFiles, stored as
 * "Movies/<name>" in the store area "Folder" and given a directory.
 */
#include "screens/library/MovieFolderViewController.h"

#include <algorithm>

#include "core/DataManager.h"
#include "core/UserConfig.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieFolder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Font.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewAnimation.h"
#include "screens/browse/EditableTablePanel.h"
#include "screens/browse/ListScreenViewController.h"
#include "screens/library/MovieFolderSelectTableViewController.h"
#include "screens/library/MovieFolderTableViewController.h"
#include "screens/library/MovieListTableViewController.h"
#include "screens/library/SavedMovieFiles.h"
#include "screens/library/SavedMoviePage.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/ViewExtensions.h"

using foundation::Value;
using graphics::Color;
using graphics::Rect;

namespace {

constexpr double kBarHeight = 44;
constexpr double kGlyphItemWidth = 32;

// Null without an app delegate; deleteMarkedMovies checks for that before using the panels.
SlideViewController* container() {
    auto app = OrnivoAppDelegate::shared();
    return app ? app->slideViewController().get() : nullptr;
}

// The content of the new-folder popover.
class NewFolderViewController : public ui::ViewController {
public:
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        view()->setBackgroundColor(Color::gray(0.88));
    }
};

}  // namespace

MovieFolderViewController::MovieFolderViewController() { setTitle("保存動画"); }

std::shared_ptr<MovieFolderViewController> MovieFolderViewController::self() {
    return std::static_pointer_cast<MovieFolderViewController>(shared_from_this());
}

void MovieFolderViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("保存動画");
    auto v = view();
    // The width is forced to kWidth while the height is kept; the columns below are laid out from
    // these bounds.
    v->setFrame(Rect(0, 0, kWidth, v->frame().height()));
    v->setBackgroundColor(Color::darkGrayColor());
    const double h = v->bounds().height();
    // Held for the whole setup because the alert delegate below shares this controller's
    // ownership; self() needs this object to be held by a shared_ptr.
    auto keep = self();

    folderColumn_ = std::make_shared<MovieFolderTableViewController>(ui::TableViewStyle::Plain);
    movieList_ = std::make_shared<MovieListTableViewController>(ui::TableViewStyle::Plain);
    folderColumn_->view()->setFrame(Rect(0, kBarHeight, kFolderColumnWidth, h - kBarHeight));
    v->addSubview(folderColumn_->view());
    const double listX = kFolderColumnWidth + 2;
    // The list starts 2 points right of the column, leaving a dark grey divider; with a width of
    // kWidth - kFolderColumnWidth it ends 2 points past the view's edge.
    movieList_->view()->setFrame(Rect(listX, kBarHeight, kWidth - kFolderColumnWidth, h - kBarHeight));
    v->addSubview(movieList_->view());
    // Set before the first row is selected, since didSelectRowAtIndexPath uses it to load the
    // movie list.
    folderColumn_->setMovieListTableViewController(movieList_);

    // The movie list starts with the first system folder, all movies.
    auto folderTable = folderColumn_->tableView();
    const auto first = ui::IndexPath::forRow(0, 0);
    if (folderTable->numberOfSections() > 0 && folderTable->numberOfRowsInSection(0) > 0) {
        folderTable->selectRowAtIndexPath(first, true, ui::TableViewScrollPosition::None);
        // Called directly so shownFolder_ is set and the movie list fetches the folder's movies.
        folderColumn_->didSelectRowAtIndexPath(*folderTable, first);
    } else {
        // An empty column still gives the list its all-movies content.
        movieList_->getFetchedResultsController(std::string(MovieListTableViewController::kAllMovies));
    }

    std::weak_ptr<MovieFolderViewController> weak = keep;
    // Captures by reference, so it is only used inside this method; targets get the weak pointer,
    // so the buttons do not keep this screen alive.
    auto button = [&](double width, const std::string& title, void (MovieFolderViewController::*fn)(ui::Control&), bool hidden) {
        auto b = ListScreenViewController::makeOptionButton(width, title);
        b->setFrame(Rect(0, 0, width, 28));
        b->addTarget(ui::TouchUpInside, EditableTablePanel::action(weak, fn));
        b->setHidden(hidden);
        return b;
    };
    editButton_ = button(110, "フォルダの編集", &MovieFolderViewController::doEditFolder, false);
    addButton_ = button(36, "", &MovieFolderViewController::doAddFolder, false);
    addButton_->setImage(imageNamedWithColor("50-plus.png", Color::darkGrayColor()), "50-plus.png");
    // Hidden until folder edit mode; the two below are hidden until movie edit mode.
    deleteButton_ = button(110, "削除", &MovieFolderViewController::doDeleteFolder, true);
    listEditButton_ = button(110, "動画の編集", &MovieFolderViewController::doEditMovie, false);
    listDeleteButton_ = button(110, "削除", &MovieFolderViewController::doDeleteMovie, true);
    listMoveButton_ = button(110, "移動", &MovieFolderViewController::doMoveMovie, true);
    // Opens and closes the audio-only panel.
    musicButton_ = button(36, "♪", &MovieFolderViewController::doMusicMode, false);

    auto flexible = [] { return ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FlexibleSpace); };
    folderToolbar_ = ui::View::make<ui::Toolbar>(Rect(0, 0, kFolderColumnWidth, kBarHeight));
    folderToolbar_->setBackgroundColor(Color::darkGrayColor());
    folderToolbar_->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    folderToolbar_->setItems({ui::BarButtonItem::withCustomView(addButton_), flexible(),
                              ui::BarButtonItem::withCustomView(deleteButton_), ui::BarButtonItem::withCustomView(editButton_)});
    v->addSubview(folderToolbar_);

    // The bar ends at the panel's edge (the list runs 2 points past it), so that its last
    // button keeps a margin there; the glyph item is narrow to leave room for three buttons.
    movieToolbar_ = ui::View::make<ui::Toolbar>(Rect(listX, 0, kWidth - listX, kBarHeight));
    movieToolbar_->setBackgroundColor(Color::darkGrayColor());
    movieToolbar_->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    auto refresh = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Refresh, [weak](ui::BarButtonItem&) {
        if (auto s = weak.lock()) s->reloadLists();
    });
    // Narrow so that the three list buttons still fit in the bar.
    refresh->setWidth(kGlyphItemWidth);
    movieToolbar_->setItems({refresh, flexible(), ui::BarButtonItem::withCustomView(listMoveButton_),
                             ui::BarButtonItem::withCustomView(listDeleteButton_),
                             ui::BarButtonItem::withCustomView(listEditButton_)});
    v->addSubview(movieToolbar_);
    // The music button sits beside the refresh item, where the move button comes only in the
    // edit mode (the toolbar has no room for another item).
    if (auto refreshView = movieToolbar_->viewForItem(*refresh)) {
        const Rect r = refreshView->frame();
        // With a 44-point bar and a 28-point button, y is (44 - 28) / 2 = 8, so the button is
        // centred vertically just right of the refresh item.
        musicButton_->setFrame(Rect(r.maxX() + ui::Toolbar::kGap, (kBarHeight - 28) / 2, 36, 28));
    }
    movieToolbar_->addSubview(musicButton_);

    // Told once, when first shown.
    if (!UserConfig::getConfig("ALERT_FOLDER").boolValue()) {
        auto notice = ui::AlertView::make("保存動画の確認",
                                          "ダウンロードした動画は一時的に保存されます。不定期に削除される場合がありますのでご注意ください。",
                                          std::shared_ptr<ui::AlertViewDelegate>(keep, this), "OK");
        notice->setTag(kNoticeTag);
        notice->show();
        UserConfig::saveConfig("ALERT_FOLDER", Value(true));
    }
}

// ---- reloads ----

void MovieFolderViewController::reloadFolder() {
    // Only the folder column's counts and selection change here.
    if (folderColumn_) folderColumn_->reloadKeepingSelection();
}

void MovieFolderViewController::doReload(ui::Control&) { reloadLists(); }

void MovieFolderViewController::reloadLists() {
    reloadFolder();
    if (movieList_) {
        // The movie list is redrawn and its marks dropped, so no stale movie stays marked.
        movieList_->tableView()->reloadData();
        movieList_->clearSelectedRows();
    }
}

// ---- new folder ----

void MovieFolderViewController::doAddFolder(ui::Control&) {
    auto keep = self();
    auto content = std::make_shared<NewFolderViewController>();
    content->setTitle("新規フォルダ作成");
    auto navigation = std::make_shared<ui::NavigationController>(content);
    auto root = content->view();
    const double w = 300;
    // A new field is made for each popover; addFolder reads the latest one.
    folderNameField_ = ui::View::make<ui::TextField>();
    folderNameField_->setFrame(Rect(10, 10, w - 20, 26));
    folderNameField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    folderNameField_->setPlaceholder("作成するフォルダ名を入力");
    folderNameField_->setDelegate(std::shared_ptr<ui::TextFieldDelegate>(keep, this));
    root->addSubview(folderNameField_);

    auto create = ui::View::make<ui::Button>(Rect(w / 2 - 80, 45, 160, 28), ui::Button::Type::Custom);
    create->setBackgroundColor(Color::darkGrayColor());
    create->layer().setCornerRadius(5);
    create->setClipsToBounds(true);
    create->setTitle("この名前でフォルダ作成");
    create->setTitleColor(Color::whiteColor());
    create->titleLabel()->setFont(graphics::Font::boldSystemFontOfSize(12));
    std::weak_ptr<MovieFolderViewController> weak = keep;
    create->addTarget(ui::TouchUpInside, [weak](ui::Control& c) {
        if (auto s = weak.lock()) s->addFolder(c);
    });
    root->addSubview(create);

    auto rule = ui::View::make<ui::Label>(Rect(w / 2 - 80, 80, 160, 28));
    rule->setBackgroundColor(Color::clearColor());
    rule->setFont(graphics::Font::boldSystemFontOfSize(12));
    // The backslash is escaped, so the label shows the four symbols the name check refuses.
    rule->setText("\\ * ? / の記号は使えません。");
    root->addSubview(rule);

    popoverController_ = ui::PopoverController::make(navigation);
    popoverController_->setPopoverContentSize({w, 150});
    popoverController_->setDelegate(std::shared_ptr<ui::PopoverControllerDelegate>(keep, this));
    popoverController_->presentFromRect(addButton_->bounds(), addButton_.get(), ui::PopoverArrowAny, true);
    // The keyboard comes up as soon as the popover shows.
    folderNameField_->becomeFirstResponder();
}

// Only a single typed symbol equal to one of the four is refused; longer text holding them passes
// here and is caught by folderNameProblem.
bool MovieFolderViewController::shouldChangeCharactersInRange(ui::TextField&, size_t, size_t, const std::string& replacement) {
    // A typed symbol is refused; a pasted text is checked when the folder is made.
    return replacement != "\\" && replacement != "/" && replacement != "*" && replacement != "?";
}

void MovieFolderViewController::addFolder(ui::Control&) {
    auto keep = self();
    // A missing field gives an empty name, which is then left to folderNameProblem.
    const std::string name = folderNameField_ ? folderNameField_->text() : std::string();
    if (auto problem = SavedMovieFiles::folderNameProblem(name)) {
        // The popover stays open, so the name can be corrected and sent again.
        showAlert("フォルダ名の確認", *problem, kFolderNameTag, false);
        return;
    }
    // E.g. the name "Trips" becomes the path "Movies/Trips".
    const std::string path = "Movies/" + name;
    if (auto context = DataManager::sharedManager().managedObjectContext(std::string("Folder"))) {
        // An existing folder with this path inserts nothing, but the directory step and the
        // dismissal below still run.
        if (context->fetchTemplate("findByFolderPath", Value::dict({{"folderPath", path}})).empty()) {
            if (auto folder = context->insert<MovieFolder>("MovieFolder")) {
                // New user folders all get sortIndex 0; the folder list then orders them by path.
                folder->setSortIndex(0);
                folder->setIsSystem(false);
                folder->setCreatedAt(foundation::Date::now());
                folder->setPath(path);
                store::Error error;
                // A failed save is only logged; the popover still closes.
                if (!context->save(&error)) foundation::logf("moMovieFolder db error. - %s", error.description().c_str());
            }
        }
    }
    // The directory is made even when no record was inserted.
    SavedMovieFiles::makeFolderDirectory(path);
    if (popoverController_) popoverController_->dismissPopoverAnimated(true);
    popoverController_.reset();
}

// Also cleared when the popover is closed from outside, so a later addFolder finds no stale
// controller.
void MovieFolderViewController::popoverControllerDidDismissPopover(ui::PopoverController&) { popoverController_.reset(); }

// ---- edit modes ----

void MovieFolderViewController::doEditFolder(ui::Control&) {
    auto table = folderColumn_->tableView();
    // Each tap toggles the mode; the delete button shows only while editing.
    const bool entering = !table->isEditing();
    EditableTablePanel::setEditLook(*editButton_, entering, "フォルダの編集");
    deleteButton_->setHidden(!entering);
    table->setEditing(entering, true);
    // Entering starts with no marks; leaving lets syncMarks select the shown folder again.
    if (entering) folderColumn_->clearSelectedRows();
    else folderColumn_->syncMarks();
}

void MovieFolderViewController::doEditMovie(ui::Control&) {
    auto table = movieList_->tableView();
    const bool entering = !table->isEditing();
    EditableTablePanel::setEditLook(*listEditButton_, entering, "動画の編集");
    listDeleteButton_->setHidden(!entering);
    listMoveButton_->setHidden(!entering);
    // The move button takes the music button's place in movie edit mode.
    musicButton_->setHidden(entering);
    table->setEditing(entering, true);
    if (entering) movieList_->clearSelectedRows();
}

// ---- deleting ----

void MovieFolderViewController::showAlert(const std::string& title, const std::string& message, int tag, bool confirm) {
    // A confirmation has the cancel title first and "削除する" as its only other button, which the
    // handler takes as index 1; a notice has only OK.
    auto alert = confirm ? ui::AlertView::make(title, message, std::shared_ptr<ui::AlertViewDelegate>(self(), this), "キャンセル",
                                               {"削除する"})
                         : ui::AlertView::make(title, message, std::shared_ptr<ui::AlertViewDelegate>(self(), this), "OK");
    alert->setTag(tag);
    alert->show();
}

void MovieFolderViewController::doDeleteFolder(ui::Control&) {
    // With nothing marked no alert is shown.
    if (folderColumn_->selectedRows().empty()) return;
    showAlert("削除の確認", "本当に削除してもよろしいですか？", kDeleteFoldersTag, true);
}

void MovieFolderViewController::doDeleteMovie(ui::Control&) {
    if (movieList_->selectedRows().empty()) return;
    showAlert("削除の確認", "本当に削除してもよろしいですか？", kDeleteMoviesTag, true);
}

void MovieFolderViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // Keeps this controller alive while the deletes run.
    auto keep = self();
    // Only the confirm button acts; OK-only alerts such as kNoticeTag, kFolderNameTag and
    // kMoveErrorTag never reach the tag checks.
    if (buttonIndex != 1) return;
    if (alert.tag() == kDeleteFoldersTag) deleteMarkedFolders();
    else if (alert.tag() == kDeleteMoviesTag) deleteMarkedMovies();
}

void MovieFolderViewController::deleteMarkedFolders() {
    auto list = folderColumn_->getFetchedResultsController();
    if (!list) return;
    auto context = list->managedObjectContext();
    bool deleteError = false;
    std::vector<std::shared_ptr<MovieFolder>> handled;
    // A copy is walked because change notifications run syncMarks, which erases from the marks.
    const auto marked = folderColumn_->selectedRows();
    for (const auto& folder : marked) {
        // System folders cannot be marked; a stale mark never reaches one either.
        if (folder->isSystem() || !SavedMovieFiles::removeEmptyFolder(folder->path())) {
            deleteError = true;
            continue;
        }
        context->deleteObject(folder);
        handled.push_back(folder);
    }
    store::Error error;
    // One save covers all deletions; a failure is only logged, and the handled marks are still
    // removed.
    if (!context->save(&error)) foundation::logf("moMovieFolder delete error. - %s", error.description().c_str());
    // One alert covers every folder that was kept.
    if (deleteError)
        showAlert("削除エラー", "いくつかのフォルダは削除されませんでした。\nフォルダ内の動画をすべて削除する必要があります。", kNoticeTag, false);
    // Folders that failed stay marked, so the user can try again after emptying them.
    folderColumn_->removeSelectedRows(handled);
}

void MovieFolderViewController::deleteMarkedMovies() {
    auto list = movieList_->fetchedResultsController();
    if (!list) return;
    auto context = list->managedObjectContext();
    auto slide = container();
    // The movie page opened from the list, as the group's second panel.
    std::optional<std::string> openPage;
    if (slide) {
        auto panels = slide->listSlideViewController(GROUP_TAG_SAVED_MOVIES);
        // The second panel of the saved-movies group is taken as the open movie page; without it
        // nothing is closed.
        if (panels && panels->size() > 1 && (*panels)[1]) openPage = SavedMoviePage::movieIdOf(*(*panels)[1]);
    }
    std::vector<std::shared_ptr<MovieDetail>> handled;
    const auto marked = movieList_->selectedRows();
    for (const auto& movie : marked) {
        // The file goes first, then the record, for each marked movie.
        SavedMovieFiles::removeMovieFile(movie->moviePath());
        if (openPage && *openPage == movie->movieId()) {
            // The page is usually the active panel itself: back to this screen first.
            slide->moveSlideViewController(GROUP_TAG_SAVED_MOVIES, 0);
            slide->removeRightSlideViewController(GROUP_TAG_SAVED_MOVIES);
            // Cleared so the panels are closed at most once.
            openPage.reset();
        }
        context->deleteObject(movie);
        handled.push_back(movie);
    }
    store::Error error;
    if (!context->save(&error)) foundation::logf("moMovieDetail delete error. - %s", error.description().c_str());
    movieList_->removeSelectedRows(handled);
    // Movie counts in the folder column change with the deletion, so the column is reloaded.
    reloadFolder();
}

// ---- moving ----

void MovieFolderViewController::doMoveMovie(ui::Control&) {
    // With no movie marked the dialog is not opened.
    if (movieList_->selectedRows().empty()) return;
    auto picker = std::make_shared<MovieFolderSelectTableViewController>(ui::TableViewStyle::Grouped);
    // The picker gets this screen so it can reach the movie list's marks.
    picker->setMovieFolderViewController(self());
    auto dialog = std::make_shared<ModalPopupViewController>();
    dialog->setModalContentViewController(picker);
    dialog->setDelegate(std::shared_ptr<ModalPopupViewControllerDelegate>(self(), this));
    // Kept so the dialog lives while it is shown.
    moveDialog_ = dialog;
    dialog->showDialogView();
}

void MovieFolderViewController::didCloseDialogView(ModalPopupViewController&) {}

void MovieFolderViewController::tellMoveFailures(int failed) {
    // Nothing is shown when every movie moved; e.g. 2 failures out of 5 show one alert.
    if (failed <= 0) return;
    showAlert("移動エラー", "いくつかの動画は移動されませんでした。\n移動先に同じ名前のファイルがあるか、ファイルを移動できませんでした。",
              kMoveErrorTag, false);
}

// ---- the audio panel ----

void MovieFolderViewController::doMusicMode(ui::Control&) {
    auto v = view();
    const double h = v->bounds().height();
    auto column = folderColumn_->view();
    ui::AnimationOptions ease{ui::AnimationCurve::EaseOut, false};
    // The first tap loads the panel and slides it in; the next tap slides it out and removes it.
    if (!musicControlView_) {
        musicControlView_ = MusicControlView::load();
        // If the panel cannot be loaded, the tap does nothing.
        if (!musicControlView_) return;
        const double panelHeight = musicControlView_->frame().height();
        const double panelWidth = musicControlView_->frame().width();
        // The panel starts with zero height and grows to its own height, pushing the column down;
        // with a 100-point panel the column starts at 44 + 100 + 2 = 146 and loses 102 points of
        // height.
        musicControlView_->setFrame(Rect(0, kBarHeight, panelWidth, 0));
        musicControlView_->setupControls();
        v->addSubview(musicControlView_);
        auto panel = musicControlView_;
        ui::ViewAnimation::animate(0.2, 0, ease, [&] {
            panel->setFrame(Rect(0, kBarHeight, panelWidth, panelHeight));
            column->setFrame(Rect(0, kBarHeight + panelHeight + 2, kFolderColumnWidth, h - kBarHeight - panelHeight - 2));
        });
        return;
    }
    auto panel = musicControlView_;
    std::weak_ptr<MovieFolderViewController> weak = self();
    // The panel shrinks back to zero height while the column gets its full height below the bar;
    // the completion removes the panel.
    ui::ViewAnimation::animate(0.2, 0, ease, [&] {
        panel->setFrame(Rect(0, kBarHeight, panel->frame().width(), 0));
        column->setFrame(Rect(0, kBarHeight, kFolderColumnWidth, h - kBarHeight));
    }, [weak](bool) {
        // If this screen is gone by then, the completion does nothing.
        if (auto s = weak.lock()) s->removeMusicControlView();
    });
}

void MovieFolderViewController::removeMusicControlView() {
    // What the panel plays ends before the panel goes.
    if (musicControlView_) musicControlView_->stopPlaying();
    if (musicControlView_) musicControlView_->removeFromSuperview();
    // Cleared so the next tap loads a new panel.
    musicControlView_.reset();
}
