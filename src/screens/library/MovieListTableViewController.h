#pragma once
// The saved movies of one folder, by title, live from the store; the all-movies view
// (".all") comes in sections by the first character of the titles with an index. A tap
// opens the movie's page in the saved-movies group (or hands the movie to the audio panel
// while that is shown); in edit mode taps mark movies for the saved-movies screen.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/MovieDetail.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/TableViewController.h"
#include "screens/shell/FetchedResultsTableUpdates.h"

class RankingCell;

class MovieListTableViewController : public ui::TableViewController, public store::FetchedResultsControllerDelegate {
public:
    static constexpr const char* kAllMovies = ".all";

    explicit MovieListTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    // The movie request of a folder path (none or ".all": every movie outside Movies/Downloaded).
    // None when the store has no such template (nothing is then listed or counted).
    static std::optional<store::FetchRequest> movieRequest(const std::optional<std::string>& folderPath);
    static bool isAllMovies(const std::optional<std::string>& folderPath) {
        return !folderPath || *folderPath == kAllMovies;
    }

    // Shows the folder's movies: a new list, no marks.
    std::shared_ptr<store::FetchedResultsController> getFetchedResultsController(const std::optional<std::string>& folderPath);
    const std::shared_ptr<store::FetchedResultsController>& fetchedResultsController() const { return fetchedResultsController_; }
    const std::optional<std::string>& folderPath() const { return folderPath_; }
    // The marked movies, in marking order.
    const std::vector<std::shared_ptr<MovieDetail>>& selectedRows() const { return selectedRows_; }
    void clearSelectedRows();
    // Forgets marked movies that were handled (deleted or moved).
    void removeSelectedRows(const std::vector<std::shared_ptr<MovieDetail>>& handled);

    void updateCell(RankingCell& cell, const ui::IndexPath& indexPath);
    // The saved-movies screen recounts its folders, when its group is the current one.
    void reloadFolder();
    // "再生時間: " follows in the cell; this is the "%02d:%02d:%02d" part.
    static std::string durationText(std::int64_t seconds);
    static std::string dateText(const std::optional<foundation::Date>& date);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

    void controllerWillChangeContent(store::FetchedResultsController&) override;
    void didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                          store::ChangeType type) override;
    void didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                         std::optional<store::IndexPath> indexPath, store::ChangeType type,
                         std::optional<store::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(store::FetchedResultsController&) override;
    std::optional<std::string> sectionIndexTitleForSectionName(store::FetchedResultsController&, const std::string& name) override {
        return name;
    }

    std::shared_ptr<MovieDetail> movieAt(const ui::IndexPath& p) const;

private:
    std::shared_ptr<MovieListTableViewController> self();
    // Marks the table's rows of the marked movies (a reload or a live change moves rows).
    void syncMarks();

    std::shared_ptr<store::FetchedResultsController> fetchedResultsController_;
    std::unique_ptr<FetchedResultsTableUpdates> updates_;
    std::optional<std::string> folderPath_;
    std::vector<std::shared_ptr<MovieDetail>> selectedRows_;
    bool countsChanged_ = false;
};
