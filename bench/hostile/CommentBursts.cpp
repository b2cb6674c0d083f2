// Comment bursts while a movie plays, through the program's own path: the message server's
// answer read by the service client's parser on a worker, its records made objects in the
// hand-offs of direct play, handed to the full-screen player (1024 × 768)
// whose comment clock ticks on the main loop while its platform player's position follows
// the wall clock, and the window's frames drawn by the renderer at 60 Hz between passes.
// Every tick and every frame is a hold; shown when the first comment of the burst is on
// screen; the case ends once the burst's comments have all expired.
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/hostile/HostileHarness.h"
#include "core/ServiceParsers.h"
#include "core/extends/PerformBlocks.h"
#include "core/models/Comment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Renderer.h"
#include "platform/ui/View.h"
#include "screens/movie/MovieActions.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "tests/support/ScriptedMoviePlayer.h"

namespace {

constexpr double kWidth = 1024, kHeight = 768;
constexpr double kFramePeriod = 1.0 / 60;
constexpr double kMovieStart = 0.8;  // seconds into the movie when the case starts
constexpr std::int64_t kBurstVpos = 100;
// A scrolling comment shows for 5 s after its position: the case ends a little after.
constexpr double kMovieEnd = kBurstVpos / 100.0 + 5.3;

struct Chat {
    std::int64_t vpos;
    std::string mail;
    std::string body;
};

std::string escaped(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    return out;
}

std::string packet(const std::vector<Chat>& chats) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packet><thread resultcode=\"0\" thread=\"1\" "
                    "last_res=\"" + std::to_string(chats.size()) + "\" ticket=\"0x1\" server_time=\"1300000000\"/>";
    int no = 0;
    for (const auto& c : chats) {
        s += "<chat thread=\"1\" no=\"" + std::to_string(++no) + "\" vpos=\"" + std::to_string(c.vpos) +
             "\" date=\"1300000000\" mail=\"" + c.mail + "\" user_id=\"u\">" + escaped(c.body) + "</chat>";
    }
    return s + "</packet>";
}

// A few ordinary comments before the burst, as a movie has them.
std::vector<Chat> ordinary() {
    std::vector<Chat> out;
    const char* texts[] = {"うぽつ", "wwwww", "ここすき", "8888"};
    for (int i = 0; i < 8; ++i) out.push_back({20 + i * 5, i % 4 == 1 ? "ue" : "", texts[i % 4]});
    return out;
}

class Player {
public:
    Player() {
        root_ = ui::View::make(graphics::Rect(0, 0, kWidth, kHeight));
        root_->setBackgroundColor(graphics::Color::blackColor());
        controller_ = std::make_shared<NicoMoviePlayerController>([this] {
            platform_ = std::make_shared<testsupport::ScriptedMoviePlayer>();
            return platform_;
        });
        controller_->view()->setFrame(graphics::Rect(0, 0, kWidth, kHeight));
        root_->addSubview(controller_->view());
        controller_->activeMovie();
        controller_->layoutSubviews();
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kWidth), int(kHeight));
    }
    ~Player() { cairo_surface_destroy(surface_); }

    NicoMoviePlayerController& controller() { return *controller_; }
    testsupport::ScriptedMoviePlayer& platform() { return *platform_; }

    void frame() {
        cairo_t* cr = cairo_create(surface_);
        host::RenderOptions o;
        o.drawStatusBar = false;
        host::renderTree(cr, *root_, o);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    // A movie starts from its start at `at` seconds, playing.
    void play(double at) {
        controller_->playMovieFromFile("/bench");
        platform_->setTime(at);
        platform_->tellDuration(600);
        foundation::RunLoop::main().processDue();
    }

private:
    std::shared_ptr<ui::View> root_;
    std::shared_ptr<NicoMoviePlayerController> controller_;
    std::shared_ptr<testsupport::ScriptedMoviePlayer> platform_;
    cairo_surface_t* surface_ = nullptr;
};

// The answer's comments as direct play makes them: parsed on a worker, made objects from
// there in hand-offs, and handed back.
CommentSet commentsOf(hostile::Run& run, const std::string& answer) {
    CommentSet made;
    bool done = false;
    foundation::startWorker([&] {
        CommentSet set = MovieActions::directPlayComments(ServiceParsers::parseComments(answer));
        performSelectorOnMainThreadWithBlocks([&](const Value&) {
            made = std::move(set);
            done = true;
        }, true);
    });
    run.runUntil([&] { return done; }, 120, "comments made objects");
    return made;
}

