#pragma once
// The list screen every movie list (and the tweet list) is built on: a 500-wide panel with a
// table of 105-high rows and a toolbar of option buttons at the bottom. Its rows come from
// the service on a background worker behind the inline loading view; each built
// row gets its thumbnail, shrunk on the picture workers, into a cache keyed by row number (pruned
// to the visible rows on every tap, emptied on a memory warning); option pickers open in
// popovers, save the chosen key and load again only on a change; a tapped row opens the
// movie page as a new panel. Lists that page add a loading row at the end that asks for
// the next page, one load at a time, backing off after failures.
//
// Every load and thumbnail worker carries the list's generation: emptying the list (an
// option change, a reload) starts a new one, and results of an older one are dropped.
// Items, pages and the cache are touched on the main thread only; a worker keeps its
// screen alive and lets it go on the main thread.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/RankingCell.h"
#include "screens/shell/OptionListViewController.h"

class SlideViewController;

class ListScreenViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::PopoverControllerDelegate {
public:
    static constexpr double kPanelWidth = 500;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kThumbnailWidth = 70;
    static constexpr double kThumbnailHeight = 53;
    // The first pause after a failed further page, doubled after each failure up to the limit.
    static constexpr double kFirstRetryDelay = 2;
    static constexpr double kLongestRetryDelay = 60;
    // Tag of the spinner in the loading row.
    static constexpr int kLoadingRowSpinnerTag = 11;

    // One list option: a toolbar button showing the current choice and a picker over its table.
    struct Option {
        int tag = 0;                 // the picker's view tag
        std::string configKey;       // where the key is saved
        std::string format;          // the button title, "%@" standing for the label
        std::vector<OptionListItem> items;
        graphics::Size pickerSize;
        double buttonWidth = 120;
        // The picker checks the saved key read when it opens, not this screen's own.
        bool pickerShowsSavedKey = false;
        std::string currentKey;
        std::shared_ptr<ui::Button> button;
    };

    // What a worker fetched: the service client's answer (null on any failure) and whether
    // the failure was the service's busy page.
    struct Fetched {
        foundation::Value value;
        bool busy = false;
    };

    using ThumbnailCache = std::map<unsigned, std::shared_ptr<graphics::Image>>;

    ListScreenViewController();
    ~ListScreenViewController() override;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    // Main thread only.
    const ThumbnailCache& thumbnailItems() const { return thumbnailItems_; }
    const std::vector<Option>& options() const { return options_; }
    std::vector<Option>& options() { return options_; }
    unsigned listGeneration() const { return generation_; }
    // A load of the current list is running.
    bool isLoading() const { return loadingGeneration_ == generation_; }
    // Waiting after a failed further page before asking again.
    bool isBackingOff() const { return backoffTimer_ != nullptr; }
    double nextRetryDelay() const;
    // The panel container that movie pages go into; the shell's unless one was set.
    std::shared_ptr<SlideViewController> slideViewController() const;
    // Not owned: the container owns its panels.
    void setSlideViewController(const std::shared_ptr<SlideViewController>& c) { slideViewController_ = c; }

    // The loader: the loading view (first load only, for paged lists), then the request on a
    // new worker; the answer is stored on the main thread.
    void doWebRequest();
    // The thumbnail worker of one row.
    void downloadThumbnail(unsigned row, const std::string& url);
    // Keeps only the visible rows' thumbnails.
    void removeInvisibleThumbnail();
    // Empties the list and the cache and loads again (a changed option, the reload button).
    void reloadList();
    // Opens the picker of an option (by its index) from its button.
    void openOption(size_t index);

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

