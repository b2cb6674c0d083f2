#include "screens/movie/NicoMoviePlayerController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/UtilEx.h"
#include "core/models/Comment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextServices.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/NamedImages.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/media/MovieView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewAnimation.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/ViewExtensions.h"

using graphics::Color;
using graphics::Rect;
using media::MoviePlaybackState;

namespace {

// The inline panel's height: in inline mode the movie view and the comment overlay are this much
// shorter than the view.
constexpr double kControlPanelHeight = 40;
// Seconds for the full-screen transitions and the zoom change.
constexpr double kModeAnimation = 0.3;
// Seconds for the fade of the control sets in and out.
constexpr double kControlsAnimation = 0.2;
// The comment clock's period, one hundredth of a second, the unit in which vpos counts.
constexpr double kCommentPeriod = 0.01;
// The period of the clock that moves the seek slider and rewrites the time labels.
constexpr double kPlaybackPeriod = 1.0;
// A backward step of the clock larger than this is a jump (a loop, a play after the end),
// not the jitter of a position that is read while it moves.
constexpr float kBackwardJump = 0.05f;
// What one tick of the comment clock may create: a burst (thousands of comments at one
// moment) comes out over the next ticks in its order instead of in one pass that holds the
// window. Counted, not timed, so the same comments come out on any machine. 20 comments are
// a few hundred microseconds on a 2-core machine, and at 100 ticks a second far more than
// the densest real movie posts (a few dozen at one moment).
constexpr std::size_t kCommentsPerTick = 20;
// And the text the tick measures (and the next frame rasterises), in bytes of bodies: a
// dozen ordinary comments, far more than real comments carry; a tick's first comment is
// always taken whatever its length, so that a long one cannot stall those behind it.
constexpr std::size_t kBodyBytesPerTick = 1024;
// The most of a body a comment's layer lays out. The service's answers are cut where they are
// read, but a saved movie keeps the comments it was stored with; a line beyond this is, at any
// size, wider than many screens and crosses the overlay too fast to be read.
constexpr std::size_t kLaidOutBodyBytes = 1024;

// Stands in when the real player cannot be made: it plays nothing and says so.
class UnavailablePlayer : public media::MoviePlayer, public std::enable_shared_from_this<UnavailablePlayer> {
public:
    // The URL, scaling mode and repeat mode are stored so that their getters read back what was
    // set; every other setter does nothing.
    UnavailablePlayer() : view_(std::make_shared<media::MovieView>()) {}
    std::shared_ptr<media::MovieView> view() const override { return view_; }
    void setContentURL(const std::string& url) override { url_ = url; }
    std::string contentURL() const override { return url_; }
    void setMovieSourceType(media::MovieSourceType) override {}
    media::MovieSourceType movieSourceType() const override { return media::MovieSourceType::Unknown; }
    void setScalingMode(media::MovieScalingMode m) override { scaling_ = m; }
    media::MovieScalingMode scalingMode() const override { return scaling_; }
    void setRepeatMode(media::MovieRepeatMode m) override { repeat_ = m; }
    media::MovieRepeatMode repeatMode() const override { return repeat_; }
    void setInitialPlaybackTime(double) override {}
    double initialPlaybackTime() const override { return 0; }
    void prepareToPlay() override {}
    // With a URL set, a finish notification carrying the PlaybackError reason is posted on a later
    // turn of the main run loop, so finishPlayback shows the error text instead of the loading
    // text.
    void play() override {
        if (url_.empty()) return;
        std::weak_ptr<UnavailablePlayer> weak = weak_from_this();
        foundation::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (!self) return;
            foundation::Value info;
            info.set(media::kPlaybackDidFinishReasonUserInfoKey, static_cast<int>(media::MovieFinishReason::PlaybackError));
            // The sender is cast to the MoviePlayer base, the same pointer viewDidLoad captures as
            // the sender filter. The class has two bases, so the raw pointer of the derived object
            // need not compare equal.
            foundation::NotificationCenter::defaultCenter().post(media::kPlaybackDidFinishNotification, info,
                                                                 static_cast<const media::MoviePlayer*>(self.get()));
        });
    }
    void pause() override {}
    void stop() override {}
    MoviePlaybackState playbackState() const override { return MoviePlaybackState::Stopped; }
    // NaN, so updatePlaybackTime and showComment skip every tick, and setMovieComments treats the
    // movie as not playing.
    double currentPlaybackTime() const override { return std::nan(""); }
    void setCurrentPlaybackTime(double) override {}
    double duration() const override { return 0; }
    double playableDuration() const override { return 0; }
    double volume() const override { return 1; }
    void setVolume(double) override {}

private:
    std::shared_ptr<media::MovieView> view_;
    std::string url_;
    media::MovieScalingMode scaling_ = media::MovieScalingMode::AspectFit;
    media::MovieRepeatMode repeat_ = media::MovieRepeatMode::None;
};

// Splits a mail field into its words at spaces and tabs, dropping empty runs: "  ue\tred " gives
// {"ue", "red"}. The views point into mail, so mail must outlive the result.
std::vector<std::string_view> commandWords(const std::string& mail) {
    std::vector<std::string_view> words;
    std::string_view s(mail);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

// Exact word match only: "ue" is found in "ue red" but not in "uered".
bool hasWord(const std::vector<std::string_view>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// "ue" is checked first, so a mail holding both "ue" and "shita" is a top comment. A mail with
// neither, including an empty one, scrolls.
CommentInfo::Kind kindOf(const std::string& mail) {
    auto words = commandWords(mail);
    if (hasWord(words, "ue")) return CommentInfo::Kind::Top;
    if (hasWord(words, "shita")) return CommentInfo::Kind::Bottom;
    return CommentInfo::Kind::Scrolling;
}

// A comment for which isGone() holds ends the comment walk in showComment and removes its layer in
// deleteCommentLayer.
bool isFault(const Comment& c) { return c.isGone(); }

// The volume views' level, passed to the platform player while it is the active one.
class PlayerVolumeControl : public ui::VolumeControl {
public:
    // Setting the level in the constructor passes the starting level to the player. Because level_
    // starts at -1, that first call always counts as a change and notifies.
    PlayerVolumeControl(std::weak_ptr<media::MoviePlayer> player, double level) : player_(std::move(player)) {
        setVolume(level);
    }
    double volume() const override { return level_; }
    void setVolume(double level) override {
        // Non-finite levels are ignored, and the level and the player stay as they were.
        if (!std::isfinite(level)) return;
        level = std::clamp(level, 0.0, 1.0);
        bool changed = level != level_;
        level_ = level;
        // The player gets every accepted level, even an unchanged one. It is held weakly, so this
        // control does not keep the player alive, and it does nothing once the player is gone.
        if (auto p = player_.lock()) p->setVolume(level);
        // Listeners hear only real changes; 0.5 set twice notifies once.
        if (changed) volumeDidChange(level);
    }

private:
    std::weak_ptr<media::MoviePlayer> player_;
    double level_ = -1;
};

// A file path as a file URL, every byte outside the unreserved set and "/" escaped.
std::string fileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits of the byte, then the low four.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

ui::AnimationOptions easeOut() { return {ui::AnimationCurve::EaseOut, true}; }
ui::AnimationOptions easeIn() { return {ui::AnimationCurve::EaseIn, true}; }

}  // namespace

// The factory is only kept here; viewDidLoad calls it when no prepared player has been given.
NicoMoviePlayerController::NicoMoviePlayerController(media::MoviePlayerFactory makePlayer)
    : makePlayer_(std::move(makePlayer)) {}

// Observers go first, so no notification reaches a controller that is being torn down. Then both
// clocks stop, the player stops, and the volume control is handed back so the shared control no
// longer points at this player.
NicoMoviePlayerController::~NicoMoviePlayerController() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto token : observers_) center.removeObserver(token);
    if (playbackTimer_) playbackTimer_->invalidate();
    if (commentTimer_) commentTimer_->invalidate();
    if (moviePlayer_) moviePlayer_->stop();
    giveVolumeBack();
    clearCommentLayers();
}

// The callbacks this controller registers capture this weak pointer, so they do nothing once the
// controller is gone. The cast assumes that the object owned by shared_from_this is this
// controller.
std::weak_ptr<NicoMoviePlayerController> NicoMoviePlayerController::weakSelf() {
    return std::static_pointer_cast<NicoMoviePlayerController>(shared_from_this());
}

// A 440 by 320 starting size; the subviews follow later frames through their autoresizing masks.
void NicoMoviePlayerController::loadView() { setView(ui::View::make(Rect(0, 0, 440, 320))); }

