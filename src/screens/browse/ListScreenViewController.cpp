/*
 * Implements the shared list panel. viewDidLoad builds the table and the option toolbar and starts
 * the first load; doWebRequest runs the subclass's fetch on a worker, and finishLoad stores its
 * answer on the main thread. The table callbacks build movie rows, the loading row and thumbnail
 * requests. A generation counter shared by loads, reloads and thumbnail workers lets the results
 * of an emptied list be dropped, while loadingGeneration_ marks the one load in flight. Further
 * pages are asked for by the loading row and, after a failed page, by a backoff timer whose delay
 * doubles; option popovers report their choice through the dismiss callback, which saves it and
 * reloads.
 */
#include "screens/browse/ListScreenViewController.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/extends/ImageShrinking.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/graphics/Font.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/LoadingViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"

using foundation::Value;
using graphics::Color;
using graphics::Rect;

const char* const ListScreenViewController::kBusyMessage = "サーバーが混雑しています。しばらくしてからお試しください";

namespace {
// Counts fetchPicture calls that reach decoding on the main thread, read by
// thumbnailsDecodedOnMainThread; atomic because picture workers and the main thread both run
// fetchPicture.
std::atomic<int> gDecodedOnMain{0};
const char* const kRetryText = "読み込めませんでした。タップで再試行";
const Color kButtonGrey = Color::rgba(0.88, 0.88, 0.88, 1.0);
}  // namespace

ListScreenViewController::ListScreenViewController() = default;

ListScreenViewController::~ListScreenViewController() {
    // Invalidating keeps a scheduled retry from firing once the screen is gone.
    if (backoffTimer_) backoffTimer_->invalidate();
}

std::shared_ptr<ListScreenViewController> ListScreenViewController::self() {
    // Needs the screen to be held by a shared_ptr; every worker, timer and callback below gets its
    // strong or weak reference from here.
    return std::static_pointer_cast<ListScreenViewController>(shared_from_this());
}

std::shared_ptr<SlideViewController> ListScreenViewController::slideViewController() const {
    // A container set with setSlideViewController wins while it lives; otherwise the app
    // delegate's is used, or null when neither exists.
    if (auto own = slideViewController_.lock()) return own;
    auto app = OrnivoAppDelegate::shared();
    return app ? app->slideViewController() : nullptr;
}

int ListScreenViewController::movieGroupTag() const {
    auto container = slideViewController();
    return container ? container->currentGroupTag() : 0;
}

// ---- layout ----

std::shared_ptr<ui::Button> ListScreenViewController::makeOptionButton(double width, const std::string& title) {
    // 28 high at the given width; corner radius 5 with clipping rounds the grey background.
    auto button = ui::View::make<ui::Button>(Rect(0, 0, width, 28), ui::Button::Type::Custom);
    button->layer().setCornerRadius(5);
    button->setClipsToBounds(true);
    button->setBackgroundColor(kButtonGrey);
    button->setOpaque(true);
    button->setTitle(title);
    button->setTitleColor(Color::darkGrayColor());
    button->titleLabel()->setFont(graphics::Font::boldSystemFontOfSize(12));
    return button;
}

// Example: format "Sort: %@" with currentKey matching an item labelled "Views" gives "Sort:
// Views". Only the first "%@" is replaced, and a format without one is returned unchanged.
std::string ListScreenViewController::optionTitle(const Option& option) {
    for (const auto& item : option.items) {
        if (item.key != option.currentKey) continue;
        std::string title = option.format;
        auto at = title.find("%@");
        if (at != std::string::npos) title.replace(at, 2, item.label);
        return title;
    }
    // No item carries currentKey, for example a saved key no longer offered: the button gets an
    // empty title.
    return {};
}

void ListScreenViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto v = view();
    // The width comes from panelWidth so narrower panes reuse this layout; the height is kept.
    v->setFrame(Rect(0, 0, panelWidth(), v->frame().height()));
    v->setBackgroundColor(Color::whiteColor());
    const double w = v->bounds().width(), h = v->bounds().height();
    // A view loaded again (after a memory warning let it go) starts a list of its own.
    ++generation_;
    // generation_ starts at 1 and is only incremented, so 0 never matches it and isLoading stays
    // false until doWebRequest records the new generation.
    loadingGeneration_ = 0;
    failures_ = 0;
    stopBackoff();
    clearItems();
    thumbnailItems_.clear();

    tableView_ = ui::View::make<ui::TableView>(Rect(0, 0, w, h - kToolbarHeight), ui::TableViewStyle::Plain);
    auto keep = self();
    // The aliasing constructor points at this screen's interface while sharing the screen's
    // ownership, so the table keeps the whole screen alive.
    tableView_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(keep, this));
    tableView_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(keep, this));
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setAutoresizingMask(ui::FlexibleHeight);
    tableView_->setRowHeight(rowHeight());
    v->addSubview(tableView_);

    toolbar_ = ui::View::make<ui::Toolbar>(Rect(0, h - kToolbarHeight, w, kToolbarHeight));
    toolbar_->setBackgroundColor(Color::darkGrayColor());
    toolbar_->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleRightMargin);
    std::vector<std::shared_ptr<ui::BarButtonItem>> items{
        ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FlexibleSpace)};
    options_ = makeOptions();
    std::weak_ptr<ListScreenViewController> weak = keep;
    // Each button captures its index and a weak pointer, so the button doesn't keep the screen
    // alive. The index relies on options_ keeping the size it gets here.
    for (size_t i = 0; i < options_.size(); ++i) {
        Option& o = options_[i];
        // The saved key is read before the title is made, so the button shows the stored choice
        // from the start.
        o.currentKey = UserConfig::getConfig(o.configKey).str();
        o.button = makeOptionButton(o.buttonWidth, optionTitle(o));
        o.button->addTarget(ui::TouchUpInside, [weak, i](ui::Control&) {
            if (auto s = weak.lock()) s->openOption(i);
        });
        items.push_back(ui::BarButtonItem::withCustomView(o.button));
    }
    // Extra views follow the options, so they end up rightmost in the toolbar.
    for (auto& extra : extraToolbarViews()) items.push_back(ui::BarButtonItem::withCustomView(extra));
    toolbar_->setItems(std::move(items));
    v->addSubview(toolbar_);

    // The first load starts as soon as the view exists; with hasRequest false it does nothing.
    doWebRequest();
}

void ListScreenViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // Only the thumbnails go; rows rebuilt afterwards fetch theirs again through requestThumbnail.
    thumbnailItems_.clear();
}

// ---- loading ----

void ListScreenViewController::showLoadingView() { LoadingView::showOver(*view()); }

void ListScreenViewController::removeLoadingView() {
    LoadingView::removeFrom(*view());
    // Separators are hidden while the loading view shows and come back here with the reloaded
    // rows.
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    tableView_->reloadData();
}

void ListScreenViewController::doWebRequest() {
    if (!hasRequest()) return;
    auto screen = self();
    const unsigned generation = generation_;
    // A paged list that already has rows keeps them on screen and prunes the cache instead of
    // covering them. A first page, or any unpaged load, shows the loading view.
    if (isPaged() && itemCount() > 0) {
        removeInvisibleThumbnail();
    } else {
        tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        showLoadingView();
    }
    // A refusal ends the load before it starts: loadingGeneration_ is never set, so isLoading
    // stays false and a later call can ask again.
    if (auto refusal = requestRefusal(); !refusal.empty()) {
        std::make_shared<LoadingViewController>()->showFadeOutView(refusal);
        removeLoadingView();
        return;
    }
    loadingGeneration_ = generation;
    // Params are read here on the main thread and moved into the worker, which only calls fetch;
    // the worker's strong screen outlives the fetch.
    Value params = requestParams();
    foundation::startWorker([screen = std::move(screen), params = std::move(params), generation]() mutable {
        Fetched fetched = screen->fetch(params);
        // The screen is let go on the main thread, so that it is never destroyed here.
        foundation::performOnMainThread(
            [&] {
                // The lambda captures screen and fetched by reference, so it relies on the
                // worker's locals still existing while it runs.
                screen->finishLoad(generation, fetched);
                screen.reset();
            },
            true);
    });
}