    // The title of an option button: the format with the label of the row whose key is the
    // current one; empty when no row has it.
    static std::string optionTitle(const Option& option);
    // A toolbar button in the list screens' look.
    static std::shared_ptr<ui::Button> makeOptionButton(double width, const std::string& title);
    // Fetches a picture and decodes it for a view of the given size, shrunk to fit it (off
    // the main thread); null when it cannot be had or its header declares too much.
    static std::shared_ptr<graphics::Image> fetchPicture(const std::string& url, foundation::Size fit);
    // The same for a thumbnail: shrunk to fit 70 × 53.
    static std::shared_ptr<graphics::Image> fetchThumbnail(const std::string& url);
    // fetchPicture run on the picture workers, the calling worker waiting for it (never the
    // main thread, nor a picture worker); null also when the process ends before it ran.
    static std::shared_ptr<graphics::Image> fetchPictureOnWorkers(const std::string& url, foundation::Size fit);
    // How many thumbnails were decoded on the main thread (a diagnostic: none should be).
    static int thumbnailsDecodedOnMainThread();
    // The workers that fetch and decode every picture of the lists, the tweets and the movie
    // page. Their number bounds the pictures in flight: each holds at most kMaxPictureBytes
    // of answer (twice, while it is copied) and a decode within the codecs' declared-size
    // bound (16 MB of pixels, and up to 24 MB of a progressive JPEG's coefficients), about
    // 45 MB, so some 130 MB for the three at worst. What they hand back is view-sized (a
    // thumbnail at scale 2 is 140 x 106 pixels, 60 KB), so a list's cache of rows stays small.
    static foundation::WorkerPool& pictureWorkers();
    static constexpr int kPictureWorkers = 3;
    // Real thumbnails and avatars are tens of KB; a picture's answer may hold this much.
    static constexpr std::size_t kMaxPictureBytes = std::size_t{2} << 20;
    // The page after a loaded one: the announced page when it is a later page number, else
    // the loaded one (no further page), since a link back would repeat pages without end.
    static std::string followingPage(const std::string& loaded, const foundation::Value& announced);
    // The text of the fading message shown when the service answers that it is busy.
    static const char* const kBusyMessage;

protected:
    // ---- what each screen tells ----
    // The request's parameters, read on the main thread when a load starts.
    virtual foundation::Value requestParams() = 0;
    // The service call, on the worker.
    virtual Fetched fetch(const foundation::Value& params) = 0;
    // Stores an answer of the current list (L3); null for a failure.
    virtual void storeResult(const foundation::Value& result) = 0;
    virtual int itemCount() const = 0;
    virtual void clearItems() = 0;
    // The row's thumbnail address; empty for none.
    virtual std::string thumbnailURL(int row) const = 0;
    // Fills a movie row (R2).
    virtual void fillCell(RankingCell& cell, int row) = 0;
    // A cell for a row that is not a movie row (lists of other records override this).
    virtual std::shared_ptr<ui::TableViewCell> makeItemCell(ui::TableView& table, int row);
    // The options, in toolbar order after the flexible space; called once in viewDidLoad.
    virtual std::vector<Option> makeOptions() { return {}; }
    // Extra toolbar buttons (the reload button), placed after the options.
    virtual std::vector<std::shared_ptr<ui::View>> extraToolbarViews() { return {}; }
    // An option's key changed (it is stored and saved already): by default the list loads again.
    virtual void optionChanged(Option& option);
    // The panel group a tapped movie's page goes into; the container's current one by default.
    virtual int movieGroupTag() const;
    virtual double rowHeight() const { return RankingCell::kRowHeight; }
    // The panel's width (the side panes are narrower).
    virtual double panelWidth() const { return kPanelWidth; }
    // A movie row's cell: a free one of the table, else a new one (a compact row overrides it).
    virtual std::shared_ptr<RankingCell> dequeueMovieCell(ui::TableView& table) { return RankingCell::dequeue(table); }
    // False while the list has nothing to ask for (a pane without a movie): a load then
    // does nothing at all.
    virtual bool hasRequest() const { return true; }
    // A reason not to ask the service at all (shown as a fading message); empty to ask.
    virtual std::string requestRefusal() const { return {}; }
    // Paged lists: a further page is announced (the list then ends with the loading row).
    virtual bool hasMorePages() const { return false; }
    // Paged lists show the loading view for their first page only and prune before others.
    virtual bool isPaged() const { return false; }

    // The loading row's cell while it is built.
    std::shared_ptr<ui::TableViewCell> loadingRowCell(ui::TableView& table);
    void showLoadingView();
    void removeLoadingView();

private:
    void finishLoad(unsigned generation, const Fetched& fetched);
    void thumbnailArrived(unsigned generation, unsigned row, const std::string& url,
                          const std::shared_ptr<graphics::Image>& image);
    void requestThumbnail(unsigned row, RankingCell& cell);
    void requestNextPage();
    void startBackoff();
    void stopBackoff();
    void updateLoadingRow();
    bool loadingRowVisible();
    std::shared_ptr<ListScreenViewController> self();

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    ThumbnailCache thumbnailItems_;
    std::vector<Option> options_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::weak_ptr<SlideViewController> slideViewController_;
    // Written on the main thread; read by the picture workers too, which skip the fetch of an
    // older list (the main thread still drops its result), so that a new list does not wait
    // behind the old one's pictures.
    std::atomic<unsigned> generation_{1};
    unsigned loadingGeneration_ = 0;  // 0: none running
    int failures_ = 0;
    std::shared_ptr<foundation::Timer> backoffTimer_;
};
