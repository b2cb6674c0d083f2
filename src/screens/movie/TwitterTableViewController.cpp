/*
 * Shows a pane of tweets found for a keyword (the set keyword, else the TWEET_DEFAULT_HASH
 * setting) under a toolbar with that keyword and a menu. Each load runs the search on a worker and
 * applies its answer on the main thread in finishLoad. A generation counter, raised by every new
 * list and every refresh, makes finishLoad and thumbnailArrived drop answers that belong to older
 * lists. Pull-to-refresh goes through the refresh header and keeps the list visible until its
 * answer comes. Profile pictures are fetched on the shared picture workers and cached per row
 * until the list changes or memory runs short.
 */
#include "screens/movie/TwitterTableViewController.h"

#include "core/ServiceRecords.h"
#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Application.h"
#include "screens/browse/ListScreenViewController.h"
#include "screens/movie/TweetCell.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/OptionListViewController.h"
#include "screens/shell/ShellTags.h"

using foundation::Value;
using graphics::Color;
using graphics::Rect;

namespace {

// A setting kept as text or as a number, as text.
std::string settingText(const char* key) {
    // Any other kind of value, or a missing one, gives an empty string.
    Value v = UserConfig::getConfig(key);
    if (v.isString()) return v.str();
    if (v.isNumber()) return std::to_string(v.intValue());
    return {};
}

}  // namespace

TwitterTableViewController::TwitterTableViewController() = default;

std::shared_ptr<TwitterTableViewController> TwitterTableViewController::self() {
    // shared_from_this requires the controller to be owned by a shared_ptr already; each caller
    // below depends on that.
    return std::static_pointer_cast<TwitterTableViewController>(shared_from_this());
}

std::string TwitterTableViewController::searchKeyword() const {
    return keyword_ ? *keyword_ : settingText("TWEET_DEFAULT_HASH");
}

double TwitterTableViewController::rowHeightForText(const std::string& text) {
    graphics::Size s = graphics::TextMeasurer::sizeConstrained(text, graphics::Font::systemFontOfSize(12),
                                                               {TweetCell::kTextWidth, TweetCell::kLongestText},
                                                               graphics::LineBreakMode::WordWrap);
    // Texts up to 35 points high keep the base height of 68. A 50-point text gives 68 + (50 - 35)
    // + 3 = 86.
    return s.height <= 35 ? 68 : 68 + (s.height - 35) + 3;
}

std::string TwitterTableViewController::appSearchURL(const std::string& keyword) {
    // The keyword is URL-encoded before it is appended to the service's search address.
    return ServiceURLs::TwitterAppSearchURL() + UtilEx::stringByURLEncoding(keyword);
}

// ---- layout ----

void TwitterTableViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto v = view();
    // The pane is kPaneWidth wide and as high as the screen in the current orientation.
    v->setFrame(Rect(0, 0, kPaneWidth, UtilEx::sizeInOrientation().height));
    v->setBackgroundColor(Color::whiteColor());
    v->layer().setBorderColor(Color::blackColor());
    v->layer().setBorderWidth(1);
    const double w = v->bounds().width(), h = v->bounds().height();
    listItems_ = Value(foundation::Array{});
    thumbnailItems_.clear();
    // keep owns the controller. The table's data source and delegate below are aliasing pointers
    // that share this ownership, so the table keeps the controller alive.
    auto keep = self();

    // The table starts below the toolbar and grows with the pane's height.
    tableView_ = ui::View::make<ui::TableView>(Rect(0, kToolbarHeight, w, h - kToolbarHeight), ui::TableViewStyle::Plain);
    tableView_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(keep, this));
    tableView_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(keep, this));
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setAutoresizingMask(ui::FlexibleHeight);
    v->addSubview(tableView_);

    toolbar_ = ui::View::make<ui::Toolbar>(Rect(0, 0, w, kToolbarHeight));
    toolbar_->setBarStyle(ui::BarStyle::Black);
    toolbar_->setBackgroundColor(Color::darkGrayColor());
    toolbar_->setAutoresizingMask(ui::FlexibleBottomMargin | ui::FlexibleRightMargin);
    titleLabel_ = ui::View::make<ui::Label>(Rect(0, 0, 160, 20));
    titleLabel_->setBackgroundColor(Color::clearColor());
    titleLabel_->setTextColor(Color::whiteColor());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setFont(graphics::Font::boldSystemFontOfSize(15));
    std::weak_ptr<TwitterTableViewController> weak = keep;
    // The button holds the controller weakly; a tap after the controller is gone does nothing.
    actionItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Action, [weak](ui::BarButtonItem& item) {
        if (auto s = weak.lock()) s->doAction(item);
    });
    toolbar_->setItems({ui::BarButtonItem::withCustomView(titleLabel_),
                        ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FlexibleSpace), actionItem_});
    v->addSubview(toolbar_);

    // The header sits one table height above the content, so that pulling down reveals it. It is
    // created once per loaded view, because viewDidUnload drops it.
    if (!refreshHeaderView_) {
        const double th = tableView_->bounds().height();
        refreshHeaderView_ = ui::View::make<RefreshHeaderViewEx>(Rect(0, -th, w, th), "grayArrow", Color::darkGrayColor());
        refreshHeaderView_->setBackgroundColor(Color::clearColor());
        refreshHeaderView_->setDelegate(std::shared_ptr<RefreshHeaderViewDelegate>(keep, this));
        tableView_->addSubview(refreshHeaderView_);
    }
    refreshHeaderView_->refreshLastUpdatedDate();

    // Unless a refresh is pending, this shows the loading view and the keyword.
    doWebRequest();
}

