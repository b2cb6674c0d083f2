#pragma once
// The movie player on libmpv. mpv decodes and times the movie on its own threads; every call
// into mpv (its set-up, commands, property sets, its events and the software renderer that
// draws each new picture into a buffer) runs on one thread of the player's own, since any of
// them may wait for mpv's core. What that thread learns is handed to the main run loop, so
// every state change, notification and picture happens there, and the main thread never
// waits for mpv (it only queues work for the player's thread; positions are observed values).
//
// What it opens: http and https URLs (with the user agent of the defaults and the shared
// cookie store's cookies for the URL, sent to that host only: the redirects of a stream with
// cookies are followed by the program's HTTP client before mpv opens where they lead; a
// secure stream follows no redirect to http) and file URLs below the caches folder. Only the FLV
// and MP4/QuickTime containers are read; playlists and references inside files are not
// followed. A refused or failing source ends with the finish notification's error reason.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/MoviePlayer.h"

struct mpv_handle;

namespace net {
class CancelToken;
}

namespace media {

class VideoFrame;

class MpvMoviePlayer final : public MoviePlayer, public std::enable_shared_from_this<MpvMoviePlayer> {
public:
    // Null when the player's thread cannot be started. mpv is set up on that thread: when it
    // cannot be (it logs why), playing ends with the finish notification's error reason.
    static std::shared_ptr<MpvMoviePlayer> create();
    ~MpvMoviePlayer() override;

    // Made here, on the main thread, so that making the player touches no view.
    std::shared_ptr<MovieView> view() const override;
    void setContentURL(const std::string& url) override;
    std::string contentURL() const override { return url_; }
    void setMovieSourceType(MovieSourceType type) override { sourceType_ = type; }
    MovieSourceType movieSourceType() const override { return sourceType_; }
    void setScalingMode(MovieScalingMode mode) override;
    MovieScalingMode scalingMode() const override { return scalingMode_; }
    void setRepeatMode(MovieRepeatMode mode) override;
    MovieRepeatMode repeatMode() const override { return repeatMode_; }
    void setInitialPlaybackTime(double seconds) override { initialTime_ = seconds; }
    double initialPlaybackTime() const override { return initialTime_; }

    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    // The state that observers have last been told.
    MoviePlaybackState playbackState() const override { return reportedState_; }

    double currentPlaybackTime() const override;
    void setCurrentPlaybackTime(double seconds) override;
    double duration() const override { return duration_; }
    double playableDuration() const override;
    double volume() const override { return volume_; }
    void setVolume(double level) override;

    // Pictures drawn since the player was made (tests, benchmarks).
    std::uint64_t framesDrawn() const { return framesDrawn_; }

    // The checks a URL passes before mpv sees it: the path mpv opens, or nullopt with
    // the reason in *why.
    static std::optional<std::string> openablePath(const std::string& url, std::string* why);
    // The shared store's cookies for an http(s) URL as FFmpeg's `cookies` option: Set-Cookie
    // lines whose domain is the URL's own host and port.
    static std::string cookiesOption(const std::string& url);

    struct Bridge;  // the player's thread and what mpv's callbacks reach
    struct Event;   // an mpv event, copied out on the player's thread

private:
    MpvMoviePlayer();
    // Queues work for the player's thread, which runs it in order once mpv is set up.
    void submit(std::function<void(mpv_handle*)> work);
    void load(bool paused);
    void resolveStream();
    void openStream(const std::string& path, bool followRedirects);
    void unload();
    void handleEvent(const Event& event);
    void showFrame(std::shared_ptr<VideoFrame> frame);
    void setUpFailed();
    void setState(MoviePlaybackState state);
    void finishSeeking();
    void issueSeek(double seconds);
    void postFinish(MovieFinishReason reason, const std::string& error);
    void postLater(const char* name, int reason = -1, std::string error = {});

    std::shared_ptr<Bridge> bridge_;
    bool failed_ = false;  // mpv could not be set up
    std::shared_ptr<net::CancelToken> resolving_;  // the client finding where a stream leads

    mutable std::shared_ptr<MovieView> view_;
    std::shared_ptr<VideoFrame> current_;
    std::string url_;
    MovieSourceType sourceType_ = MovieSourceType::Unknown;
    MovieScalingMode scalingMode_ = MovieScalingMode::AspectFit;
    MovieRepeatMode repeatMode_ = MovieRepeatMode::None;
    double initialTime_ = 0;
    double volume_ = 1;

    MoviePlaybackState state_ = MoviePlaybackState::Stopped;
    MoviePlaybackState reportedState_ = MoviePlaybackState::Stopped;
    std::string lastError_;
    MoviePlaybackState stateAfterSeek_ = MoviePlaybackState::Stopped;
    bool seeking_ = false;
    int seekRepliesPending_ = 0;
    std::optional<double> seekWhenLoaded_;
    bool loaded_ = false;       // a loadfile went out for the current URL
    bool fileReady_ = false;    // mpv has opened it
    bool isFile_ = false;
    bool eof_ = false;
    bool durationPosted_ = false;
    std::int64_t entryId_ = -1;  // mpv's playlist entry of the current load
    std::uint64_t loadSerial_ = 0;
    double duration_ = 0;
    double position_ = std::nan("");
    double cacheTime_ = 0;
    std::uint64_t framesDrawn_ = 0;
};

}  // namespace media