// ---- set-up --------------------------------------------------------------------------------

void NicoMoviePlayerController::viewDidLoad() {
    // Builds the player view, the overlay labels, the controls and the gestures, from bottom to
    // top. Later layers cover earlier ones, so the control view ends up on top and receives the
    // gestures.
    auto v = view();
    v->setBackgroundColor(Color::blackColor());
    v->setAutoresizingMask(ui::FlexibleSize);

    // A prepared player wins over the factory. It is moved out, so it is used once.
    if (preparedPlayer_)
        moviePlayer_ = std::move(preparedPlayer_);
    else if (makePlayer_)
        moviePlayer_ = makePlayer_();
    if (!moviePlayer_) {
        foundation::logLine("movie player: no player could be made; playback will fail");
        moviePlayer_ = std::make_shared<UnavailablePlayer>();
    }
    moviePlayer_->setMovieSourceType(media::MovieSourceType::File);
    moviePlayer_->setScalingMode(media::MovieScalingMode::AspectFit);
    moviePlayer_->setInitialPlaybackTime(0);
    auto movieView = moviePlayer_->view();
    movieView->setFrame(v->bounds());
    movieView->setAutoresizingMask(ui::FlexibleSize);
    v->addSubview(movieView);

    // The platform player's three notifications; the centre holds this controller weakly.
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The centre is given the controller as an untyped weak owner, so registering does not keep
    // the controller alive.
    std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(shared_from_this());
    // Only notifications whose object is this very player pass the filter below; those of any
    // other player are dropped.
    const void* sender = static_cast<const media::MoviePlayer*>(moviePlayer_.get());
    auto weak = weakSelf();
    // Captures by reference, but it is called only within this function. Each registration token
    // goes into observers_ for the destructor.
    auto observe = [&](const char* name, std::function<void(NicoMoviePlayerController&, const foundation::Notification&)> f) {
        observers_.push_back(center.addObserver(name, owner, [weak, sender, f](const foundation::Notification& n) {
            if (n.object != sender) return;
            if (auto self = weak.lock()) f(*self, n);
        }));
    };
    observe(media::kPlaybackDidFinishNotification,
            [](NicoMoviePlayerController& c, const foundation::Notification& n) { c.finishPlayback(n); });
    observe(media::kPlaybackStateDidChangeNotification,
            [](NicoMoviePlayerController& c, const foundation::Notification&) { c.playbackStateDidChange(); });
    observe(media::kDurationAvailableNotification,
            [](NicoMoviePlayerController& c, const foundation::Notification&) { c.durationAvailable(); });

    // The play picture covers the view while the player is inactive: activeMovie hides it,
    // inactiveMovie shows it again.
    playImageView_ = ui::View::make<ui::ImageView>(v->bounds());
    playImageView_->setImage(graphics::imageNamed("30-circle-play@2x.png"), "30-circle-play@2x.png");
    playImageView_->setContentMode(ui::ContentMode::Center);
    playImageView_->setAutoresizingMask(ui::FlexibleSize);
    playImageView_->setBackgroundColor(std::nullopt);
    playImageView_->setOpaque(false);
    v->addSubview(playImageView_);

    // Clips, so scrolling comments that start beyond the right edge are not drawn outside the
    // picture. It takes no touches, so taps reach the control view above it.
    overlayView_ = ui::View::make(v->bounds());
    overlayView_->setBackgroundColor(std::nullopt);
    overlayView_->setOpaque(false);
    overlayView_->setClipsToBounds(true);
    overlayView_->setAutoresizingMask(ui::FlexibleSize);
    overlayView_->setUserInteractionEnabled(false);
    // Both labels start hidden; activeMovie, fullScreenMode, playMovieFromUrl and finishPlayback
    // show them.
    auto makeLabel = [&](double width, double size, const char* text) {
        auto label = ui::View::make<ui::Label>(Rect(0, 0, width, 44));
        label->setFont(graphics::Font::boldSystemFontOfSize(size));
        label->setTextColor(Color::whiteColor());
        label->setText(text);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(std::nullopt);
        label->setOpaque(false);
        label->setHidden(true);
        overlayView_->addSubview(label);
        return label;
    };
    loadingLabel_ = makeLabel(200, 14, kLoadingText);
    noticeLabel_ = makeLabel(300, 13, kNoticeText);
    v->addSubview(overlayView_);

    // The control view is added after the overlay, so it lies above the comments.
    createPlayerControls();

    tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto self = weak.lock()) self->didPlayerTapGesture(static_cast<ui::TapGestureRecognizer&>(g));
    });
    // The tap does not cancel touches, so the buttons and the slider under it still get theirs.
    tap_->setCancelsTouchesInView(false);
    controlView_->addGestureRecognizer(tap_);
    pinch_ = std::make_shared<ui::PinchGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto self = weak.lock()) self->didPlayerPinchGesture(static_cast<ui::PinchGestureRecognizer&>(g));
    });
    controlView_->addGestureRecognizer(pinch_);
}

// The image is tinted with the colour, and its name is passed with it.
void NicoMoviePlayerController::setButtonImage(ui::Button& button, const std::string& name, const Color& color) {
    button.setImage(imageNamedWithColor(name, color), name);
}

