#pragma once
// The tasks section's first panel: every stored task grouped by state, live from the store,
// with the progress of running downloads and conversions. A failed task can be retried,
// chosen tasks deleted, and every finished task deleted at once, each after a confirmation.
// The screen acts only through the task manager; it never changes a task row itself.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/models/TaskCache.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/EditableTablePanel.h"
#include "screens/shell/FetchedResultsTableUpdates.h"

class TaskCell;

class TaskTableViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::AlertViewDelegate,
                                public store::FetchedResultsControllerDelegate {
public:
    static constexpr int kDeleteChosenTag = 1;
    static constexpr int kDeleteFinishedTag = 2;
    static constexpr int kRetryTag = 3;

    TaskTableViewController();

    const std::shared_ptr<ui::TableView>& tableView() const { return panel_.tableView; }
    const std::shared_ptr<ui::Button>& editButton() const { return panel_.editButton; }
    const std::shared_ptr<ui::Button>& deleteButton() const { return panel_.deleteButton; }
    const std::shared_ptr<ui::Button>& deleteAllButton() const { return panel_.deleteAllButton; }
    const std::vector<std::shared_ptr<TaskCache>>& selectedRows() const { return selectedRows_; }
    std::shared_ptr<store::FetchedResultsController> fetchedResultsController() const { return fetchedResultsController_; }

    void doEditTask(ui::Control&);
    void doDeleteTask(ui::Control&);
    void doDeleteAllTask(ui::Control&);
    void updateCell(TaskCell& cell, const ui::IndexPath& indexPath);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    void controllerWillChangeContent(store::FetchedResultsController&) override;
    void didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                          store::ChangeType type) override;
    void didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                         std::optional<store::IndexPath> indexPath, store::ChangeType type,
                         std::optional<store::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(store::FetchedResultsController&) override;

private:
    class RowProgress;
    std::shared_ptr<TaskTableViewController> self();
    std::shared_ptr<TaskCache> taskAt(const ui::IndexPath& p) const;
    void buildFetchedResultsController();
    void confirm(const std::string& title, const std::string& message, const std::string& button, int tag);
    // Drops chosen tasks that have left the list and marks the rest where they now are.
    void syncMarks();

    EditableTablePanel::Parts panel_;
    std::shared_ptr<store::FetchedResultsController> fetchedResultsController_;
    std::unique_ptr<FetchedResultsTableUpdates> updates_;
    std::vector<std::shared_ptr<TaskCache>> selectedRows_;
    // The task whose retry is being asked: retried only if it is still listed and failed.
    std::string retryMovieId_;
    // One display per task with an operation, by movie id: it keeps the task's latest value
    // and moves the bar of the cell that shows that task now, if any.
    std::map<std::string, std::shared_ptr<RowProgress>> progress_;
};
