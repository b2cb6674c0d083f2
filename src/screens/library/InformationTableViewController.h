#pragma once
// The maker's notices ("お知らせ"), newest first, from the store. Each new list fetches the
// feed again in the background, at most once an hour, and replaces the stored notices with
// what a readable answer holds.

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/TableViewController.h"
#include "screens/shell/FetchedResultsTableUpdates.h"

class InformationTableViewController : public ui::TableViewController,
                                       public store::FetchedResultsControllerDelegate,
                                       public ui::TableViewRowHeightDelegate {
public:
    static constexpr double kFeedInterval = 3600;

    explicit InformationTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    std::shared_ptr<store::FetchedResultsController> getFetchedResultsController();
    // On a thread of its own: the hourly fetch and the hand-over to the main thread.
    void doWebRequest();
    // Main thread: the stored notices become the items. The old ones go at once, in one save;
    // the items come in the feed's order, each saved on its own, over as many passes of the run
    // loop as they take (kSliceSeconds of them in a pass, at least one), so that no feed holds
    // the window; `done` runs in the pass after the last save. A later replacement ends an
    // earlier one.
    void updateInformationDatas(foundation::Value items, std::function<void()> done = {});
    static constexpr double kSliceSeconds = 0.004;  // a quarter of a frame
    void updateCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }

    void controllerWillChangeContent(store::FetchedResultsController&) override;
    void didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                          store::ChangeType type) override;
    void didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                         std::optional<store::IndexPath> indexPath, store::ChangeType type,
                         std::optional<store::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(store::FetchedResultsController&) override;

    // "YYYY/MM/dd HH:mm" in the device's time zone; "" without a date.
    static std::string dateText(const std::optional<foundation::Date>& date);

private:
    std::shared_ptr<store::FetchedResultsController> fetchedResultsController_;
    std::unique_ptr<FetchedResultsTableUpdates> updates_;
};
