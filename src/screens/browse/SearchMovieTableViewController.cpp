/*
 * Shows the stored search history in a two-section table, section 0 for keyword searches and
 * section 1 for tag searches, under a header holding the search bar and the type switch. The rows
 * come from a fetched results controller built on first use over the SearchHistory area, sorted by
 * search type and then newest first. Table sections are matched to the controller's sections by
 * the search type of each section's first entry, not by position, so a type with no entries still
 * keeps its own table section. A search stores a new history entry only when that keyword and type
 * are not stored yet, then opens a SearchMovieListViewController in the search group. The
 * controller's change callbacks move table rows inside one begin/end update pair. In edit mode,
 * tapped rows collect in selectedRows_, and a confirmed alert deletes them or the whole history.
 */
#include "screens/browse/SearchMovieTableViewController.h"

#include <algorithm>

#include "core/DataManager.h"
#include "engine/DataWrapper.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Font.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"

using foundation::Value;
using graphics::Color;
using graphics::Rect;

namespace {
// The data area asked for a context by every history fetch, insert and delete here.
const char* const kArea = "SearchHistory";

// Only the section changes: a tag entry at controller row 3 goes to table row 3 of section 1.
ui::IndexPath tablePath(const SearchHistory& entry, std::size_t row) {
    return ui::IndexPath::forRow(static_cast<int>(row), static_cast<int>(entry.searchType()));
}
}  // namespace

SearchMovieTableViewController::SearchMovieTableViewController() { setTitle("動画を探す"); }

// The controller must already be owned by a shared_ptr, since shared_from_this needs one; the
// delegate pointers made from it share that ownership.
std::shared_ptr<SearchMovieTableViewController> SearchMovieTableViewController::self() {
    return std::static_pointer_cast<SearchMovieTableViewController>(shared_from_this());
}

std::string SearchMovieTableViewController::typeTitle(int searchType) { return searchType == 1 ? "タグ" : "キーワード"; }

// Button actions hold only a weak pointer, so the panel's buttons do not keep the controller
// alive; the data source and delegates get aliasing pointers that share its ownership.
void SearchMovieTableViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("動画を探す");
    selectedRows_.clear();
    auto v = view();
    auto keep = self();
    std::weak_ptr<SearchMovieTableViewController> weak = keep;
    using EditableTablePanel::action;
    // The panel's three buttons, with their titles and actions, in the order the builder takes
    // them: delete all, delete marked, edit.
    panel_ = EditableTablePanel::build(*v, std::shared_ptr<ui::TableViewDataSource>(keep, this),
                                       std::shared_ptr<ui::TableViewDelegate>(keep, this),
                                       {"検索履歴をすべて削除", action(weak, &SearchMovieTableViewController::doDeleteAllHistory)},
                                       {"削除", action(weak, &SearchMovieTableViewController::doDeleteHistory)},
                                       {"検索履歴の編集", action(weak, &SearchMovieTableViewController::doEditHistory)});
    const double w = v->bounds().width();

    // The 96-point header holds the 48-point bar at the top and the 32-point switch at y 56, inset
    // 10 on each side, leaving 8 points below it.
    auto header = ui::View::make(Rect(0, 0, w, 96));
    header->setBackgroundColor(Color::whiteColor());
    searchBar_ = ui::View::make<ui::SearchBar>(Rect(0, 0, w, 48));
    searchBar_->setDelegate(std::shared_ptr<ui::SearchBarDelegate>(keep, this));
    searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    searchBar_->setTintColor(Color::darkGrayColor());
    searchBar_->setTranslucent(true);
    header->addSubview(searchBar_);
    typeSegmented_ = ui::View::make<ui::SegmentedControl>(std::vector<std::string>{"キーワード", "タグ"});
    typeSegmented_->setFrame(Rect(10, 56, w - 20, 32));
    typeSegmented_->setSegmentedControlStyle(ui::SegmentedControl::Style::Bar);
    // Keyword is the default search type.
    typeSegmented_->setSelectedSegmentIndex(0);
    typeSegmented_->setAutoresizingMask(ui::FlexibleWidth);
    typeSegmented_->addTarget(ui::ValueChanged, action(weak, &SearchMovieTableViewController::changedTypeSegmented));
    header->addSubview(typeSegmented_);
    panel_.tableView->setTableHeaderView(header);

    // The history is fetched before the first reloadData, so the table's first load already has
    // its rows.
    getFetchedResultsController();
    panel_.tableView->reloadData();
}

void SearchMovieTableViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Leaving the panel closes the keyboard if the search bar has it.
    if (searchBar_ && searchBar_->isFirstResponder()) searchBar_->resignFirstResponder();
}

// ---- the history ----

