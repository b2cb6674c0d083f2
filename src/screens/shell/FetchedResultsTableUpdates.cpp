/*
 * Turns a fetched-results controller's change callbacks into table updates, bracketing them with
 * begin and end updates; each call locks the weak table and ignores the change once the table is
 * gone.
 */
#include "screens/shell/FetchedResultsTableUpdates.h"

void FetchedResultsTableUpdates::willChangeContent() {
    if (auto t = table_.lock()) t->beginUpdates();
}

void FetchedResultsTableUpdates::didChangeSection(std::size_t sectionIndex, store::ChangeType type) {
    auto t = table_.lock();
    if (!t) return;
    // Only inserted and deleted sections reach the table; other change types leave sections as
    // they are.
    const int section = static_cast<int>(sectionIndex);
    if (type == store::ChangeType::Insert) t->insertSections({section}, animation_);
    if (type == store::ChangeType::Delete) t->deleteSections({section}, animation_);
}

void FetchedResultsTableUpdates::didChangeObject(std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                                 std::optional<store::IndexPath> newIndexPath) {
    auto t = table_.lock();
    if (!t) return;
    switch (type) {
    case store::ChangeType::Insert:
        if (newIndexPath) t->insertRowsAtIndexPaths({uiPath(*newIndexPath)}, animation_);
        break;
    case store::ChangeType::Delete:
        if (indexPath) t->deleteRowsAtIndexPaths({uiPath(*indexPath)}, animation_);
        break;
    // A move is a delete at the old path plus an insert at the new one, applied together inside
    // the same update batch.
    case store::ChangeType::Move:
        if (indexPath) t->deleteRowsAtIndexPaths({uiPath(*indexPath)}, animation_);
        if (newIndexPath) t->insertRowsAtIndexPaths({uiPath(*newIndexPath)}, animation_);
        break;
    case store::ChangeType::Update:
        // Updated rows are refilled in place through the screen's fill function; without a fill
        // function, or when the table hands back no cell for the row, nothing is redrawn.
        if (indexPath && fill_) {
            if (auto cell = t->cellForRowAtIndexPath(uiPath(*indexPath))) fill_(*cell, uiPath(*indexPath));
        }
        break;
    }
}

void FetchedResultsTableUpdates::didChangeContent() {
    if (auto t = table_.lock()) t->endUpdates();
}
