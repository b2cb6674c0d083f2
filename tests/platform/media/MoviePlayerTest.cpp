// The libmpv player on real media: states and notifications, seeks, repeat, the end, HTTP
// streams with cookies and Range requests, errors and refused sources, pictures.
#include <cairo.h>
#include <dlfcn.h>
#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/Renderer.h"
#include "platform/media/MovieView.h"
#include "platform/media/MpvMoviePlayer.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/MediaRoutes.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using media::MoviePlaybackState;

// The calls into libmpv that may wait for its core, seen on their way in: any of them made on
// the main thread would hold the window while mpv opens or plays a movie.
namespace {
// Counts the interposed libmpv calls made on the main loop's thread. The name of the first one is
// kept for the failure message.
std::atomic<int> gMpvCallsOnMainThread{0};
std::atomic<const char*> gFirstMpvCallOnMainThread{nullptr};

// Records the call when it is made on the main thread. It then finds the real function with
// dlsym(RTLD_NEXT), the next definition after this program's, so the call still reaches libmpv.
template <typename Fn>
Fn realMpv(const char* name) {
    if (foundation::RunLoop::main().isMainThread()) {
        const char* none = nullptr;
        // The exchange succeeds only while the slot is null, so just the first name is stored.
        gFirstMpvCallOnMainThread.compare_exchange_strong(none, name);
        gMpvCallsOnMainThread.fetch_add(1);
    }
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
// These extern "C" definitions are found before libmpv's own. Each of these calls the player makes
// therefore passes through realMpv on its way in.
int mpv_initialize(mpv_handle* ctx) { return realMpv<int (*)(mpv_handle*)>("mpv_initialize")(ctx); }
mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    return realMpv<mpv_event* (*)(mpv_handle*, double)>("mpv_wait_event")(ctx, timeout);
}
int mpv_command_async(mpv_handle* ctx, uint64_t reply, const char** args) {
    return realMpv<int (*)(mpv_handle*, uint64_t, const char**)>("mpv_command_async")(ctx, reply, args);
}
int mpv_set_property_async(mpv_handle* ctx, uint64_t reply, const char* name, mpv_format format, void* data) {
    return realMpv<int (*)(mpv_handle*, uint64_t, const char*, mpv_format, void*)>("mpv_set_property_async")(
        ctx, reply, name, format, data);
}
int mpv_render_context_create(mpv_render_context** res, mpv_handle* mpv, mpv_render_param* params) {
    return realMpv<int (*)(mpv_render_context**, mpv_handle*, mpv_render_param*)>("mpv_render_context_create")(
        res, mpv, params);
}
int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params) {
    return realMpv<int (*)(mpv_render_context*, mpv_render_param*)>("mpv_render_context_render")(ctx, params);
}
void mpv_terminate_destroy(mpv_handle* ctx) { realMpv<void (*)(mpv_handle*)>("mpv_terminate_destroy")(ctx); }
}