std::shared_ptr<store::FetchedResultsController> SearchMovieTableViewController::getFetchedResultsController() {
    // Built once and then reused; when the area has no context, nothing is cached and the next
    // call tries again.
    if (fetchedResultsController_) return fetchedResultsController_;
    auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea));
    if (!context) return nullptr;
    store::FetchRequest request;
    request.entityName = "SearchHistory";
    // The search type rises and the creation time falls, so each type's entries run newest first;
    // the sections are grouped by typeName.
    request.sortDescriptors = {{"searchType", true}, {"createdAt", false}};
    fetchedResultsController_ = store::FetchedResultsController::create(request, context, "typeName");
    fetchedResultsController_->setDelegate(std::shared_ptr<store::FetchedResultsControllerDelegate>(self(), this));
    store::Error error;
    // A failed fetch is only logged; the controller is still kept and returned.
    if (!fetchedResultsController_->performFetch(&error))
        foundation::logf("Unresolved error %s, %s", error.message.c_str(), error.detail.c_str());
    return fetchedResultsController_;
}

// Scans the controller's sections and skips the empty ones; the first entry's search type decides
// the match. Returns null when no stored entry has that type.
const store::SectionInfo* SearchMovieTableViewController::sectionOfType(int searchType) {
    auto frc = getFetchedResultsController();
    if (!frc) return nullptr;
    for (const auto& section : frc->sections()) {
        if (section.objects.empty()) continue;
        auto entry = std::dynamic_pointer_cast<SearchHistory>(section.objects.front());
        if (entry && entry->searchType() == searchType) return &section;
    }
    return nullptr;
}

// A negative row, a row past the section's end, or a type with no section gives null.
std::shared_ptr<SearchHistory> SearchMovieTableViewController::entryAt(const ui::IndexPath& p) {
    const auto* section = sectionOfType(p.section);
    if (!section || p.row < 0 || static_cast<size_t>(p.row) >= section->objects.size()) return nullptr;
    return std::dynamic_pointer_cast<SearchHistory>(section->objects[static_cast<size_t>(p.row)]);
}

// A search type with no entries shows an empty section rather than a missing one.
int SearchMovieTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    const auto* s = sectionOfType(section);
    return s ? static_cast<int>(s->objects.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> SearchMovieTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                        const ui::IndexPath& p) {
    // Font, colour and selection style are set only on new cells; reused cells keep them.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(Color::darkGrayColor());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    }
    updateCell(*cell, p);
    return cell;
}

// A position with no entry shows an empty label.
void SearchMovieTableViewController::updateCell(ui::TableViewCell& cell, const ui::IndexPath& p) {
    auto entry = entryAt(p);
    cell.textLabel()->setText(entry ? entry->keyword() : std::string());
}

// Pairs with endUpdates in controllerDidChangeContent, so all rows changed in one save animate
// together.
void SearchMovieTableViewController::controllerWillChangeContent(store::FetchedResultsController&) {
    if (panel_.tableView) panel_.tableView->beginUpdates();
}

void SearchMovieTableViewController::didChangeObject(store::FetchedResultsController&,
                                                     const std::shared_ptr<store::ManagedObject>& object,
                                                     std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                                     std::optional<store::IndexPath> newIndexPath) {
    // Objects that are not history entries are ignored.
    auto entry = std::dynamic_pointer_cast<SearchHistory>(object);
    if (!panel_.tableView || !entry) return;
    // An entry's section in the table is its search type; its row is the same in both lists.
    const auto fade = ui::TableViewRowAnimation::Fade;
    switch (type) {
    case store::ChangeType::Insert:
        if (newIndexPath) panel_.tableView->insertRowsAtIndexPaths({tablePath(*entry, newIndexPath->row)}, fade);
        break;
    case store::ChangeType::Delete:
        if (indexPath) panel_.tableView->deleteRowsAtIndexPaths({tablePath(*entry, indexPath->row)}, fade);
        break;
    // A move is a deletion at the old row plus an insertion at the new row, both in the entry's
    // type section.
    case store::ChangeType::Move:
        if (indexPath) panel_.tableView->deleteRowsAtIndexPaths({tablePath(*entry, indexPath->row)}, fade);
        if (newIndexPath) panel_.tableView->insertRowsAtIndexPaths({tablePath(*entry, newIndexPath->row)}, fade);
        break;
    // Only the cell the table currently returns for that row is refreshed; the others get their
    // text when they are next built.
    case store::ChangeType::Update:
        if (newIndexPath) {
            auto p = tablePath(*entry, newIndexPath->row);
            if (auto cell = panel_.tableView->cellForRowAtIndexPath(p)) updateCell(*cell, p);
        }
        break;
    }
}

void SearchMovieTableViewController::controllerDidChangeContent(store::FetchedResultsController&) {
    if (panel_.tableView) panel_.tableView->endUpdates();
}

// ---- searching ----

void SearchMovieTableViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(true, true); }

