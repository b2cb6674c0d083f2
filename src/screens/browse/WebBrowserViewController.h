#pragma once
// The built-in web browser: the service's own pages in a web view, kept logged in without
// asking (one automatic login per navigation, on a worker behind the busy box), the movie
// of a watch page recognised with a notice written into the page's player area, a site
// search with its own sort order, a movie-id field, a download menu (download, or play in a
// full-screen-only player) and a menu of four service pages.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/TaskManager.h"
#include "platform/foundation/Value.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "screens/shell/OptionListViewController.h"

class NicoMoviePlayerController;
namespace media { class MoviePlayer; }

class WebBrowserViewController : public ui::ViewController,
                                 public web::WebViewDelegate,
                                 public ui::SearchBarDelegate,
                                 public ui::TextFieldDelegate,
                                 public ui::PopoverControllerDelegate {
public:
    static constexpr double kPanelWidth = 711;
    static constexpr int kSortListTag = 1;
    static constexpr int kDownloadListTag = 2;
    static constexpr int kShortcutListTag = 3;

    using PlayerFactory = std::function<std::shared_ptr<media::MoviePlayer>()>;
    // The direct-play player's own player comes from the factory (the real one by default).
    WebBrowserViewController();
    explicit WebBrowserViewController(PlayerFactory makePlayer);
    ~WebBrowserViewController() override;

    const std::shared_ptr<web::WebView>& webView() { view(); return webView_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonRelaod() const { return barButtonRelaod_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonBack() const { return barButtonBack_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonForward() const { return barButtonForward_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonDownload() const { return barButtonDownload_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonShortcut() const { return barButtonShortcut_; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::TextField>& textFieldMovieId() const { return textFieldMovieId_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentedTarget() const { return segmentedTarget_; }
    const std::shared_ptr<ui::PopoverController>& downloadPopoverController() const { return downloadPopover_; }
    const std::shared_ptr<ui::PopoverController>& shortcutPopoverController() const { return shortcutPopover_; }
    const std::shared_ptr<NicoMoviePlayerController>& nicoMoviePlayerController() const { return player_; }
    const std::string& movieId() const { return movieId_; }
    const std::string& conditionSort() const { return conditionSort_; }
    const std::vector<OptionListItem>& sortCategory() const { return sortCategory_; }
    const CommentSet& movieComments() const { return movieComments_; }
    const foundation::Value& movieDetail() const { return movieDetail_; }
    const foundation::Value& movieInfo() const { return movieInfo_; }
    bool isLoggedError() const { return isLoggedError_; }
    void setIsLoggedError(bool e) { isLoggedError_ = e; }
    // An automatic login is under way (its worker has not answered yet).
    bool isLoggingIn() const { return loggingIn_; }

    // The rows of the two menus.
    static std::vector<OptionListItem> downloadMenu();
    static std::vector<OptionListItem> shortcutMenu();
    // The script that answers the movie id of the page shown: the site's address matched
    // literally, the id alone (without a query, a fragment or a further path).
    static std::string movieIdScript();
    // The script that writes the notice into the watch page's player area.
    static std::string noticeScript(const std::string& notice);
    // The notice for a page's movie id.
    static std::string noticeForMovieId(const std::string& movieId);

    std::string getMovieId();
    void goHomePage();

    void doReload(ui::BarButtonItem& item);
    void doDownload(ui::BarButtonItem& item);
    void doShortcut(ui::BarButtonItem& item);
    void doWebRequest();
    void doDirectPlay();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // web view
    void webViewDidStartLoad(web::WebView& webView) override;
    void webViewDidFinishLoad(web::WebView& webView) override;
    void didFailLoadWithError(web::WebView& webView, const web::WebError& error) override;
    // search bar, movie-id field, menus
    void searchBarSearchButtonClicked(ui::SearchBar& searchBar) override;
    void searchBarResultsListButtonClicked(ui::SearchBar& searchBar) override;
    bool textFieldShouldReturn(ui::TextField& textField) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

private:
    std::shared_ptr<WebBrowserViewController> self();
    void handleLoggedInPage();
    void startAutomaticLogin();
    void finishAutomaticLogin(int answer);
    std::shared_ptr<ui::PopoverController> presentMenu(int tag, std::vector<OptionListItem> rows, graphics::Size size,
                                                       const ui::BarButtonItem& item);
    void menuChosen(const std::string& key);
    void startDirectPlay(const std::string& url);
    void dropPlayer();
    void loadURL(const std::string& url);
    void setReloadImage(bool loading);
    void showToolbarItems();

    PlayerFactory makePlayer_;
    std::shared_ptr<web::WebView> webView_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> barButtonRelaod_, barButtonBack_, barButtonForward_, barButtonDownload_,
        barButtonShortcut_;
    std::shared_ptr<ui::TextField> textFieldMovieId_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::SegmentedControl> segmentedTarget_;
    std::shared_ptr<ui::PopoverController> downloadPopover_, shortcutPopover_;
    std::shared_ptr<NicoMoviePlayerController> player_;
    std::string movieId_;
    std::string conditionSort_;
    std::vector<OptionListItem> sortCategory_;
    CommentSet movieComments_;
    foundation::Value movieDetail_;
    foundation::Value movieInfo_;
    bool isLoggedError_ = false;
    // One automatic login per navigation: set when a login starts, kept through the reload
    // that follows it, cleared by any other navigation.
    bool loginTried_ = false;
    bool reloadingAfterLogin_ = false;
    bool loggingIn_ = false;
};
