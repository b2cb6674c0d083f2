/*
 * Shows the stored notices in a table and refreshes them from the web feed. viewDidLoad sets up
 * the fetched list, then a background thread runs doWebRequest, which fetches at most once per
 * kFeedInterval, covers the view with a loading view and hands any array answer to
 * updateInformationDatas on the main thread. That function deletes the old rows and starts a
 * Replacement that storeSome spreads over run-loop passes. Its done callback removes the loading
 * view and reloads the table, and only then does the background thread return. The store's change
 * callbacks are forwarded to a FetchedResultsTableUpdates helper.
 */
#include "screens/library/InformationTableViewController.h"

#include <chrono>
#include <future>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/WebRequest.h"
#include "core/extends/PerformBlocks.h"
#include "core/models/Information.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Font.h"
#include "screens/library/InformationViewController.h"
#include "screens/shell/BackgroundWork.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"

using foundation::Value;

namespace {

const char* const kArea = "Information";

// Each use asks the data manager again for the context of the Information area. It may be null,
// and callers then leave the store alone.
std::shared_ptr<store::ManagedObjectContext> informationContext() {
    return DataManager::sharedManager().managedObjectContext(std::string(kArea));
}

// The items still to be stored, taken up again at each pass.
struct Replacement {
    std::shared_ptr<store::ManagedObjectContext> context;
    Value items;
    // Index of the next item to store. It only grows, so each pass continues where the last one
    // stopped.
    std::size_t next = 0;
    // Set once, by finish. storeSome and finish both return early on it, which is how a later
    // replacement stops an earlier one.
    bool ended = false;
    // Moved out before it is called in finish, so it runs at most once.
    std::function<void()> done;
};

// Only a weak reference is kept here. The replacement is owned by the lambdas posted to the run
// loop and is freed once its chain of passes stops.
std::weak_ptr<Replacement>& runningReplacement() {
    static std::weak_ptr<Replacement> running;
    return running;
}

// Ending a replacement runs its done callback at once, even with items left. For doWebRequest that
// removes the loading view and releases the waiting thread.
void finish(Replacement& r) {
    if (r.ended) return;
    r.ended = true;
    if (auto done = std::move(r.done)) done();
}

void storeSome(const std::shared_ptr<Replacement>& r) {
    if (r->ended) return;
    // The feed's times are Japanese wall-clock times.
    static const foundation::DateFormatter feedDate("YYYY/MM/dd HH:mm:ss", "", "Asia/Tokyo");
    const auto& items = r->items.arr();
    // Each pass ends after the item during which the slice ran out, so it stores at least one.
    // With items taking 1.5 ms and the 0.004 s slice, a pass stores three (4.5 ms ≥ 4 ms). Seven
    // items then take passes of 3, 3 and 1, and done runs in a fourth.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(InformationTableViewController::kSliceSeconds);
    while (r->next < items.size()) {
        const Value& item = items[r->next++];
        // An item that cannot be inserted is skipped but still counts as consumed. A failed save
        // is only logged, and the loop goes on.
        if (auto info = r->context->insert<Information>("Information")) {
            info->setTitle(item[InformationItem::title].str());
            info->setBody(item[InformationItem::body].str());
            info->setCreatedAt(feedDate.dateFromString(item[InformationItem::createdAt].str()));
            store::Error error;
            if (!r->context->save(&error)) foundation::logLine("moInformation db error. - " + error.description());
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    // The next items, or the table showing them all, come in the next pass.
    foundation::RunLoop::main().postToNextPass([r] {
        if (r->next < r->items.arr().size())
            storeSome(r);
        else
            finish(*r);
    });
}

}  // namespace

InformationTableViewController::InformationTableViewController(ui::TableViewStyle style) : TableViewController(style) {}

std::string InformationTableViewController::dateText(const std::optional<foundation::Date>& date) {
    if (!date) return "";
    static const foundation::DateFormatter shown("YYYY/MM/dd HH:mm");
    return shown.stringFromDate(*date);
}

// Built on the first call and cached. With no context it returns null and tries again on the next
// call. The request sorts by createdAt with its flag false, newest first, and this controller
// becomes the delegate that hears the store's changes.
std::shared_ptr<store::FetchedResultsController> InformationTableViewController::getFetchedResultsController() {
    if (fetchedResultsController_) return fetchedResultsController_;
    auto context = informationContext();
    if (!context) return nullptr;
    store::FetchRequest request{"Information", {}, {{"createdAt", false}}, 0};
    fetchedResultsController_ = store::FetchedResultsController::create(request, context);
    fetchedResultsController_->setDelegate(
        std::static_pointer_cast<InformationTableViewController>(shared_from_this()));
    store::Error error;
    if (!fetchedResultsController_->performFetch(&error))
        foundation::logf("Unresolved error %s, %s", error.message.c_str(), error.detail.c_str());
    return fetchedResultsController_;
}

void InformationTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto v = view();
    // The width is fixed at 500; the height stays as the view was made.
    v->setFrame({0, 0, 500, v->frame().height()});
    auto table = tableView();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setAutoresizingMask(ui::FlexibleHeight);
    setTitle("お知らせ");
    // The list exists before the background fetch starts, so notices stored later arrive as change
    // callbacks.
    getFetchedResultsController();
    auto self = std::static_pointer_cast<InformationTableViewController>(shared_from_this());
    runInBackground<InformationTableViewController>(self, [](InformationTableViewController& s) { s.doWebRequest(); });
}

void InformationTableViewController::doWebRequest() {
    // The loading view covers the whole table while the fetch and the store run.
    performSelectorOnMainThreadWithBlocks([this](const Value&) {
        auto table = tableView();
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        auto b = view()->bounds();
        view()->addSubview(ui::View::make<LoadingView>(graphics::Rect(0, 0, b.width(), b.height())));
    }, true);

    Value items;
    const Value lastChecked = UserConfig::getConfig("INFO_LAST_CHECKED");
    const foundation::Date now = foundation::Date::now();
    // A missing or non-date value counts as never checked, so the first run always fetches.
    // Example: checked at 10:00 and now 10:30 gives 1800 s, under 3600. No request is made, and
    // items keeps its default value.
    const double last = lastChecked.isDate() ? lastChecked.date().secondsSince1970 : 0;
    if (now.secondsSince1970 > last + kFeedInterval) {
        items = WebRequest::getInformation();
        // The check time is saved after the request whatever it returned, so the next request
        // waits a full interval.
        UserConfig::saveConfig("INFO_LAST_CHECKED", Value(now));
    }

    // This thread waits until the notices are stored and the table shows them, which takes
    // passes of the main loop; it is let go when the last reference to this goes, whether the
    // replacement ended or the loop dropped it.
    struct Finished {
        std::promise<void> promise;
        ~Finished() { promise.set_value(); }
    };
    // The only owner of finished travels into show. When show runs, or is destroyed without
    // running, the promise is set and stored.wait() returns.
    auto finished = std::make_shared<Finished>();
    std::future<void> stored = finished->promise.get_future();
    // The items move to the main thread whole, without a copy there.
    auto feed = std::make_shared<Value>(std::move(items));
    performSelectorOnMainThreadWithBlocks([this, feed, finished = std::move(finished)](const Value&) mutable {
        auto show = [this, finished = std::move(finished)] {
            LoadingView::removeFrom(*view());
            auto table = tableView();
            table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
            table->reloadData();
        };
        // Only a readable answer replaces the notices; a failure keeps them.
        if (feed->isArray())
            updateInformationDatas(std::move(*feed), std::move(show));
        else
            show();
    }, false);
    stored.wait();
}

void InformationTableViewController::updateInformationDatas(Value items, std::function<void()> done) {
    // A replacement still running is ended first, with its done run, so the earlier one stores
    // nothing more.
    if (auto earlier = runningReplacement().lock()) finish(*earlier);
    auto context = informationContext();
    // Without a store context nothing changes, and done runs before returning.
    if (!context) {
        if (done) done();
        return;
    }
    auto existing = context->executeFetchRequest({"Information", {}, {}, 0});
    if (!existing.empty()) {
        for (auto& o : existing) context->deleteObject(o);
        store::Error error;
        if (!context->save(&error)) foundation::logLine("moInformation db delete error. - " + error.description());
    }
    auto replacement = std::make_shared<Replacement>();
    replacement->context = std::move(context);
    // An answer that is not an array becomes an empty list. The old notices are then gone, and
    // done runs two passes later: one pass for storeSome and one for finish.
    replacement->items = items.isArray() ? std::move(items) : Value(foundation::Array{});
    replacement->done = std::move(done);
    runningReplacement() = replacement;
    // The old notices went in this pass; the new ones begin in the next.
    foundation::RunLoop::main().postToNextPass([replacement] { storeSome(replacement); });
}

// Table paths are mapped to store paths through FetchedResultsTableUpdates::storePath. A row with
// no notice there keeps its old text.
void InformationTableViewController::updateCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) {
    auto controller = getFetchedResultsController();
    if (!controller) return;
    auto info = std::dynamic_pointer_cast<Information>(
        controller->objectAtIndexPath(FetchedResultsTableUpdates::storePath(indexPath)));
    if (!info) return;
    cell.textLabel()->setText(info->title());
    cell.detailTextLabel()->setText(dateText(info->createdAt()));
}

int InformationTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    auto controller = getFetchedResultsController();
    return controller ? static_cast<int>(controller->sections().size()) : 0;
}

int InformationTableViewController::numberOfRowsInSection(ui::TableView&, int section) {
    auto controller = getFetchedResultsController();
    // A missing list, or a section index outside the fetched sections, gives zero rows.
    if (!controller || section < 0 || static_cast<size_t>(section) >= controller->sections().size()) return 0;
    return static_cast<int>(controller->sections()[static_cast<size_t>(section)].numberOfObjects());
}

std::shared_ptr<ui::TableViewCell> InformationTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                        const ui::IndexPath& p) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    // Cells are styled once, when none can be reused; updateCell only changes their texts.
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Cell");
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(graphics::Color::darkGrayColor());
        cell->detailTextLabel()->setFont(graphics::Font::systemFontOfSize(15));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    updateCell(*cell, p);
    return cell;
}

void InformationTableViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    auto controller = getFetchedResultsController();
    if (!controller) return;
    auto info = std::dynamic_pointer_cast<Information>(controller->objectAtIndexPath(FetchedResultsTableUpdates::storePath(p)));
    auto delegate = OrnivoAppDelegate::shared();
    auto slide = delegate ? delegate->slideViewController() : nullptr;
    // Nothing opens without a notice at the row and a slide view controller. The detail page is
    // added to the current group of slides.
    if (!info || !slide) return;
    auto page = std::make_shared<InformationViewController>(ui::TableViewStyle::Grouped);
    page->setInformationDetail(info);
    page->setTitle(info->title());
    slide->addSlideViewController(page, slide->currentGroupTag(), true);
}