namespace {

// Six seconds, two per colour: red from 0 to 2 s, green from 2 to 4 s, blue from 4 to 6 s. The
// seek tests check this with leftColour().
constexpr double kMovieSeconds = 6;  // red, green, blue thirds

// Reads a whole file as bytes. A missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Movies made once for the build (the test programs share them; each is written under a
// name of its own and renamed into place).
struct Media {
    std::string folder;
    std::string mp4, flv, shortMp4;
    bool ok = false;
};

// Built once per process on first use. make writes a movie only when its file is not there yet, so
// later test programs and runs reuse them.
const Media& media() {
    static Media m = [] {
        Media x;
        x.folder = ORNIVO_TEST_MEDIA_DIR;
        fs::create_directories(x.folder);
        x.mp4 = x.folder + "/colours.mp4";
        x.flv = x.folder + "/colours.flv";
        x.shortMp4 = x.folder + "/short.mp4";
        auto make = [](const std::string& path, const char* container, double seconds) {
            return fs::exists(path) || fakeservice::makeColourMovie(path, container, seconds);
        };
        // The && chain stops at the first movie that cannot be made. ok is then false, and SetUp
        // fails every test.
        x.ok = make(x.mp4, "mp4", kMovieSeconds) && make(x.flv, "flv", kMovieSeconds) &&
               make(x.shortMp4, "mp4", 1.5);
        return x;
    }();
    return m;
}

// One notification as the observer saw it, with the player's state read at that moment.
struct Told {
    std::string name;
    MoviePlaybackState state;
    // Stays -1 for every notification except the finish one.
    int reason = -1;
    std::string error;
};

class MoviePlayerTest : public ::testing::Test {
protected:
    // One fake service serves the whole suite. Each test only clears its recorded requests and
    // faults.
    static void SetUpTestSuite() { service = new fakeservice::FakeService(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(media().ok) << "ffmpeg could not make the test movies";
        // Each test gets a reset main loop on the real clock, fresh defaults and no cookies.
        // Nothing queued or stored by an earlier test reaches it.
        foundation::RunLoop::main().reset();
        foundation::RunLoop::main().useRealClock();
        foundation::UserDefaults::resetStandard();
        net::CookieStore::shared().removeAll();
        service->clearRequests();
        player = media::MpvMoviePlayer::create();
        ASSERT_TRUE(player);
        observe(player.get());
    }
    // Observers are removed first, so nothing the dying player posts reaches told. Then the player
    // goes, then the served media, then whatever is left on the loop.
    void TearDown() override {
        for (auto t : tokens) foundation::NotificationCenter::defaultCenter().removeObserver(t);
        player.reset();
        fakeservice::stopServingMedia();
        foundation::RunLoop::main().reset();
    }

    void observe(const media::MoviePlayer* sender) {
        auto& center = foundation::NotificationCenter::defaultCenter();
        for (const char* name : {media::kPlaybackStateDidChangeNotification, media::kDurationAvailableNotification,
                                 media::kPlaybackDidFinishNotification}) {
            // One observer per notification name. Each token is kept so TearDown can remove it.
            tokens.push_back(center.addObserver(name, [this, sender](const foundation::Notification& n) {
                // Every notification must arrive on the main thread.
                ASSERT_TRUE(foundation::RunLoop::main().isMainThread());
                // Notifications from any object other than the sender given to observe are
                // ignored.
                if (n.object != sender) return;
                // The state is read from the fixture's current player, or taken as Stopped once it
                // is gone.
                Told t{n.name, player ? player->playbackState() : MoviePlaybackState::Stopped,
                       static_cast<int>(n.userInfo[media::kPlaybackDidFinishReasonUserInfoKey].intValue()),
                       n.userInfo[media::kPlaybackDidFinishErrorUserInfoKey].str()};
                if (n.name != media::kPlaybackDidFinishNotification) t.reason = -1;
                told.push_back(t);
            }));
        }
    }

    // A file below the caches folder, where files may be played from.
    std::string cachedCopy(const std::string& source) {
        std::string dir = foundation::paths::cachesDirectory() + "/Movies/Encoded";
        fs::create_directories(dir);
        std::string path = dir + "/" + fs::path(source).filename().string();
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);
        return "file://" + path;
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 10) {
        // Runs the main loop until done returns true or the seconds run out. The result says which
        // happened.
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    void runFor(double seconds) { foundation::RunLoop::main().runFor(seconds); }

    // The state changes alone, in the order they were told.
    std::vector<MoviePlaybackState> states() const {
        std::vector<MoviePlaybackState> out;
        for (const auto& t : told)
            if (t.name == media::kPlaybackStateDidChangeNotification) out.push_back(t.state);
        return out;
    }
    const Told* finish() const {
        for (const auto& t : told)
            if (t.name == media::kPlaybackDidFinishNotification) return &t;
        return nullptr;
    }
    bool durationTold() const {
        for (const auto& t : told)
            if (t.name == media::kDurationAvailableNotification) return true;
        return false;
    }
    // The left half's colour of the picture shown now: 'r', 'g', 'b' or '?'.
    char leftColour() const {
        auto f = player->view()->videoFrame();
        if (!f) return '?';
        // Samples one pixel a quarter of the way across and halfway down. A colour is named when
        // its channel is above 200 and the other two are below 60. Mixed pixels, and no frame at
        // all, give '?'.
        auto c = f->rgbAt(f->width / 4, f->height / 2);
        if (c.r > 200 && c.g < 60 && c.b < 60) return 'r';
        if (c.g > 200 && c.r < 60 && c.b < 60) return 'g';
        if (c.b > 200 && c.r < 60 && c.g < 60) return 'b';
        return '?';
    }
    bool playing() const { return player->playbackState() == MoviePlaybackState::Playing; }

    static fakeservice::FakeService* service;
    testsupport::TempHome home;
    std::shared_ptr<media::MpvMoviePlayer> player;
    std::vector<foundation::NotificationCenter::Token> tokens;
    std::vector<Told> told;
};

fakeservice::FakeService* MoviePlayerTest::service = nullptr;

TEST_F(MoviePlayerTest, PlaysAFileWithStatesDurationAndPicturesOnTheMainLoop) {
    player->setContentURL(cachedCopy(media().mp4));
    player->setMovieSourceType(media::MovieSourceType::File);
    // Before anything plays, the time is NaN and the duration 0.
    EXPECT_TRUE(std::isnan(player->currentPlaybackTime()));
    EXPECT_EQ(player->duration(), 0);
    player->play();
    // Told on a later turn of the loop, never inside play().
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(waitFor([&] { return durationTold() && player->currentPlaybackTime() > 0.5; }));
    // Starting is told as a single Playing, with no state in between.
    EXPECT_EQ(states(), std::vector<MoviePlaybackState>{MoviePlaybackState::Playing});
    EXPECT_NEAR(player->duration(), kMovieSeconds, 0.1);
    EXPECT_NEAR(player->playableDuration(), kMovieSeconds, 0.1);
    EXPECT_GT(player->framesDrawn(), 5u);
    EXPECT_EQ(leftColour(), 'r');
    auto f = player->view()->videoFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 240);
    // The right half of every picture is white, whatever the colour on the left.
    auto white = f->rgbAt(3 * f->width / 4, f->height / 2);
    EXPECT_GT(white.r, 220);
    EXPECT_GT(white.g, 220);
    EXPECT_GT(white.b, 220);

