/*
 * Declares the history panel's controller as its own table data source and table delegate, search
 * bar delegate, alert delegate and fetched-results delegate, so every callback reaches the one
 * object that holds the history controller, the marked entries and the panel's views. Its views
 * are made in viewDidLoad; until then searchBar_ and typeSegmented_ are null.
 */
#pragma once
// The search section's first panel: the search bar, the keyword/tag switch and the search
// history below them (keyword searches, then tag searches, newest first), which can be
// marked and deleted in an edit mode or deleted at once. A search or a tapped history entry
// opens its results as a new panel of the search group.

#include <memory>
#include <vector>

#include "core/models/SearchHistory.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/EditableTablePanel.h"

// Must be owned by a shared_ptr: self() and the delegate pointers handed to the views rely on
// shared_from_this.
class SearchMovieTableViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ui::SearchBarDelegate,
                                       public ui::AlertViewDelegate,
                                       public store::FetchedResultsControllerDelegate {
public:
    // The confirmation alert's tag for deleting only the marked entries; kDeleteAllTag marks the
    // alert that deletes the whole history.
    static constexpr int kDeleteMarkedTag = 1;
    static constexpr int kDeleteAllTag = 2;

    SearchMovieTableViewController();

    const std::shared_ptr<ui::TableView>& tableView() const { return panel_.tableView; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::SegmentedControl>& typeSegmented() const { return typeSegmented_; }
    const std::shared_ptr<ui::Button>& editButton() const { return panel_.editButton; }
    const std::shared_ptr<ui::Button>& deleteButton() const { return panel_.deleteButton; }
    const std::shared_ptr<ui::Button>& deleteAllButton() const { return panel_.deleteAllButton; }
    const std::vector<std::shared_ptr<SearchHistory>>& selectedRows() const { return selectedRows_; }
    // Built on the first call and cached; null while the data area has no context.
    std::shared_ptr<store::FetchedResultsController> getFetchedResultsController();
    // The title of a search type ("キーワード" or "タグ").
    static std::string typeTitle(int searchType);

    // A new switch position does nothing by itself; the selected segment is read when a search
    // runs.
    void changedTypeSegmented(ui::Control&) {}
    void doEditHistory(ui::Control&);
    void doDeleteHistory(ui::Control&);
    void doDeleteAllHistory(ui::Control&);
    void updateCell(ui::TableViewCell& cell, const ui::IndexPath& p);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;

    // Always two sections, keyword 0 and tag 1, even when one of them has no entries.
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override { return typeTitle(section); }
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    // Rows get no delete control; in edit mode, rows are marked by selecting them instead.
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    void controllerWillChangeContent(store::FetchedResultsController&) override;
    void didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>& object,
                         std::optional<store::IndexPath> indexPath, store::ChangeType type,
                         std::optional<store::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(store::FetchedResultsController&) override;

private:
    // The history entry at a table position, or null.
    std::shared_ptr<SearchHistory> entryAt(const ui::IndexPath& p);
    // The history controller's section whose entries have that search type, or null when there is
    // none.
    const store::SectionInfo* sectionOfType(int searchType);
    void openResults(const std::string& text, int searchType);
    void confirm(int tag);
    // The controller as a shared_ptr, for keeping it alive and for building delegate pointers.
    std::shared_ptr<SearchMovieTableViewController> self();

    // The table and its three edit buttons, as EditableTablePanel builds them.
    EditableTablePanel::Parts panel_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::SegmentedControl> typeSegmented_;
    std::shared_ptr<store::FetchedResultsController> fetchedResultsController_;
    // Entries marked in edit mode, in the order they were tapped; cleared on entering edit mode
    // and after a confirmed deletion.
    std::vector<std::shared_ptr<SearchHistory>> selectedRows_;
};