// Builds every control once. Which of them are shown, and where, is decided by setupPlayerControls
// or setupPlayerFullScreenControls, and layoutSubviews places them.
void NicoMoviePlayerController::createPlayerControls() {
    auto v = view();
    Rect b = v->bounds();
    auto weak = weakSelf();
    // Turns a member function into a control action that holds the controller only weakly.
    auto act = [weak](void (NicoMoviePlayerController::*f)()) {
        return [weak, f](ui::Control&) {
            if (auto self = weak.lock()) ((*self).*f)();
        };
    };

    controlView_ = ui::View::make(b);
    controlView_->setBackgroundColor(std::nullopt);
    controlView_->setOpaque(false);
    controlView_->setAutoresizingMask(ui::FlexibleSize);
    v->addSubview(controlView_);

    auto makeButton = [&](const std::string& image, const Color& tint, void (NicoMoviePlayerController::*f)()) {
        auto button = ui::View::make<ui::Button>(Rect(), ui::Button::Type::Custom);
        setButtonImage(*button, image, tint);
        button->setShowsTouchWhenHighlighted(true);
        button->addTarget(ui::TouchUpInside, act(f));
        return button;
    };
    playButton_ = makeButton("video_play.png", Color::whiteColor(), &NicoMoviePlayerController::togglePlay);
    commentButton_ = makeButton("09-chat-2.png", Color::whiteColor(), &NicoMoviePlayerController::toggleComment);
    fullScreenButton_ = makeButton("11-arrows-out.png", Color::whiteColor(), &NicoMoviePlayerController::toggleFullScreen);
    // The repeat button starts dark grey, the look toggleRepeat gives to repeat being off,
    // matching the player's initial None mode.
    repeatButton_ = makeButton("03-loopback.png", Color::darkGrayColor(), &NicoMoviePlayerController::toggleRepeat);

    auto makeTimeLabel = [](const char* text, ui::TextAlignment alignment) {
        auto label = ui::View::make<ui::Label>(Rect());
        label->setFont(graphics::Font::boldSystemFontOfSize(12));
        label->setTextColor(Color::whiteColor());
        label->setTextAlignment(alignment);
        label->setText(text);
        label->setBackgroundColor(std::nullopt);
        label->setOpaque(false);
        return label;
    };
    currentTimeLabel_ = makeTimeLabel("00:00", ui::TextAlignment::Right);
    timeRemainingLabel_ = makeTimeLabel("-00:00", ui::TextAlignment::Left);

    // Runs from 0 to 1 until durationAvailable sets the maximum to the movie's length in seconds.
    seekSlider_ = ui::View::make<ui::Slider>(Rect(50, 0, 40, 20));
    seekSlider_->setMinimumValue(0);
    seekSlider_->setMaximumValue(1);
    seekSlider_->setAutoresizingMask(ui::FlexibleWidth);
    seekSlider_->setBackgroundColor(std::nullopt);
    seekSlider_->setOpaque(false);
    // The track behind the thumb is fixed. The track ahead is drawn again on every playback tick
    // to show how much is playable.
    minimumTrackImage_ = seekSliderProgressImage("min");
    maximumTrackImage_ = seekSliderProgressImage("max");
    seekSlider_->setMinimumTrackImage(minimumTrackImage_);
    seekSlider_->setMaximumTrackImage(maximumTrackImage_);
    seekSlider_->setThumbImage(UtilEx::volumeSliderImages()["thumbImage"].objectAs<graphics::Image>());
    // Drawn at four fifths; the frame it is then given is the scaled outline.
    seekSlider_->setTransform(ui::AffineTransform::makeScale(0.8, 0.8));
    // Set after the transform, so this rectangle is the scaled outline.
    seekSlider_->setFrame(Rect(50, 0, 40, 20));
    // Every move of the thumb calls updateSeekSlider; the seek itself happens in endSeekSlider.
    seekSlider_->addTarget(ui::ValueChanged, act(&NicoMoviePlayerController::updateSeekSlider));
    seekSlider_->addTarget(ui::TouchDown, act(&NicoMoviePlayerController::startSeekSlider));
    // A drag released outside the slider, or cancelled, ends the seek as a release inside
    // does: otherwise the movie would stay paused with the seek flag up.
    seekSlider_->addTarget(ui::TouchUpInside | ui::TouchUpOutside | ui::TouchCancel,
                           act(&NicoMoviePlayerController::endSeekSlider));

    // Holds the elapsed label, the slider and the remaining label side by side. It is 140 wide and
    // stretches with its host.
    seekView_ = ui::View::make(Rect(0, 0, 140, 44));
    seekView_->setAutoresizingMask(ui::FlexibleWidth);
    seekView_->setBackgroundColor(std::nullopt);
    seekView_->setOpaque(false);
    currentTimeLabel_->setFrame(Rect(0, 0, 40, 20));
    // Keeps a fixed distance from the right edge as the seek view widens, so the remaining time
    // stays at the end.
    timeRemainingLabel_->setFrame(Rect(100, 0, 40, 20));
    timeRemainingLabel_->setAutoresizingMask(ui::FlexibleLeftMargin);
    seekView_->addSubview(currentTimeLabel_);
    seekView_->addSubview(seekSlider_);
    seekView_->addSubview(timeRemainingLabel_);

    // The full-screen panel is 400 by 80; setupPlayerFullScreenControls puts it 190 points above
    // the bottom edge, centred.
    controlFullScreenPanelView_ = ui::View::make(Rect(0, 0, 400, 80));
    controlFullScreenPanelView_->setClipsToBounds(true);
    controlFullScreenPanelView_->setOpaque(false);
    controlFullScreenPanelView_->setBackgroundColor(std::nullopt);
    controlFullScreenPanelView_->layer().setCornerRadius(5);
    controlFullScreenPanelView_->layer().setBorderColor(Color::darkGrayColor());
    controlFullScreenPanelView_->layer().setBorderWidth(0.5);
    // Centred, its bottom at a fixed distance from the view's: so it stays when the
    // device turns in full screen.
    controlFullScreenPanelView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                                     ui::FlexibleTopMargin);
    // The panel's translucent dark ground, from dark grey at the top to black.
    panelGradient_ = ui::GradientLayer::create();
    // 48% alpha, so the picture shows through the panel.
    panelGradient_->setColors({Color::darkGrayColor().withAlpha(0.48), Color::blackColor().withAlpha(0.48)});
    panelGradient_->setFrame(controlFullScreenPanelView_->bounds());
    // Inserted at index 0, below the layers of the panel's subviews. It is the only sublayer
    // without a view, which is how setupPlayerFullScreenControls finds it to resize it.
    controlFullScreenPanelView_->layer().insertSublayer(panelGradient_, 0);

    // Starts fully transparent; showPlayerControls fades it in.
    controlPanelView_ = ui::View::make(Rect(0, b.height() - kControlPanelHeight, b.width(), kControlPanelHeight));
    controlPanelView_->setAutoresizingMask(ui::FlexibleWidth);
    controlPanelView_->setBackgroundColor(std::nullopt);
    controlPanelView_->setOpaque(false);
    controlPanelView_->setAlpha(0);

    controlBar_ = ui::View::make<ui::NavigationBar>(Rect(0, 0, b.width(), 44));
    controlBar_->setBarStyle(ui::BarStyle::Black);
    controlBar_->setTranslucent(true);
    controlBar_->setAutoresizingMask(ui::FlexibleWidth);
    controlBarItem_ = std::make_shared<ui::NavigationItem>();
    // Done leaves full screen, and the right button switches between fit and fill. Both hold the
    // controller weakly.
    controlBarItem_->setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(
        ui::BarButtonItem::SystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->toggleFullScreen();
        }));
    controlBarItem_->setRightBarButtonItem(ui::BarButtonItem::withImage(
        "11-arrows-out.png", ui::BarButtonItem::Style::Bordered, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->toggleZoom();
        }));
    controlBar_->setItems({controlBarItem_});

}

void NicoMoviePlayerController::setupPlayerControls() {
    // The subviews are copied first, because removing a view changes the list being walked.
    for (auto& sub : std::vector(controlView_->subviews())) sub->removeFromSuperview();
    controlView_->addSubview(controlPanelView_);
    playButton_->setFrame(Rect(20, 10, 20, 20));
    commentButton_->setFrame(Rect(52, 10, 24, 22));
    // Only its size matters here; layoutSubviews puts it against the right edge.
    fullScreenButton_->setFrame(Rect(0, 0, 20, 20));
    controlPanelView_->addSubview(playButton_);
    controlPanelView_->addSubview(commentButton_);
    controlPanelView_->addSubview(fullScreenButton_);
    // Takes the seek view out of the bar before the inline panel takes it. The repeat button has
    // no place in the inline layout.
    controlBarItem_->setTitleView(nullptr);
    controlPanelView_->addSubview(seekView_);
}

void NicoMoviePlayerController::setupPlayerFullScreenControls() {
    auto v = view();
    double w = v->frame().width(), h = v->frame().height();
    for (auto& sub : std::vector(controlView_->subviews())) sub->removeFromSuperview();
    for (auto& sub : std::vector(controlFullScreenPanelView_->subviews())) sub->removeFromSuperview();
    // Centred in the view, its top 190 points above the bottom: on a 480 by 320 view that is (40,
    // 130).
    controlFullScreenPanelView_->setFrame(Rect(w / 2 - 200, h - 190, 400, 80));
    // Only layers without a view, that is the gradient, are stretched to the panel again.
    for (auto& layer : controlFullScreenPanelView_->layer().sublayers())
        if (!layer->view()) layer->setFrame(controlFullScreenPanelView_->bounds());
    controlView_->addSubview(controlFullScreenPanelView_);
    // A new volume view each time full screen is entered; the old one left with the panel's other
    // subviews above.
    volumeView_ = ui::View::make<ui::VolumeView>(Rect(40, 50, 320, 10));
    controlFullScreenPanelView_->addSubview(volumeView_);
    playButton_->setFrame(Rect(185, 10, 30, 30));
    commentButton_->setFrame(Rect(131, 10, 34, 32));
    repeatButton_->setFrame(Rect(237, 15, 32, 22));
    fullScreenButton_->setFrame(Rect(345, 10, 30, 30));
    for (auto& b : {playButton_, commentButton_, repeatButton_, fullScreenButton_})
        controlFullScreenPanelView_->addSubview(b);
    // Taken out of the inline panel before it becomes the bar's title view.
    seekView_->removeFromSuperview();
    controlBarItem_->setTitleView(seekView_);
    controlView_->addSubview(controlBar_);
}

// Places the movie view, the overlay and the labels for the current mode, using the view's current
// frame.
void NicoMoviePlayerController::layoutSubviews() {
    auto v = view();
    double w = v->frame().width(), h = v->frame().height();
    auto movieView = moviePlayer_->view();
    if (!isFullScreen_) {
        controlPanelView_->setFrame(Rect(0, h - kControlPanelHeight, w, kControlPanelHeight));
        movieView->setFrame(Rect(0, 0, w, h - kControlPanelHeight));
        seekView_->setFrame(Rect(79, 10, 320, 20));
        Rect fb = fullScreenButton_->frame();
        // Kept 15 points from the right edge: on a 440-wide view a 20-wide button goes to x = 405.
        fullScreenButton_->setFrame(Rect(w - fb.width() - 15, 10, fb.width(), fb.height()));
        overlayView_->setFrame(Rect(0, 0, w, h - kControlPanelHeight));
    } else {
        movieView->setFrame(Rect(0, 0, w, h));
        // The bar first: the seek view is its title view and would follow its width. Then
        // the bar places it again, centred between its buttons (else the Done button would
        // cover the elapsed time).
        controlBar_->setFrame(Rect(0, 0, w, 44));
        // 100 less than the bar, leaving room for its two buttons: on a 480-wide view the seek
        // view is 380 wide.
        seekView_->setFrame(Rect(0, 0, w - 100, 20));
        controlBar_->setNeedsLayout();
        controlBar_->layoutIfNeeded();
        overlayView_->setFrame(Rect(0, 0, w, h));
    }
    // The labels fill the overlay and centre their text, so it stands in the middle of the picture
    // in both modes.
    playImageView_->setFrame(Rect(0, 0, w, h));
    loadingLabel_->setFrame(overlayView_->bounds());
    noticeLabel_->setFrame(overlayView_->bounds());
}

