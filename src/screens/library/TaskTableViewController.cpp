/*
 * Lists the task cache of the "Task" store area through a fetched results controller, grouped by
 * taskSection. updateCell fills each row. It also ties a RowProgress, kept one per movie id in
 * progress_, to that cell and hands it to the running operation as its progress delegate. In
 * editing mode, tapped tasks collect in selectedRows_. Confirm alerts, told apart by their tag,
 * delete the chosen tasks, delete the finished ones, or retry a failed task. Store changes reach
 * the table through FetchedResultsTableUpdates. syncMarks then realigns the selection, and
 * displays of tasks that left the list are dropped.
 */
#include "screens/library/TaskTableViewController.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/DataManager.h"
#include "engine/DataWrapper.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "engine/TaskProgressDisplay.h"
#include "screens/library/TaskCell.h"

namespace {
// The store area whose context holds the task cache.
const char* const kArea = "Task";
}  // namespace

// What a task's operation reports to: the task's latest value, shown on the cell that
// displays that task at the moment. A cell filled again for another task is left alone,
// so a reused cell never shows the progress of the task it showed before.
class TaskTableViewController::RowProgress : public TaskProgressDisplay {
public:
    explicit RowProgress(std::string movieId) : movieId_(std::move(movieId)) {}
    void attach(const std::shared_ptr<TaskCell>& cell) { cell_ = cell; }
    // The value is kept even when no cell shows it, so the next show or the next cell for this
    // task picks it up.
    void setProgress(float value) override {
        value_ = value;
        reported_ = true;
        auto cell = cell_.lock();
        // The bound-id check stops a cell that has been reused for another task from getting this
        // task's progress.
        if (cell && cell->boundMovieId() == movieId_) show(*cell);
    }
    float progress() const override { return value_; }
    // A new cell shows "0%" until the first report.
    void show(TaskCell& cell) const {
        if (cell.taskProgressView()) cell.taskProgressView()->setProgress(value_);
        if (cell.progressLabel()) cell.progressLabel()->setText(reported_ ? TaskCell::percentText(value_) : "0%");
    }

private:
    std::string movieId_;
    // Weak, so a display never keeps a cell alive after the table drops it.
    std::weak_ptr<TaskCell> cell_;
    float value_ = 0;
    // Separates "nothing reported yet" from a reported 0.
    bool reported_ = false;
};

TaskTableViewController::TaskTableViewController() { setTitle("タスク"); }

std::shared_ptr<TaskTableViewController> TaskTableViewController::self() {
    return std::static_pointer_cast<TaskTableViewController>(shared_from_this());
}

void TaskTableViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("タスク");
    // The data source and delegate pointers use the aliasing constructor, so they share ownership
    // with the controller; the actions take only the weak pointer.
    auto keep = self();
    std::weak_ptr<TaskTableViewController> weak = keep;
    using EditableTablePanel::action;
    // The three panel buttons: delete all finished tasks, delete the chosen ones, and toggle
    // editing.
    panel_ = EditableTablePanel::build(*view(), std::shared_ptr<ui::TableViewDataSource>(keep, this),
                                       std::shared_ptr<ui::TableViewDelegate>(keep, this),
                                       {"完了済みタスクをすべて削除", action(weak, &TaskTableViewController::doDeleteAllTask)},
                                       {"削除", action(weak, &TaskTableViewController::doDeleteTask)},
                                       {"タスクの編集", action(weak, &TaskTableViewController::doEditTask)});
    panel_.tableView->setRowHeight(TaskCell::kRowHeight);

    selectedRows_.clear();
    // The fetch runs before the first reload, so the table's counts come from the fetched
    // sections.
    buildFetchedResultsController();
    panel_.tableView->reloadData();
}

void TaskTableViewController::buildFetchedResultsController() {
    auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea));
    if (!context) return;
    store::FetchRequest request;
    request.entityName = "TaskCache";
    // Sorted by task status ascending and, within a status, by creation time descending, so the
    // newest tasks come first.
    request.sortDescriptors = {{"taskStatus", true}, {"createdAt", false}};
    fetchedResultsController_ = store::FetchedResultsController::create(request, context, "taskSection");
    // From here on, store changes arrive through the controllerWillChangeContent, didChange and
    // controllerDidChangeContent methods below.
    fetchedResultsController_->setDelegate(std::shared_ptr<store::FetchedResultsControllerDelegate>(self(), this));
    store::Error error;
    // A failed fetch is only logged; the table then shows whatever sections the controller holds.
    if (!fetchedResultsController_->performFetch(&error))
        foundation::logf("Unresolved error %s, %s", error.message.c_str(), error.detail.c_str());
}

std::shared_ptr<TaskCache> TaskTableViewController::taskAt(const ui::IndexPath& p) const {
    // Negative indices or a missing controller give null instead of querying the store.
    if (!fetchedResultsController_ || p.section < 0 || p.row < 0) return nullptr;
    return std::dynamic_pointer_cast<TaskCache>(
        fetchedResultsController_->objectAtIndexPath(FetchedResultsTableUpdates::storePath(p)));
}

