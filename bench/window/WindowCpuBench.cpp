// CPU while a movie plays, as a user runs it: the program's window (1024 × 768 under Xvfb)
// playing a 640 × 360 movie through the real player with 100 comments flying over it,
// against libmpv alone rendering the same file on the same software path (the render API
// into a buffer) into a window of the same size. Each side runs as a child process; its
// CPU (user + system, all threads, its children too) is divided by the seconds of movie it
// played. Prints the ratio (goal 1.5 or less).
//   bench_window_cpu            makes the movie with ffmpeg, runs both under one Xvfb
#include <cairo.h>
#include <gtk/gtk.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HostWindow.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "screens/movie/NicoMoviePlayerController.h"

namespace {

// Each child stops once playback reaches this position; it also sets the 48 s give-up timeout (×4)
// and the generated movie's 20 s length (+8), so playback can reach 12 s before the file ends.
constexpr double kMovieSeconds = 12;  // played by each side
constexpr int kWidth = 1024, kHeight = 768;

// ---- libmpv alone ----------------------------------------------------------------------

struct Anchor {
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    GtkWidget* area = nullptr;
    cairo_surface_t* picture = nullptr;
    // Set from mpv's callback thread and cleared on the GTK thread, so at most one idle update is
    // queued at a time.
    std::atomic<bool> pending{false};
    // Last "time-pos" read after a rendered frame; the main loop ends when it reaches
    // kMovieSeconds.
    double played = 0;
    bool done = false;
};

// Runs on the GTK main loop; pending is cleared first, so a wake that arrives during rendering
// queues another pass instead of being lost.
gboolean anchorUpdate(gpointer data) {
    auto* a = static_cast<Anchor*>(data);
    a->pending = false;
    // Nothing is rendered unless the update reports a new frame.
    if (!(mpv_render_context_update(a->render) & MPV_RENDER_UPDATE_FRAME)) return G_SOURCE_REMOVE;
    std::int64_t w = 0, h = 0;
    mpv_get_property(a->mpv, "width", MPV_FORMAT_INT64, &w);
    mpv_get_property(a->mpv, "height", MPV_FORMAT_INT64, &h);
    if (w <= 0 || h <= 0) return G_SOURCE_REMOVE;
    // The surface is made again only when the width differs, so a 640-wide movie keeps one surface
    // for the whole run.
    if (!a->picture || cairo_image_surface_get_width(a->picture) != w) {
        if (a->picture) cairo_surface_destroy(a->picture);
        a->picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w), int(h));
    }
    // Flushed before mpv writes into the pixels directly and marked dirty after, so cairo never
    // draws stale cached data.
    cairo_surface_flush(a->picture);
    int size[2] = {int(w), int(h)};
    // The stride comes from cairo, so mpv writes rows in cairo's layout; RGB24 holds 32 bits per
    // pixel, which on a little-endian machine is "bgr0" in memory.
    size_t stride = size_t(cairo_image_surface_get_stride(a->picture));
    // With 0, rendering returns without waiting for the frame's display time, so the GTK loop is
    // not stalled.
    int dontBlock = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, cairo_image_surface_get_data(a->picture)},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &dontBlock},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(a->render, params);
    cairo_surface_mark_dirty(a->picture);
    gtk_widget_queue_draw(a->area);
    double t = 0;
    if (mpv_get_property(a->mpv, "time-pos", MPV_FORMAT_DOUBLE, &t) >= 0) a->played = t;
    return G_SOURCE_REMOVE;
}

// Called by mpv from its own thread; exchange lets only the first wake since the last update add
// an idle source.
void anchorWake(void* data) {
    auto* a = static_cast<Anchor*>(data);
    if (!a->pending.exchange(true)) g_idle_add(anchorUpdate, a);
}

// Letterboxed fit: for 640 × 360 in 1024 × 768, s = min(1.6, 2.13) = 1.6, giving 1024 × 576
// shifted down (768 − 576) / 2 = 96.
void anchorDraw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* a = static_cast<Anchor*>(data);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (!a->picture) return;
    double w = cairo_image_surface_get_width(a->picture), h = cairo_image_surface_get_height(a->picture);
    double s = std::min(width / w, height / h);
    cairo_translate(cr, (width - w * s) / 2, (height - h * s) / 2);
    cairo_scale(cr, s, s);
    cairo_set_source_surface(cr, a->picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
}