    player->pause();
    ASSERT_TRUE(waitFor([&] { return player->playbackState() == MoviePlaybackState::Paused; }));
    // Waits 0.3 s after Paused so the time has settled before it is held.
    runFor(0.3);
    double held = player->currentPlaybackTime();
    runFor(0.5);
    // While paused, the time may move by at most 0.05 s over half a second.
    EXPECT_NEAR(player->currentPlaybackTime(), held, 0.05);
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() > held + 0.3; }));
    EXPECT_EQ(states(), (std::vector<MoviePlaybackState>{MoviePlaybackState::Playing, MoviePlaybackState::Paused,
                                                         MoviePlaybackState::Playing}));
    EXPECT_EQ(finish(), nullptr);

    player->stop();
    ASSERT_TRUE(waitFor([&] { return player->playbackState() == MoviePlaybackState::Stopped; }));
    // Once stopped, the time is NaN again and no picture is kept.
    EXPECT_TRUE(std::isnan(player->currentPlaybackTime()));
    EXPECT_FALSE(player->view()->videoFrame());
}

// Made, played with every control, drawn, seeked, stopped and let go of on the main thread,
// the player never calls into libmpv there.
TEST_F(MoviePlayerTest, TheMainThreadNeverCallsIntoMpv) {
    // The SetUp player is dropped and the counters cleared before a new one is made, so creation
    // is counted too.
    player.reset();
    gMpvCallsOnMainThread = 0;
    gFirstMpvCallOnMainThread = nullptr;
    player = media::MpvMoviePlayer::create();
    ASSERT_TRUE(player);
    observe(player.get());
    player->setRepeatMode(media::MovieRepeatMode::One);
    player->setVolume(0.5);
    player->setContentURL(cachedCopy(media().mp4));
    player->play();
    ASSERT_TRUE(waitFor([&] { return durationTold() && player->framesDrawn() > 2; }));
    player->setCurrentPlaybackTime(3);
    ASSERT_TRUE(waitFor([&] { return playing() && player->currentPlaybackTime() > 3; }));
    player->pause();
    // Pause and stop are called back to back, with no wait between them.
    player->stop();
    std::weak_ptr<media::MpvMoviePlayer> weak = player;
    player.reset();
    // Dropping the last shared_ptr must destroy the player at once, here on the main thread.
    EXPECT_TRUE(weak.expired());
    // Gives any work the destruction posted 0.2 s to run before the count is read.
    runFor(0.2);
    const char* first = gFirstMpvCallOnMainThread.load();
    EXPECT_EQ(gMpvCallsOnMainThread.load(), 0) << "the first: " << (first ? first : "");
}