void ListScreenViewController::finishLoad(unsigned generation, const Fetched& fetched) {
    // The list was emptied since this load started: its answer belongs to no list.
    if (generation != generation_) return;
    loadingGeneration_ = 0;
    // Computed before storeResult, which changes itemCount; it tells whether this answer was a
    // further page.
    const bool furtherPage = isPaged() && itemCount() > 0;
    if (fetched.busy) std::make_shared<LoadingViewController>()->showFadeOutView(kBusyMessage);
    storeResult(fetched.value);
    // Only a failed further page backs off. A failed first page leaves an empty list, which has no
    // loading row to retry from.
    if (fetched.value.isNull()) {
        if (furtherPage) startBackoff();
    } else {
        // Any success resets the doubling, so the next failure waits kFirstRetryDelay again.
        failures_ = 0;
        stopBackoff();
    }
    removeLoadingView();
}

void ListScreenViewController::reloadList() {
    // Same reset as viewDidLoad. A load of generation 3 still running when this makes it 4 reaches
    // finishLoad(3) and returns at once, and its thumbnail workers skip their fetches.
    ++generation_;
    loadingGeneration_ = 0;
    failures_ = 0;
    stopBackoff();
    clearItems();
    thumbnailItems_.clear();
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Reloaded empty first, so no old rows stay visible while the new request runs.
    tableView_->reloadData();
    // The new list starts at its top.
    tableView_->setContentOffset({0, 0});
    doWebRequest();
}

// ---- paging ----

namespace {

// A page number as the service writes it: digits only, else none.
std::optional<long long> pageNumber(const std::string& text) {
    // Examples: "12" gives 12; "12a" stops before the end and " 12" fails to parse, so both give
    // none.
    long long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

}  // namespace

// Example: loaded "3" with announced "4" gives "4"; announced "3", "2", a non-string or a
// non-number gives "3". A loaded page that isn't a number always comes back unchanged.
std::string ListScreenViewController::followingPage(const std::string& loaded, const Value& announced) {
    auto current = pageNumber(loaded);
    auto next = announced.isString() ? pageNumber(announced.str()) : std::nullopt;
    return current && next && *next > *current ? announced.str() : loaded;
}

void ListScreenViewController::requestNextPage() {
    // One load at a time, none while a retry timer waits, and none without an announced page or
    // before the first page has rows.
    if (!isViewLoaded() || isLoading() || isBackingOff() || !hasMorePages() || itemCount() == 0) return;
    doWebRequest();
}

double ListScreenViewController::nextRetryDelay() const {
    // Doubles per failure from kFirstRetryDelay, capped at kLongestRetryDelay: failures 0 to 5
    // give 2, 4, 8, 16, 32 and then 60 instead of 64 seconds.
    return std::min(kFirstRetryDelay * std::pow(2.0, failures_), kLongestRetryDelay);
}

void ListScreenViewController::startBackoff() {
    // The delay is taken before failures_ grows, so the first failure waits 2 seconds and the
    // second 4.
    const double delay = nextRetryDelay();
    ++failures_;
    // Cancels any earlier timer so only one retry is pending; failures_ is left as it is.
    stopBackoff();
    std::weak_ptr<ListScreenViewController> weak = self();
    backoffTimer_ = foundation::Timer::scheduled(delay, false, [weak](foundation::Timer&) {
        auto s = weak.lock();
        if (!s) return;
        // The timer is dropped before asking again, because requestNextPage refuses while
        // isBackingOff is true; updateLoadingRow then reflects that no timer is pending.
        s->backoffTimer_.reset();
        s->updateLoadingRow();
        // Out of view the row asks again when it is next built.
        if (s->loadingRowVisible()) s->requestNextPage();
    });
    // Refreshes the loading row now that isBackingOff is true.
    updateLoadingRow();
}

void ListScreenViewController::stopBackoff() {
    if (!backoffTimer_) return;
    backoffTimer_->invalidate();
    backoffTimer_.reset();
    // Only a timer that existed changes the row; with none pending this returns at once.
    updateLoadingRow();
}

bool ListScreenViewController::loadingRowVisible() {
    // The loading row is row itemCount of section 0, one past the last item; without further pages
    // it does not exist.
    if (!tableView_ || !hasMorePages()) return false;
    for (const auto& p : tableView_->indexPathsForVisibleRows())
        if (p.section == 0 && p.row == itemCount()) return true;
    return false;
}

std::shared_ptr<ui::TableViewCell> ListScreenViewController::loadingRowCell(ui::TableView& table) {
    // Loading rows share the "Cell" identifier; the label style is set only when a cell is
    // created.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        auto label = cell->textLabel();
        label->setFont(graphics::Font::boldSystemFontOfSize(14));
        label->setTextColor(Color::darkGrayColor());
        label->setTextAlignment(ui::TextAlignment::Center);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setOpaque(false);
    }
    auto content = cell->contentView();
    // Found by kLoadingRowSpinnerTag so a reused cell keeps one spinner. It is centred: a 500 ×
    // 105 content view with side 20 puts it at (240, 42.5), and flexible margins keep it there on
    // resize.
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(content->viewWithTag(kLoadingRowSpinnerTag));
    if (!spinner) {
        spinner = ui::View::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::Gray);
        double side = ui::ActivityIndicatorView::sideFor(ui::ActivityIndicatorView::Style::Gray);
        Rect b = content->bounds();
        spinner->setFrame(Rect(b.width() / 2 - side / 2, b.height() / 2 - side / 2, side, side));
        spinner->setAutoresizingMask(ui::FlexibleMargins);
        spinner->setTag(kLoadingRowSpinnerTag);
        content->addSubview(spinner);
    }
    // While backing off the spinner stops and the label asks for a tap, which
    // didSelectRowAtIndexPath handles; otherwise the spinner runs with an empty label.
    if (isBackingOff()) {
        spinner->stopAnimating();
        cell->textLabel()->setText(kRetryText);
    } else {
        spinner->startAnimating();
        cell->textLabel()->setText("");
    }
    return cell;
}

