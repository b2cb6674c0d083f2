#pragma once
// The movie player that screens wrap with their own controls: a source (an http, https or
// file URL), playback, the position, and three notifications posted on the main run loop
// with the player as their object. The real one plays with libmpv; tests of screens drive
// a scripted double of this same interface.

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace media {

class MovieView;

enum class MovieSourceType { Unknown = 0, File = 1, Streaming = 2 };
enum class MovieScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };
enum class MovieRepeatMode { None = 0, One = 1 };
enum class MoviePlaybackState {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

// Notification names; the notification's object is the MoviePlayer that posts it.
inline constexpr const char* kPlaybackStateDidChangeNotification = "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* kDurationAvailableNotification = "MPMovieDurationAvailableNotification";
inline constexpr const char* kPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
// User-info keys of the finish notification: the reason (an integer MovieFinishReason) and,
// for an error, what went wrong (text, for the log).
inline constexpr const char* kPlaybackDidFinishReasonUserInfoKey = "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
inline constexpr const char* kPlaybackDidFinishErrorUserInfoKey = "error";

class MoviePlayer {
public:
    virtual ~MoviePlayer() = default;

    // The view that shows the picture (black where there is none), scaled by the scaling mode.
    virtual std::shared_ptr<MovieView> view() const = 0;

    // A new URL replaces the current movie (which stops); an empty one unloads it.
    virtual void setContentURL(const std::string& url) = 0;
    virtual std::string contentURL() const = 0;
    virtual void setMovieSourceType(MovieSourceType type) = 0;
    virtual MovieSourceType movieSourceType() const = 0;
    virtual void setScalingMode(MovieScalingMode mode) = 0;
    virtual MovieScalingMode scalingMode() const = 0;
    virtual void setRepeatMode(MovieRepeatMode mode) = 0;
    virtual MovieRepeatMode repeatMode() const = 0;
    // Where the next movie starts, in seconds.
    virtual void setInitialPlaybackTime(double seconds) = 0;
    virtual double initialPlaybackTime() const = 0;

    virtual void prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual MoviePlaybackState playbackState() const = 0;

    // Seconds; NaN while the position is unknown. Setting it seeks: the player reports a
    // seeking state, then the state that follows the seek.
    virtual double currentPlaybackTime() const = 0;
    virtual void setCurrentPlaybackTime(double seconds) = 0;
    // Seconds; 0 while unknown.
    virtual double duration() const = 0;
    // How far the movie can be played without waiting, in seconds; 0 while unknown.
    virtual double playableDuration() const = 0;

    // The player's sound level, 0 to 1 (the volume view drives it).
    virtual double volume() const = 0;
    virtual void setVolume(double level) = 0;
};

// Where the real player's sound goes: nowhere (headless runs and tests) or to PulseAudio
// (the window). Applies to players made afterwards.
enum class AudioOutput { None, Pulse };
void setAudioOutput(AudioOutput output);
AudioOutput audioOutput();

// Makes the real player. A screen may be handed another factory (its tests' double). A
// factory may be called on any thread (the real player's engine takes longer than a frame to
// start): a player makes its view on the main thread, when first asked for it.
using MoviePlayerFactory = std::function<std::shared_ptr<MoviePlayer>()>;
std::shared_ptr<MoviePlayer> makeMoviePlayer();

}  // namespace media