TEST_F(MoviePlayerTest, ASeekTellsTheSeekingStateThenTheOneThatFollows) {
    player->setContentURL(cachedCopy(media().mp4));
    player->prepareToPlay();
    ASSERT_TRUE(waitFor([&] { return durationTold(); }));
    player->play();
    ASSERT_TRUE(waitFor([&] { return playing() && player->currentPlaybackTime() > 0.2; }));

    // Clearing told leaves only the seek's own state changes.
    told.clear();
    player->setCurrentPlaybackTime(4.5);
    EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), 4.5);  // where the seek goes, at once
    ASSERT_TRUE(waitFor([&] { return states().size() >= 2; }));
    // A seek from about 0.2 s to 4.5 s is forward: SeekingForward, then Playing again.
    EXPECT_EQ(states(), (std::vector<MoviePlaybackState>{MoviePlaybackState::SeekingForward,
                                                         MoviePlaybackState::Playing}));
    // 4.5 s lies in the blue third.
    ASSERT_TRUE(waitFor([&] { return leftColour() == 'b'; }, 3));
    EXPECT_GE(player->currentPlaybackTime(), 4.4);

    // Paused, a backward seek comes back paused, showing the picture there.
    player->pause();
    ASSERT_TRUE(waitFor([&] { return player->playbackState() == MoviePlaybackState::Paused; }));
    told.clear();
    // From about 4.5 s back to 2.5 s, in the green third.
    player->setCurrentPlaybackTime(2.5);
    ASSERT_TRUE(waitFor([&] { return states().size() >= 2; }));
    EXPECT_EQ(states(), (std::vector<MoviePlaybackState>{MoviePlaybackState::SeekingBackward,
                                                         MoviePlaybackState::Paused}));
    ASSERT_TRUE(waitFor([&] { return leftColour() == 'g'; }, 3));
    EXPECT_NEAR(player->currentPlaybackTime(), 2.5, 0.1);

    // Play during a seek: the seek ends playing.
    told.clear();
    // 0.5 s is before 2.5 s, so the seek is backward. The play() straight after it makes the seek
    // end in Playing rather than Paused.
    player->setCurrentPlaybackTime(0.5);
    player->play();
    ASSERT_TRUE(waitFor([&] { return states().size() >= 2; }));
    EXPECT_EQ(states(), (std::vector<MoviePlaybackState>{MoviePlaybackState::SeekingBackward,
                                                         MoviePlaybackState::Playing}));
    ASSERT_TRUE(waitFor([&] { return leftColour() == 'r'; }, 3));
}

TEST_F(MoviePlayerTest, TheEndStopsAndTellsWhyAndPlayStartsAgainFromTheBeginning) {
    player->setContentURL(cachedCopy(media().shortMp4));
    player->play();
    ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }));
    // Reaching the end gives PlaybackEnded, and the state is Stopped.
    EXPECT_EQ(finish()->reason, static_cast<int>(media::MovieFinishReason::PlaybackEnded));
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
    double end = player->currentPlaybackTime();
    // The time stays near the end of the 1.5 s movie rather than going back to 0.
    EXPECT_GT(end, 1.0);
    EXPECT_TRUE(player->view()->videoFrame());  // the last picture stays

    told.clear();
    // Playing after the end starts from the beginning and is told as a single Playing.
    player->play();
    ASSERT_TRUE(waitFor([&] { return playing(); }));
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() < 0.5; }, 3));
    EXPECT_EQ(states(), std::vector<MoviePlaybackState>{MoviePlaybackState::Playing});
}

TEST_F(MoviePlayerTest, RepeatLoopsWithTheTimeBackAtZeroAndNoEnd) {
    player->setRepeatMode(media::MovieRepeatMode::One);
    EXPECT_EQ(player->repeatMode(), media::MovieRepeatMode::One);
    player->setContentURL(cachedCopy(media().shortMp4));
    player->play();
    double last = 0;
    bool wentBack = false;
    // A loop is seen as the time dropping by more than 0.5 s between two checks; for example, 1.4
    // s then 0.1 s. NaN readings are skipped.
    waitFor([&] {
        double t = player->currentPlaybackTime();
        if (!std::isnan(t)) {
            if (t + 0.5 < last) wentBack = true;
            last = t;
        }
        // After the loop is seen, waits until the next pass is past 0.3 s.
        return wentBack && t > 0.3;
    }, 8);
    EXPECT_TRUE(wentBack);
    EXPECT_EQ(finish(), nullptr);
    // Looping changes no state and posts no finish.
    EXPECT_EQ(states(), std::vector<MoviePlaybackState>{MoviePlaybackState::Playing});

    // Off again: the next end is an end.
    player->setRepeatMode(media::MovieRepeatMode::None);
    // With repeat off, the movie that is still playing ends within 6 s.
    ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }, 6));
    EXPECT_EQ(finish()->reason, 0);
}