void ListScreenViewController::updateLoadingRow() {
    // The same conditions under which numberOfRowsInSection adds the loading row; nothing is done
    // unless the table currently has a cell for it.
    if (!tableView_ || !hasMorePages() || itemCount() == 0) return;
    if (tableView_->cellForRowAtIndexPath(ui::IndexPath::forRow(itemCount(), 0))) loadingRowCell(*tableView_);
}

// ---- rows ----

int ListScreenViewController::numberOfRowsInSection(ui::TableView&, int) {
    int n = itemCount();
    // Example: 20 items with a further page announced give 21 rows, row 20 being the loading row.
    // An empty list gets no loading row even when pages remain.
    return n > 0 && hasMorePages() ? n + 1 : n;
}

std::shared_ptr<ui::TableViewCell> ListScreenViewController::makeItemCell(ui::TableView& table, int row) {
    auto cell = dequeueMovieCell(table);
    // Cells are reused: clearing the old image and movie id first keeps a previous row's thumbnail
    // and id from showing before this row's arrive.
    if (cell->imageView()) cell->imageView()->setImage(nullptr);
    cell->setMovieId("");
    fillCell(*cell, row);
    // Served from the cache at once, or fetched in the background and set later by
    // thumbnailArrived.
    requestThumbnail(static_cast<unsigned>(row), *cell);
    return cell;
}

std::shared_ptr<ui::TableViewCell> ListScreenViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& p) {
    if (hasMorePages() && itemCount() > 0 && p.row == itemCount()) {
        // The request waits until the table has laid out (the loader's first step runs on
        // the main thread after what runs there now).
        std::weak_ptr<ListScreenViewController> weak = self();
        // The weak pointer lets a screen that is gone skip the request; requestNextPage's own
        // guards drop repeats when the row is built again.
        foundation::RunLoop::main().post([weak] {
            if (auto s = weak.lock()) s->requestNextPage();
        });
        return loadingRowCell(table);
    }
    return makeItemCell(table, p.row);
}

// ---- thumbnails ----

void ListScreenViewController::requestThumbnail(unsigned row, RankingCell& cell) {
    auto cached = thumbnailItems_.find(row);
    // A cached picture is set directly with no network call.
    if (cached != thumbnailItems_.end()) {
        if (cell.imageView()) cell.imageView()->setImage(cached->second);
        return;
    }
    std::string url = thumbnailURL(static_cast<int>(row));
    // An empty address leaves the cleared image in place.
    if (!url.empty()) downloadThumbnail(row, url);
}

std::shared_ptr<graphics::Image> ListScreenViewController::fetchThumbnail(const std::string& url) {
    return fetchPicture(url, {kThumbnailWidth, kThumbnailHeight});
}

