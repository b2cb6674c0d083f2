#include "platform/media/MpvMoviePlayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/media/MovieView.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UserAgent.h"

namespace media {

namespace {

std::atomic<AudioOutput> gAudioOutput{AudioOutput::None};

// Containers that are read; everything else (playlists, HLS, concat, ...) is refused.
constexpr const char* kFormatWhitelist = "flv,mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kStreamProtocols = "http,https,tcp,tls";
constexpr const char* kFileProtocols = "file";

// Seconds without progress before a stream counts as unreachable.
constexpr double kStreamTimeoutSeconds = 30;
constexpr const char* kStreamTimeoutText = "30";

// The largest picture drawn; bigger movies are drawn smaller (the view scales anyway).
constexpr int kMaxFrameWidth = 1920;
constexpr int kMaxFrameHeight = 1080;

enum ObservedProperty : std::uint64_t {
    kDuration = 1,
    kTimePos,
    kEofReached,
    kCacheTime,
    kWidth,
    kHeight,
};
enum Reply : std::uint64_t { kPlainReply = 0, kSeekReply = 100 };

std::string lowerPrefix(const std::string& s, size_t n) {
    std::string out = s.substr(0, n);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
                return std::nullopt;
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::optional<std::string> realPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

std::string userAgent() {
    std::string ua = foundation::UserDefaults::standard()->objectForKey("UserAgent").str();
    return ua.empty() ? net::defaultUserAgent() : ua;
}

// A key-value list option (stream-lavf-o, demuxer-lavf-o) set as a map, so that values
// may hold commas. Setting it replaces every key it held.
void setMapOption(mpv_handle* mpv, const char* name, const std::vector<std::pair<std::string, std::string>>& entries,
                  bool async) {
    std::vector<char*> keys;
    std::vector<mpv_node> values(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        keys.push_back(const_cast<char*>(entries[i].first.c_str()));
        values[i].format = MPV_FORMAT_STRING;
        values[i].u.string = const_cast<char*>(entries[i].second.c_str());
    }
    mpv_node_list list{static_cast<int>(entries.size()), values.data(), keys.data()};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_MAP;
    node.u.list = &list;
    if (async)
        mpv_set_property_async(mpv, kPlainReply, name, MPV_FORMAT_NODE, &node);
    else
        mpv_set_option(mpv, name, MPV_FORMAT_NODE, &node);
}

// "host[:port]" of an http(s) URL as written (user information dropped): what FFmpeg's http
// layer matches a cookie's domain against.
std::string urlAuthority(const std::string& url) {
    auto start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

void stopCommand(mpv_handle* mpv) {
    const char* command[] = {"stop", nullptr};
    mpv_command_async(mpv, kPlainReply, command);
}

std::function<void(mpv_handle*)> pauseCommand(bool paused) {
    return [pause = paused ? 1 : 0](mpv_handle* mpv) mutable {
        mpv_set_property_async(mpv, kPlainReply, "pause", MPV_FORMAT_FLAG, &pause);
    };
}

}  // namespace

void setAudioOutput(AudioOutput output) { gAudioOutput = output; }
AudioOutput audioOutput() { return gAudioOutput; }

std::shared_ptr<MoviePlayer> makeMoviePlayer() { return MpvMoviePlayer::create(); }

// An mpv event as the main thread handles it: plain values, copied out before the next
// mpv_wait_event reuses what mpv handed over.
struct MpvMoviePlayer::Event {
    int id = MPV_EVENT_NONE;
    int error = 0;
    std::uint64_t reply = 0;
    // a property change: whether it has a value, and the value in the property's format
    bool has = false;
    double number = 0;
    std::int64_t integer = 0;
    int flag = 0;
    // a file's start or end
    std::int64_t entryId = -1;
    int endReason = 0;
    int endError = 0;
    std::string text;  // a log message, with its prefix

    static Event of(const mpv_event& e) {
        Event out;
        out.id = e.event_id;
        out.error = e.error;
        out.reply = e.reply_userdata;
        switch (e.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            auto* m = static_cast<const mpv_event_log_message*>(e.data);
            std::string text = m->text ? m->text : "";
            while (!text.empty() && text.back() == '\n') text.pop_back();
            out.text = std::string(m->prefix ? m->prefix : "mpv") + ": " + text;
            break;
        }
        case MPV_EVENT_START_FILE:
            out.entryId = static_cast<const mpv_event_start_file*>(e.data)->playlist_entry_id;
            break;
        case MPV_EVENT_END_FILE: {
            auto* end = static_cast<const mpv_event_end_file*>(e.data);
            out.entryId = end->playlist_entry_id;
            out.endReason = end->reason;
            out.endError = end->error;
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto* p = static_cast<const mpv_event_property*>(e.data);
            out.has = p->format != MPV_FORMAT_NONE && p->data;
            if (!out.has) break;
            if (p->format == MPV_FORMAT_DOUBLE) out.number = *static_cast<const double*>(p->data);
            if (p->format == MPV_FORMAT_INT64) out.integer = *static_cast<const std::int64_t*>(p->data);
            if (p->format == MPV_FORMAT_FLAG) out.flag = *static_cast<const int*>(p->data);
            break;
        }
        default: break;
        }
        return out;
    }
};

// The player's thread: it sets mpv up, runs the work the main thread queues, copies out
// mpv's events and draws its pictures, handing each batch to the main run loop. It owns mpv
// and keeps this bridge alive until mpv is destroyed, after which no callback runs; the
// player only queues work and asks it to end. What it posts holds the player weakly.
struct MpvMoviePlayer::Bridge {
    std::weak_ptr<MpvMoviePlayer> owner;  // set before the thread starts
    AudioOutput audio = AudioOutput::None;  // as it was when the player was made
    std::atomic<bool> drawing{false};     // a movie is loaded: its pictures are wanted

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::function<void(mpv_handle*)>> work;
    bool eventsWaiting = true;  // mpv woke the thread (and once at the start)
    bool frameWaiting = false;  // the renderer has a new picture
    bool ending = false;
    bool counted = false;  // the ending counts as running work
    bool gone = false;     // mpv is destroyed
    std::condition_variable goneChanged;
    std::shared_ptr<VideoFrame> spare;  // a picture the main thread no longer shows