TEST_F(MoviePlayerTest, StreamsOverHttpWithTheSessionCookieAndTheUserAgentOfTheDefaults) {
    fakeservice::MediaOptions needsSession;
    // The fake service answers only requests that carry this cookie.
    needsSession.requiredCookie = "user_session=s1,2";
    fakeservice::serveMedia("colours.flv", readFile(media().flv), needsSession);
    net::Cookie c;
    c.name = "user_session";
    c.value = "s1,2";  // a comma in the value must not split the header
    c.domain = "127.0.0.1";
    net::CookieStore::shared().setCookie(c);
    // The registered default is what every stream request must send as its user agent.
    foundation::UserDefaults::standard()->registerDefaults({{"UserAgent", "Ornivo-Test-Agent/1.0"}});

    player->setMovieSourceType(media::MovieSourceType::Streaming);
    player->setContentURL(service->httpBase() + fakeservice::mediaPath("colours.flv"));
    player->prepareToPlay();
    player->play();
    ASSERT_TRUE(waitFor([&] { return durationTold() && player->currentPlaybackTime() > 0.3; }));
    EXPECT_EQ(finish(), nullptr);
    EXPECT_NEAR(player->duration(), kMovieSeconds, 0.2);
    // At least half a second buffered, and never more than the duration.
    EXPECT_GT(player->playableDuration(), 0.5);
    EXPECT_LE(player->playableDuration(), player->duration());
    ASSERT_TRUE(waitFor([&] { return leftColour() == 'r'; }, 3));

    // 4.2 s lies in the blue third. The seek makes the player ask for a later part of the stream.
    player->setCurrentPlaybackTime(4.2);
    ASSERT_TRUE(waitFor([&] { return leftColour() == 'b'; }, 5));
    auto requests = service->requests(fakeservice::mediaPath("colours.flv"));
    ASSERT_FALSE(requests.empty());
    // Every request, before and after the seek, must carry the cookie and the agent.
    for (const auto& r : requests) {
        EXPECT_EQ(r.cookies.at("user_session"), "s1,2");
        EXPECT_EQ(r.header("user-agent"), "Ornivo-Test-Agent/1.0");
    }
    bool ranged = false;
    // rfind with position 0 is a prefix test: it finds a Range header beginning with "bytes=".
    for (const auto& r : requests) ranged |= r.header("range").rfind("bytes=", 0) == 0;
    EXPECT_TRUE(ranged) << "the stream is read with Range requests";
}

