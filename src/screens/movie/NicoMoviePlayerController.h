#pragma once
// The program's movie player: the platform player without controls of its own, under the
// comment overlay (viewer comments at the moment of the movie they were posted at), a
// control set (play, comments, full screen, repeat, a seek slider with time texts, the
// volume in full screen), a loading text and a notice for streamed movies. Shown embedded
// in the movie page, full screen, or full-screen-only (the web browser's direct play).
//
// Main thread only. The comment clock ticks every 0.01 s; each tick first takes away the
// comments whose time has passed, then creates those that became due. Timers and
// notification observers hold the controller weakly.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextLayer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VolumeView.h"
#include "screens/shell/ActivePlayer.h"

class Comment;

// The restart kinds of startCommentLayer.
enum _COMMENT_START_TYPE {
    COMMENT_START_RESUME = 1,
    COMMENT_START_SEEK_BACKWARD = 2,
    COMMENT_START_SEEK_FORWARD = 3,
};

// One comment on screen: its text layer and its comment, with what the clock and the
// stacking read of it on every tick (read once, when it is created).
struct CommentInfo {
    enum class Kind { Top, Bottom, Scrolling };
    std::shared_ptr<ui::TextLayer> textLayer;
    std::shared_ptr<Comment> moComment;
    std::int64_t vpos = 0;
    Kind kind = Kind::Scrolling;  // top when "ue" is present, else bottom for "shita"
};

class NicoMoviePlayerController : public ui::ViewController, public ActivePlayer {
public:
    using CommentList = std::vector<std::shared_ptr<Comment>>;

    // The platform player comes from the factory (the real one unless a test hands its own).
    explicit NicoMoviePlayerController(media::MoviePlayerFactory makePlayer = media::makeMoviePlayer);
    ~NicoMoviePlayerController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // ---- what other screens call ----
    // The inactive player's tap: the action runs while the target lives (not owned).
    void onTapMoviePlayer(std::function<void()> action, std::weak_ptr<void> target);
    void layoutSubviews();
    // A new list while a movie is loaded takes its place as after a seek to the present
    // time: the old list's index means nothing in it.
    void setMovieComments(CommentList comments);
    const CommentList& movieComments() const { return movieComments_; }
    void activeMovie();
    void fullScreenMode();
    void playMovieFromUrl(const std::string& url);
    void playMovieFromFile(const std::string& path);
    void inactiveMovie() override;
    bool isActive() const { return isActive_; }

    // ---- comment overlay: timing ----
    void setupComments();
    void showComment();  // one tick of the comment clock
    void deleteCommentLayer(float time);
    // The most expired comments' layers one tick takes apart. An expired comment leaves the
    // picture and the stacking in its tick; its layer, hidden, waits for the next ticks
    // when more than this expire at once, so that a burst's end holds no tick long. Counted,
    // not timed, as the creations are: 500 are a millisecond or two on a 2-core machine.
    static constexpr std::size_t kDismantledPerTick = 500;
    void stopCommentLayer();
    void startCommentLayer(float currentTime, int startType);
    void toggleComment();

    // ---- comment overlay: layout ----
    void createCommentLayer(const std::shared_ptr<Comment>& comment, double currentTime, bool pause);
    static bool commentType(const std::string& mail, const std::string& word);
    int commentFontSize(const std::string& mail) const;
    static graphics::Color commentColor(const std::string& mail);
    double adjustsFontSizeToFitWidth(const ui::TextLayer& layer, int fontSize) const;
    static bool checkCollisionHeight(const ui::Layer& layer, const ui::Layer& target);
    bool checkCollisionWidth(const CommentInfo& comment, const CommentInfo& target, double currentTime) const;
    static double getPositionAtVpos(double vpos, double screenWidth, double startPosition, double speed);

    // ---- playback and controls ----
    void togglePlay();
    void toggleRepeat();
    void toggleFullScreen();
    void toggleZoom();
    void updateSeekSlider() {}
    void startSeekSlider();
    void endSeekSlider();
    void updatePlaybackTime();
    static std::string timeStringForSeconds(double seconds);
    std::shared_ptr<graphics::Image> seekSliderProgressImage(const std::string& type) const;
    void showPlayerControls();
    void hidePlayerControls();
    void setupPlayerControls();
    void setupPlayerFullScreenControls();

    // ---- gestures ----
    void didPlayerTapGesture(ui::TapGestureRecognizer& recognizer);
    void didPlayerPinchGesture(ui::PinchGestureRecognizer& recognizer);

    // ---- the platform player's notifications ----
    void durationAvailable();
    void finishPlayback(const foundation::Notification& n);
    void playbackStateDidChange();

    // A platform player made beforehand by this controller's factory (off the main thread,
    // where its engine's start holds no frame), used when the view loads instead of one made
    // then. Only before the view is loaded.
    void usePreparedMoviePlayer(std::shared_ptr<media::MoviePlayer> player) { preparedPlayer_ = std::move(player); }

