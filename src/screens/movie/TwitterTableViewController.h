#pragma once
// The landscape right pane that shows a tweet search: the movie page's hash tag ("#<id>",
// handed over with setKeyword + callWebRequest) or, until one is handed over, the
// TWEET_DEFAULT_HASH setting. Rows are as high as their wrapped text; pulling the list
// down searches again; the toolbar's menu goes back to the default tag or opens the search
// in the Twitter application.
//
// Loads are not serialised: each one carries the list's generation, and an answer of an
// older one is dropped; the pull-to-refresh header's loading state ends when the load it
// started answers, whether that answer is kept, dropped or a failure.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "screens/movie/MoviePanes.h"
#include "screens/shell/RefreshHeaderViewEx.h"

class TwitterTableViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public ui::TableViewRowHeightDelegate,
                                   public ui::PopoverControllerDelegate,
                                   public RefreshHeaderViewDelegate,
                                   public TweetSearchPane {
public:
    static constexpr double kPaneWidth = 256;
    static constexpr double kToolbarHeight = 44;
    // The row's picture view, as the interface file lays it out (for a cell without one).
    static constexpr foundation::Size kAvatarSize{48, 48};
    static constexpr const char* kShowDefaultKey = "showDefaultTweet";
    static constexpr const char* kOpenKey = "openTweet";

    using ThumbnailCache = std::map<unsigned, std::shared_ptr<graphics::Image>>;

    TwitterTableViewController();

    // The movie page's hand-over and the menu: the keyword (none for the default tag), then
    // a fresh load.
    void setKeyword(const std::string& keyword) override { keyword_ = keyword; }
    void resetKeyword() { keyword_.reset(); }
    void callWebRequest() override;

    const std::optional<std::string>& keyword() const { return keyword_; }
    // The keyword searched: the handed-over one, else TWEET_DEFAULT_HASH.
    std::string searchKeyword() const;
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::BarButtonItem>& actionItem() const { return actionItem_; }
    const std::shared_ptr<RefreshHeaderViewEx>& refreshHeaderView() const { return refreshHeaderView_; }
    const foundation::Value& listItems() const { return listItems_; }
    const ThumbnailCache& thumbnailItems() const { return thumbnailItems_; }
    bool isReloading() const { return reloading_; }
    // A load of the current list is running.
    bool isLoading() const { return loadingGeneration_ == generation_; }

    // The row height of a tweet's text: 68, or the text's height + 36 when it needs more than 35.
    static double rowHeightForText(const std::string& text);
    // "<TwitterAppSearchURL><the keyword, URL-encoded>".
    static std::string appSearchURL(const std::string& keyword);

    void doWebRequest();
    // The author's picture, fetched and shrunk to fit the row's picture view on the picture workers.
    void downloadThumbnail(unsigned row, const std::string& url, foundation::Size fit);
    void doAction(ui::BarButtonItem& sender);
    void reloadTableViewDataSource();
    void doneLoadingTableViewData();

    void viewDidLoad() override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

    void refreshTableHeaderDidTriggerRefresh(ui::RefreshTableHeaderView&) override;
    bool refreshTableHeaderDataSourceIsLoading(ui::RefreshTableHeaderView&) override { return reloading_; }

private:
    void finishLoad(unsigned generation, bool refresh, const foundation::Value& result);
    void thumbnailArrived(unsigned generation, unsigned row, const std::string& url,
                          const std::shared_ptr<graphics::Image>& image);
    void startLoad(bool refresh);
    void showLoadingView();
    void removeLoadingView();
    std::shared_ptr<TwitterTableViewController> self();

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> actionItem_;
    std::shared_ptr<RefreshHeaderViewEx> refreshHeaderView_;
    std::shared_ptr<ui::PopoverController> popover_;
    foundation::Value listItems_ = foundation::Value(foundation::Array{});
    ThumbnailCache thumbnailItems_;
    std::optional<std::string> keyword_;
    bool reloading_ = false;
    // Written on the main thread; read by the picture workers too, which skip the fetch of an
    // older list (the main thread still drops its result), so that a new list does not wait
    // behind the old one's pictures.
    std::atomic<unsigned> generation_{1};
    unsigned loadingGeneration_ = 0;  // 0: none running
    unsigned refreshGeneration_ = 0;  // the generation the running pull-to-refresh loads; 0: none
};