// Fades in whichever control set the current mode uses.
void NicoMoviePlayerController::showPlayerControls() {
    ui::ViewAnimation::animate(kControlsAnimation, [this] {
        if (isFullScreen_) {
            controlFullScreenPanelView_->setAlpha(1);
            controlBar_->setAlpha(1);
        } else {
            controlPanelView_->setAlpha(1);
        }
    });
    // The flag changes at once, not when the fade ends, so a tap during a fade reverses it.
    showControls_ = true;
}

void NicoMoviePlayerController::hidePlayerControls() {
    ui::ViewAnimation::animate(kControlsAnimation, [this] {
        if (isFullScreen_) {
            controlFullScreenPanelView_->setAlpha(0);
            controlBar_->setAlpha(0);
        } else {
            controlPanelView_->setAlpha(0);
        }
    });
    showControls_ = false;
}

// ---- activation and sources ---------------------------------------------------------------

void NicoMoviePlayerController::onTapMoviePlayer(std::function<void()> action, std::weak_ptr<void> target) {
    // Runs on a tap while the player is inactive, and only while the target is still alive. The
    // target is only checked, never passed to the action.
    onTapAction_ = std::move(action);
    onTapTarget_ = std::move(target);
}

void NicoMoviePlayerController::takeVolume() {
    // The active player takes up the level the volume views show; it is handed back when
    // this player stops being the active one.
    if (volumeControl_ && ui::sharedVolumeControl() == volumeControl_) return;
    // Starts at the level the shared control shows, so the volume does not jump when this player
    // takes over.
    volumeControl_ = std::make_shared<PlayerVolumeControl>(moviePlayer_, ui::sharedVolumeControl()->volume());
    ui::setSharedVolumeControl(volumeControl_);
}

void NicoMoviePlayerController::giveVolumeBack() {
    if (!volumeControl_) return;
    // Only if nothing has replaced this control. The level goes to whatever control is shared once
    // this one is withdrawn.
    if (ui::sharedVolumeControl() == volumeControl_) {
        double level = volumeControl_->volume();
        ui::setSharedVolumeControl(nullptr);
        ui::sharedVolumeControl()->setVolume(level);
    }
    // Dropped in every case, so the next takeVolume makes a new one.
    volumeControl_.reset();
}

void NicoMoviePlayerController::activeMovie() {
    // Called first, before the labels and controls built by viewDidLoad are touched; the other
    // entry points do the same.
    view();
    takeVolume();
    isActive_ = true;
    // A new attempt: an earlier one's error text must not show while this one loads.
    loadingLabel_->setText(kLoadingText);
    loadingLabel_->setHidden(false);
    // Inline controls, then a layout that places them for the current frame.
    setupPlayerControls();
    layoutSubviews();
    playImageView_->setHidden(true);
}

void NicoMoviePlayerController::inactiveMovie() {
    view();
    // The player stops and loses its source, and the play picture comes back over it.
    moviePlayer_->stop();
    moviePlayer_->setContentURL("");
    giveVolumeBack();
    isActive_ = false;
    loadingLabel_->setHidden(true);
    playImageView_->setHidden(false);
    hidePlayerControls();
}

void NicoMoviePlayerController::playMovieFromUrl(const std::string& url) {
    view();
    // A new source starts from its beginning: the old comments go, and the index and the tick time
    // go back to their start values.
    clearCommentLayers();
    // The notice shows 44 points below the loading text until the first finite playback tick sets
    // movieStarted_.
    if (!movieStarted_) {
        noticeLabel_->setFrame(overlayView_->bounds().offsetBy(0, 44));
        noticeLabel_->setHidden(false);
    }
    moviePlayer_->setContentURL(url);
    moviePlayer_->prepareToPlay();
    moviePlayer_->play();
}

void NicoMoviePlayerController::playMovieFromFile(const std::string& path) {
    view();
    clearCommentLayers();
    // The local path is escaped into a file URL. There is no notice and no prepareToPlay here,
    // unlike the URL path.
    moviePlayer_->setContentURL(fileUrl(path));
    moviePlayer_->play();
}

// ---- notifications ---------------------------------------------------------------------

void NicoMoviePlayerController::durationAvailable() {
    loadingLabel_->setHidden(true);
    double d = moviePlayer_->duration();
    // An unknown, endless or zero duration keeps the previous maximum (1 at first).
    if (std::isfinite(d) && d > 0) seekSlider_->setMaximumValue(d);
    // Any earlier playback clock is stopped first, so only one runs.
    if (playbackTimer_) playbackTimer_->invalidate();
    auto weak = weakSelf();
    playbackTimer_ = foundation::Timer::scheduled(kPlaybackPeriod, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->updatePlaybackTime();
    });
    // Starts the comment clock, and does nothing while comments are off.
    setupComments();
}

void NicoMoviePlayerController::finishPlayback(const foundation::Notification& n) {
    // A missing reason reads as whatever intValue gives for an absent value; only an exact
    // PlaybackError shows the error text.
    auto reason = n.userInfo[media::kPlaybackDidFinishReasonUserInfoKey].intValue();
    if (reason == static_cast<int>(media::MovieFinishReason::PlaybackError)) {
        std::string why = n.userInfo[media::kPlaybackDidFinishErrorUserInfoKey].str();
        if (!why.empty()) foundation::logf("movie player: playback error: %s", why.c_str());
        // Shown even when the duration was already known (the label had been hidden).
        loadingLabel_->setText(kPlaybackErrorText);
        loadingLabel_->setHidden(false);
    } else {
        loadingLabel_->setHidden(true);
    }
}

// Pauses, resumes and repositions the comment layers to follow the player, then updates the play
// button and remembers the last settled state.
void NicoMoviePlayerController::playbackStateDidChange() {
    MoviePlaybackState state = moviePlayer_->playbackState();
    auto now = [this] { return static_cast<float>(moviePlayer_->currentPlaybackTime()); };
    switch (state) {
    case MoviePlaybackState::Playing:
        if (showComment_) {
            // Paused layers move again from where they stopped, and the comment clock restarts.
            startCommentLayer(now(), COMMENT_START_RESUME);
            setupComments();
        }
        break;
    case MoviePlaybackState::Paused:
        if (showComment_) {
            stopCommentClock();
            stopCommentLayer();
        }
        break;
    // These clear the comment clock even when comments are hidden, unlike Paused.
    case MoviePlaybackState::Stopped:
    case MoviePlaybackState::Interrupted:
        stopCommentClock();
        stopCommentLayer();
        break;
    case MoviePlaybackState::SeekingBackward:
    case MoviePlaybackState::SeekingForward:
        // The overlay is rebuilt around the slider's time: the layers are cleared and the index
        // set again. isPlaying_ below still holds the value from before this change.
        startCommentLayer(static_cast<float>(seekSlider_->value()),
                          state == MoviePlaybackState::SeekingBackward ? COMMENT_START_SEEK_BACKWARD
                                                                       : COMMENT_START_SEEK_FORWARD);
        if (isPlaying_ && showComment_) {
            startCommentLayer(now(), COMMENT_START_RESUME);
            setupComments();
        }
        break;
    }
    if (state == MoviePlaybackState::Playing) {
        setButtonImage(*playButton_, "video_pause.png", Color::whiteColor());
        isPlaying_ = true;
    } else if (state == MoviePlaybackState::Paused || state == MoviePlaybackState::Stopped ||
               state == MoviePlaybackState::Interrupted) {
        setButtonImage(*playButton_, "video_play.png", Color::whiteColor());
        isPlaying_ = false;
    }
    // Read again after the handlers above. A settled state is remembered only when no slider drag
    // is under way, so the pause that startSeekSlider causes does not overwrite the state to
    // restore.
    MoviePlaybackState after = moviePlayer_->playbackState();
    if (!onSeeking_ && after != MoviePlaybackState::SeekingForward && after != MoviePlaybackState::SeekingBackward)
        beforePlaybackState_ = after;
}

// ---- the playback clock and the controls -------------------------------------------------

