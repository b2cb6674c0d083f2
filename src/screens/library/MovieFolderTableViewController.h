#pragma once
// The folder column of the saved-movies screen: the system folders (all movies, downloaded,
// encoded), then the user folders, each with its number of movies. A tap shows the folder
// in the movie list; in edit mode taps mark user folders (system folders cannot be marked).

#include <memory>
#include <string>
#include <vector>

#include "core/models/MovieFolder.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/TableViewController.h"
#include "screens/shell/FetchedResultsTableUpdates.h"

class MovieListTableViewController;

class MovieFolderTableViewController : public ui::TableViewController, public store::FetchedResultsControllerDelegate {
public:
    explicit MovieFolderTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    // The folder list of the store area "Folder": system folders first, then by sortIndex.
    static std::shared_ptr<store::FetchedResultsController> makeFolderList(
        std::weak_ptr<store::FetchedResultsControllerDelegate> delegate);
    // The shown name of a folder path: "すべて", "ダウンロード済み", "エンコード済み" or the folder's own name.
    static std::string folderTitle(const std::string& path);
    // "ユーザ" for the user section, "システム" for the system one.
    static std::string sectionTitle(const std::string& sectionName);
    // How many movies the folder lists now (fetched, not cached); 0 when the fetch fails.
    static unsigned fileCount(const std::string& folderPath);
    // A cell of the folder lists: bold dark grey title and the box icon.
    static std::shared_ptr<ui::TableViewCell> makeFolderCell();

    std::shared_ptr<store::FetchedResultsController> getFetchedResultsController();
    void setMovieListTableViewController(std::weak_ptr<MovieListTableViewController> list) { movieList_ = std::move(list); }
    std::shared_ptr<MovieFolder> folderAt(const ui::IndexPath& p);
    // The marked folders, in marking order.
    const std::vector<std::shared_ptr<MovieFolder>>& selectedRows() const { return selectedRows_; }
    void clearSelectedRows();
    void removeSelectedRows(const std::vector<std::shared_ptr<MovieFolder>>& handled);
    // Reloads the counts, keeping the selected folder.
    void reloadKeepingSelection();
    // The table's selection made to match: the marks while editing, else the shown folder.
    void syncMarks();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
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

private:
    std::shared_ptr<MovieFolderTableViewController> self();
    bool isUserFolder(const ui::IndexPath& p);

    std::shared_ptr<store::FetchedResultsController> fetchedResultsController_;
    std::unique_ptr<FetchedResultsTableUpdates> updates_;
    std::weak_ptr<MovieListTableViewController> movieList_;
    std::vector<std::shared_ptr<MovieFolder>> selectedRows_;
    // The folder shown in the movie list, kept selected across reloads and live changes.
    std::shared_ptr<MovieFolder> shownFolder_;
};