std::shared_ptr<graphics::Image> ListScreenViewController::fetchPicture(const std::string& url, foundation::Size fit) {
    if (url.empty()) return nullptr;
    net::HttpClient client;
    net::HttpRequest request = net::HttpRequest::get(url);
    // Each picture request waits up to 60 seconds, retries after timeouts up to 3 times and caps
    // its body at kMaxPictureBytes.
    request.timeoutSeconds = 60;
    request.retriesAfterTimeout = 3;
    request.maxBodyBytes = kMaxPictureBytes;
    net::HttpResponse response = client.perform(request);
    // An error page is not the picture, whatever it holds.
    if (!response.isSuccess() || response.body.empty()) return nullptr;
    // Only counts; the decode still happens here.
    if (foundation::RunLoop::main().isMainThread()) ++gDecodedOnMain;
    foundation::Bytes bytes(response.body.begin(), response.body.end());
    // The response body is emptied and asked to release its memory before decoding, so the decode
    // runs with the copy alone.
    response.body.clear();
    response.body.shrink_to_fit();
    return pictureFittingSize(bytes, fit);
}

foundation::WorkerPool& ListScreenViewController::pictureWorkers() {
    // Never destroyed: the process may end while a picture is in flight.
    static auto* pool = new foundation::WorkerPool(kPictureWorkers, "a picture worker");
    return *pool;
}

std::shared_ptr<graphics::Image> ListScreenViewController::fetchPictureOnWorkers(const std::string& url,
                                                                                foundation::Size fit) {
    // Wait is shared by the caller and the job, so it outlives whichever finishes last.
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::shared_ptr<graphics::Image> image;
    };
    // Ends the wait when the job has run or has been dropped, whichever comes.
    struct Signal {
        std::shared_ptr<Wait> wait;
        ~Signal() {
            std::lock_guard<std::mutex> lock(wait->mutex);
            wait->done = true;
            wait->cv.notify_all();
        }
    };
    auto wait = std::make_shared<Wait>();
    // Only the job holds Signal, so Signal's destructor runs when the last copy of the job is
    // released. That happens after the job ran, or when the pool discards it unrun, in which case
    // the image stays null.
    auto signal = std::make_shared<Signal>();
    signal->wait = wait;
    pictureWorkers().add([signal = std::move(signal), url, fit]() mutable {
        auto image = fetchPicture(url, fit);
        {
            std::lock_guard<std::mutex> lock(signal->wait->mutex);
            // Stored under the lock before signal is released, so the waiter never sees done
            // without the image.
            signal->wait->image = std::move(image);
        }
        signal.reset();
    });
    std::unique_lock<std::mutex> lock(wait->mutex);
    // The predicate guards against spurious wakeups; the caller blocks until done, with no
    // timeout.
    wait->cv.wait(lock, [&] { return wait->done; });
    return std::move(wait->image);
}

int ListScreenViewController::thumbnailsDecodedOnMainThread() { return gDecodedOnMain.load(); }

void ListScreenViewController::downloadThumbnail(unsigned row, const std::string& url) {
    auto screen = self();
    const unsigned generation = generation_;
    pictureWorkers().add([screen = std::move(screen), row, url, generation]() mutable {
        // Checked on the worker so a stale list's thumbnails skip the network and free the three
        // workers for the new list; a skipped fetch hands back null.
        auto image = generation == screen->generation_.load() ? fetchThumbnail(url) : nullptr;
        foundation::performOnMainThread(
            [&] {
                // Same by-reference capture as in doWebRequest: image and screen belong to this
                // worker.
                screen->thumbnailArrived(generation, row, url, image);
                screen.reset();
            },
            true);
    });
}

void ListScreenViewController::thumbnailArrived(unsigned generation, unsigned row, const std::string& url,
                                                const std::shared_ptr<graphics::Image>& image) {
    // A picture of an emptied list, or of a row that now shows another movie, is not this row's.
    if (generation != generation_ || !image) return;
    // A row number alone doesn't say which movie the row holds now, so the row must still exist
    // and still want this address.
    if (static_cast<int>(row) >= itemCount() || thumbnailURL(static_cast<int>(row)) != url) return;
    // Cached even when the row is off screen, so the picture shows without a fetch when the row is
    // built again.
    thumbnailItems_[row] = image;
    if (!tableView_) return;
    auto cell = std::dynamic_pointer_cast<RankingCell>(
        tableView_->cellForRowAtIndexPath(ui::IndexPath::forRow(static_cast<int>(row), 0)));
    // Only a row currently on screen gets the picture now; others pick it up from the cache.
    if (cell && cell->imageView()) cell->imageView()->setImage(image);
}

