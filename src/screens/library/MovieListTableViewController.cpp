/*
 * Lists the saved movies of one folder path from the store, sorted by title, and keeps the table
 * in step with live store changes. getFetchedResultsController builds a new fetched list from
 * movieRequest and clears the marks. The store delegate calls (will change, section and object
 * changes, did change) pass each batch through a FetchedResultsTableUpdates helper, then reload
 * the table and reapply the marks. Marks are kept as movies in selectedRows_, not as rows, so
 * syncMarks can find their rows again after rows shift. A batch with inserts or deletes asks the
 * saved-movies screen, found through the app's slide container, to recount its folders.
 */
#include "screens/library/MovieListTableViewController.h"

#include <algorithm>
#include <cstdio>

#include "core/DataManager.h"
#include "core/UtilEx.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "screens/browse/RankingCell.h"
#include "screens/library/MovieFolderViewController.h"
#include "screens/library/SavedMoviePage.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"

using foundation::Value;
using graphics::Color;

namespace {

// Store area name given to DataManager, both for the request template and for the fetched list's
// context.
const char* const kArea = "MovieDetail";

// Null when there is no app delegate; every caller returns early on null.
SlideViewController* container() {
    auto app = OrnivoAppDelegate::shared();
    return app ? app->slideViewController().get() : nullptr;
}

}  // namespace

MovieListTableViewController::MovieListTableViewController(ui::TableViewStyle style) : TableViewController(style) {
    // In edit mode the selected rows show the marks, so selection must outlast the view
    // reappearing.
    setClearsSelectionOnViewWillAppear(false);
}

std::shared_ptr<MovieListTableViewController> MovieListTableViewController::self() {
    return std::static_pointer_cast<MovieListTableViewController>(shared_from_this());
}

// For a folder the prefix is the path plus "/": "Movies/Foo" matches "Movies/Foo/a.mp4" but not
// "Movies/Foobar/a.mp4". Gives none when the area has no context.
std::optional<store::FetchRequest> MovieListTableViewController::movieRequest(const std::optional<std::string>& folderPath) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea));
    std::optional<store::FetchRequest> request;
    if (context) {
        if (isAllMovies(folderPath))
            request = context->model().fetchRequestFromTemplate("findByNotPrefixDownloaded", Value::dict({}));
        else
            request = context->model().fetchRequestFromTemplate("findByPrefixPath", Value::dict({{"moviePath", *folderPath + "/"}}));
    }
    return request;
}

void MovieListTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // A freshly loaded view starts with no marks.
    selectedRows_.clear();
    auto table = tableView();
    table->setAutoresizingMask(ui::FlexibleHeight);
    table->setRowHeight(RankingCell::kRowHeight);
    // Each marked movie shows as its own selected row.
    table->setAllowsMultipleSelectionDuringEditing(true);
}

std::shared_ptr<store::FetchedResultsController> MovieListTableViewController::getFetchedResultsController(
    const std::optional<std::string>& folderPath) {
    // The old list, the update helper tied to its rows and the marks are all dropped first, so
    // nothing from the previous folder carries over, even when the new request cannot be built.
    fetchedResultsController_.reset();
    updates_.reset();
    folderPath_ = folderPath;
    selectedRows_.clear();
    auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea));
    auto request = movieRequest(folderPath);
    if (context && request) {
        // Ascending by title. Only the all-movies view is split into sections; the empty key gives
        // a single unnamed section.
        request->sortDescriptors = {{"title", true}};
        fetchedResultsController_ = store::FetchedResultsController::create(
            *request, context, isAllMovies(folderPath) ? "sectionIndexTitle" : "");
        // Aliasing constructor: points at the delegate base but shares ownership with self(), so
        // this object must already be owned by a shared_ptr.
        fetchedResultsController_->setDelegate(std::shared_ptr<store::FetchedResultsControllerDelegate>(self(), this));
        store::Error error;
        // A failed fetch is only logged; the list is kept and the table shows whatever sections it
        // reports.
        if (!fetchedResultsController_->performFetch(&error))
            foundation::logf("Unresolved error %s, %s", error.message.c_str(), error.detail.c_str());
    }
    // Reloads even with no list, so the table falls back to zero sections.
    tableView()->reloadData();
    return fetchedResultsController_;
}

void MovieListTableViewController::clearSelectedRows() {
    selectedRows_.clear();
    syncMarks();
}