void TwitterTableViewController::viewDidUnload() {
    ViewController::viewDidUnload();
    refreshHeaderView_.reset();
}

void TwitterTableViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // Rows whose picture is dropped here fetch it again the next time cellForRowAtIndexPath builds
    // them.
    thumbnailItems_.clear();
}

// ---- loading ----

void TwitterTableViewController::showLoadingView() { LoadingView::showOver(*view()); }

void TwitterTableViewController::removeLoadingView() {
    LoadingView::removeFrom(*view());
    // Separators are hidden while loading, in startLoad, and come back with the list.
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    tableView_->reloadData();
}

void TwitterTableViewController::callWebRequest() {
    // Raising the generation makes answers of any load or picture fetch still running count as
    // stale.
    ++generation_;
    listItems_ = Value(foundation::Array{});
    thumbnailItems_.clear();
    if (!isViewLoaded()) return;  // the view's loading starts the search
    tableView_->reloadData();
    startLoad(false);
}

void TwitterTableViewController::doWebRequest() { startLoad(reloading_); }

// A refresh keeps the list, the title and the separators as they are, while a full load hides them
// behind the loading view. The generation is taken now, so the answer can be matched with the list
// that asked for it.
void TwitterTableViewController::startLoad(bool refresh) {
    if (!isViewLoaded()) return;
    const std::string keyword = searchKeyword();
    if (!refresh) {
        tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        showLoadingView();
        titleLabel_->setText(keyword);
        titleLabel_->sizeToFit();
        toolbar_->setNeedsLayout();
    }
    const unsigned generation = generation_;
    loadingGeneration_ = generation;
    if (refresh) refreshGeneration_ = generation;
    Value params = Value::dict({{RequestParams::keyword, keyword}, {RequestParams::rpp, settingText("TWEET_RPP")}});
    auto screen = self();
    // The search runs on a worker, and its result is handed to finishLoad on the main thread.
    foundation::startWorker([screen = std::move(screen), params = std::move(params), generation, refresh]() mutable {
        Value result = WebRequest::getTweetList(params);
        // The screen is let go on the main thread, so that it is never destroyed here.
        foundation::performOnMainThread(
            [&] {
                screen->finishLoad(generation, refresh, result);
                screen.reset();
            },
            true);
    });
}

void TwitterTableViewController::finishLoad(unsigned generation, bool refresh, const Value& result) {
    // The pull-to-refresh ends with the answer of the load it started, even one that a newer
    // keyword made stale.
    if (refresh && reloading_ && generation == refreshGeneration_) {
        refreshGeneration_ = 0;
        doneLoadingTableViewData();
    }
    // An answer from an older generation, or one that arrives after the view was unloaded, leaves
    // the list untouched. For example, a keyword change during load 3 raises the generation to 4,
    // and load 3's answer is dropped here.
    if (generation != generation_ || !isViewLoaded()) return;
    loadingGeneration_ = 0;
    listItems_ = Value(foundation::Array{});
    thumbnailItems_.clear();
    // A result that is not an array leaves an empty list.
    if (result.isArray())
        for (const Value& item : result.arr()) listItems_.append(item);
    removeLoadingView();
}

// ---- pull to refresh ----

void TwitterTableViewController::reloadTableViewDataSource() {
    // With reloading_ set, doWebRequest starts a refresh load rather than a full one.
    reloading_ = true;
    // A refresh supersedes a load still running; the list stays until the answer comes.
    ++generation_;
    doWebRequest();
}

void TwitterTableViewController::doneLoadingTableViewData() {
    reloading_ = false;
    // Clears the flag and lets the header retract from the table.
    if (refreshHeaderView_ && tableView_) refreshHeaderView_->refreshScrollViewDataSourceDidFinishedLoading(*tableView_);
}

void TwitterTableViewController::refreshTableHeaderDidTriggerRefresh(ui::RefreshTableHeaderView&) {
    // keep holds the controller for the length of the call.
    auto keep = self();
    reloadTableViewDataSource();
}

void TwitterTableViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Both scroll callbacks are passed to the header, which tracks the pull and starts a refresh
    // when it is released far enough.
    if (refreshHeaderView_) refreshHeaderView_->refreshScrollViewDidScroll(scrollView);
}

void TwitterTableViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (refreshHeaderView_) refreshHeaderView_->refreshScrollViewDidEndDragging(scrollView);
}

// ---- rows ----

int TwitterTableViewController::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(listItems_.size()); }

double TwitterTableViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    // Measured the same way as the cell's text label, at kTextWidth, so the row fits the wrapped
    // text.
    return rowHeightForText(listItems_[p.row][TweetItem::text].str());
}

