#pragma once
// The folder picker of the move dialog: the folders as in the folder column, of which only
// a user folder can be chosen; Done asks for confirmation, then the movies marked in the
// saved-movies screen's movie list move into the chosen folder, files first, and the dialog
// closes. A file is never replaced: a movie whose file cannot move keeps its path.

#include <memory>

#include "core/models/MovieFolder.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/AlertView.h"
#include "screens/shell/FetchedResultsTableUpdates.h"
#include "screens/shell/ModalPopupViewController.h"

class MovieFolderViewController;

class MovieFolderSelectTableViewController : public ModalContentTableViewController,
                                             public ui::AlertViewDelegate,
                                             public store::FetchedResultsControllerDelegate {
public:
    static constexpr int kMoveTag = 3;

    explicit MovieFolderSelectTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);

    void setMovieFolderViewController(std::shared_ptr<MovieFolderViewController> screen) { screen_ = std::move(screen); }
    const std::shared_ptr<MovieFolderViewController>& movieFolderViewController() const { return screen_; }
    std::shared_ptr<store::FetchedResultsController> getFetchedResultsController();
    std::shared_ptr<MovieFolder> folderAt(const ui::IndexPath& p);

    // Done: asks before moving; nothing without a chosen folder on screen.
    void doClose() override;
    void doCancel();
    // Moves the marked movies into the folder; answers how many could not be moved.
    int moveMarkedMovies(const MovieFolder& folder);

    void viewDidLoad() override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    void controllerWillChangeContent(store::FetchedResultsController&) override;
    void didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                          store::ChangeType type) override;
    void didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                         std::optional<store::IndexPath> indexPath, store::ChangeType type,
                         std::optional<store::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(store::FetchedResultsController&) override;

private:
    std::shared_ptr<MovieFolderSelectTableViewController> self();

    std::shared_ptr<store::FetchedResultsController> fetchedResultsController_;
    std::unique_ptr<FetchedResultsTableUpdates> updates_;
    std::shared_ptr<MovieFolderViewController> screen_;
    // The folder the confirmation was asked for.
    std::shared_ptr<MovieFolder> destination_;
};