// ---- the table ----

int TaskTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Without a controller, for example when the context was missing, the table has no sections.
    return fetchedResultsController_ ? static_cast<int>(fetchedResultsController_->sections().size()) : 0;
}

int TaskTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (!fetchedResultsController_ || section < 0) return 0;
    const auto& sections = fetchedResultsController_->sections();
    return static_cast<size_t>(section) < sections.size() ? static_cast<int>(sections[size_t(section)].numberOfObjects()) : 0;
}

std::string TaskTableViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (!fetchedResultsController_ || section < 0) return {};
    const auto& sections = fetchedResultsController_->sections();
    // The header is the task name of the section's first task; an empty section has no header.
    if (static_cast<size_t>(section) >= sections.size() || sections[size_t(section)].objects.empty()) return {};
    auto task = std::dynamic_pointer_cast<TaskCache>(sections[size_t(section)].objects.front());
    return task ? task->taskName().value_or("") : std::string();
}

std::shared_ptr<ui::TableViewCell> TaskTableViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    auto cell = std::dynamic_pointer_cast<TaskCell>(table.dequeueReusableCellWithIdentifier(TaskCell::kReuseIdentifier));
    // Only a newly made cell is reset to 0% here; a reused one keeps its old progress until
    // updateCell replaces it.
    if (!cell) {
        cell = TaskCell::load();
        if (cell->taskProgressView()) cell->taskProgressView()->setProgress(0);
        if (cell->progressLabel()) cell->progressLabel()->setText("0%");
    }
    updateCell(*cell, p);
    return cell;
}

void TaskTableViewController::updateCell(TaskCell& cell, const ui::IndexPath& indexPath) {
    auto task = taskAt(indexPath);
    // Without a task at that path the cell is left as it was.
    if (!task) return;
    if (cell.titleLabel()) cell.titleLabel()->setText(task->title());
    if (cell.taskLabel()) cell.taskLabel()->setText(task->taskStatusStr().value_or(""));
    if (cell.movieIdLabel()) cell.movieIdLabel()->setText(task->movieId());
    if (cell.imageView()) {
        auto data = task->thumbImage();
        // An empty thumbnail clears the image, so a reused cell does not keep the previous task's
        // picture.
        cell.imageView()->setImage(data.empty() ? nullptr : graphics::Image::imageWithData(data));
    }

    const std::string movieId = task->movieId();
    // Binding must come before the display is attached, so the display's id check matches only the
    // task this cell now shows.
    cell.setBoundMovieId(movieId);
    auto operation = TaskManager::sharedManager().taskOperationFromMovieId(movieId);
    // With no running operation, the task's display is dropped and the cell shows 0%.
    if (!operation) {
        progress_.erase(movieId);
        if (cell.taskProgressView()) cell.taskProgressView()->setProgress(0);
        if (cell.progressLabel()) cell.progressLabel()->setText("0%");
        return;
    }
    // One display per movie id outlives any one cell, so a refilled cell shows the last reported
    // value at once.
    auto& display = progress_[movieId];
    if (!display) display = std::make_shared<RowProgress>(movieId);
    display->attach(std::static_pointer_cast<TaskCell>(cell.shared_from_this()));
    display->show(cell);
    operation->setProgressDelegate(display);
}

void TaskTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Keeps the controller alive while the handler runs.
    auto keep = self();
    auto task = taskAt(p);
    if (!task) return;
    if (table.isEditing()) {
        // In editing mode a tap only adds the task to the selection, once; duplicates are skipped.
        if (std::find(selectedRows_.begin(), selectedRows_.end(), task) == selectedRows_.end()) selectedRows_.push_back(task);
        return;
    }
    // Only a failed task offers a retry. Its movie id is remembered rather than its row, because
    // the list can change while the alert is up.
    if (!task->isError()) return;
    retryMovieId_ = task->movieId();
    confirm("リトライの確認", "選択タスクをリトライしますか？", "リトライ", kRetryTag);
}

void TaskTableViewController::didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    if (!table.isEditing()) return;
    auto task = taskAt(p);
    // The same task found through the index path is removed wherever it occurs.
    selectedRows_.erase(std::remove(selectedRows_.begin(), selectedRows_.end(), task), selectedRows_.end());
}

// ---- editing and the alerts ----

void TaskTableViewController::doEditTask(ui::Control&) {
    // Toggles editing; entering it starts with an empty selection.
    const bool entering = !panel_.tableView->isEditing();
    if (entering) selectedRows_.clear();
    EditableTablePanel::setEditing(panel_, entering, "タスクの編集");
}

void TaskTableViewController::confirm(const std::string& title, const std::string& message, const std::string& button, int tag) {
    auto alert = ui::AlertView::make(title, message, std::shared_ptr<ui::AlertViewDelegate>(self(), this), "キャンセル", {button});
    alert->setTag(tag);
    alert->show();
}