// The session cookie reaches only the stream's own host: a redirect to another host is
// followed without it. FFmpeg matches a cookie's domain as a plain suffix of "host:port", so
// the look-alike host 127.127.1 (a loopback address, as URL parsers read it) of a stream on
// 127.1 is the case that shows it. A secure stream that redirects to plain http is refused
// before anything is asked over http.
TEST_F(MoviePlayerTest, StreamRedirectsCarryNoCookieToOtherHostsAndNeverLeaveHttps) {
    fakeservice::serveMedia("colours.flv", readFile(media().flv));
    net::Cookie c;
    c.name = "user_session";
    c.value = "s1";
    c.domain = "127.0.0.1";
    net::CookieStore::shared().setCookie(c);
    // The port is the text after the last colon of the base URL. The look-alike service listens on
    // the same port at 127.127.0.1.
    const std::string port = service->httpBase().substr(service->httpBase().rfind(':') + 1);
    fakeservice::FakeService lookAlike(std::stoi(port), 0, "127.127.0.1");
    ASSERT_TRUE(lookAlike.running()) << "the loopback address 127.127.0.1 is needed";
    struct Case {
        const char* what;
        std::string stream;       // where the stream starts (the cookie's host)
        std::string destination;  // where its redirect leads
        fakeservice::FakeService* serving;
    };
    // Each case starts on the cookie's host and is redirected to another. serving names the fake
    // service whose log shows the redirected request.
    const Case cases[] = {
        {"another host", "http://127.0.0.1:" + port, "http://localhost:" + port, service},
        {"a look-alike host", "http://127.1:" + port, "http://127.127.1:" + port, &lookAlike},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        service->clearRequests();
        lookAlike.clearRequests();
        told.clear();
        // /hop-away answers 302 with the destination's media path.
        service->injectFault("/hop-away", fakeservice::Fault::redirect(302, k.destination + fakeservice::mediaPath("colours.flv")));
        player->setContentURL(k.stream + "/hop-away");
        player->play();
        ASSERT_TRUE(waitFor([&] { return durationTold() && player->currentPlaybackTime() > 0.3; })) << "the redirect is followed";
        auto hops = service->requests("/hop-away");
        ASSERT_FALSE(hops.empty());
        // The first request, on the stream's own host, must carry the cookie.
        for (const auto& r : hops) EXPECT_EQ(r.cookies.count("user_session"), 1u) << "its own host gets the cookie";
        auto moved = k.serving->requests(fakeservice::mediaPath("colours.flv"));
        ASSERT_FALSE(moved.empty());
        for (const auto& r : moved) {
            EXPECT_EQ(r.cookies.count("user_session"), 0u) << "sent to " << r.header("host") << ": " << r.header("cookie");
            EXPECT_EQ(r.header("cookie"), "");
        }
        // An empty URL ends the stream before the next case. Clearing the faults lets /hop-away be
        // redirected afresh.
        player->setContentURL("");
        service->clearFaults();
    }

    // Over https (trusting the test's authority), to plain http.
    player.reset();
    struct TrustedAuthority {
        TrustedAuthority() { net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile()); }
        ~TrustedAuthority() { net::HttpClient::setExtraCertificateAuthorityFile(""); }
    } trusted;
    player = media::MpvMoviePlayer::create();
    ASSERT_TRUE(player);
    observe(player.get());
    // /hop-down, asked for over https, redirects to the plain http media path.
    service->injectFault("/hop-down", fakeservice::Fault::redirect(302, service->httpBase() + fakeservice::mediaPath("colours.flv")));
    for (bool withCookie : {false, true}) {  // the cookie stays for the last play
        SCOPED_TRACE(withCookie ? "https to http, with the session cookie" : "https to http, without cookies");
        net::CookieStore::shared().removeAll();
        if (withCookie) net::CookieStore::shared().setCookie(c);
        service->clearRequests();
        told.clear();
        player->setContentURL(service->httpsBase() + "/hop-down");
        player->play();
        // The downgrade ends in PlaybackError without a duration ever being told.
        ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }, 10));
        EXPECT_EQ(finish()->reason, static_cast<int>(media::MovieFinishReason::PlaybackError));
        EXPECT_FALSE(durationTold());
        auto down = service->requests("/hop-down");
        ASSERT_FALSE(down.empty()) << "the secure stream was asked for";
        // Every /hop-down request must have come over TLS.
        for (const auto& r : down) EXPECT_TRUE(r.secure);
        EXPECT_TRUE(service->requests(fakeservice::mediaPath("colours.flv")).empty()) << "asked over http after https";
        player->setContentURL("");
    }

    // Over https without a redirect, the stream plays (and has its cookie).
    service->clearRequests();
    told.clear();
    player->setContentURL(service->httpsBase() + fakeservice::mediaPath("colours.flv"));
    player->play();
    ASSERT_TRUE(waitFor([&] { return durationTold() && player->currentPlaybackTime() > 0.3; }));
    auto secure = service->requests(fakeservice::mediaPath("colours.flv"));
    ASSERT_FALSE(secure.empty());
    // Without a redirect, the secure stream's requests carry the cookie.
    for (const auto& r : secure) EXPECT_EQ(r.cookies.count("user_session"), 1u);
    service->clearFaults();
}