    // the player's thread only
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    std::int64_t width = 0, height = 0;

    static void onWakeup(void* data) { static_cast<Bridge*>(data)->raise(&Bridge::eventsWaiting); }
    static void onRenderUpdate(void* data) { static_cast<Bridge*>(data)->raise(&Bridge::frameWaiting); }

    void raise(bool Bridge::*flag) {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        wake.notify_one();
    }

    template <typename Fn>
    void toMain(Fn fn) {
        foundation::RunLoop::main().post([owner = owner, fn = std::move(fn)]() mutable {
            if (auto p = owner.lock()) fn(*p);
        });
    }

    void run() {
        const bool ready = setUp();
        if (!ready) toMain([](MpvMoviePlayer& p) { p.setUpFailed(); });
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return ending || !work.empty() || eventsWaiting || frameWaiting; });
            if (ending) break;
            auto queued = std::move(work);
            work.clear();
            const bool events = std::exchange(eventsWaiting, false);
            const bool frame = std::exchange(frameWaiting, false);
            lock.unlock();
            if (ready) {
                for (auto& w : queued) w(mpv);
                queued.clear();
                if (events) drainEvents();
                if (frame) drawFrame();
            }
            queued.clear();
            lock.lock();
        }
    }

    // After run, whatever way it ended.
    void end() {
        foundation::runGuarded([&] { tearDown(); }, "the movie player's ending");
        std::lock_guard lock(mutex);
        gone = true;
        goneChanged.notify_all();
        if (counted) foundation::detail::operationThreadEnded();
    }

    bool setUp();
    void drainEvents();
    void drawFrame();

    void tearDown() {
        // The render context goes before the core; destroying the core joins mpv's threads,
        // after which no callback runs.
        if (render) {
            mpv_render_context_set_update_callback(render, nullptr, nullptr);
            mpv_render_context_free(render);
            render = nullptr;
        }
        if (mpv) {
            mpv_set_wakeup_callback(mpv, nullptr, nullptr);
            mpv_terminate_destroy(mpv);
            mpv = nullptr;
        }
    }
};

std::shared_ptr<MpvMoviePlayer> MpvMoviePlayer::create() {
    std::shared_ptr<MpvMoviePlayer> player(new MpvMoviePlayer());
    player->bridge_->owner = player;
    player->bridge_->audio = gAudioOutput;
    try {
        std::thread([bridge = player->bridge_] {
            foundation::runGuarded([&] { bridge->run(); }, "the movie player's thread");
            bridge->end();
        }).detach();
    } catch (const std::system_error& e) {
        foundation::logf("movie player: no thread for it: %s", e.what());
        return nullptr;
    }
    return player;
}

