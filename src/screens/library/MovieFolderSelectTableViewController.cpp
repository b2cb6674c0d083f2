/*
 * A modal list of movie folders for choosing where the marked movies of a folder screen go. The
 * list and its cells come from MovieFolderTableViewController. System folders are shaded and
 * cannot stay selected. Pressing close asks for confirmation with an alert, and the move runs in
 * the alert's callback. Each marked file is moved through SavedMovieFiles and its new path saved;
 * then the marks are cleared, the screen is reloaded and told how many moves failed.
 */
#include "screens/library/MovieFolderSelectTableViewController.h"

#include <utility>

#include "core/models/MovieDetail.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "screens/library/MovieFolderTableViewController.h"
#include "screens/library/MovieFolderViewController.h"
#include "screens/library/MovieListTableViewController.h"
#include "screens/library/SavedMovieFiles.h"

using graphics::Color;

MovieFolderSelectTableViewController::MovieFolderSelectTableViewController(ui::TableViewStyle style)
    : ModalContentTableViewController(style) {}

// shared_from_this requires the controller to be owned by a shared_ptr already, and every
// hand-over to others goes through this.
std::shared_ptr<MovieFolderSelectTableViewController> MovieFolderSelectTableViewController::self() {
    return std::static_pointer_cast<MovieFolderSelectTableViewController>(shared_from_this());
}

void MovieFolderSelectTableViewController::viewDidLoad() {
    ModalContentTableViewController::viewDidLoad();
    std::weak_ptr<MovieFolderSelectTableViewController> weak = self();
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto s = weak.lock()) s->doCancel();
        }));
    setTitle("動画移動先の選択");
    getFetchedResultsController();
}

std::shared_ptr<store::FetchedResultsController> MovieFolderSelectTableViewController::getFetchedResultsController() {
    if (!fetchedResultsController_)
        fetchedResultsController_ =
            MovieFolderTableViewController::makeFolderList(std::shared_ptr<store::FetchedResultsControllerDelegate>(self(), this));
    return fetchedResultsController_;
}

std::shared_ptr<MovieFolder> MovieFolderSelectTableViewController::folderAt(const ui::IndexPath& p) {
    auto list = getFetchedResultsController();
    // Negative paths give null instead of reaching the list.
    if (!list || p.section < 0 || p.row < 0) return nullptr;
    return std::dynamic_pointer_cast<MovieFolder>(list->objectAtIndexPath(FetchedResultsTableUpdates::storePath(p)));
}

int MovieFolderSelectTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    auto list = getFetchedResultsController();
    return list ? static_cast<int>(list->sections().size()) : 0;
}

int MovieFolderSelectTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    auto list = getFetchedResultsController();
    if (!list || section < 0 || static_cast<size_t>(section) >= list->sections().size()) return 0;
    return static_cast<int>(list->sections()[size_t(section)].numberOfObjects());
}

std::string MovieFolderSelectTableViewController::titleForHeaderInSection(ui::TableView&, int section) {
    auto list = getFetchedResultsController();
    if (!list || section < 0 || static_cast<size_t>(section) >= list->sections().size()) return {};
    return MovieFolderTableViewController::sectionTitle(list->sections()[size_t(section)].name);
}

std::shared_ptr<ui::TableViewCell> MovieFolderSelectTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                              const ui::IndexPath& p) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = MovieFolderTableViewController::makeFolderCell();
    if (auto folder = folderAt(p)) cell->textLabel()->setText(MovieFolderTableViewController::folderTitle(folder->path()));
    return cell;
}

void MovieFolderSelectTableViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& p) {
    auto folder = folderAt(p);
    // Only system folders get the light grey background; a row without a folder is white.
    cell.setBackgroundColor(folder && folder->isSystem() ? Color::rgba(0.88, 0.88, 0.88, 1.0) : Color::whiteColor());
}

void MovieFolderSelectTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    auto folder = folderAt(p);
    // Only a user folder can be the destination.
    if (!folder || folder->isSystem()) table.deselectRowAtIndexPath(p, false);
}