void MovieListTableViewController::removeSelectedRows(const std::vector<std::shared_ptr<MovieDetail>>& handled) {
    // Matches by shared_ptr identity, so only the very objects handled are unmarked.
    std::erase_if(selectedRows_, [&](const auto& m) { return std::find(handled.begin(), handled.end(), m) != handled.end(); });
    syncMarks();
}

std::shared_ptr<MovieDetail> MovieListTableViewController::movieAt(const ui::IndexPath& p) const {
    // A missing list or a negative index gives null; every caller checks for it.
    if (!fetchedResultsController_ || p.section < 0 || p.row < 0) return nullptr;
    return std::dynamic_pointer_cast<MovieDetail>(fetchedResultsController_->objectAtIndexPath(FetchedResultsTableUpdates::storePath(p)));
}

// ---- the table ----

int MovieListTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    return fetchedResultsController_ ? static_cast<int>(fetchedResultsController_->sections().size()) : 0;
}

int MovieListTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (!fetchedResultsController_ || section < 0) return 0;
    const auto& sections = fetchedResultsController_->sections();
    // An out-of-range section reports zero rows instead of indexing past the end.
    return static_cast<size_t>(section) < sections.size() ? static_cast<int>(sections[size_t(section)].numberOfObjects()) : 0;
}

std::string MovieListTableViewController::titleForHeaderInSection(ui::TableView&, int section) {
    // Section headers appear only in the all-movies view.
    if (!fetchedResultsController_ || !isAllMovies(folderPath_) || section < 0) return {};
    const auto& sections = fetchedResultsController_->sections();
    return static_cast<size_t>(section) < sections.size() ? sections[size_t(section)].name : std::string();
}

std::vector<std::string> MovieListTableViewController::sectionIndexTitlesForTableView(ui::TableView&) {
    if (!fetchedResultsController_ || !isAllMovies(folderPath_)) return {};
    return fetchedResultsController_->sectionIndexTitles();
}

int MovieListTableViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) {
    if (!fetchedResultsController_ || !isAllMovies(folderPath_)) return 0;
    // A negative index is clamped to 0, and a title with no section maps to section 0.
    auto section = fetchedResultsController_->sectionForSectionIndexTitle(title, static_cast<std::size_t>(std::max(index, 0)));
    return section ? static_cast<int>(*section) : 0;
}

std::shared_ptr<ui::TableViewCell> MovieListTableViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    auto cell = RankingCell::dequeue(table);
    updateCell(*cell, p);
    return cell;
}

// 3725 seconds gives "01:02:05". Hours do not wrap, so 90000 seconds gives "25:00:00".
std::string MovieListTableViewController::durationText(std::int64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>((seconds / 60) % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string MovieListTableViewController::dateText(const std::optional<foundation::Date>& date) {
    if (!date) return "";
    // Dates are formatted in GMT; a movie without a date gets empty text.
    const foundation::DateFormatter formatter("YYYY年MM月dd日 HH：mm：ss", "", "GMT");
    return formatter.stringFromDate(*date);
}

void MovieListTableViewController::updateCell(RankingCell& cell, const ui::IndexPath& indexPath) {
    auto movie = movieAt(indexPath);
    if (!movie) return;
    // Each counter goes to UtilEx as its decimal string.
    auto count = [](std::int64_t n) { return UtilEx::numberFormatFromString(std::to_string(n)); };
    cell.setTexts(movie->title(), dateText(movie->firstRetrieve()), count(movie->viewCounter()), count(movie->commentNum()),
                  count(movie->mylistCounter()), durationText(movie->length()));
    cell.setMovieId(movie->movieId());
    if (cell.imageView()) {
        auto data = movie->thumbImage();
        // Empty thumbnail data sets a null image, so a reused cell does not keep the previous
        // movie's picture.
        cell.imageView()->setImage(data.empty() ? nullptr : graphics::Image::imageWithData(data));
    }
}

void MovieListTableViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& p) {
    // Odd rows are light gray and even rows white.
    cell.setBackgroundColor(p.row % 2 ? Color::rgba(0.95, 0.95, 0.95, 1.0) : Color::whiteColor());
}

void MovieListTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Holds a strong reference to this controller for the rest of the call.
    auto keep = self();
    auto movie = movieAt(p);
    if (!movie) return;
    // In edit mode a tap only marks the movie, once; tapping an already marked movie adds nothing.
    if (table.isEditing()) {
        if (std::find(selectedRows_.begin(), selectedRows_.end(), movie) == selectedRows_.end()) selectedRows_.push_back(movie);
        return;
    }
    auto slide = container();
    if (!slide) return;
    // While the audio panel is shown, the tapped movie goes to the panel and no page opens.
    auto screen = std::dynamic_pointer_cast<MovieFolderViewController>(slide->getFirstViewController());
    if (screen && screen->musicControlView()) {
        screen->musicControlView()->updateDetail(movie);
        return;
    }
    auto cell = std::dynamic_pointer_cast<RankingCell>(table.cellForRowAtIndexPath(p));
    // Uses the visible cell's title, or the stored title when the row has no cell.
    const std::string title = cell && cell->titleLabel() ? cell->titleLabel()->text() : movie->title();
    slide->addSlideViewController(SavedMoviePage::make(*movie, title), GROUP_TAG_SAVED_MOVIES, true);
}