// Plays the movie from kMovieStart with the answer's comments until the burst expired.
void playWith(hostile::Run& run, Player& player, const std::string& answer, bool timed) {
    CommentSet comments = commentsOf(run, answer);
    run.hold("the comments handed to the player", [&] {
        player.controller().setMovieComments(comments);
        player.play(kMovieStart);
    });
    const double started = run.elapsed();
    double nextFrame = started;
    bool burstShown = false;
    run.runUntil(
        [&] {
            const double t = kMovieStart + (run.elapsed() - started);
            player.platform().setTime(t);
            if (run.elapsed() >= nextFrame) {
                nextFrame = run.elapsed() + kFramePeriod;
                run.hold("a frame", [&] { player.frame(); });
            }
            if (!burstShown)
                for (const auto& info : player.controller().showComments())
                    if (info.vpos == kBurstVpos) {
                        burstShown = true;
                        if (timed) run.shown();
                        break;
                    }
            return t >= kMovieEnd;
        },
        60, "comment clock tick");
    if (timed && !burstShown) run.refused("the burst never showed");
}

void burstCase(hostile::Run& run, const std::vector<Chat>& burst) {
    Player player;
    // The player has shown ordinary comments before, untimed: the fonts and the renderer's
    // first frame are no part of a burst's cost.
    playWith(run, player, packet(ordinary()), false);
    std::vector<Chat> chats = ordinary();
    chats.insert(chats.end(), burst.begin(), burst.end());
    const std::string answer = packet(chats);
    run.startsNow();
    playWith(run, player, answer, true);
    run.hold("the player closed", [&] { player.controller().stopCommentLayer(); });
}

std::vector<Chat> atOnce(int count, const std::function<std::string(int)>& body) {
    static const char* mails[] = {"", "big", "ue", "shita red", "small blue", "#ff8000"};
    std::vector<Chat> out;
    for (int i = 0; i < count; ++i) out.push_back({kBurstVpos, mails[i % 6], body(i)});
    return out;
}

HOSTILE_CASE("comment bursts", "ten ordinary comments at one moment (the control)", [](hostile::Run& run) {
    burstCase(run, atOnce(10, [](int i) { return std::string("コメント ").append(std::to_string(i)); }));
});
HOSTILE_CASE("comment bursts", "10,000 comments at one moment", [](hostile::Run& run) {
    burstCase(run, atOnce(10000, [](int i) { return std::string("弾幕コメント ").append(std::to_string(i)); }));
});
HOSTILE_CASE("comment bursts", "50 comments of 1 KB of combining marks at one moment", [](hostile::Run& run) {
    burstCase(run, atOnce(50, [](int) { return hostile::grow("a", "\xCC\x81\xCC\x88\xCD\x9C", 1021); }));
});
HOSTILE_CASE("comment bursts", "50 comments of 1 KB of bidi overrides at one moment", [](hostile::Run& run) {
    burstCase(run, atOnce(50, [](int) { return hostile::grow("", "\xE2\x80\xAE" "abc\xE2\x80\xAD" "def", 1020); }));
});
HOSTILE_CASE("comment bursts", "50 comments of 1 KB of emoji sequences at one moment", [](hostile::Run& run) {
    // A family of four joined, then a flag: 36 bytes a unit.
    const std::string unit = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                             "\xF0\x9F\x91\xA6\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
    burstCase(run, atOnce(50, [&](int) { return hostile::grow("", unit, 1008); }));
});
HOSTILE_CASE("comment bursts", "one 64 KB scrolling comment", [](hostile::Run& run) {
    burstCase(run, {{kBurstVpos, "", hostile::grow("", "長いコメント", std::size_t(64) << 10)}});
});
HOSTILE_CASE("comment bursts", "one 64 KB top comment", [](hostile::Run& run) {
    burstCase(run, {{kBurstVpos, "ue", hostile::grow("", "長いコメント", std::size_t(64) << 10)}});
});

}  // namespace