std::string NicoMoviePlayerController::timeStringForSeconds(double seconds) {
    // Unknown, endless or negative times show as nothing played.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Kept well inside long's range before the cast.
    seconds = std::min(seconds, static_cast<double>(LONG_MAX / 2));
    long whole = static_cast<long>(seconds);
    char buf[48];
    // Minutes are not folded into hours: 3725 seconds shows as "62:05", and at 6000 minutes or
    // more the minutes take more than two digits.
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", whole / 60, whole % 60);
    return buf;
}

// The one-second playback clock: slider, both labels, the notice and the playable part of the
// track.
void NicoMoviePlayerController::updatePlaybackTime() {
    double t = moviePlayer_->currentPlaybackTime();
    if (!std::isfinite(t)) return;
    seekSlider_->setValue(t);
    currentTimeLabel_->setText(timeStringForSeconds(t));
    double d = moviePlayer_->duration();
    // Duration minus elapsed time. An unknown duration counts as 0, and a negative result shows as
    // "-00:00".
    timeRemainingLabel_->setText("-" + timeStringForSeconds((std::isfinite(d) ? d : 0) - t));
    if (!movieStarted_) {
        noticeLabel_->setHidden(true);
        movieStarted_ = true;
    }
    // Rebuilt each tick so that the playable part grows as the player buffers.
    maximumTrackImage_ = seekSliderProgressImage("max");
    seekSlider_->setMaximumTrackImage(maximumTrackImage_);
}

std::shared_ptr<graphics::Image> NicoMoviePlayerController::seekSliderProgressImage(const std::string& type) const {
    // Half the view's width, at least 1 pixel. The pointer is made non-const because view() is not
    // const.
    double pointWidth = isViewLoaded() ? const_cast<NicoMoviePlayerController*>(this)->view()->frame().width() / 2 : 0;
    int w = std::max(1, static_cast<int>(std::ceil(std::isfinite(pointWidth) ? pointWidth : 1)));
    const int h = 18;
    std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    auto fill = [&](int x0, int x1, double grey) {
        // Grey level to a byte: 2/3 gives 170, 1/3 gives 85, 0.5 gives 128.
        auto g = static_cast<std::uint8_t>(std::lround(grey * 255));
        // Rows 1 to 16 of the 18 are filled; the top and bottom rows stay transparent.
        for (int y = 1; y < 17; ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                auto* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = p[1] = p[2] = g;
                p[3] = 255;
            }
    };
    if (type == "min") {
        fill(0, w, 2.0 / 3.0);
    } else if (type == "max") {
        fill(0, w, 1.0 / 3.0);
        double playable = moviePlayer_ ? moviePlayer_->playableDuration() : 0;
        double maximum = seekSlider_ ? seekSlider_->maximumValue() : 0;
        // Playable seconds over the slider's maximum. With a 220-pixel image, 30 playable of 120
        // gives 0.25, which fills 55 columns in the lighter grey.
        double fraction = maximum > 0 ? playable / maximum : 0;
        // An unknown or endless playable time shows nothing playable.
        if (!std::isfinite(fraction) || fraction < 0) fraction = 0;
        fraction = std::min(fraction, 1.0);
        fill(0, static_cast<int>(std::lround(w * fraction)), 0.5);
    } else {
        // Any other type name gives a fully transparent image.
        return graphics::Image::imageWithPixels(w, h, std::vector<std::uint8_t>(pixels.size(), 0));
    }
    return graphics::Image::imageWithPixels(w, h, std::move(pixels));
}

// Pauses while playing; from every other state, seeking included, it plays.
void NicoMoviePlayerController::togglePlay() {
    switch (moviePlayer_->playbackState()) {
    case MoviePlaybackState::Playing: moviePlayer_->pause(); break;
    case MoviePlaybackState::Stopped:
    case MoviePlaybackState::Paused:
    case MoviePlaybackState::Interrupted:
    case MoviePlaybackState::SeekingForward:
    case MoviePlaybackState::SeekingBackward: moviePlayer_->play(); break;
    }
}

// The repeat button is white while repeat is on and dark grey while it is off. Other repeat modes
// are left as they are.
void NicoMoviePlayerController::toggleRepeat() {
    switch (moviePlayer_->repeatMode()) {
    case media::MovieRepeatMode::None:
        moviePlayer_->setRepeatMode(media::MovieRepeatMode::One);
        setButtonImage(*repeatButton_, "03-loopback.png", Color::whiteColor());
        break;
    case media::MovieRepeatMode::One:
        moviePlayer_->setRepeatMode(media::MovieRepeatMode::None);
        setButtonImage(*repeatButton_, "03-loopback.png", Color::darkGrayColor());
        break;
    }
}

void NicoMoviePlayerController::startSeekSlider() {
    // The flag stops playbackStateDidChange from replacing beforePlaybackState_ while the drag
    // lasts.
    onSeeking_ = true;
    if (beforePlaybackState_ == MoviePlaybackState::Playing) moviePlayer_->pause();
}

void NicoMoviePlayerController::endSeekSlider() {
    // Release and cancel events can both arrive for one drag; only the first one seeks.
    if (!onSeeking_) return;
    onSeeking_ = false;
    // The seek happens once, at the thumb's final value, and playing resumes only if the movie was
    // playing before the drag.
    moviePlayer_->setCurrentPlaybackTime(seekSlider_->value());
    if (beforePlaybackState_ == MoviePlaybackState::Playing) moviePlayer_->play();
}

// ---- screen modes ------------------------------------------------------------------------

void NicoMoviePlayerController::toggleFullScreen() {
    auto v = view();
    foundation::Size size = UtilEx::sizeInOrientation();
    if (isFullScreenMode_) {
        // A second exit while the first still runs does nothing.
        if (!isFullScreen_) return;  // already left
        // Leaving a full-screen-only player stops it; the view slides off below the screen and
        // leaves its parent when the animation ends.
        moviePlayer_->stop();
        isFullScreen_ = false;
        v->setTag(0);
        ui::ViewAnimation::animate(
            kModeAnimation, 0, easeIn(), [&] { v->setFrame(Rect(0, size.height, size.width, size.height)); },
            [v](bool) { v->removeFromSuperview(); });
        return;
    }
    if (!isFullScreen_) {
        auto root = OrnivoAppDelegate::rootView();
        // Without a root view there is nowhere to go, and nothing changes.
        if (!root) return;
        // The parent and the frame are remembered so that leaving can restore them.
        parentView_ = v->superview();
        parentRect_ = v->frame();
        isFullScreen_ = true;
        // The tag marks the view as the full-screen overlay while it covers the root view.
        v->setTag(VIEW_TAG_FULLSCREEN_OVERLAY);
        setButtonImage(*fullScreenButton_, "10-arrows-in.png", Color::whiteColor());
        ui::ViewAnimation::animate(kModeAnimation, 0, easeOut(), [&] {
            v->removeFromSuperview();
            v->setFrame(Rect(0, 0, size.width, size.height));
            root->addSubview(v);
            setupPlayerFullScreenControls();
            layoutSubviews();
        });
        return;
    }
    isFullScreen_ = false;
    v->setTag(0);
    setButtonImage(*fullScreenButton_, "11-arrows-out.png", Color::whiteColor());
    auto parent = parentView_;
    auto weak = weakSelf();
    // The control sets change at once; only the player's frame moves.
    setupPlayerControls();
    ui::ViewAnimation::animate(
        kModeAnimation, 0, easeIn(),
        [&] {
            v->removeFromSuperview();
            v->setFrame(parentRect_);
            if (parent) parent->addSubview(v);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->layoutSubviews();
        });
}

// Shows a player that exists only in full screen: its view slides up from below the screen.
// Leaving goes through the first case of toggleFullScreen.
void NicoMoviePlayerController::fullScreenMode() {
    auto v = view();
    takeVolume();
    isFullScreenMode_ = true;
    isFullScreen_ = true;
    isActive_ = true;
    loadingLabel_->setText(kLoadingText);
    loadingLabel_->setHidden(false);
    v->setTag(VIEW_TAG_FULLSCREEN_OVERLAY);
    auto root = OrnivoAppDelegate::rootView();
    foundation::Size size = UtilEx::sizeInOrientation();
    // Starts one screen-height below the top, just off screen, then the animation slides it up to
    // the top.
    v->setFrame(Rect(0, size.height, size.width, size.height));
    setupPlayerFullScreenControls();
    if (root) root->addSubview(v);
    // The play picture is never used in this mode, so it is removed for good.
    playImageView_->removeFromSuperview();
    auto weak = weakSelf();
    ui::ViewAnimation::animate(
        kModeAnimation, 0, easeOut(), [&] { v->setFrame(Rect(0, 0, size.width, size.height)); },
        [weak](bool) {
            if (auto self = weak.lock()) self->layoutSubviews();
        });
}