// Close does not close at once; it starts the move confirmation.
void MovieFolderSelectTableViewController::doClose() {
    auto table = tableView();
    auto selected = table->indexPathForSelectedRow();
    // The selected row must also have a visible cell, otherwise nothing happens.
    if (!selected || !table->cellForRowAtIndexPath(*selected)) return;
    auto folder = folderAt(*selected);
    if (!folder || folder->isSystem()) return;
    // The folder is kept until the alert answers, and the alert's callback takes it back out.
    destination_ = folder;
    auto alert = ui::AlertView::make("移動の確認", "本当に移動してもよろしいですか？",
                                     std::shared_ptr<ui::AlertViewDelegate>(self(), this), "キャンセル", {"移動する"});
    alert->setTag(kMoveTag);
    alert->show();
}

// Cancel closes through the base class directly, with no move.
void MovieFolderSelectTableViewController::doCancel() { ModalContentTableViewController::doClose(); }

void MovieFolderSelectTableViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // keep holds a reference to the controller until this callback returns, across the close
    // below.
    auto keep = self();
    // destination_ is cleared on every answer, so a cancelled alert leaves no folder behind. Index
    // 1 is the first button after the cancel button.
    auto folder = std::exchange(destination_, nullptr);
    if (buttonIndex != 1 || alert.tag() != kMoveTag || !folder || !screen_) return;
    const int failed = moveMarkedMovies(*folder);
    // A local copy of the screen pointer is used for the calls after the modal closes.
    auto screen = screen_;
    screen->reloadFolder();
    ModalContentTableViewController::doClose();
    screen->tellMoveFailures(failed);
}

int MovieFolderSelectTableViewController::moveMarkedMovies(const MovieFolder& folder) {
    auto list = screen_ ? screen_->movieListTableViewController() : nullptr;
    if (!list || folder.isSystem()) return 0;
    // The marks are the movies themselves: every save below changes the list they came from.
    const auto movies = list->selectedRows();
    int failed = 0;
    for (const auto& movie : movies) {
        std::string newPath;
        auto result = SavedMovieFiles::moveMovieFile(movie->moviePath(), folder.path(), &newPath);
        // A failed move is counted and leaves the movie's stored path alone. Any other result
        // stores the new path and saves it, logging a failed save.
        if (result == SavedMovieFiles::MoveResult::Failed) {
            ++failed;
            continue;
        }
        movie->setMoviePath(newPath);
        store::Error error;
        if (auto context = movie->managedObjectContext(); context && !context->save(&error))
            foundation::logf("moMovieDetail delete error. - %s", error.description().c_str());
    }
    // All marks are cleared, including those of movies that failed to move.
    list->clearSelectedRows();
    return failed;
}

// ---- live changes ----

void MovieFolderSelectTableViewController::controllerWillChangeContent(store::FetchedResultsController&) {
    if (!updates_) updates_ = std::make_unique<FetchedResultsTableUpdates>(tableView(), nullptr);
    updates_->willChangeContent();
}

void MovieFolderSelectTableViewController::didChangeSection(store::FetchedResultsController&, const store::SectionInfo&,
                                                            std::size_t index, store::ChangeType type) {
    if (updates_) updates_->didChangeSection(index, type);
}

void MovieFolderSelectTableViewController::didChangeObject(store::FetchedResultsController&,
                                                           const std::shared_ptr<store::ManagedObject>&,
                                                           std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                                           std::optional<store::IndexPath> newIndexPath) {
    // Only insertions and deletions reach the table; updates and moves of folders are ignored
    // here.
    if (!updates_ || (type != store::ChangeType::Insert && type != store::ChangeType::Delete)) return;
    updates_->didChangeObject(indexPath, type, newIndexPath);
}

void MovieFolderSelectTableViewController::controllerDidChangeContent(store::FetchedResultsController&) {
    if (updates_) updates_->didChangeContent();
}
