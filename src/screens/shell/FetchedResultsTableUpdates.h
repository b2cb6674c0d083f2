#pragma once
// Carries a fetched-results controller's changes to its table while they happen: begin and
// end updates around them, sections and rows inserted, deleted and moved with the given
// animation, and updated rows refilled in place by the screen's own fill function. Every
// list over the store (notices, search history, tasks, saved movies) uses it.

#include <functional>
#include <memory>

#include "platform/store/FetchedResultsController.h"
#include "platform/ui/TableView.h"

class FetchedResultsTableUpdates {
public:
    using Fill = std::function<void(ui::TableViewCell&, const ui::IndexPath&)>;

    FetchedResultsTableUpdates(std::weak_ptr<ui::TableView> table, Fill fill,
                               ui::TableViewRowAnimation animation = ui::TableViewRowAnimation::Fade)
        : table_(std::move(table)), fill_(std::move(fill)), animation_(animation) {}

    void willChangeContent();
    void didChangeSection(std::size_t sectionIndex, store::ChangeType type);
    void didChangeObject(std::optional<store::IndexPath> indexPath, store::ChangeType type,
                         std::optional<store::IndexPath> newIndexPath);
    void didChangeContent();

    static ui::IndexPath uiPath(const store::IndexPath& p) {
        return ui::IndexPath::forRow(static_cast<int>(p.row), static_cast<int>(p.section));
    }
    static store::IndexPath storePath(const ui::IndexPath& p) {
        return {static_cast<std::size_t>(p.section), static_cast<std::size_t>(p.row)};
    }

private:
    std::weak_ptr<ui::TableView> table_;
    Fill fill_;
    ui::TableViewRowAnimation animation_;
};