// Returns 3, 4 or 5 when setup fails; otherwise it never returns, leaving through _exit after
// printing the seconds played.
int runAnchor(const std::string& file) {
    if (!gtk_init_check()) return 3;
    Anchor a;
    a.mpv = mpv_create();
    // "vo=libmpv" is what lets the render API draw; "hwdec=no" keeps decoding in software and
    // "ao=null" opens no audio device.
    for (auto [k, v] : {std::pair{"config", "no"}, {"vo", "libmpv"}, {"hwdec", "no"}, {"ao", "null"},
                        {"terminal", "no"}, {"osc", "no"}, {"keep-open", "yes"}, {"idle", "yes"}})
        mpv_set_option_string(a.mpv, k, v);
    if (mpv_initialize(a.mpv) < 0) return 4;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&a.render, a.mpv, params) < 0) return 5;
    // The callback is set before the file is loaded, so the first frame already wakes the GTK
    // loop.
    mpv_render_context_set_update_callback(a.render, anchorWake, &a);
    GtkWidget* window = gtk_window_new();
    a.area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(a.area), anchorDraw, &a, nullptr);
    gtk_window_set_child(GTK_WINDOW(window), a.area);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_window_present(GTK_WINDOW(window));
    const char* cmd[] = {"loadfile", file.c_str(), nullptr};
    mpv_command(a.mpv, cmd);
    // A player that never starts ends the run.
    g_timeout_add_seconds(guint(kMovieSeconds * 4), [](gpointer d) -> gboolean {
        static_cast<Anchor*>(d)->done = true;
        return G_SOURCE_REMOVE;
    }, &a);
    while (a.played < kMovieSeconds && !a.done) g_main_context_iteration(nullptr, TRUE);
    // The first number on stdout is what measure reads as the seconds of movie played.
    std::printf("%f\n", a.played);
    std::fflush(stdout);
    mpv_render_context_free(a.render);
    mpv_terminate_destroy(a.mpv);
    _exit(0);  // the measurement is taken; GTK's teardown is not part of it
}

// ---- the program's window ----------------------------------------------------------------

int runProgram(const std::string& file) {
    foundation::RunLoop::main().bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("bench_window_cpu");
    // Exit code 3 for no display, the same as the anchor's failed GTK start.
    if (!host::displayAvailable()) return 3;
    auto& app = ui::Application::shared();
    auto window = std::make_shared<ui::Window>(graphics::Rect(0, 0, kWidth, kHeight));
    auto controller = std::make_shared<NicoMoviePlayerController>();
    controller->view()->setFrame(window->bounds());
    window->addSubview(controller->view());
    window->makeKeyAndVisible();
    controller->layoutSubviews();
    controller->activeMovie();
    auto context = DataManager::sharedManager().initManagedObjectContext();
    // 20 a second for a comment's 5 s on screen: about 100 at once.
    static const char* texts[] = {"wwwww", "きたー", "8888888", "ここ好き", "初見です", "かわいい",
                                  "長めのコメントが流れていきます", "うぽつ"};
    NicoMoviePlayerController::CommentList list;
    // (12 + 10) × 20 = 440 comments; vpos 5 × i puts comment 20 at 100, twenty per 100 vpos units.
    for (int i = 0; i < int((kMovieSeconds + 10) * 20); ++i) {
        auto c = context->insert<Comment>("Comment");
        c->setVpos(std::int64_t(i * 100 / 20.0));
        c->setBody(texts[(i * 7) % 8]);
        list.push_back(c);
    }
    controller->setMovieComments(std::move(list));
    controller->playMovieFromFile(file);
    double played = 0;
    size_t most = 0;
    // Every 0.25 s it samples the playback position and the largest number of comments shown at
    // once, and quits once 12 s have played.
    auto timer = foundation::Timer::scheduled(0.25, true, [&](foundation::Timer&) {
        played = controller->moviePlayer().currentPlaybackTime();
        most = std::max(most, controller->showComments().size());
        if (played >= kMovieSeconds) host::quit();
    });
    (void)app;
    host::WindowOptions options;
    options.quitAfter = kMovieSeconds * 4;  // a player that never starts ends the run
    host::runWindow(options);
    // Printed as "played most": measure parses the first number and keeps the text after the
    // space.
    std::printf("%f %zu\n", played, most);
    std::fflush(stdout);
    _exit(0);
}