void MovieListTableViewController::didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    if (!table.isEditing()) return;
    auto movie = movieAt(p);
    std::erase(selectedRows_, movie);
}

void MovieListTableViewController::reloadFolder() {
    auto slide = container();
    // Only when the saved-movies group is the current one.
    if (!slide || slide->currentGroupTag() != GROUP_TAG_SAVED_MOVIES) return;
    if (auto screen = std::dynamic_pointer_cast<MovieFolderViewController>(slide->getFirstViewController())) screen->reloadFolder();
}

void MovieListTableViewController::syncMarks() {
    auto table = tableView();
    if (!fetchedResultsController_) {
        selectedRows_.clear();
        return;
    }
    // Forgets marks whose movies left the list, deselects rows that carry no mark, then in edit
    // mode selects each mark's current row. For example, a mark on row 3 becomes row 4 after an
    // insert above it.
    std::erase_if(selectedRows_, [&](const auto& m) { return !fetchedResultsController_->indexPathForObject(m.get()); });
    for (const auto& p : table->indexPathsForSelectedRows())
        if (std::find(selectedRows_.begin(), selectedRows_.end(), movieAt(p)) == selectedRows_.end())
            table->deselectRowAtIndexPath(p, false);
    // Outside edit mode the marks are kept but not shown as selected rows.
    if (!table->isEditing()) return;
    for (const auto& m : selectedRows_)
        if (auto at = fetchedResultsController_->indexPathForObject(m.get()))
            table->selectRowAtIndexPath(FetchedResultsTableUpdates::uiPath(*at), false, ui::TableViewScrollPosition::None);
}

// ---- live changes ----

void MovieListTableViewController::controllerWillChangeContent(store::FetchedResultsController&) {
    // The helper is built once per fetched list, since getFetchedResultsController resets it. Its
    // cell callback holds only a weak reference because this controller owns the helper.
    if (!updates_) {
        std::weak_ptr<MovieListTableViewController> weak = self();
        updates_ = std::make_unique<FetchedResultsTableUpdates>(tableView(), [weak](ui::TableViewCell& c, const ui::IndexPath& p) {
            auto s = weak.lock();
            if (auto cell = dynamic_cast<RankingCell*>(&c); s && cell) s->updateCell(*cell, p);
        });
    }
    // Reset for each batch, so only this batch's changes can trigger a recount.
    countsChanged_ = false;
    updates_->willChangeContent();
}

void MovieListTableViewController::didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                                                    store::ChangeType type) {
    if (updates_) updates_->didChangeSection(index, type);
}

void MovieListTableViewController::didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                                                   std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                                   std::optional<store::IndexPath> newIndexPath) {
    if (updates_) updates_->didChangeObject(indexPath, type, newIndexPath);
    // Only inserts and deletes change folder counts; moves and updates do not.
    if (type == store::ChangeType::Insert || type == store::ChangeType::Delete) countsChanged_ = true;
}

void MovieListTableViewController::controllerDidChangeContent(store::FetchedResultsController&) {
    auto keep = self();
    if (updates_) updates_->didChangeContent();
    // A full reload follows the helper's batch.
    tableView()->reloadData();
    // A finished conversion adds a row: marks follow their movies, not their old rows.
    syncMarks();
    // At most one folder recount per batch, however many rows changed.
    if (countsChanged_) reloadFolder();
    countsChanged_ = false;
}