// The cancel button shows only while the bar is being edited.
void SearchMovieTableViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(false, true); }

void SearchMovieTableViewController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    bar.setShowsCancelButton(false, true);
    bar.resignFirstResponder();
}

// Empty text only closes the keyboard. Otherwise the keyword is stored once per search type: the
// same keyword under the other type gets its own entry. The results open even when no context
// exists or the save fails; the failure is only logged.
void SearchMovieTableViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    // Holds the controller for the whole call.
    auto keep = self();
    const std::string text = bar.text();
    if (!text.empty()) {
        // No segment chosen reads as a keyword search.
        const int type = typeSegmented_->selectedSegmentIndex() == 1 ? 1 : 0;
        if (auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea))) {
            auto found = context->fetchTemplate("findByKeyword",
                                                Value::dict({{"keyword", text}, {"searchType", Value(std::int64_t(type))}}));
            if (found.empty()) {
                if (auto entry = context->insert<SearchHistory>("SearchHistory")) {
                    entry->setKeyword(text);
                    entry->setSearchType(type);
                    entry->setCreatedAt(foundation::Date::now());
                    store::Error error;
                    if (!context->save(&error)) foundation::logf("moSearchHistory db error. - %s", error.description().c_str());
                }
            }
        }
        openResults(text, type);
    }
    bar.setShowsCancelButton(false, true);
    bar.resignFirstResponder();
}

// The results panel's title is the text plus the type's title, so "abc" searched as a tag gives
// "abcタグ". Nothing opens when the app or its slide container is missing.
void SearchMovieTableViewController::openResults(const std::string& text, int searchType) {
    auto results = std::make_shared<SearchMovieListViewController>();
    results->setTitle(text + typeTitle(searchType));
    results->setSearchText(text);
    results->setSelectedSegmentIndex(searchType);
    auto app = OrnivoAppDelegate::shared();
    if (auto container = app ? app->slideViewController() : nullptr)
        container->addSlideViewController(results, GROUP_TAG_SEARCH, true);
}

// In edit mode, a tap marks the entry instead of opening it; outside edit mode, the section number
// serves as the search type.
void SearchMovieTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    auto keep = self();
    auto entry = entryAt(p);
    if (!entry) return;
    if (table.isEditing()) {
        selectedRows_.push_back(entry);
        return;
    }
    openResults(entry->keyword(), p.section);
}

// Unmarking removes every copy of the entry from selectedRows_; outside edit mode, deselection
// changes nothing.
void SearchMovieTableViewController::didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    if (!table.isEditing()) return;
    auto entry = entryAt(p);
    selectedRows_.erase(std::remove(selectedRows_.begin(), selectedRows_.end(), entry), selectedRows_.end());
}

// ---- editing ----

void SearchMovieTableViewController::doEditHistory(ui::Control&) {
    // Entering edit mode starts with no marks; leaving it keeps selectedRows_ as it is.
    const bool entering = !panel_.tableView->isEditing();
    if (entering) selectedRows_.clear();
    EditableTablePanel::setEditing(panel_, entering, "検索履歴の編集");
}

// Button 0 cancels and button 1 deletes; the tag tells alertViewClickedButtonAtIndex which
// deletion was asked for.
void SearchMovieTableViewController::confirm(int tag) {
    auto alert = ui::AlertView::make("削除の確認", "本当に削除してもよろしいですか？",
                                     std::shared_ptr<ui::AlertViewDelegate>(self(), this), "キャンセル", {"削除する"});
    alert->setTag(tag);
    alert->show();
}

// With nothing marked, no alert is shown.
void SearchMovieTableViewController::doDeleteHistory(ui::Control&) {
    if (selectedRows_.empty()) return;
    confirm(kDeleteMarkedTag);
}

// An empty history, or none to fetch, shows no alert.
void SearchMovieTableViewController::doDeleteAllHistory(ui::Control&) {
    auto frc = getFetchedResultsController();
    if (!frc || frc->fetchedObjects().empty()) return;
    confirm(kDeleteAllTag);
}

// Only button 1 deletes. Marked entries are deleted one by one and saved once, and a failed save
// is only logged; deleting everything goes through DataWrapper. The marks are cleared after either
// deletion, but not for an unknown tag.
void SearchMovieTableViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    auto keep = self();
    if (buttonIndex != 1) return;
    if (alert.tag() == kDeleteMarkedTag) {
        auto context = DataManager::sharedManager().managedObjectContext(std::string(kArea));
        if (!context) return;
        for (const auto& entry : selectedRows_) context->deleteObject(entry);
        store::Error error;
        if (!context->save(&error)) foundation::logf("moSearchHistory delete error. - %s", error.description().c_str());
    } else if (alert.tag() == kDeleteAllTag) {
        DataWrapper::deleteAllHistory();
    } else {
        return;
    }
    selectedRows_.clear();
}