// ---- the comparison -----------------------------------------------------------------------

struct Run {
    double cpu = 0, movie = 0;
    std::string extra;
};

Run measure(const char* self, const char* mode, const std::string& file) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(self, self, mode, file.c_str(), nullptr);
        _exit(127);
    }
    // The parent closes its write end so that read sees end of file once the child exits;
    // otherwise the loop would block forever.
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    struct rusage ru {};
    // wait4 both reaps the child and returns its resource use.
    wait4(pid, &status, 0, &ru);
    Run r;
    // User plus system time, for example 3.4 s + 0.8 s = 4.2 CPU seconds.
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // An empty or non-numeric output gives 0, which reports the run as failed below.
    r.movie = std::atof(text.c_str());
    auto space = text.find(' ');
    if (space != std::string::npos) r.extra = text.substr(space + 1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || r.movie <= 0)
        std::fprintf(stderr, "%s: failed (status %d, output '%s')\n", mode, status, text.c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--anchor") return runAnchor(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--program") return runProgram(argv[2]);
    // With no display, or when started with no arguments, the program runs itself again under the
    // wrapper named by ORNIVO_WITH_XVFB with a 1280x1024 screen; the inherited
    // ORNIVO_BENCH_IN_XVFB stops it doing so a second time.
    if (!getenv("DISPLAY") || argc == 1) {
        if (!getenv("ORNIVO_BENCH_IN_XVFB")) {
            setenv("ORNIVO_BENCH_IN_XVFB", "1", 1);
            std::string self = std::filesystem::canonical("/proc/self/exe");
            execl(ORNIVO_WITH_XVFB, ORNIVO_WITH_XVFB, "1280x1024x24", self.c_str(), "--run", nullptr);
            // Reached only if execl fails.
            return 127;
        }
    }
    // A home folder unique to this process, so parallel runs do not share files; both children
    // inherit ORNIVO_HOME.
    std::string home = std::filesystem::temp_directory_path() / ("ornivo-bench-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);
    // The player takes files from the caches folder only, where downloaded movies are.
    std::filesystem::create_directories(home + "/Caches");
    std::string movie = home + "/Caches/movie.mp4";
    // The movie is a 20 s, 30 fps test pattern with a sine tone, so 12 s of playback never reaches
    // its end.
    std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440 -t " +
                       std::to_string(int(kMovieSeconds) + 8) +
                       " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" + movie + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the movie with ffmpeg\n");
        return 1;
    }
    std::string self = std::filesystem::canonical("/proc/self/exe");
    // The two sides run one after the other, so they never compete for CPU.
    Run anchor = measure(self.c_str(), "--anchor", movie);
    Run program = measure(self.c_str(), "--program", movie);
    // For example, anchor 3.0 s over 12 s = 0.25 and program 4.5 s over 12 s = 0.375, giving a
    // ratio of 1.5, which is met.
    double a = anchor.cpu / anchor.movie, p = program.cpu / program.movie;
    std::printf("libmpv alone, 640 x 360 into a %d x %d window: %.3f CPU s per movie s (%.2f s over %.2f s)\n",
                kWidth, kHeight, a, anchor.cpu, anchor.movie);
    std::printf("the program's window, same movie, most comments on screen %s: %.3f CPU s per movie s "
                "(%.2f s over %.2f s)\n",
                program.extra.empty() ? "?" : program.extra.substr(0, program.extra.find('\n')).c_str(), p,
                program.cpu, program.movie);
    std::printf("window against libmpv alone: %.2f (goal 1.5 or less: %s)\n", p / a, p / a <= 1.5 ? "met" : "missed");
    std::filesystem::remove_all(home);
    return 0;
}