    // ---- state (read by the movie page and by tests) ----
    media::MoviePlayer& moviePlayer() const { return *moviePlayer_; }
    const std::vector<CommentInfo>& showComments() const { return showComments_; }
    std::int64_t commentIndex() const { return commentIndex_; }
    bool isShowComment() const { return showComment_; }
    bool showControls() const { return showControls_; }
    bool onSeeking() const { return onSeeking_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool isFullScreenMode() const { return isFullScreenMode_; }
    bool isPlaying() const { return isPlaying_; }
    bool movieStarted() const { return movieStarted_; }
    media::MoviePlaybackState beforePlaybackState() const { return beforePlaybackState_; }
    bool commentClockRunning() const { return commentTimer_ && commentTimer_->isValid(); }
    bool playbackClockRunning() const { return playbackTimer_ && playbackTimer_->isValid(); }

    const std::shared_ptr<ui::View>& controlView() const { return controlView_; }
    const std::shared_ptr<ui::View>& overlayView() const { return overlayView_; }
    const std::shared_ptr<ui::View>& controlPanelView() const { return controlPanelView_; }
    const std::shared_ptr<ui::View>& controlFullScreenPanelView() const { return controlFullScreenPanelView_; }
    const std::shared_ptr<ui::View>& seekView() const { return seekView_; }
    const std::shared_ptr<ui::Slider>& seekSlider() const { return seekSlider_; }
    const std::shared_ptr<ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<ui::Button>& commentButton() const { return commentButton_; }
    const std::shared_ptr<ui::Button>& fullScreenButton() const { return fullScreenButton_; }
    const std::shared_ptr<ui::Button>& repeatButton() const { return repeatButton_; }
    const std::shared_ptr<ui::Label>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<ui::Label>& timeRemainingLabel() const { return timeRemainingLabel_; }
    const std::shared_ptr<ui::Label>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<ui::Label>& noticeLabel() const { return noticeLabel_; }
    const std::shared_ptr<ui::ImageView>& playImageView() const { return playImageView_; }
    const std::shared_ptr<ui::NavigationBar>& controlBar() const { return controlBar_; }
    const std::shared_ptr<ui::VolumeView>& volumeView() const { return volumeView_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinch_; }
    // The seek slider's track images as last drawn ("min" and "max").
    const std::shared_ptr<graphics::Image>& minimumTrackImage() const { return minimumTrackImage_; }
    const std::shared_ptr<graphics::Image>& maximumTrackImage() const { return maximumTrackImage_; }

    // The random rows of a full overlay come from here (tests seed it).
    void seedRandomRows(std::uint32_t seed) { random_.seed(seed); }

    static constexpr const char* kLoadingText = "読み込み中...";
    static constexpr const char* kPlaybackErrorText = "再生エラー";
    static constexpr const char* kNoticeText = "再生が開始されない場合はダウンロードが必要です";

private:
    std::weak_ptr<NicoMoviePlayerController> weakSelf();
    void createPlayerControls();
    void stopCommentClock();
    void clearCommentLayers();
    void dismantleExpiredLayers();
    void positionCommentIndex(float currentTime, bool clearFirst);
    void takeVolume();
    void giveVolumeBack();
    void setButtonImage(ui::Button& button, const std::string& name, const graphics::Color& color);
    graphics::Size overlaySize() const;
    // A top or bottom comment's fitted size and its line measured at that size.
    struct FittedLine {
        double size;
        graphics::Size measured;
    };
    FittedLine fitLine(const std::string& body, int fontSize) const;

    media::MoviePlayerFactory makePlayer_;
    std::shared_ptr<media::MoviePlayer> preparedPlayer_;
    std::shared_ptr<media::MoviePlayer> moviePlayer_;
    std::vector<foundation::NotificationCenter::Token> observers_;

    std::shared_ptr<ui::View> controlView_, overlayView_, parentView_, controlPanelView_,
        controlFullScreenPanelView_, seekView_;
    std::shared_ptr<ui::VolumeView> volumeView_;
    std::shared_ptr<ui::VolumeControl> volumeControl_;  // the player's level, while it is active
    std::shared_ptr<ui::GradientLayer> panelGradient_;
    std::shared_ptr<ui::Slider> seekSlider_;
    std::shared_ptr<ui::Button> playButton_, commentButton_, fullScreenButton_, repeatButton_;
    std::shared_ptr<ui::Label> currentTimeLabel_, timeRemainingLabel_, loadingLabel_, noticeLabel_;
    std::shared_ptr<ui::ImageView> playImageView_;
    std::shared_ptr<ui::NavigationBar> controlBar_;
    std::shared_ptr<ui::NavigationItem> controlBarItem_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<foundation::Timer> playbackTimer_, commentTimer_;
    std::shared_ptr<graphics::Image> minimumTrackImage_, maximumTrackImage_;

    CommentList movieComments_;
    std::vector<CommentInfo> showComments_;
    std::unordered_set<const Comment*> onScreen_;  // the comments of showComments_
    // Expired comments' layers, hidden but still on the overlay, oldest first.
    std::deque<std::shared_ptr<ui::Layer>> expiredLayers_;
    std::int64_t commentIndex_ = -1;
    float lastTickTime_ = -1;  // the clock's time at the last tick or restart; -1 none

    bool isActive_ = false;
    bool showComment_ = true;
    bool showControls_ = false;
    bool onSeeking_ = false;
    bool isFullScreen_ = false;
    bool isPlaying_ = false;
    bool isFullScreenMode_ = false;
    bool movieStarted_ = false;
    media::MoviePlaybackState beforePlaybackState_ = media::MoviePlaybackState::Stopped;
    graphics::Rect parentRect_;

    std::function<void()> onTapAction_;
    std::weak_ptr<void> onTapTarget_;
    std::mt19937 random_{std::random_device{}()};
};
