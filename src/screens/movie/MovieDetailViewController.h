#pragma once
// The movie page: a header with the thumbnail, the title and the embedded player (or why
// the movie cannot be played), then the actions, the counts and details with the
// description, and the tags. Filled once, from the service (useWebRequest) or from the
// saved movie (useLocalData); the actions refresh parts of it. Its requests run on threads
// of their own; everything that touches the page, the player or the store runs on the
// main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/TaskManager.h"
#include "platform/foundation/Value.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TweetComposeViewController.h"
#include "platform/web/WebView.h"

class MovieDetail;
class NicoMoviePlayerController;
class OptionListViewController;

class MovieDetailViewController : public ui::TableViewController,
                                  public ui::TableViewRowHeightDelegate,
                                  public web::WebViewDelegate,
                                  public ui::PopoverControllerDelegate {
public:
    static constexpr double kWidth = 500;
    static constexpr size_t kTweetTitleLimit = 50;  // UTF-16 units

    // The rows of the action section, in the order they appear.
    enum class ActionRow { Download, DefList, Tweet, UpdateInfo, Reencode };

    explicit MovieDetailViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped,
                                       media::MoviePlayerFactory makePlayer = media::makeMoviePlayer);
    ~MovieDetailViewController() override;

    const std::string& movieId() const { return movieId_; }
    void setMovieId(const std::string& id) { movieId_ = id; }

    // Start the page's one load on a thread of its own and return at once.
    void useWebRequest();
    void useLocalData();

    const foundation::Value& movieDetail() const { return movieDetail_; }
    const foundation::Value& movieInfo() const { return movieInfo_; }
    const CommentSet& movieComments() const { return movieComments_; }
    bool completedWebRequest() const { return completedWebRequest_; }
    bool completedLocalData() const { return completedLocalData_; }
    bool enableDirectPlay() const { return enableDirectPlay_; }
    // The load has ended, filled or failed.
    bool loadFinished() const { return loadFinished_; }
    // What the stored load's last hand-off to the main thread did ("" before the first), so
    // that a timing of the main loop can name the pass that holds it longest.
    const std::string& localDataStep() const { return localDataStep_; }
    // The movie plays from the device (a converted file that exists).
    bool isCached() const { return movieDetail_[ "isCached" ].boolValue(); }
    const std::shared_ptr<NicoMoviePlayerController>& nicoMoviePlayerController() const { return player_; }
    const std::shared_ptr<ui::Label>& movieTitleLabel() const { return movieTitleLabel_; }
    const std::shared_ptr<ui::ImageView>& thumbImageView() const { return thumbImageView_; }
    const std::shared_ptr<web::WebView>& webViewDescription() const { return webViewDescription_; }
    // The header's line when the movie cannot be played (null when the player shows).
    const std::shared_ptr<ui::Label>& playerMessageLabel() const { return playerMessageLabel_; }
    const std::shared_ptr<ui::PopoverController>& movieIdPopover() const { return movieIdPopover_; }
    const std::shared_ptr<ui::TweetComposeViewController>& tweetComposer() const { return tweetComposer_; }

    std::vector<ActionRow> actionRows() const;
    std::string actionRowText(ActionRow row) const;

    // ---- rules shared with tests and the browser ----
    // Streamable: "mp4", or an economy version exists (a missing size_low counts as one).
    static bool canDirectPlay(const foundation::Value& thumbInfo);
    // The "option" of a direct play ("eco=1"), or "" for none.
    static std::string economyOption(const foundation::Value& thumbInfo, bool economySetting);
    static std::string tweetText(const std::string& title, const std::string& movieId);
    static std::string watchURL(const std::string& movieId);
    // The id a description link names after the prefix ("/watch/" or "/mylist/"): cut at
    // "?", "#" or "/"; none when what remains is no movie id (a group id: not digits).
    static std::optional<std::string> linkedMovieId(const std::string& url);
    static std::optional<std::string> linkedGroupId(const std::string& url);
    static double descriptionRowHeight(double fittingHeight) {
        return fittingHeight + 10 < 60 ? 70 : fittingHeight + 10;
    }
    // C: a saved movie whose file exists below the caches folder and is no raw download.
    static bool isCachedMovie(const std::shared_ptr<MovieDetail>& movie);
    static bool isCachedMoviePath(const std::string& moviePath);

    // ---- the view and the table ----
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const ui::IndexPath& p) override;

    bool shouldStartLoadWithRequest(web::WebView&, const web::URLRequest& request, web::NavigationType type) override;
    void webViewDidFinishLoad(web::WebView&) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

    // ---- playback ----
    void onTapMoviePlayer();
    void doFlvInfoRequest();

    // ---- background actions (each runs on its own thread) ----
    void doCommentRequest();
    void doUpdateMovieInfo();
    void doAddDefList();

private:
    std::shared_ptr<MovieDetailViewController> self();
    void doWebRequest();
    void doLocalData();
    // The header and the description's web view (whose load the caller starts).
    void buildHeader();
    // From the page's worker: the header's player, its engine started here (for longer than
    // a frame) and its view made in a hand-off of its own.
    void preparePlayer(const char* step);
    // From the page's worker, after a turn of the main loop: the table and the description's
    // load in a hand-off of their own, after the header's. The description comes prepared.
    void showTableAndDescription(const char* step, const std::string& description);
    // The description as its web view loads it, made on the page's worker: its preparation
    // grows with the text, and the main thread only hands the result to the view.
    static std::string descriptionHtml(const std::string& description);
    void loadDescriptionHtml(const std::string& html);
    void primeRightPane();
    void queueTask();
    void composeTweet();
    void openMovieIdMenu(ui::TableView& table, const ui::IndexPath& p);
    void openTagSearch(const std::string& tag);
    void openInBrowser(const std::string& url);
    void openMoviePage(const std::string& movieId);
    void openUserMyList(const std::string& groupId);
    static std::shared_ptr<graphics::Image> fetchThumbnail(const std::string& url);
    static void showMessage(const std::string& text);

    std::string movieId_;
    media::MoviePlayerFactory makePlayer_;
    foundation::Value movieDetail_;
    foundation::Value movieInfo_;
    CommentSet movieComments_;
    bool completedWebRequest_ = false;
    bool completedLocalData_ = false;
    bool enableDirectPlay_ = false;
    bool loadFinished_ = false;
    std::string localDataStep_;
    std::shared_ptr<NicoMoviePlayerController> player_;
    std::shared_ptr<ui::Label> movieTitleLabel_;
    std::shared_ptr<ui::ImageView> thumbImageView_;
    std::shared_ptr<ui::Label> playerMessageLabel_;
    std::shared_ptr<web::WebView> webViewDescription_;
    std::shared_ptr<ui::PopoverController> movieIdPopover_;
    std::shared_ptr<ui::TweetComposeViewController> tweetComposer_;
};