// A secure stream whose certificate comes from an authority the player does not trust is
// refused before anything is asked, with the session cookie or without it (the stream's
// redirects are then looked up first). The trusted one plays (above).
TEST_F(MoviePlayerTest, AStreamWhoseCertificateIsNotTrustedIsRefused) {
    // No extra authority may still be set, for example one left by the guard in the test above.
    ASSERT_EQ(net::HttpClient::extraCertificateAuthorityFile(), "") << "the test's authority must not be trusted";
    fakeservice::serveMedia("colours.flv", readFile(media().flv));
    for (bool withCookie : {false, true}) {
        SCOPED_TRACE(withCookie ? "with the session cookie" : "without cookies");
        net::CookieStore::shared().removeAll();
        if (withCookie) net::CookieStore::shared().setCookie(net::Cookie("user_session", "s1", "127.0.0.1"));
        service->clearRequests();
        told.clear();
        player->setContentURL(service->httpsBase() + fakeservice::mediaPath("colours.flv"));
        player->play();
        ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }, 10));
        EXPECT_EQ(finish()->reason, static_cast<int>(media::MovieFinishReason::PlaybackError));
        EXPECT_FALSE(durationTold());
        // No request of any kind may reach the service.
        EXPECT_TRUE(service->requests().empty()) << "asked over a connection it does not trust";
        player->setContentURL("");
    }
}

TEST_F(MoviePlayerTest, FailingStreamsEndWithTheErrorReason) {
    fakeservice::MediaOptions needsSession;
    needsSession.requiredCookie = "user_session=s1";
    fakeservice::serveMedia("private.flv", readFile(media().flv), needsSession);
    struct Case {
        const char* what;
        std::string path;
    };
    // The first path needs a cookie that is not set; the second was never served.
    const Case cases[] = {
        {"missing cookie (403)", fakeservice::mediaPath("private.flv")},
        {"no such movie (404)", fakeservice::mediaPath("missing.flv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        player->setContentURL(service->httpBase() + c.path);
        player->play();
        ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }, 5));
        EXPECT_EQ(finish()->reason, static_cast<int>(media::MovieFinishReason::PlaybackError));
        // A failed stream finishes with a non-empty error text.
        EXPECT_FALSE(finish()->error.empty());
        EXPECT_FALSE(durationTold());
        EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
        player->setContentURL("");
    }
}

TEST_F(MoviePlayerTest, AStreamCutShortEndsEarlyAndDoesNotHang) {
    std::string body = readFile(media().flv);
    fakeservice::MediaOptions cut;
    // The response stops after a third of the file's bytes. The player must finish on its own
    // within 40 s.
    cut.cutAfter = body.size() / 3;
    fakeservice::serveMedia("cut.flv", body, cut);
    player->setContentURL(service->httpBase() + fakeservice::mediaPath("cut.flv"));
    player->play();
    ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }, 40));
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
    // The time reached stays more than a second short of the full 6 s.
    EXPECT_LT(player->currentPlaybackTime(), kMovieSeconds - 1);
}

TEST_F(MoviePlayerTest, RefusesSourcesOutsideTheWhitelistsWithoutOpeningThem) {
    std::string caches = foundation::paths::cachesDirectory();
    fs::create_directories(caches + "/Movies/folder");
    std::string playlist = caches + "/Movies/list.m3u";
    // A local playlist whose entry points at the fake service. Following it would appear as a
    // /media/from- request.
    std::ofstream(playlist) << "#EXTM3U\n" << service->httpBase() << "/media/from-playlist.flv\n";
    std::string hls = caches + "/Movies/list.m3u8";
    std::ofstream(hls) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                       << service->httpBase() << "/media/from-hls.ts\n#EXT-X-ENDLIST\n";
    // The HLS list is also served over http, so one refused URL points at a list the service
    // really has.
    fakeservice::serveMedia("list.m3u8", readFile(hls));
    const std::vector<std::string> urls = {
        "ftp://127.0.0.1/movie.flv",
        "rtmp://127.0.0.1/live",
        "javascript:alert(1)",
        "/absolute/path/without/scheme.mp4",
        "file://" + media().mp4,                       // outside the caches folder
        "file://" + caches + "/Movies/../../../etc/passwd",
        "file://" + caches + "/Movies/folder",         // a folder would be a playlist
        "file://" + playlist,
        service->httpBase() + "/media/list.m3u8",
        "http:///no-host",
        "http://127.0.0.1/with space",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        told.clear();
        player->setContentURL(url);
        player->play();
        ASSERT_TRUE(waitFor([&] { return finish() != nullptr; }, 5));
        EXPECT_EQ(finish()->reason, static_cast<int>(media::MovieFinishReason::PlaybackError));
        EXPECT_FALSE(durationTold());
        // Whatever state the player is left in, it must not be Playing.
        EXPECT_NE(player->playbackState(), MoviePlaybackState::Playing);
        player->setContentURL("");
    }
    // Another 0.3 s lets any late fetch land before the request log is read.
    runFor(0.3);
    EXPECT_TRUE(service->requests("/media/from-").empty()) << "a reference inside a refused file was followed";
}