// Switches the picture between fit and fill. The bar button is replaced each time by one that
// shows the other arrow and calls this again.
void NicoMoviePlayerController::toggleZoom() {
    auto weak = weakSelf();
    auto zoomButton = [weak](const char* image) {
        return ui::BarButtonItem::withImage(image, ui::BarButtonItem::Style::Bordered, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->toggleZoom();
        });
    };
    switch (moviePlayer_->scalingMode()) {
    case media::MovieScalingMode::AspectFit:
        controlBarItem_->setRightBarButtonItem(zoomButton("10-arrows-in.png"));
        ui::ViewAnimation::animate(kModeAnimation, 0, easeOut(),
                                   [&] { moviePlayer_->setScalingMode(media::MovieScalingMode::AspectFill); });
        break;
    case media::MovieScalingMode::AspectFill:
        controlBarItem_->setRightBarButtonItem(zoomButton("11-arrows-out.png"));
        ui::ViewAnimation::animate(kModeAnimation, 0, easeOut(),
                                   [&] { moviePlayer_->setScalingMode(media::MovieScalingMode::AspectFit); });
        break;
    // Any other scaling mode leaves both the mode and the button as they are.
    default: break;
    }
}

// ---- gestures ----------------------------------------------------------------------------

void NicoMoviePlayerController::didPlayerTapGesture(ui::TapGestureRecognizer& recognizer) {
    // Only finished taps count.
    if (recognizer.state() != ui::GestureState::Ended) return;
    if (!isActive_) {
        if (onTapAction_ && onTapTarget_.lock()) {
            // A copy is called, so the action may replace onTapAction_ while it runs.
            auto action = onTapAction_;
            action();
        }
        return;
    }
    auto v = view();
    graphics::Point p = recognizer.locationInView(v.get());
    Rect reference;
    if (isFullScreen_) {
        // Taps on the full-screen panel or on the bar belong to their controls and do not toggle
        // them.
        if (controlFullScreenPanelView_->frame().containsInclusive(p)) return;
        reference = controlBar_->frame();
    } else {
        reference = controlPanelView_->frame();
    }
    if (reference.containsInclusive(p)) return;
    // A tap anywhere else shows the controls when hidden and hides them when shown.
    if (showControls_)
        hidePlayerControls();
    else
        showPlayerControls();
}

void NicoMoviePlayerController::didPlayerPinchGesture(ui::PinchGestureRecognizer& recognizer) {
    // Nothing to zoom on an inactive player, nor after full-screen-only play was left.
    if (!isActive_ || (isFullScreenMode_ && !isFullScreen_)) return;
    double scale = recognizer.scale();
    // Spreading the fingers enters full screen and pinching leaves it; a scale of exactly 1 does
    // neither.
    if (scale > 1 && !isFullScreen_) {
        hidePlayerControls();
        toggleFullScreen();
    } else if (scale < 1 && isFullScreen_) {
        toggleFullScreen();
    }
}

// ---- comment overlay: timing ---------------------------------------------------------------

void NicoMoviePlayerController::setMovieComments(CommentList comments) {
    // The same list again changes nothing and keeps what is on screen.
    if (comments == movieComments_) return;
    movieComments_ = std::move(comments);
    // Only an active player with a finite time repositions at once, clearing the layers shown for
    // the old list.
    const double t = isActive_ ? moviePlayer_->currentPlaybackTime() : std::nan("");
    if (std::isfinite(t)) {
        startCommentLayer(static_cast<float>(t), COMMENT_START_SEEK_FORWARD);
    } else {
        // Nothing plays: the next source clears the overlay, and the list is read from its start.
        commentIndex_ = -1;
    }
}

// Any running comment clock is replaced, so at most one fires. The ticks hold the controller
// weakly.
void NicoMoviePlayerController::setupComments() {
    if (!showComment_) return;
    stopCommentClock();
    auto weak = weakSelf();
    commentTimer_ = foundation::Timer::scheduled(kCommentPeriod, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->showComment();
    });
}

void NicoMoviePlayerController::stopCommentClock() {
    // Stopped and then dropped, so setupComments and the destructor can test for it.
    if (commentTimer_) commentTimer_->invalidate();
    commentTimer_.reset();
}

// One comment tick: finds the comments due, removes the expired layers, then creates layers for
// the new ones.
void NicoMoviePlayerController::showComment() {
    double t = moviePlayer_->currentPlaybackTime();
    // A player with no known time makes no comments and removes none.
    if (std::isnan(t)) return;
    float time = static_cast<float>(t);
    // The clock went back without a seek (a repeat loop, a play after the end): what is on
    // screen belongs to later times, and the index must go back with the clock.
    if (lastTickTime_ >= 0 && time < lastTickTime_ - kBackwardJump) positionCommentIndex(time, true);
    lastTickTime_ = time;
    // vpos counts hundredths of a second: at 12.345 s, n is 1234, and only comments with vpos
    // below 1234 are due.
    float n = std::floor(time * 100.0f);

    std::vector<std::shared_ptr<Comment>> collected;
    std::size_t bodyBytes = 0;
    // Walks on from the last comment taken. A null or gone comment ends the walk for this tick.
    for (size_t i = static_cast<size_t>(commentIndex_ + 1); i < movieComments_.size(); ++i) {
        const auto& c = movieComments_[i];
        if (!c || isFault(*c)) break;
        if (!(static_cast<float>(c->vpos()) < n)) break;  // sorted: nothing later is due either
        // Already on screen: skipped without moving the index forward.
        if (onScreen_.count(c.get())) continue;
        // Past the tick's share the rest waits, in its order, for the next ticks.
        const std::size_t bytes = c->body().size();
        // Example: 25 due comments of 30 bytes each give 20 now (600 bytes) and 5 on the next
        // tick. Ten of 100 bytes make 1000, and the eleventh would pass 1024, so it waits.
        if (collected.size() == kCommentsPerTick || (!collected.empty() && bodyBytes + bytes > kBodyBytesPerTick))
            break;
        bodyBytes += bytes;
        // The index moves only over comments that are taken, so comments that wait are found again
        // on the next tick.
        commentIndex_ = static_cast<std::int64_t>(i);
        collected.push_back(c);
    }
    // Removal before creation, so an expired comment takes no part in the new stacking.
    // (Both run here on the main thread, where the clock fires.)
    deleteCommentLayer(time);
    for (const auto& c : collected) {
        if (isFault(*c)) break;
        createCommentLayer(c, time, false);
    }
}

void NicoMoviePlayerController::deleteCommentLayer(float time) {
    // The tick's time in vpos units, 15.00 s giving 1500.
    float x = time * 100.0f;
    bool removedAny = false;
    for (auto& info : showComments_) {
        bool remove;
        if (!info.moComment || isFault(*info.moComment)) {
            // Its comment was replaced in the store: it can no longer be timed, so it goes.
            remove = true;
        } else if (info.kind == CommentInfo::Kind::Scrolling) {
            // Scrolling layers live 500 units, the 5 s of their animation: one at vpos 1000 goes
            // once x passes 1500. Top and bottom layers live 400 units.
            remove = static_cast<float>(info.vpos) + 500.0f < x;
        } else {
            remove = static_cast<float>(info.vpos) + 400.0f < x;
        }
        if (!remove) continue;
        // Off the picture now; taken apart below or, past this tick's share, at the next ticks.
        info.textLayer->setHidden(true);
        onScreen_.erase(info.moComment.get());
        // Moving the layer out leaves the entry's textLayer null, which is how the erase below
        // finds it. Its comment leaves onScreen_ so it can be shown again later.
        expiredLayers_.push_back(std::move(info.textLayer));
        removedAny = true;
    }
    // Skipped when nothing expired, sparing a walk of the shown list.
    if (removedAny) std::erase_if(showComments_, [](const CommentInfo& i) { return !i.textLayer; });
    // Runs every tick, so layers left over from a large expiry keep draining even when nothing new
    // expires.
    dismantleExpiredLayers();
}