void InformationTableViewController::controllerWillChangeContent(store::FetchedResultsController&) {
    if (!updates_) {
        // The helper's cell callback holds the controller weakly, because the helper itself is
        // owned by the controller through updates_.
        std::weak_ptr<InformationTableViewController> weak =
            std::static_pointer_cast<InformationTableViewController>(shared_from_this());
        updates_ = std::make_unique<FetchedResultsTableUpdates>(tableView(), [weak](ui::TableViewCell& c, const ui::IndexPath& p) {
            if (auto self = weak.lock()) self->updateCell(c, p);
        });
    }
    updates_->willChangeContent();
}

void InformationTableViewController::didChangeSection(store::FetchedResultsController&, const store::SectionInfo&,
                                                      std::size_t index, store::ChangeType type) {
    // Section and object changes arriving before controllerWillChangeContent has made the helper
    // are dropped.
    if (updates_) updates_->didChangeSection(index, type);
}

void InformationTableViewController::didChangeObject(store::FetchedResultsController&,
                                                     const std::shared_ptr<store::ManagedObject>&,
                                                     std::optional<store::IndexPath> indexPath, store::ChangeType type,
                                                     std::optional<store::IndexPath> newIndexPath) {
    if (updates_) updates_->didChangeObject(indexPath, type, newIndexPath);
}

void InformationTableViewController::controllerDidChangeContent(store::FetchedResultsController&) {
    if (updates_) updates_->didChangeContent();
}