void TaskTableViewController::doDeleteTask(ui::Control&) {
    // With nothing chosen, no alert appears.
    if (selectedRows_.empty()) return;
    confirm("削除の確認", "本当に削除してもよろしいですか？", "削除する", kDeleteChosenTag);
}

void TaskTableViewController::doDeleteAllTask(ui::Control&) {
    // With no sections at all, no alert appears.
    if (!fetchedResultsController_ || fetchedResultsController_->sections().empty()) return;
    confirm("削除の確認", "本当に削除してもよろしいですか？", "削除する", kDeleteFinishedTag);
}

void TaskTableViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    auto keep = self();
    // Button 0 is the cancel button, so only button 1, the confirming one, acts.
    if (buttonIndex != 1) return;
    auto& manager = TaskManager::sharedManager();
    switch (alert.tag()) {
    case kDeleteChosenTag: {
        // The ids are collected and the selection emptied before any deletion runs, so the
        // deletions use only the copied ids.
        std::vector<std::string> ids;
        for (const auto& task : selectedRows_) ids.push_back(task->movieId());
        selectedRows_.clear();
        for (const auto& id : ids) manager.deleteTaskCache(id);
        break;
    }
    case kDeleteFinishedTag:
        DataWrapper::deleteFinishedTask();
        break;
    case kRetryTag: {
        // The list may have changed while the alert was up: the task asked about, if still failed.
        const std::string id = std::exchange(retryMovieId_, std::string());
        if (!fetchedResultsController_ || id.empty()) return;
        for (const auto& o : fetchedResultsController_->fetchedObjects()) {
            auto task = std::dynamic_pointer_cast<TaskCache>(o);
            // Only the first matching task is retried, and only if it is still failed.
            if (task && task->movieId() == id && task->isError()) {
                manager.retryTask(task);
                break;
            }
        }
        break;
    }
    default: break;
    }
}

// ---- live changes ----

void TaskTableViewController::controllerWillChangeContent(store::FetchedResultsController&) {
    // Created on the first change batch. Its callback refills a cell through updateCell and holds
    // only a weak pointer to the controller.
    if (!updates_) {
        std::weak_ptr<TaskTableViewController> weak = self();
        updates_ = std::make_unique<FetchedResultsTableUpdates>(panel_.tableView, [weak](ui::TableViewCell& c, const ui::IndexPath& p) {
            auto s = weak.lock();
            if (auto cell = dynamic_cast<TaskCell*>(&c); s && cell) s->updateCell(*cell, p);
        });
    }
    updates_->willChangeContent();
}

void TaskTableViewController::didChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                                               store::ChangeType type) {
    if (updates_) updates_->didChangeSection(index, type);
}

void TaskTableViewController::didChangeObject(store::FetchedResultsController&, const std::shared_ptr<store::ManagedObject>&,
                                              std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                              std::optional<store::IndexPath> newIndexPath) {
    if (updates_) updates_->didChangeObject(indexPath, type, newIndexPath);
}

void TaskTableViewController::controllerDidChangeContent(store::FetchedResultsController&) {
    if (updates_) updates_->didChangeContent();
    // The rows may have moved, so the selection is realigned once the table has its new layout.
    syncMarks();
    // Displays of tasks that left the list go with them.
    if (!fetchedResultsController_) return;
    std::set<std::string> listed;
    for (const auto& o : fetchedResultsController_->fetchedObjects())
        if (auto task = std::dynamic_pointer_cast<TaskCache>(o)) listed.insert(task->movieId());
    // For example, with listed tasks {a, b} and displays for {a, c}, the display for c is erased.
    std::erase_if(progress_, [&](const auto& entry) { return !listed.count(entry.first); });
}

void TaskTableViewController::syncMarks() {
    if (!fetchedResultsController_ || !panel_.tableView) return;
    std::vector<std::shared_ptr<TaskCache>> kept;
    // Tasks that are no longer in the fetched results leave the selection.
    for (const auto& task : selectedRows_)
        if (fetchedResultsController_->indexPathForObject(task.get())) kept.push_back(task);
    selectedRows_ = std::move(kept);
    if (!panel_.tableView->isEditing()) return;
    // Table rows that are marked selected but whose task is not in selectedRows_ are unmarked.
    for (const auto& p : panel_.tableView->indexPathsForSelectedRows()) {
        auto task = taskAt(p);
        if (std::find(selectedRows_.begin(), selectedRows_.end(), task) == selectedRows_.end())
            panel_.tableView->deselectRowAtIndexPath(p, false);
    }
    // Each kept task is marked again at its current index path, which may differ from where it was
    // before the change.
    for (const auto& task : selectedRows_)
        if (auto at = fetchedResultsController_->indexPathForObject(task.get()))
            panel_.tableView->selectRowAtIndexPath(FetchedResultsTableUpdates::uiPath(*at), false, ui::TableViewScrollPosition::None);
}