void NicoMoviePlayerController::dismantleExpiredLayers() {
    if (expiredLayers_.empty()) return;
    // At most kDismantledPerTick layers per tick, the oldest first; the rest stay hidden until
    // later ticks.
    const std::size_t count = std::min(expiredLayers_.size(), kDismantledPerTick);
    std::unordered_set<const ui::Layer*> leaving;
    leaving.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        expiredLayers_[i]->removeAllAnimations();
        leaving.insert(expiredLayers_[i].get());
    }
    // In one walk of the overlay's layers: a burst expires thousands in one tick.
    overlayView_->layer().removeSublayersIf([&](const ui::Layer& l) { return leaving.count(&l) != 0; });
    expiredLayers_.erase(expiredLayers_.begin(), expiredLayers_.begin() + static_cast<std::ptrdiff_t>(count));
}

// Freezes the shown layers where they are, inside a transaction with implicit actions off so the
// pause itself does not animate.
void NicoMoviePlayerController::stopCommentLayer() {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    for (auto& info : showComments_) pauseAnimation(*info.textLayer, true);
    ui::Transaction::commit();
}

// Takes every layer off the overlay, shown or still waiting to be taken apart. The index goes to
// -1, so the walk starts at the list's beginning, and lastTickTime_ goes to -1, so the next tick
// does not test for a backward jump.
void NicoMoviePlayerController::clearCommentLayers() {
    for (auto& info : showComments_) {
        info.textLayer->removeAllAnimations();
        info.textLayer->removeFromSuperlayer();
    }
    for (auto& layer : expiredLayers_) {
        layer->removeAllAnimations();
        layer->removeFromSuperlayer();
    }
    expiredLayers_.clear();
    showComments_.clear();
    onScreen_.clear();
    commentIndex_ = -1;
    lastTickTime_ = -1;
}

// Sets the index for a new playback time, usually after a seek. Comments due within the last 5 s
// are then created by the next ticks.
void NicoMoviePlayerController::positionCommentIndex(float currentTime, bool clearFirst) {
    if (clearFirst) clearCommentLayers();
    float n = std::floor(currentTime * 100.0f);
    // Scrolling comments live 500 units, so only the last 5 s can still be on screen.
    float windowStart = n - 500.0f;
    // The list is sorted by position: the last comment at or before the window's start...
    auto vposAt = [&](size_t i) { return static_cast<float>(movieComments_[i]->vpos()); };
    size_t lo = 0, hi = movieComments_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        // Upper bound: lo ends at the first comment whose vpos is after the window's start, and lo
        // is 0 for an empty list.
        if (vposAt(mid) <= windowStart)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::int64_t index = static_cast<std::int64_t>(lo) - 1;
    // ...then the last scrolling comment inside the window, when there is one.
    for (size_t i = lo; i < movieComments_.size() && vposAt(i) < n; ++i) {
        if (vposAt(i) > windowStart && kindOf(movieComments_[i]->mail()) == CommentInfo::Kind::Scrolling)
            index = static_cast<std::int64_t>(i);
    }
    // Without clearing, the index never goes back, so comments already passed are not shown a
    // second time.
    commentIndex_ = clearFirst ? index : std::max(commentIndex_, index);
    // Taken as the tick time, so the next tick does not read this move as a backward jump.
    lastTickTime_ = currentTime;
}

// Resuming unpauses the shown layers; any other start type clears them and sets the index again.
// Both happen with implicit actions off.
void NicoMoviePlayerController::startCommentLayer(float currentTime, int startType) {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    if (startType == COMMENT_START_RESUME) {
        for (auto& info : showComments_) pauseAnimation(*info.textLayer, false);
    } else {
        positionCommentIndex(currentTime, true);
    }
    ui::Transaction::commit();
}

void NicoMoviePlayerController::toggleComment() {
    view();
    showComment_ = !showComment_;
    // Turning comments off stops the clock and hides the overlay but leaves its layers in place;
    // no tick removes them until comments come back on.
    if (showComment_) {
        setButtonImage(*commentButton_, "09-chat-2.png", Color::whiteColor());
        // Back on after a while off: not every comment that came due meanwhile at once,
        // but the index as after a seek (never behind where it stood, unless the clock
        // itself went back).
        double t = moviePlayer_->currentPlaybackTime();
        if (!std::isnan(t)) {
            float time = static_cast<float>(t);
            bool wentBack = lastTickTime_ >= 0 && time < lastTickTime_ - kBackwardJump;
            // Clears only if the clock went back while comments were off; otherwise the layers
            // stay and the index only moves forward.
            positionCommentIndex(time, wentBack);
        }
        setupComments();
    } else {
        setButtonImage(*commentButton_, "08-chat.png", Color::whiteColor());
        stopCommentClock();
    }
    overlayView_->setHidden(!showComment_);
}

// ---- comment overlay: layout ---------------------------------------------------------------

bool NicoMoviePlayerController::commentType(const std::string& mail, const std::string& word) {
    return hasWord(commandWords(mail), word);
}

// "big" wins over "small" when both are given. Full screen uses larger sizes: 36, 24 or 32 instead
// of 20, 14 or 18.
int NicoMoviePlayerController::commentFontSize(const std::string& mail) const {
    auto words = commandWords(mail);
    if (hasWord(words, "big")) return isFullScreen_ ? 36 : 20;
    if (hasWord(words, "small")) return isFullScreen_ ? 24 : 14;
    return isFullScreen_ ? 32 : 18;
}

