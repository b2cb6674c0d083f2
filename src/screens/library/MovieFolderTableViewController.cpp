/*
 * Builds the folder column: MovieFolder rows from the store area "Folder", in two sections split
 * by isSystem with system folders first, each shown with a display name and a freshly counted
 * number of movies. The table's selection is owned by syncMarks, which makes it match either the
 * edit-mode marks in selectedRows_ or, outside edit mode, shownFolder_, the folder whose movies
 * the movie list shows. A tap outside edit mode sets shownFolder_ and has the movie list fetch
 * that folder's path; in edit mode it adds a user folder to the marks. Store notifications reach
 * the table through FetchedResultsTableUpdates, and after each batch syncMarks restores the
 * selection.
 */
#include "screens/library/MovieFolderTableViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/DataManager.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Font.h"
#include "screens/library/MovieListTableViewController.h"
#include "screens/shell/ViewExtensions.h"

using graphics::Color;

namespace {
const char* const kArea = "Folder";
}  // namespace

MovieFolderTableViewController::MovieFolderTableViewController(ui::TableViewStyle style) : TableViewController(style) {
    // The selection is left to syncMarks, so the shown folder's row stays highlighted when the
    // view reappears.
    setClearsSelectionOnViewWillAppear(false);
}

std::shared_ptr<MovieFolderTableViewController> MovieFolderTableViewController::self() {
    return std::static_pointer_cast<MovieFolderTableViewController>(shared_from_this());
}

std::shared_ptr<store::FetchedResultsController> MovieFolderTableViewController::makeFolderList(
    std::weak_ptr<store::FetchedResultsControllerDelegate> delegate) {
    // Without a context this returns nullptr; every caller checks for a null list and then shows
    // nothing.
    auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea));
    if (!context) return nullptr;
    store::FetchRequest request;
    request.entityName = "MovieFolder";
    // User folders share sortIndex 0: their paths keep them in one steady order.
    request.sortDescriptors = {{"isSystem", false}, {"sortIndex", true}, {"path", true}};
    // Sectioned by isSystem, so the section names are "0" and "1", which sectionTitle turns into
    // headers.
    auto list = store::FetchedResultsController::create(request, context, "isSystem");
    list->setDelegate(std::move(delegate));
    store::Error error;
    // A failed fetch is only logged; the list is still returned and cached by
    // getFetchedResultsController.
    if (!list->performFetch(&error)) foundation::logf("Unresolved error %s, %s", error.message.c_str(), error.detail.c_str());
    return list;
}

std::string MovieFolderTableViewController::folderTitle(const std::string& path) {
    // Only the last path component is shown, e.g. "Movies/Trips" gives "Trips"; a path ending in a
    // slash gives an empty name.
    const std::string last = std::filesystem::path(path).filename().string();
    if (last == "Downloaded") return "ダウンロード済み";
    if (last == "Encoded") return "エンコード済み";
    if (last == MovieListTableViewController::kAllMovies) return "すべて";
    return last;
}

std::string MovieFolderTableViewController::sectionTitle(const std::string& sectionName) {
    if (sectionName == "0") return "ユーザ";
    if (sectionName == "1") return "システム";
    return {};
}

unsigned MovieFolderTableViewController::fileCount(const std::string& folderPath) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
    auto request = MovieListTableViewController::movieRequest(folderPath);
    if (!context || !request) return 0;
    store::Error error;
    auto rows = context->executeFetchRequest(*request, &error);
    // Every matching row is fetched just to be counted; a null context or request, or a fetch
    // error, gives 0.
    return error ? 0u : static_cast<unsigned>(rows.size());
}

std::shared_ptr<ui::TableViewCell> MovieFolderTableViewController::makeFolderCell() {
    auto cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
    cell->textLabel()->setTextColor(Color::darkGrayColor());
    cell->imageView()->setImage(imageNamedWithColor("255-box.png", Color::rgba(0.8, 0.8, 0.8, 1.0)));
    cell->imageView()->setHighlightedImage(imageNamedWithColor("255-box.png", Color::whiteColor()));
    return cell;
}

void MovieFolderTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // Marks never outlive a reload of the view.
    selectedRows_.clear();
    auto table = tableView();
    table->setAutoresizingMask(ui::FlexibleHeight);
    table->setAllowsMultipleSelectionDuringEditing(true);
    getFetchedResultsController();
}

std::shared_ptr<store::FetchedResultsController> MovieFolderTableViewController::getFetchedResultsController() {
    if (!fetchedResultsController_)
        fetchedResultsController_ = makeFolderList(std::shared_ptr<store::FetchedResultsControllerDelegate>(self(), this));
    return fetchedResultsController_;
}

std::shared_ptr<MovieFolder> MovieFolderTableViewController::folderAt(const ui::IndexPath& p) {
    auto list = getFetchedResultsController();
    if (!list || p.section < 0 || p.row < 0) return nullptr;
    // Negative indexes are refused before conversion to a store path; an object that is not a
    // MovieFolder gives nullptr.
    return std::dynamic_pointer_cast<MovieFolder>(list->objectAtIndexPath(FetchedResultsTableUpdates::storePath(p)));
}

bool MovieFolderTableViewController::isUserFolder(const ui::IndexPath& p) {
    auto folder = folderAt(p);
    return folder && !folder->isSystem();
}