MpvMoviePlayer::MpvMoviePlayer() : bridge_(std::make_shared<Bridge>()) {}

std::shared_ptr<MovieView> MpvMoviePlayer::view() const {
    if (!view_) {
        view_ = std::make_shared<MovieView>();
        view_->setScalingMode(scalingMode_);
        view_->setVideoFrame(current_);
    }
    return view_;
}

MpvMoviePlayer::~MpvMoviePlayer() {
    if (resolving_) resolving_->cancel();
    // The player's thread destroys mpv on its own; until it has, it counts as running work, so
    // that the program's end waits for it. A player let go of once the program ends waits for
    // it here, so that no exit handler runs under mpv's teardown.
    const bool ending = foundation::isStoppingWork();
    std::unique_lock lock(bridge_->mutex);
    bridge_->ending = true;
    bridge_->work.clear();
    bridge_->counted = !ending;
    if (bridge_->counted) foundation::detail::operationThreadStarted();
    bridge_->wake.notify_one();
    if (ending) bridge_->goneChanged.wait(lock, [&] { return bridge_->gone; });
}

void MpvMoviePlayer::submit(std::function<void(mpv_handle*)> work) {
    {
        std::lock_guard lock(bridge_->mutex);
        bridge_->work.push_back(std::move(work));
    }
    bridge_->wake.notify_one();
}

void MpvMoviePlayer::setUpFailed() {
    failed_ = true;
    if (!loaded_) return;
    unload();
    postFinish(MovieFinishReason::PlaybackError, "the movie player could not be set up");
}