TEST_F(MoviePlayerTest, ADestroyedPlayerStopsAndNothingReachesItLater) {
    player->setContentURL(cachedCopy(media().mp4));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->framesDrawn() > 2; }));
    std::weak_ptr<media::MpvMoviePlayer> weak = player;
    // Let go of it from inside one of its own notifications.
    player->pause();
    // The new observer runs for the state change that pause() causes. It drops the fixture's last
    // reference from inside that notification. Its token goes into tokens, so TearDown removes it.
    tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        media::kPlaybackStateDidChangeNotification, [this](const foundation::Notification&) { player.reset(); }));
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }, 3));
    // Nothing more may be told for half a second after the player is gone.
    size_t before = told.size();
    runFor(0.5);
    EXPECT_EQ(told.size(), before);

    // Many players made and dropped while they load and play.
    for (int i = 0; i < 5; ++i) {
        auto p = media::MpvMoviePlayer::create();
        p->setContentURL(cachedCopy(media().flv));
        p->play();
        runFor(0.05 * i);
    }
    runFor(0.3);
}

TEST_F(MoviePlayerTest, ThePictureIsPaintedScaledUnderWhatLiesAbove) {
    player->setContentURL(cachedCopy(media().mp4));
    player->play();
    ASSERT_TRUE(waitFor([&] { return leftColour() == 'r'; }));
    player->pause();
    ASSERT_TRUE(waitFor([&] { return player->playbackState() == MoviePlaybackState::Paused; }));

    auto root = ui::View::make(graphics::Rect(0, 0, 400, 200));
    root->setBackgroundColor(graphics::Color::rgba(0.5, 0.5, 0.5));
    auto view = player->view();
    view->setFrame(graphics::Rect(0, 0, 400, 200));
    root->addSubview(view);
    // A bar along the bottom 20 rows, added after the movie view so it lies above it.
    auto cover = ui::View::make(graphics::Rect(0, 180, 400, 20));  // a bar over the picture
    cover->setBackgroundColor(graphics::Color::rgba(0, 0, 1));
    root->addSubview(cover);
    // Reads cairo's native-endian 32-bit pixels. On a little-endian host the bytes run B, G, R, so
    // they are reordered into R, G, B.
    auto pixel = [](cairo_surface_t* s, int x, int y) {
        auto* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    struct Case {
        media::MovieScalingMode mode;
        int x, y;
        std::array<int, 3> expected;  // roughly
    };
    // 320 × 240 into 400 × 200: fit is 266.7 × 200 centred (black bars at the sides),
    // fill is 400 × 300 cut to the middle 200 rows.
    const Case cases[] = {
        {media::MovieScalingMode::AspectFit, 30, 100, {0, 0, 0}},
        {media::MovieScalingMode::AspectFit, 100, 100, {255, 0, 0}},
        {media::MovieScalingMode::AspectFit, 300, 100, {255, 255, 255}},
        {media::MovieScalingMode::AspectFit, 380, 100, {0, 0, 0}},
        {media::MovieScalingMode::AspectFill, 5, 100, {255, 0, 0}},
        {media::MovieScalingMode::AspectFill, 395, 100, {255, 255, 255}},
        {media::MovieScalingMode::AspectFill, 200, 190, {0, 0, 255}},  // the bar above
    };
    // Fit spans x 66.7 to 333.3, so x 30 and 380 fall in the black bars, 100 on red and 300 on
    // white. Fill shows rows 50 to 250 of a 400-wide picture, so x 5 is red and x 395 white. The
    // point (200, 190) lies under the blue bar.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " at " << c.x << "," << c.y);
        player->setScalingMode(c.mode);
        // Renders the whole view tree at scale 1 each time the scaling mode changes.
        cairo_surface_t* s = host::renderToSurface(*root, 1.0, {false, ""});
        auto got = pixel(s, c.x, c.y);
        // Each channel may be off by up to 40 from the expected value.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 40) << "channel " << i;
        cairo_surface_destroy(s);
    }
}

}  // namespace