void MovieFolderTableViewController::clearSelectedRows() {
    selectedRows_.clear();
    syncMarks();
}

void MovieFolderTableViewController::removeSelectedRows(const std::vector<std::shared_ptr<MovieFolder>>& handled) {
    // Folders not in handled keep their marks, so a failed delete can be retried.
    std::erase_if(selectedRows_, [&](const auto& f) { return std::find(handled.begin(), handled.end(), f) != handled.end(); });
    syncMarks();
}

void MovieFolderTableViewController::reloadKeepingSelection() {
    tableView()->reloadData();
    syncMarks();
}

void MovieFolderTableViewController::syncMarks() {
    auto table = tableView();
    auto list = getFetchedResultsController();
    if (!list) return;
    // Marks of folders that are no longer in the list, such as ones just deleted, are dropped
    // first.
    std::erase_if(selectedRows_, [&](const auto& f) { return !list->indexPathForObject(f.get()); });
    std::vector<std::shared_ptr<MovieFolder>> wanted;
    if (table->isEditing()) wanted = selectedRows_;
    else if (shownFolder_) wanted = {shownFolder_};
    for (const auto& p : table->indexPathsForSelectedRows())
        if (std::find(wanted.begin(), wanted.end(), folderAt(p)) == wanted.end()) table->deselectRowAtIndexPath(p, false);
    for (const auto& f : wanted)
        if (auto at = list->indexPathForObject(f.get()))
            table->selectRowAtIndexPath(FetchedResultsTableUpdates::uiPath(*at), false, ui::TableViewScrollPosition::None);
}

// ---- the table ----

int MovieFolderTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    auto list = getFetchedResultsController();
    return list ? static_cast<int>(list->sections().size()) : 0;
}

int MovieFolderTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    auto list = getFetchedResultsController();
    if (!list || section < 0 || static_cast<size_t>(section) >= list->sections().size()) return 0;
    return static_cast<int>(list->sections()[size_t(section)].numberOfObjects());
}

std::string MovieFolderTableViewController::titleForHeaderInSection(ui::TableView&, int section) {
    auto list = getFetchedResultsController();
    if (!list || section < 0 || static_cast<size_t>(section) >= list->sections().size()) return {};
    return sectionTitle(list->sections()[size_t(section)].name);
}

std::shared_ptr<ui::TableViewCell> MovieFolderTableViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = makeFolderCell();
    if (auto folder = folderAt(p)) {
        cell->textLabel()->setText(folderTitle(folder->path()));
        // Counted afresh on every fill: the counts change only when the column is reloaded.
        cell->detailTextLabel()->setText("動画数：" + std::to_string(fileCount(folder->path())));
    }
    return cell;
}

bool MovieFolderTableViewController::canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) { return isUserFolder(p); }

std::optional<ui::IndexPath> MovieFolderTableViewController::willSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Only user folders can be marked.
    if (table.isEditing() && !isUserFolder(p)) return std::nullopt;
    return p;
}

void MovieFolderTableViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& p) {
    // Alternate rows are tinted; parity restarts in each section, so row 0 of both sections is
    // white.
    cell.setBackgroundColor(p.row % 2 ? Color::rgba(0.95, 0.95, 0.95, 1.0) : Color::whiteColor());
}

void MovieFolderTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Keeps this controller alive until the call returns.
    auto keep = self();
    auto folder = folderAt(p);
    if (!folder) return;
    if (table.isEditing()) {
        // A folder is marked once only, and the marks stay in tapping order.
        if (std::find(selectedRows_.begin(), selectedRows_.end(), folder) == selectedRows_.end()) selectedRows_.push_back(folder);
        return;
    }
    shownFolder_ = folder;
    // With the movie list gone, only shownFolder_ changes.
    if (auto list = movieList_.lock()) list->getFetchedResultsController(folder->path());
}

void MovieFolderTableViewController::didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    if (!table.isEditing()) return;
    // The mark is only removed while editing; outside edit mode deselection leaves shownFolder_ as
    // it is.
    std::erase(selectedRows_, folderAt(p));
}

// ---- live changes: rows come and go; counts are refreshed by reloads ----

void MovieFolderTableViewController::controllerWillChangeContent(store::FetchedResultsController&) {
    // The updater is made on the first change batch and kept for later ones.
    if (!updates_) updates_ = std::make_unique<FetchedResultsTableUpdates>(tableView(), nullptr);
    updates_->willChangeContent();
}

void MovieFolderTableViewController::didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                                                      store::ChangeType type) {
    if (updates_) updates_->didChangeSection(index, type);
}

void MovieFolderTableViewController::didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                                                     std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                                     std::optional<store::IndexPath> newIndexPath) {
    // Updates and moves are dropped, so such rows change on screen only at the next reload.
    if (!updates_ || (type != store::ChangeType::Insert && type != store::ChangeType::Delete)) return;
    updates_->didChangeObject(indexPath, type, newIndexPath);
}

void MovieFolderTableViewController::controllerDidChangeContent(store::FetchedResultsController&) {
    if (updates_) updates_->didChangeContent();
    // Inserted or deleted rows shift index paths, so the selection is set again after each batch.
    syncMarks();
}