bool MpvMoviePlayer::Bridge::setUp() {
    // libmpv wants the C numeric locale for its option parsing.
    mpv = mpv_create();
    if (!mpv) {
        foundation::logLine("movie player: mpv_create failed");
        return false;
    }
    struct Option {
        const char* name;
        const char* value;
    };
    const Option options[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"ao", audio == AudioOutput::Pulse ? "pulse,null" : "null"},
        {"audio-client-name", "Ornivo"},
        {"demuxer", "lavf"},
        {"access-references", "no"},
        {"load-unsafe-playlists", "no"},
        {"ordered-chapters", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        {"autoload-files", "no"},
        {"osd-level", "0"},
        {"pause", "yes"},
        {"network-timeout", kStreamTimeoutText},
        {"tls-verify", "yes"},
    };
    for (const auto& o : options) {
        if (int e = mpv_set_option_string(mpv, o.name, o.value); e < 0 && std::string(o.name) != "autoload-files")
            foundation::logf("movie player: option %s: %s", o.name, mpv_error_string(e));
    }
    setMapOption(mpv, "demuxer-lavf-o", {{"format_whitelist", kFormatWhitelist}}, false);
    setMapOption(mpv, "stream-lavf-o", {{"protocol_whitelist", kStreamProtocols}}, false);
    // Private services and tests name an authority of their own; else the system's is used.
    if (std::string ca = net::HttpClient::extraCertificateAuthorityFile(); !ca.empty())
        mpv_set_option_string(mpv, "tls-ca-file", ca.c_str());
    if (int e = mpv_initialize(mpv); e < 0) {
        foundation::logf("movie player: mpv_initialize: %s", mpv_error_string(e));
        return false;
    }
    mpv_request_log_messages(mpv, "error");

    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (int e = mpv_render_context_create(&render, mpv, params); e < 0) {
        foundation::logf("movie player: render context: %s", mpv_error_string(e));
        render = nullptr;
        return false;
    }
    mpv_render_context_set_update_callback(render, &Bridge::onRenderUpdate, this);

    mpv_observe_property(mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, kWidth, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(mpv, kHeight, "dheight", MPV_FORMAT_INT64);
    mpv_set_wakeup_callback(mpv, &Bridge::onWakeup, this);
    return true;
}

std::optional<std::string> MpvMoviePlayer::openablePath(const std::string& url, std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7f) return refuse("the address holds blanks or control characters");
    std::string scheme = lowerPrefix(url, url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    if (scheme == "http://" || scheme == "https://") {
        if (url.size() <= scheme.size() || url[scheme.size()] == '/') return refuse("the address names no host");
        return url;
    }
    if (scheme != "file://") return refuse("only http, https and file addresses are played");
    std::string rest = url.substr(7);
    if (lowerPrefix(rest, 10) == "localhost/") rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return refuse("a file address must name an absolute path");
    auto decoded = percentDecode(rest);
    if (!decoded) return refuse("the file address is malformed");
    auto real = realPath(*decoded);
    if (!real) return refuse("no such file: " + *decoded);
    auto caches = realPath(foundation::paths::cachesDirectory());
    if (!caches || real->rfind(*caches + "/", 0) != 0) return refuse("files are played only from the caches folder");
    struct stat st{};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file: " + *real);
    return real;
}

std::string MpvMoviePlayer::cookiesOption(const std::string& url) {
    const std::string authority = urlAuthority(url);
    if (authority.empty()) return {};
    std::string lines;
    // Each cookie is pinned to the stream's own host and port: FFmpeg's match is a suffix
    // of "host[:port]", so a wider domain would let a redirect carry it to another host.
    for (const auto& c : net::CookieStore::shared().cookiesForUrl(url))
        lines += c.name + "=" + c.value + "; domain=" + authority + "; path=" + (c.path.empty() ? "/" : c.path) + "\n";
    return lines;
}

void MpvMoviePlayer::setContentURL(const std::string& url) {
    if (url == url_) return;
    if (loaded_) {
        submit(stopCommand);
        unload();
    }
    url_ = url;
}

void MpvMoviePlayer::setScalingMode(MovieScalingMode mode) {
    scalingMode_ = mode;
    if (view_) view_->setScalingMode(mode);
}

void MpvMoviePlayer::setVolume(double level) {
    if (!std::isfinite(level)) return;
    volume_ = std::clamp(level, 0.0, 1.0);
    submit([percent = volume_ * 100](mpv_handle* mpv) mutable {
        mpv_set_property_async(mpv, kPlainReply, "volume", MPV_FORMAT_DOUBLE, &percent);
    });
}

void MpvMoviePlayer::setRepeatMode(MovieRepeatMode mode) {
    repeatMode_ = mode;
    submit([loop = mode == MovieRepeatMode::One ? "inf" : "no"](mpv_handle* mpv) mutable {
        mpv_set_property_async(mpv, kPlainReply, "loop-file", MPV_FORMAT_STRING, &loop);
    });
}

void MpvMoviePlayer::load(bool paused) {
    std::string why;
    auto path = openablePath(url_, &why);
    if (!path) {
        foundation::logf("movie player: refused %s: %s", url_.c_str(), why.c_str());
        postFinish(MovieFinishReason::PlaybackError, why);
        return;
    }
    if (failed_) {
        postFinish(MovieFinishReason::PlaybackError, "the movie player could not be set up");
        return;
    }
    isFile_ = lowerPrefix(url_, 7) == "file://";
    submit([agent = userAgent(), loop = std::string(repeatMode_ == MovieRepeatMode::One ? "inf" : "no"),
            start = initialTime_ > 0 && std::isfinite(initialTime_) ? std::to_string(initialTime_) : "none",
            pause = paused ? 1 : 0](mpv_handle* mpv) mutable {
        auto setString = [&](const char* name, const std::string& value) {
            const char* v = value.c_str();
            mpv_set_property_async(mpv, kPlainReply, name, MPV_FORMAT_STRING, &v);
        };
        setString("user-agent", agent);
        // No raw header fields: FFmpeg's http layer sends them again to every host a redirect
        // names. The session's cookies go as its `cookies` option instead.
        mpv_node_list noHeaders{0, nullptr, nullptr};
        mpv_node headers;
        headers.format = MPV_FORMAT_NODE_ARRAY;
        headers.u.list = &noHeaders;
        mpv_set_property_async(mpv, kPlainReply, "http-header-fields", MPV_FORMAT_NODE, &headers);
        setString("loop-file", loop);
        setString("start", start);
        mpv_set_property_async(mpv, kPlainReply, "pause", MPV_FORMAT_FLAG, &pause);
    });
    loaded_ = true;
    bridge_->drawing = true;
    fileReady_ = false;
    eof_ = false;
    durationPosted_ = false;
    duration_ = 0;
    cacheTime_ = 0;
    position_ = std::nan("");
    ++loadSerial_;
    // FFmpeg matches a cookie's domain as a plain suffix of "host[:port]", so a redirect to a
    // look-alike host ("evilexample.test" for "example.test") would carry the session. A
    // stream with cookies therefore has its redirects followed by the program's own client
    // first (hop by hop, each host getting only its own cookies), and FFmpeg opens where they
    // lead, following none.
    if (!isFile_ && !net::CookieStore::shared().cookiesForUrl(url_).empty())
        resolveStream();
    else
        openStream(*path, !isFile_ && lowerPrefix(url_, 8) != "https://");
}

void MpvMoviePlayer::resolveStream() {
    auto client = std::make_shared<net::HttpClient>();
    resolving_ = client->cancelToken();
    net::HttpRequest request = net::HttpRequest::get(url_);
    request.headOnly = true;
    request.userAgent = userAgent();
    request.timeoutSeconds = kStreamTimeoutSeconds;
    request.retriesAfterTimeout = 0;
    std::weak_ptr<MpvMoviePlayer> weak = weak_from_this();
    foundation::startWorker([weak, client, request, serial = loadSerial_] {
        net::HttpResponse answer = client->perform(request);
        foundation::RunLoop::main().post([weak, serial, answer = std::move(answer)] {
            auto self = weak.lock();
            if (!self || !self->loaded_ || self->loadSerial_ != serial) return;
            self->resolving_.reset();
            std::string why;
            std::optional<std::string> target;
            if (answer.hasTransportError())
                why = "the stream could not be reached: " + answer.errorMessage;
            else if (!answer.redirectNotFollowed.empty())
                why = "the stream redirects where it is not followed: " + answer.redirectNotFollowed;
            else
                target = openablePath(answer.finalUrl.empty() ? self->url_ : answer.finalUrl, &why);
            if (!target) {
                foundation::logf("movie player: refused %s: %s", self->url_.c_str(), why.c_str());
                self->unload();
                self->postFinish(MovieFinishReason::PlaybackError, why);
                return;
            }
            self->openStream(*target, false);
        });
    });
}

void MpvMoviePlayer::openStream(const std::string& path, bool followRedirects) {
    std::vector<std::pair<std::string, std::string>> streamOptions = {
        {"protocol_whitelist", isFile_ ? kFileProtocols : kStreamProtocols}};
    if (!isFile_) {
        std::string cookies = cookiesOption(path);
        if (!cookies.empty()) streamOptions.emplace_back("cookies", cookies);
        // A secure stream follows no redirect either: FFmpeg would follow one from https to
        // plain http (cookies and all, since it ignores Secure).
        if (!followRedirects) streamOptions.emplace_back("max_redirects", "0");
    }
    submit([streamOptions = std::move(streamOptions), path](mpv_handle* mpv) {
        setMapOption(mpv, "stream-lavf-o", streamOptions, true);
        const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
        mpv_command_async(mpv, kPlainReply, command);
    });
}

void MpvMoviePlayer::unload() {
    if (resolving_) resolving_->cancel();
    resolving_.reset();
    loaded_ = false;
    bridge_->drawing = false;
    fileReady_ = false;
    seeking_ = false;
    seekWhenLoaded_.reset();
    eof_ = false;
    entryId_ = -1;
    duration_ = 0;
    cacheTime_ = 0;
    position_ = std::nan("");
    if (view_) view_->setVideoFrame(nullptr);
    current_.reset();
    setState(MoviePlaybackState::Stopped);
}

void MpvMoviePlayer::prepareToPlay() {
    if (!loaded_ && !url_.empty()) load(true);
}

void MpvMoviePlayer::play() {
    if (url_.empty()) return;
    if (!loaded_) {
        load(false);
        if (!loaded_) return;
    } else {
        if (eof_) {
            // Played again after the end: from the start.
            eof_ = false;
            position_ = 0;
            submit([](mpv_handle* mpv) {
                const char* command[] = {"seek", "0", "absolute", nullptr};
                mpv_command_async(mpv, kPlainReply, command);
            });
        }
        submit(pauseCommand(false));
    }
    if (seeking_)
        stateAfterSeek_ = MoviePlaybackState::Playing;
    else
        setState(MoviePlaybackState::Playing);
}

void MpvMoviePlayer::pause() {
    if (!loaded_) return;
    submit(pauseCommand(true));
    if (seeking_)
        stateAfterSeek_ = MoviePlaybackState::Paused;
    else
        setState(MoviePlaybackState::Paused);
}

void MpvMoviePlayer::stop() {
    if (loaded_) submit(stopCommand);
    unload();
}

double MpvMoviePlayer::currentPlaybackTime() const { return loaded_ ? position_ : std::nan(""); }

void MpvMoviePlayer::setCurrentPlaybackTime(double seconds) {
    if (!loaded_ || !std::isfinite(seconds)) return;
    seconds = std::max(0.0, seconds);
    if (!seeking_) stateAfterSeek_ = state_;
    seeking_ = true;
    double from = position_;
    position_ = seconds;
    eof_ = false;
    setState(std::isnan(from) || seconds >= from ? MoviePlaybackState::SeekingForward
                                                 : MoviePlaybackState::SeekingBackward);
    if (fileReady_)
        issueSeek(seconds);
    else
        seekWhenLoaded_ = seconds;
}

void MpvMoviePlayer::issueSeek(double seconds) {
    // Counted now; a seek that mpv does not take comes back as a failed reply.
    ++seekRepliesPending_;
    submit([bridge = bridge_.get(), target = std::to_string(seconds)](mpv_handle* mpv) {
        const char* command[] = {"seek", target.c_str(), "absolute", nullptr};
        if (int e = mpv_command_async(mpv, kSeekReply, command); e < 0) {
            Event failed;
            failed.id = MPV_EVENT_COMMAND_REPLY;
            failed.reply = kSeekReply;
            failed.error = e;
            bridge->toMain([failed](MpvMoviePlayer& p) { p.handleEvent(failed); });
        }
    });
}

void MpvMoviePlayer::finishSeeking() {
    if (!seeking_) return;
    seeking_ = false;
    setState(stateAfterSeek_);
}

double MpvMoviePlayer::playableDuration() const {
    if (!fileReady_) return 0;
    if (isFile_) return duration_;
    return duration_ > 0 ? std::min(cacheTime_, duration_) : cacheTime_;
}

void MpvMoviePlayer::setState(MoviePlaybackState state) {
    if (state == state_) return;
    state_ = state;
    postLater(kPlaybackStateDidChangeNotification, static_cast<int>(state));
}

void MpvMoviePlayer::postFinish(MovieFinishReason reason, const std::string& error) {
    postLater(kPlaybackDidFinishNotification, static_cast<int>(reason), error);
}

// Everything is told on a later turn of the main run loop, never from inside a call into
// the player; a player that has gone by then tells nothing.
void MpvMoviePlayer::postLater(const char* name, int value, std::string error) {
    std::weak_ptr<MpvMoviePlayer> weak = weak_from_this();
    foundation::RunLoop::main().post([weak, name, value, error = std::move(error)] {
        auto self = weak.lock();
        if (!self) return;
        foundation::Value info;
        std::string n = name;
        if (n == kPlaybackStateDidChangeNotification) {
            self->reportedState_ = static_cast<MoviePlaybackState>(value);
        } else if (n == kPlaybackDidFinishNotification) {
            info.set(kPlaybackDidFinishReasonUserInfoKey, value);
            if (!error.empty()) info.set(kPlaybackDidFinishErrorUserInfoKey, error);
        }
        foundation::NotificationCenter::defaultCenter().post(n, info, static_cast<const MoviePlayer*>(self.get()));
    });
}

void MpvMoviePlayer::Bridge::drainEvents() {
    std::vector<Event> batch;
    for (;;) {
        mpv_event* event = mpv_wait_event(mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        Event e = Event::of(*event);
        // The picture's size is this thread's, for drawing.
        if (e.id == MPV_EVENT_PROPERTY_CHANGE && e.reply == kWidth) width = e.has ? e.integer : 0;
        if (e.id == MPV_EVENT_PROPERTY_CHANGE && e.reply == kHeight) height = e.has ? e.integer : 0;
        batch.push_back(std::move(e));
    }
    if (batch.empty()) return;
    toMain([batch = std::move(batch)](MpvMoviePlayer& p) {
        for (const auto& e : batch) p.handleEvent(e);
    });
}

void MpvMoviePlayer::handleEvent(const Event& e) {
    switch (e.id) {
    case MPV_EVENT_LOG_MESSAGE:
        lastError_ = e.text;
        foundation::logf("movie player: %s", lastError_.c_str());
        break;
    case MPV_EVENT_START_FILE:
        if (loaded_) {
            entryId_ = e.entryId;
            lastError_.clear();
        }
        break;
    case MPV_EVENT_FILE_LOADED:
        if (!loaded_) break;
        fileReady_ = true;
        if (seekWhenLoaded_) {
            issueSeek(*seekWhenLoaded_);
            seekWhenLoaded_.reset();
        }
        break;
    case MPV_EVENT_END_FILE: {
        if (!loaded_ || e.entryId != entryId_) break;
        if (e.endReason == MPV_END_FILE_REASON_ERROR) {
            std::string why = mpv_error_string(e.endError);
            if (!lastError_.empty()) why += " (" + lastError_ + ")";
            unload();
            postFinish(MovieFinishReason::PlaybackError, why);
        } else if (e.endReason == MPV_END_FILE_REASON_EOF) {
            unload();
            postFinish(MovieFinishReason::PlaybackEnded, {});
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (seeking_ && seekRepliesPending_ == 0 && !seekWhenLoaded_) finishSeeking();
        break;
    case MPV_EVENT_COMMAND_REPLY:
        if (e.reply == kSeekReply) {
            seekRepliesPending_ = std::max(0, seekRepliesPending_ - 1);
            // A seek that could not be made brings no restart.
            if (e.error < 0 && seekRepliesPending_ == 0) finishSeeking();
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const bool has = e.has;
        switch (e.reply) {
        case kDuration:
            if (has && loaded_ && fileReady_) {
                double d = e.number;
                if (std::isfinite(d) && d > 0) {
                    duration_ = d;
                    if (!durationPosted_) {
                        durationPosted_ = true;
                        postLater(kDurationAvailableNotification);
                    }
                }
            }
            break;
        case kTimePos:
            // During a seek the position is where the seek goes.
            if (has && loaded_ && fileReady_ && !seeking_) position_ = e.number;
            break;
        case kEofReached:
            if (has && loaded_ && fileReady_ && e.flag && !seeking_ && !eof_) {
                eof_ = true;
                setState(MoviePlaybackState::Stopped);
                postFinish(MovieFinishReason::PlaybackEnded, {});
            }
            break;
        case kCacheTime:
            if (has && loaded_) cacheTime_ = e.number;
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
}

void MpvMoviePlayer::Bridge::drawFrame() {
    if (!render) return;
    std::uint64_t flags = mpv_render_context_update(render);
    if (!(flags & MPV_RENDER_UPDATE_FRAME)) return;
    int w = static_cast<int>(width), h = static_cast<int>(height);
    int dontBlock = 0;
    if (w <= 0 || h <= 0 || !drawing) {
        // No size to draw at yet, or no movie wanted: let mpv count the picture as shown.
        int skip = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
                                     {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &dontBlock},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(render, params);
        return;
    }
    double shrink = std::min({1.0, double(kMaxFrameWidth) / w, double(kMaxFrameHeight) / h});
    w = std::max(1, static_cast<int>(w * shrink));
    h = std::max(1, static_cast<int>(h * shrink));
    std::shared_ptr<VideoFrame> frame;
    {
        std::lock_guard lock(mutex);
        if (spare && spare->width == w && spare->height == h) frame = std::move(spare);
        spare.reset();
    }
    if (!frame) frame = std::make_shared<VideoFrame>(w, h);
    if (!frame->data()) return;
    int size[2] = {w, h};
    size_t stride = static_cast<size_t>(frame->stride);
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, frame->data()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &dontBlock},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render, params) < 0) return;
    toMain([frame = std::move(frame)](MpvMoviePlayer& p) mutable { p.showFrame(std::move(frame)); });
}

void MpvMoviePlayer::showFrame(std::shared_ptr<VideoFrame> frame) {
    // A picture drawn before the movie was let go of is not shown.
    if (!loaded_) return;
    frame->serial = ++framesDrawn_;
    std::shared_ptr<VideoFrame> old = std::move(current_);
    current_ = frame;
    if (view_) view_->setVideoFrame(frame);
    // The picture shown before is drawn into next, unless someone still holds it.
    if (old && old.use_count() == 1) {
        std::lock_guard lock(bridge_->mutex);
        bridge_->spare = std::move(old);
    }
}

}  // namespace media
