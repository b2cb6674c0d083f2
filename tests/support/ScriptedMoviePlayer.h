#pragma once
// A movie player whose state, position and duration the test sets, at the interface of
// the real one: screens' tests drive their controls and comment overlay with it. It
// records what it was asked to do and tells its notifications, as the real player does,
// on a later turn of the main run loop with itself as the object.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/MovieView.h"

namespace testsupport {

class ScriptedMoviePlayer : public media::MoviePlayer, public std::enable_shared_from_this<ScriptedMoviePlayer> {
public:
    ScriptedMoviePlayer() = default;

    // What the player was asked, in order: "url <u>", "prepare", "play", "pause", "stop",
    // "seek <seconds>", "repeat <n>", "scaling <n>", "source <n>", "initial <s>".
    std::vector<std::string> calls;

    // Made on the main thread when first asked for, as the real player's (a factory may run
    // on any thread).
    std::shared_ptr<media::MovieView> view() const override {
        if (!view_) {
            view_ = std::make_shared<media::MovieView>();
            view_->setScalingMode(scaling_);
        }
        return view_;
    }
    void setContentURL(const std::string& url) override {
        url_ = url;
        calls.push_back("url " + url);
    }
    std::string contentURL() const override { return url_; }
    void setMovieSourceType(media::MovieSourceType t) override {
        source_ = t;
        calls.push_back("source " + std::to_string(int(t)));
    }
    media::MovieSourceType movieSourceType() const override { return source_; }
    void setScalingMode(media::MovieScalingMode m) override {
        scaling_ = m;
        if (view_) view_->setScalingMode(m);
        calls.push_back("scaling " + std::to_string(int(m)));
    }
    media::MovieScalingMode scalingMode() const override { return scaling_; }
    void setRepeatMode(media::MovieRepeatMode m) override {
        repeat_ = m;
        calls.push_back("repeat " + std::to_string(int(m)));
    }
    media::MovieRepeatMode repeatMode() const override { return repeat_; }
    void setInitialPlaybackTime(double s) override {
        initial_ = s;
        calls.push_back("initial " + std::to_string(s));
    }
    double initialPlaybackTime() const override { return initial_; }

    // The calls change the state the way the real player does (and tell it), unless the
    // test has switched that off to script every state itself.
    bool followCalls = true;
    void prepareToPlay() override { calls.push_back("prepare"); }
    void play() override {
        calls.push_back("play");
        if (followCalls) tellState(media::MoviePlaybackState::Playing);
    }
    void pause() override {
        calls.push_back("pause");
        if (followCalls) tellState(media::MoviePlaybackState::Paused);
    }
    void stop() override {
        calls.push_back("stop");
        if (followCalls) tellState(media::MoviePlaybackState::Stopped);
    }
    media::MoviePlaybackState playbackState() const override { return state_; }

    double currentPlaybackTime() const override { return time_; }
    void setCurrentPlaybackTime(double s) override {
        calls.push_back("seek " + std::to_string(s));
        if (!followCalls) {
            time_ = s;
            return;
        }
        auto after = state_;
        tellState(s >= time_ || std::isnan(time_) ? media::MoviePlaybackState::SeekingForward
                                                  : media::MoviePlaybackState::SeekingBackward);
        time_ = s;
        tellState(after);
    }
    double duration() const override { return duration_; }
    double playableDuration() const override { return playable_; }
    double volume() const override { return volume_; }
    void setVolume(double level) override { volume_ = level; }

    // ---- scripting ----
    void setTime(double t) { time_ = t; }
    void setPlayable(double p) { playable_ = p; }
    // The state now, told on the next turn of the loop (the state read then is this one).
    void tellState(media::MoviePlaybackState s) {
        post([s](ScriptedMoviePlayer& p) {
            p.state_ = s;
            foundation::NotificationCenter::defaultCenter().post(media::kPlaybackStateDidChangeNotification, {},
                                                                 static_cast<const media::MoviePlayer*>(&p));
        });
    }
    void tellDuration(double d) {
        post([d](ScriptedMoviePlayer& p) {
            p.duration_ = d;
            foundation::NotificationCenter::defaultCenter().post(media::kDurationAvailableNotification, {},
                                                                 static_cast<const media::MoviePlayer*>(&p));
        });
    }
    void tellFinish(media::MovieFinishReason reason) {
        post([reason](ScriptedMoviePlayer& p) {
            foundation::Value info;
            info.set(media::kPlaybackDidFinishReasonUserInfoKey, static_cast<int>(reason));
            foundation::NotificationCenter::defaultCenter().post(media::kPlaybackDidFinishNotification, info,
                                                                 static_cast<const media::MoviePlayer*>(&p));
        });
    }

private:
    template <class F>
    void post(F f) {
        std::weak_ptr<ScriptedMoviePlayer> weak = weak_from_this();
        foundation::RunLoop::main().post([weak, f] {
            if (auto p = weak.lock()) f(*p);
        });
    }

    mutable std::shared_ptr<media::MovieView> view_;
    std::string url_;
    media::MovieSourceType source_ = media::MovieSourceType::Unknown;
    media::MovieScalingMode scaling_ = media::MovieScalingMode::AspectFit;
    media::MovieRepeatMode repeat_ = media::MovieRepeatMode::None;
    double initial_ = 0;
    media::MoviePlaybackState state_ = media::MoviePlaybackState::Stopped;
    double time_ = std::nan("");
    double duration_ = 0;
    double playable_ = 0;
    double volume_ = 1;
};

}  // namespace testsupport