// The table is searched in its own order, not the mail's, so "blue red" gives red. The second name
// of an entry is an alternative word for the same colour.
Color NicoMoviePlayerController::commentColor(const std::string& mail) {
    auto words = commandWords(mail);
    struct Entry {
        std::string_view a, b;
        Color color;
    };
    static const Entry table[] = {
        {"red", "", Color::rgba(1, 0, 0)},
        {"pink", "", Color::rgba(1, 128.0 / 255, 128.0 / 255)},
        {"orange", "", Color::rgba(1, 0.8, 0)},
        {"yellow", "", Color::rgba(1, 1, 0)},
        {"green", "", Color::rgba(0, 1, 0)},
        {"cyan", "", Color::rgba(0, 1, 1)},
        {"blue", "", Color::rgba(0, 0, 1)},
        {"purple", "", Color::rgba(192.0 / 255, 0, 1)},
        {"black", "", Color::rgba(0, 0, 0)},
        {"niconicowhite", "white2", Color::rgba(0.8, 0.8, 0.6)},
        {"truered", "red2", Color::rgba(0.8, 0, 0.2)},
        {"passionorange", "orange2", Color::rgba(1, 0.4, 0)},
        {"madyellow", "yellow2", Color::rgba(0.6, 0.6, 0)},
        {"elementalgreen", "green2", Color::rgba(0, 0.8, 0.4)},
        {"marinblue", "blue2", Color::rgba(0.2, 1, 252.0 / 255)},
        {"nobleviolet", "purple2", Color::rgba(0.4, 0.2, 0.8)},
    };
    for (const auto& e : table)
        if (hasWord(words, e.a) || (!e.b.empty() && hasWord(words, e.b))) return e.color;
    // Only the first word that starts with '#' and a hex digit is read, and only up to its first
    // non-hex character: "#ff8000" gives 0xFF8000, which is (1, 128/255, 0), and "#f" gives (0, 0,
    // 15/255).
    for (auto w : words) {
        if (w.size() < 2 || w[0] != '#' || !std::isxdigit(static_cast<unsigned char>(w[1]))) continue;
        std::uint32_t v = 0;  // only the low 24 bits are used; longer numbers wrap
        for (size_t i = 1; i < w.size() && std::isxdigit(static_cast<unsigned char>(w[i])); ++i) {
            char c = w[i];
            // Setting bit 0x20 makes an ASCII letter lower case, so 'A' and 'a' both give 10.
            unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            v = (v << 4) | d;
        }
        return Color::rgba(((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0);
    }
    return Color::whiteColor();
}

// The size that fitLine picks for the layer's current text at that starting size.
double NicoMoviePlayerController::adjustsFontSizeToFitWidth(const ui::TextLayer& layer, int fontSize) const {
    return fitLine(layer.string(), fontSize).size;
}

NicoMoviePlayerController::FittedLine NicoMoviePlayerController::fitLine(const std::string& body, int fontSize) const {
    // The first size from fontSize down whose line is narrower than the overlay less 10, else
    // 7. A line's width grows with its size, so the width at the start says about where the
    // answer lies: the sizes are measured from that guess, each at most once, rather than
    // one by one from the top (a long body would be laid out twenty times over).
    const double limit = overlaySize().width - 10;
    constexpr int kSmallest = 8;
    // One slot for each size from 0 up to the larger of fontSize and 7, so at(7) and at(fontSize)
    // are both in range.
    std::vector<std::optional<graphics::Size>> measured(static_cast<std::size_t>(std::max(fontSize, kSmallest - 1) + 1));
    auto at = [&](int size) {
        auto& m = measured[static_cast<std::size_t>(size)];
        if (!m) m = graphics::TextMeasurer::sizeOfLine(body, graphics::Font::boldSystemFontOfSize(size));
        return *m;
    };
    auto fits = [&](int size) { return at(size).width < limit; };
    // Starting sizes below 8 go straight to 7, measured.
    if (fontSize < kSmallest) return {7, at(7)};
    if (fits(fontSize)) return {double(fontSize), at(fontSize)};
    int size = fontSize - 1;
    // Example: start 32, limit 470, full width 940 gives floor(32 * 470 / 940) = 16, kept within 8
    // to 31. If 16 fits, the size climbs while the next one up fits; otherwise it steps down.
    if (const double first = at(fontSize).width; first > 0 && limit > 0)
        size = std::clamp(static_cast<int>(std::floor(fontSize * limit / first)), kSmallest, fontSize - 1);
    if (size >= kSmallest && fits(size)) {
        while (size + 1 < fontSize && fits(size + 1)) ++size;
        return {double(size), at(size)};
    }
    while (--size >= kSmallest)
        if (fits(size)) return {double(size), at(size)};
    // Nothing from 8 up fits: 7, with its measured size even if that is wider than the limit.
    return {7, at(7)};
}

// Vertical overlap of two layers whose position is their top edge (createCommentLayer sets the
// anchor at 0, 0). Edges that only touch still count as a collision.
bool NicoMoviePlayerController::checkCollisionHeight(const ui::Layer& layer, const ui::Layer& target) {
    double y = layer.position().y, h = layer.bounds().height();
    double ty = target.position().y, th = target.bounds().height();
    return y <= ty + th && ty <= y + h;
}

double NicoMoviePlayerController::getPositionAtVpos(double vpos, double screenWidth, double startPosition,
                                                   double speed) {
    // At vpos equal to startPosition the left edge is at the right screen edge, and it moves left
    // by speed for each unit after.
    return screenWidth - speed * (vpos - startPosition);
}

bool NicoMoviePlayerController::checkCollisionWidth(const CommentInfo& comment, const CommentInfo& target,
                                                    double currentTime) const {
    double screen = overlaySize().width;
    double t = currentTime * 100;
    double w = comment.textLayer->bounds().width(), tw = target.textLayer->bounds().width();
    // Speed in points per vpos unit, so the layer crosses the screen plus its own width in 500
    // units. With screen 480 and width 120, the speed is 1.2, and 250 units in x is 180.
    double x = getPositionAtVpos(t, screen, static_cast<double>(comment.vpos), (screen + w) / 500);
    double tx = getPositionAtVpos(t, screen, static_cast<double>(target.vpos), (screen + tw) / 500);
    // The horizontal spans overlap at currentTime seconds, which are converted to vpos units
    // above.
    return tx < x + w && x < tx + tw;
}

graphics::Size NicoMoviePlayerController::overlaySize() const {
    // Zero before the overlay exists: laid-out comments then get zero room.
    return overlayView_ ? overlayView_->frame().size : graphics::Size{0, 0};
}

void NicoMoviePlayerController::createCommentLayer(const std::shared_ptr<Comment>& comment, double currentTime,
                                                   bool pause) {
    if (!comment) return;
    const std::string mail = comment->mail();
    std::string body = comment->body();
    // Longer bodies are cut at 1024 bytes, on a UTF-8 character boundary.
    if (body.size() > kLaidOutBodyBytes) body = foundation::text::utf8Prefix(body, kLaidOutBodyBytes);
    graphics::Size overlay = overlaySize();
    const double W = overlay.width, H = overlay.height;
    int size = commentFontSize(mail);

    CommentInfo info;
    info.moComment = comment;
    info.vpos = comment->vpos();
    info.kind = kindOf(mail);
    auto layer = std::make_shared<ui::TextLayer>();
    info.textLayer = layer;
    layer->setString(body);
    layer->setFont(graphics::Font::boldSystemFontOfSize(size));
    layer->setFontSize(size);
    layer->setForegroundColor(commentColor(mail));
    layer->setShadowOpacity(0.8);
    layer->setShadowOffset({2, 2});
    layer->setShouldRasterize(true);
    layer->setAnchorPoint({0, 0});

    // Top and bottom comments span the overlay at a size that fits its width. A scrolling comment
    // keeps its measured width and starts just beyond the right edge.
    const bool ue = commentType(mail, "ue"), shita = commentType(mail, "shita");
    double x, y, w, h;
    if (ue || shita) {
        const FittedLine fitted = fitLine(body, size);
        layer->setFontSize(fitted.size);
        layer->setFont(graphics::Font::boldSystemFontOfSize(fitted.size));
        w = W;
        h = fitted.measured.height;
        x = 0;
        // A bottom comment starts with its top at the overlay's bottom edge; a collision below
        // lifts it, or else the edge rule after the loop does.
        y = shita ? H : 0;
        layer->setAlignmentMode(ui::TextAlignmentMode::Center);
    } else {
        graphics::Size measured = graphics::TextMeasurer::sizeOfLine(body, graphics::Font::boldSystemFontOfSize(size));
        w = measured.width;
        h = measured.height;
        x = W;
        y = 0;
    }
    layer->setBounds(Rect(0, 0, w, h));
    layer->setPosition({x, y});

    // Stacking against the comments on screen, in creation order.
    double offset = 0;
    for (const auto& shown : showComments_) {
        const ui::Layer& other = *shown.textLayer;
        // A colliding top comment moves down by the other's height plus 1. The pass ends once it
        // is past the bottom.
        if (info.kind == CommentInfo::Kind::Top && shown.kind == CommentInfo::Kind::Top) {
            if (checkCollisionHeight(*layer, other)) {
                offset = other.bounds().height() + 1;
                y += offset;
                layer->setPosition({x, y});
            }
            if (y + offset > H) break;
        } else if (info.kind == CommentInfo::Kind::Bottom && shown.kind == CommentInfo::Kind::Bottom) {
            if (checkCollisionHeight(*layer, other)) {
                // A colliding bottom comment goes directly above the other one.
                offset = h + 1;
                y = other.position().y - offset;
                layer->setPosition({x, y});
            }
            if (y - offset < 0) break;
        } else if (info.kind == CommentInfo::Kind::Scrolling && shown.kind == CommentInfo::Kind::Scrolling) {
            // Scrolling comments collide only if they overlap in height and their spans meet now,
            // 2 s or 4 s on, within the 5 s crossing.
            if (checkCollisionHeight(*layer, other) &&
                (checkCollisionWidth(info, shown, currentTime + 4) || checkCollisionWidth(info, shown, currentTime + 2) ||
                 checkCollisionWidth(info, shown, currentTime))) {
                offset = other.bounds().height() + 1;
                y += offset;
                layer->setPosition({x, y});
            }
            if (y + h + offset > H) break;
        }
    }
    if (y == H) y = H - h;  // a bottom comment that met nothing sits on the bottom edge
    // The overlay is full: a bottom comment above the top, or any other past the bottom.
    if ((info.kind == CommentInfo::Kind::Bottom && y - offset < 0) || y + h + offset > H) {
        // The overlay is full: a random row. A comment as tall as the overlay has no range
        // to pick from and takes the top row.
        double range = H - h;
        if (range >= 1) {
            auto m = static_cast<std::uint32_t>(range);
            // H 300 and h 20 give a range of 280 and a row from 0 to 279.
            y = static_cast<double>(static_cast<std::uint32_t>(random_()) % m);
        } else {
            y = 0;
        }
    }
    layer->setPosition({x, y});

    // Only scrolling comments move: linearly from the right edge to their own width beyond the
    // left, in the same 5 s after which deleteCommentLayer removes them. Top and bottom comments
    // stand still until removed.
    if (info.kind == CommentInfo::Kind::Scrolling) {
        ui::BasicAnimation move;
        move.keyPath = "position";
        move.repeatCount = 0;
        move.curve = ui::AnimationCurve::Linear;
        move.duration = 5.0;
        move.fromValue = ui::AnimatableValue::point({x, y});
        move.toValue = ui::AnimatableValue::point({-w, y});
        layer->addAnimation(move, "Comment");
        // Created paused when asked, so it waits for a resume like the layers already shown.
        if (pause) pauseAnimation(*layer, true);
    }
    overlayView_->layer().addSublayer(layer);
    // Registered so the comment walk skips it. The shown list keeps creation order, the order the
    // stacking loop compares against.
    onScreen_.insert(comment.get());
    showComments_.push_back(std::move(info));
}