void ListScreenViewController::removeInvisibleThumbnail() {
    // The kept entries are collected separately and swapped in; with no table the cache ends up
    // empty.
    ThumbnailCache newThumbnailItems;
    if (tableView_) {
        for (const auto& p : tableView_->indexPathsForVisibleRows()) {
            if (p.section != 0 || p.row < 0) continue;
            auto it = thumbnailItems_.find(static_cast<unsigned>(p.row));
            if (it != thumbnailItems_.end()) newThumbnailItems.insert(*it);
        }
    }
    thumbnailItems_.swap(newThumbnailItems);
}

// ---- options ----

void ListScreenViewController::openOption(size_t index) {
    // An open picker (popover_ set) blocks a second one, and an out-of-range index is ignored.
    if (index >= options_.size() || popover_) return;
    Option& o = options_[index];
    auto list = std::make_shared<OptionListViewController>();
    // The tag is how the dismiss callback finds this option again.
    list->view()->setTag(o.tag);
    list->setSelectedKey(o.pickerShowsSavedKey ? UserConfig::getConfig(o.configKey).str() : o.currentKey);
    list->setDataSource(o.items);
    popover_ = ui::PopoverController::make(list);
    // The delegate aliases this screen's ownership, so the popover keeps the screen alive while it
    // is shown.
    popover_->setDelegate(std::shared_ptr<ui::PopoverControllerDelegate>(self(), this));
    popover_->setPopoverContentSize(o.pickerSize);
    list->setPopoverController(popover_);
    popover_->presentFromRect(o.button->bounds(), o.button.get(), ui::PopoverArrowAny, true);
}

void ListScreenViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    // keep holds the screen through the callback, which resets popover_ at its end.
    auto keep = self();
    auto list = std::dynamic_pointer_cast<OptionListViewController>(popover.contentViewController());
    if (list) {
        auto row = list->tableView()->indexPathForSelectedRow();
        int tag = list->view()->tag();
        // Matched by the tag set in openOption; an unmatched tag, no selection or a row outside
        // the items changes nothing.
        auto option = std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.tag == tag; });
        if (row && option != options_.end() && row->row >= 0 && static_cast<size_t>(row->row) < option->items.size()) {
            const OptionListItem& item = option->items[static_cast<size_t>(row->row)];
            // Picking the current key again saves nothing and does not reload.
            if (item.key != option->currentKey) {
                option->currentKey = item.key;
                option->button->setTitle(optionTitle(*option));
                // Order matters: optionChanged expects the key to be stored on the option and
                // saved already.
                UserConfig::saveConfig(option->configKey, Value(item.key));
                optionChanged(*option);
            }
        }
        // The picker's link to the popover is cleared, and popover_ is reset below, so the next
        // openOption can proceed.
        list->setPopoverController(nullptr);
    }
    popover_.reset();
}

// By default a changed option empties the list and loads it again with the new key.
void ListScreenViewController::optionChanged(Option&) { reloadList(); }

// ---- opening a movie ----

void ListScreenViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Keeps the screen alive for the whole handler.
    auto keep = self();
    if (p.row >= itemCount()) {
        // The loading row: after a failure a tap asks again at once.
        table.deselectRowAtIndexPath(p, false);
        if (isBackingOff()) {
            stopBackoff();
            requestNextPage();
        }
        return;
    }
    // Every tap on a movie row prunes the cache to the visible rows before the page opens.
    removeInvisibleThumbnail();
    auto cell = std::dynamic_pointer_cast<RankingCell>(table.cellForRowAtIndexPath(p));
    if (!cell) return;
    // The id and title are read from the cell as displayed, not from the items.
    const std::string movieId = cell->movieId();
    const std::string title = cell->titleLabel() ? cell->titleLabel()->text() : std::string();
    // A record without a movie id has no page to open.
    if (!UtilEx::isAcceptedMovieId(movieId)) return;
    auto container = slideViewController();
    if (!container) return;
    auto page = OrnivoAppDelegate::makeMoviePage(movieId, title);
    page->setTitle(title);
    // The new page joins the group movieGroupTag picks in this container.
    container->addSlideViewController(page, movieGroupTag(), true);
}