std::shared_ptr<ui::TableViewCell> TwitterTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& p) {
    auto cell = TweetCell::dequeue(table);
    const Value& item = listItems_[p.row];
    // A reused cell's old picture is cleared, so it does not show until this row's picture is set.
    if (cell->imageView()) cell->imageView()->setImage(nullptr);
    if (cell->nameLabel()) cell->nameLabel()->setText(item[TweetItem::from_user].str());
    if (cell->dateLabel()) cell->dateLabel()->setText(UtilEx::twDateString(item[TweetItem::created_at].str()));
    if (cell->textLabel()) TweetCell::resizeTextLabel(*cell->textLabel(), item[TweetItem::text].str());
    const auto row = static_cast<unsigned>(p.row);
    // A cached picture is used at once; otherwise a fetch starts, and each display of an uncached
    // row starts its own fetch.
    if (auto cached = thumbnailItems_.find(row); cached != thumbnailItems_.end()) {
        if (cell->imageView()) cell->imageView()->setImage(cached->second);
    } else if (std::string url = item[TweetItem::profile_image_url].str(); !url.empty()) {
        const bool laidOut = cell->imageView() && !cell->imageView()->bounds().isEmpty();
        // The picture is fitted to the image view once it has a size, else to kAvatarSize.
        downloadThumbnail(row, url, laidOut ? cell->imageView()->bounds().size : kAvatarSize);
    }
    return cell;
}

void TwitterTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Selecting a row does nothing beyond the animated deselection.
    table.deselectRowAtIndexPath(p, true);
}

void TwitterTableViewController::downloadThumbnail(unsigned row, const std::string& url, foundation::Size fit) {
    auto screen = self();
    const unsigned generation = generation_;
    ListScreenViewController::pictureWorkers().add([screen = std::move(screen), row, url, fit, generation]() mutable {
        // When the list has changed since the request was made, the fetch is skipped and a null
        // picture is sent back, which thumbnailArrived ignores.
        auto image = generation == screen->generation_.load() ? ListScreenViewController::fetchPicture(url, fit) : nullptr;
        foundation::performOnMainThread(
            [&] {
                screen->thumbnailArrived(generation, row, url, image);
                screen.reset();
            },
            true);
    });
}

void TwitterTableViewController::thumbnailArrived(unsigned generation, unsigned row, const std::string& url,
                                                  const std::shared_ptr<graphics::Image>& image) {
    // A picture of an earlier list, or of a row that now shows another tweet, is not this row's.
    if (generation != generation_ || !image || row >= listItems_.size()) return;
    if (listItems_[static_cast<int>(row)][TweetItem::profile_image_url].str() != url) return;
    // The picture is kept by row number, so a later cellForRowAtIndexPath for this row uses it
    // without another fetch.
    thumbnailItems_[row] = image;
    if (!tableView_) return;
    // Only a cell the table currently has for the row is updated; other rows take the picture from
    // the cache.
    auto cell = std::dynamic_pointer_cast<TweetCell>(
        tableView_->cellForRowAtIndexPath(ui::IndexPath::forRow(static_cast<int>(row), 0)));
    if (cell && cell->imageView()) cell->imageView()->setImage(image);
}

// ---- the menu ----

void TwitterTableViewController::doAction(ui::BarButtonItem& sender) {
    // Only one menu is open at a time; popover_ is released when it is dismissed.
    if (popover_) return;
    auto list = std::make_shared<OptionListViewController>();
    list->setDataSource({{"デフォルトタイムラインを表示", kShowDefaultKey}, {"タイムラインを外部アプリで開く", kOpenKey}});
    popover_ = ui::PopoverController::make(list);
    popover_->setDelegate(std::shared_ptr<ui::PopoverControllerDelegate>(self(), this));
    // 260 by 72 points fits the two options.
    popover_->setPopoverContentSize({260, 72});
    list->setPopoverController(popover_);
    popover_->presentFromBarButtonItem(sender, ui::PopoverArrowAny, true);
}

void TwitterTableViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    auto keep = self();
    auto list = std::dynamic_pointer_cast<OptionListViewController>(popover.contentViewController());
    if (list) {
        // The choice is read from the list's selected row when the menu closes. No selection, or a
        // row out of range, does nothing.
        auto row = list->tableView()->indexPathForSelectedRow();
        const auto& items = list->dataSource();
        if (row && row->row >= 0 && static_cast<size_t>(row->row) < items.size()) {
            const std::string& key = items[static_cast<size_t>(row->row)].key;
            if (key == kOpenKey) {
                const std::string url = appSearchURL(searchKeyword());
                auto& app = ui::Application::shared();
                // The search opens in the external app only when the system can open its address;
                // otherwise nothing happens.
                if (app.canOpenURL(url)) app.openURL(url);
            } else if (key == kShowDefaultKey) {
                // Drops the set keyword so the default setting is searched, then loads a fresh
                // list under a new generation.
                resetKeyword();
                callWebRequest();
            }
        }
        // The list's link back to the popover is cleared before the popover is released.
        list->setPopoverController(nullptr);
    }
    popover_.reset();
}
