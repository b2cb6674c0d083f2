// The built-in browser as a user tries it: the program started by the run script beside the
// sample service, driven by real X input. The account is set in the settings; the browser
// section opens the video top page (drawn by WebKit's own widget) after its automatic login,
// and shows it inside its panel, at the picture's scale, at every moment of two turns of the
// device (every picture the screen shows, a single frame too); the movie-id field opens a
// watch page with the notice in its player area and the download button enabled; the
// download menu queues a task that the task list shows and that fetches the movie from the
// service into the home folder; its direct play opens the full-screen-only player with the
// picture moving, and closing it gives the page back.
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RoadFixture.h"
#include "tests/fake_service/FakeService.h"

namespace roads {
namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

struct Surface {
    cairo_surface_t* s = nullptr;
    explicit Surface(cairo_surface_t* surface) : s(surface) {}
    ~Surface() { if (s) cairo_surface_destroy(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    operator cairo_surface_t*() const { return s; }
};

class BrowserRoadTest : public RoadTest {
protected:
    // Screen rectangles in device points.
    long near(cairo_surface_t* s, double x, double y, double w, double h, Pixel colour, int tolerance = 24) const {
        const auto& at = window_->placement();
        return testsupport::countNear(s, at.screenX(x), at.screenY(y), int(w * at.scale), int(h * at.scale), colour, tolerance);
    }
    double area(double w, double h) const { return w * h * window_->placement().scale * window_->placement().scale; }
    // Pixels of a blue text (blue well above red) in a rectangle.
    long bluish(cairo_surface_t* s, double x, double y, double w, double h) const {
        const auto& at = window_->placement();
        long n = 0;
        for (int sy = at.screenY(y); sy < at.screenY(y + h); ++sy)
            for (int sx = at.screenX(x); sx < at.screenX(x + w); ++sx) {
                Pixel p = testsupport::pixelAt(s, sx, sy);
                n += p.b > p.r + 60 && p.b > 120;
            }
        return n;
    }
    // Pixels that differ between two screenshots inside a rectangle (device points).
    long differing(cairo_surface_t* a, cairo_surface_t* b, double x, double y, double w, double h) const {
        const auto& at = window_->placement();
        long n = 0;
        for (int sy = at.screenY(y); sy < at.screenY(y + h); ++sy)
            for (int sx = at.screenX(x); sx < at.screenX(x + w); ++sx) {
                Pixel p = testsupport::pixelAt(a, sx, sy), q = testsupport::pixelAt(b, sx, sy);
                n += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 60;
            }
        return n;
    }
    // The option list of an open menu, found by its row separators (light grey lines no page
    // here has): the first separator's height and middle in device points.
    std::optional<std::pair<double, double>> menuSeparator(cairo_surface_t* s) const {
        const auto& at = window_->placement();
        const int w = cairo_image_surface_get_width(s);
        for (int y = at.screenY(64); y < at.screenY(700); ++y) {
            int run = 0;
            for (int x = at.screenX(57); x < std::min(w, at.screenX(768)); ++x) {
                Pixel p = testsupport::pixelAt(s, x, y);
                bool grey = p.r >= 200 && p.r <= 240 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8;
                run = grey ? run + 1 : 0;
                if (run >= int(120 * at.scale))
                    return std::make_pair((y - at.y) / at.scale, (x - run / 2 - at.x) / at.scale);
            }
        }
        return std::nullopt;
    }
    // Opens the download menu and picks its row (0: download, 1: direct play).
    void chooseFromDownloadMenu(int row, const std::string& step) {
        window_->clickAt(kDownloadX, kToolbarY);
        std::optional<std::pair<double, double>> separator;
        Surface menu(window_->screenshotUntil(step + "-menu", [&](cairo_surface_t* s) { return (separator = menuSeparator(s)).has_value(); }));
        ASSERT_TRUE(separator) << "the download menu opens; screenshots in " << window_->folder();
        const double rowHeight = 73.0 / 2;
        window_->clickAt(separator->second, separator->first + (row == 0 ? -rowHeight / 2 : rowHeight / 2));
    }
    // Its title white (a disabled one is grey).
    bool downloadEnabled(cairo_surface_t* s) const {
        return near(s, kDownloadX - 40, kToolbarY - 10, 80, 20, {255, 255, 255}, 55) > long(area(10, 2));
    }
    // The watch page's notice: the player area black, with its white text.
    bool showsNotice(cairo_surface_t* s) const {
        return near(s, 80, 150, 500, 200, {0, 0, 0}, 10) > long(area(500, 200) * 0.6) &&
               near(s, 65, 110, 300, 40, {255, 255, 255}, 20) > long(area(30, 8));
    }
    // The side bar's plain grey below its rows, in either orientation.
    bool besideSideBar(cairo_surface_t* s) const {
        return near(s, 2, 380, 46, 320, kSideBarGrey, 6) > long(area(46, 320) * 0.9);
    }
    // Where the device's screen is in a screenshot, whichever way it stands (the window lays
    // it out anew as it turns): the side bar's column runs from below the status bar down to
    // the screen's bottom edge at its left, and the screen is wider than tall in landscape;
    // none when the screenshot shows only part of it.
    struct Screen {
        ProgramWindow::Placement at;
        bool landscape = false;
    };
    static std::optional<Screen> screenIn(cairo_surface_t* s) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        auto grey = [&](int x, int y) {
            Pixel p = testsupport::pixelAt(s, x, y);
            return std::abs(p.r - kSideBarGrey.r) <= 6 && std::abs(p.g - kSideBarGrey.g) <= 6 &&
                   std::abs(p.b - kSideBarGrey.b) <= 6;
        };
        // Drawn by the window: neither the X screen's black nor the window's dark margin.
        auto lit = [&](int x, int y) {
            Pixel p = testsupport::pixelAt(s, x, y);
            return std::max({p.r, p.g, p.b}) > 40;
        };
        int left = w;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x + 8 < std::min(w, left); ++x)
                if (grey(x, y) && grey(x + 8, y)) {
                    left = x;
                    break;
                }
        if (left >= w) return std::nullopt;
        const int column = left + 2;
        int top = 0;
        while (top < h && !grey(column, top)) ++top;
        int bottom = top;
        while (bottom + 1 < h && lit(column, bottom + 1)) ++bottom;
        int right = w - 1;
        while (right > left && !lit(right, (top + bottom) / 2)) --right;
        if (top >= h || bottom - top < 100) return std::nullopt;
        Screen screen;
        screen.landscape = right - left > bottom - top;
        screen.at.scale = double(bottom + 1 - top) / ((screen.landscape ? 768 : 1024) - 20);
        screen.at.x = left;
        screen.at.y = top - 20 * screen.at.scale;
        // A window that X has already cut to its new shape, before the program drew in it,
        // shows only part of the screen: no moment to measure.
        const double wide = (screen.landscape ? 1024 : 768) * screen.at.scale;
        if (std::abs(right + 1 - left - wide) > wide * 0.03) return std::nullopt;
        return screen;
    }
    // The height of the page's links in device points: from the top of its first blue row
    // (the site's header links) to the bottom of its last (the last movie link's underline),
    // in the panel; none where no link shows. It is the same at every scale of the picture
    // while the page is drawn at the picture's scale.
    std::optional<double> linksHeight(cairo_surface_t* s) const {
        const auto& at = window_->placement();
        int first = -1, last = -1;
        for (int sy = at.screenY(64); sy < at.screenY(700); ++sy) {
            int n = 0;
            for (int sx = at.screenX(57); sx < at.screenX(768); ++sx) {
                Pixel p = testsupport::pixelAt(s, sx, sy);
                n += p.b > p.r + 60 && p.b > 120;
            }
            if (n < 3) continue;
            if (first < 0) first = sy;
            last = sy;
        }
        if (first < 0 || last - first < 100 * at.scale) return std::nullopt;
        return (last + 1 - first) / at.scale;
    }
    bool filed(const std::string& relative) const {
        std::error_code e;
        return std::filesystem::exists(home() + "/Caches/Movies/" + relative, e);
    }

    static constexpr Pixel kSideBarGrey{111, 114, 125};
    static constexpr double kToolbarY = 20 + 22;
    static constexpr double kFieldX = 57 + 12 + 3 * (32 + 10) + 52;
    static constexpr double kDownloadX = 57 + 711 - 12 - 32 - 10 - 46;
    static constexpr double kSideBarX = 130, kBrowserRowY = 20 + 50 * 2 + 25, kTasksRowY = 20 + 50 * 5 + 25;
    std::unique_ptr<ProgramWindow> window_;
};

TEST_F(BrowserRoadTest, AWatchPageOpenedDownloadedThroughTheMenuAndPlayedFullScreen) {
    const auto began = std::chrono::steady_clock::now();
    // The screen a user has: the window shows the device at 0.9 in portrait, 1.0 in landscape.
    window_ = start(0, true, "1280x1024x24");
    ASSERT_TRUE(window_->started()) << window_->log();
    auto& w = *window_;

    // The account, in the settings dialog.
    w.clickAt(kSideBarX, 999);
    Surface settings(w.screenshotUntil("settings", [&](cairo_surface_t* s) { return near(s, 200, 220, 300, 30, {109, 132, 162}, 12) > long(area(200, 20)); }));
    ASSERT_GT(near(settings, 200, 220, 300, 30, {109, 132, 162}, 12), long(area(200, 20))) << "the settings open; " << w.folder();
    w.clickAt(300, 298);
    Surface account(w.screenshotUntil("account", [&](cairo_surface_t* s) { return differing(settings, s, 100, 260, 560, 300) > long(area(50, 10)); }));
    w.clickAt(420, 298);
    w.type(fakeservice::kUser);
    w.key("Return");
    w.type(fakeservice::kPassword);
    w.key("Return");
    w.clickAt(650, 244);  // save
    // Back on the settings list, the account row says the account was checked: "OK" in blue.
    auto accountChecked = [&](cairo_surface_t* s) { return bluish(s, 525, 285, 60, 25) > long(area(4, 4)); };
    Surface saved(w.screenshotUntil("account-saved", accountChecked));
    ASSERT_TRUE(accountChecked(saved)) << "the account is checked against the service; " << w.folder();
    w.clickAt(650, 244);  // done
    // The dialog and its dimming gone: the side bar's own grey again.
    auto closedDialog = [&](cairo_surface_t* s) { return near(s, 0, 400, 268, 400, kSideBarGrey, 6) > long(area(268, 400) * 0.8); };
    Surface closed(w.screenshotUntil("settings-closed", closedDialog));
    ASSERT_TRUE(closedDialog(closed)) << w.folder();

    // The browser section: the video top page, logged in by the browser itself, drawn by WebKit.
    w.clickAt(kSideBarX, kBrowserRowY);
    auto topPage = [&](cairo_surface_t* s) {
        // The page's heading in black and its ranking links in blue, below the toolbar.
        return near(s, 60, 64, 711, 200, {0, 0, 0}, 40) > long(area(40, 10)) &&
               near(s, 60, 150, 400, 300, {0, 0, 238}, 60) > long(area(60, 6)) &&
               near(s, 57, 20, 711, 44, {17, 17, 17}, 14) > long(area(300, 10));
    };
    Surface top(w.screenshotUntil("browser-top", topPage));
    ASSERT_TRUE(topPage(top)) << "the browser shows the video top page; screenshots in " << w.folder();
    EXPECT_FALSE(downloadEnabled(top)) << "no movie on the top page";

    // The device turned twice. At every moment of each turn the page is one picture inside
    // its panel's frame, never over the side bar, drawn at the picture's scale (its links as
    // high as before the turn), and once turned it stands below its toolbar from the panel's
    // top; the toolbar's buttons work on (the movie-id field and the download menu below).
    // Every picture the screen shows meanwhile is seen: one that stood for a single frame too.
    const auto linksBefore = linksHeight(top);
    ASSERT_TRUE(linksBefore) << "the page's links are measured; " << w.folder();
    auto turn = [&](const std::string& step, bool toLandscape) {
        w.startRecording(step + "-frames");
        w.key("ctrl+r");
        int moments = 0;
        std::vector<int> overSideBar, misplaced;
        std::vector<std::string> misscaled;
        // A moment of the turn: the page never over the side bar nor at another scale than
        // the picture's; once the screen stands the other way, the page below its toolbar (it
        // was drawn small and low, over the side bar, below a blank strip; and for a frame at
        // the zoom of the other orientation).
        auto moment = [&](cairo_surface_t* s) {
            auto screen = screenIn(s);
            if (!screen) return false;
            w.setPlacement(screen->at);
            ++moments;
            bool clear = besideSideBar(s), turned = screen->landscape == toLandscape, placed = turned && topPage(s);
            const auto links = linksHeight(s);
            const bool scaled = !links || std::abs(*links / *linksBefore - 1) < 0.05;
            if (!clear) overSideBar.push_back(moments);
            if (!scaled) misscaled.push_back(std::to_string(moments) + " (" + std::to_string(*links / *linksBefore) + ")");
            if (!clear || !scaled || (turned && !placed))
                cairo_surface_write_to_png(s, (w.folder() + "/" + step + "-moment-" + std::to_string(moments) + ".png").c_str());
            return turned && placed && clear && scaled;
        };
        Surface turned(w.screenshotUntil(step, moment));
        auto screen = screenIn(turned);
        ASSERT_TRUE(screen && screen->landscape == toLandscape) << "the device turned; " << w.folder();
        // The moments after, while the web view's widget takes over from its snapshot.
        for (int i = 0; i < 12; ++i) {
            Surface after(w.screenshot(step + "-after"));
            if (!moment(after)) misplaced.push_back(moments);
        }
        // And every picture shown since the key, in order.
        std::vector<cairo_surface_t*> frames = w.stopRecording();
        EXPECT_GT(frames.size(), 1u) << "the turn was recorded; " << w.folder();
        for (cairo_surface_t* f : frames) {
            moment(f);
            cairo_surface_destroy(f);
        }
        EXPECT_TRUE(topPage(turned)) << "the page below its toolbar once turned; " << w.folder();
        EXPECT_TRUE(overSideBar.empty()) << "the page over the side bar at " << overSideBar.size() << " of " << moments
                                         << " moments of the turn; " << w.folder();
        EXPECT_TRUE(misplaced.empty()) << "the page out of its place at " << misplaced.size()
                                       << " moments after the turn; " << w.folder();
        std::string wrong;
        for (const auto& m : misscaled) wrong += " " + m;
        EXPECT_TRUE(misscaled.empty()) << "the page at another scale than the picture's at moments" << wrong << " of "
                                       << moments << " (its links' height to the one before the turn); " << w.folder();
    };
    turn("browser-turned", true);
    turn("browser-turned-back", false);

    // A watch page through the movie-id field, the id pasted from the desktop's clipboard over
    // a typed text that Ctrl+A selected.
    ASSERT_TRUE(w.setClipboard("sm9"));
    w.clickAt(kFieldX, kToolbarY);
    w.type("x");
    w.key("ctrl+a");
    w.key("ctrl+v");
    w.key("Return");
    auto watchPage = [&](cairo_surface_t* s) { return showsNotice(s) && downloadEnabled(s); };
    Surface watch(w.screenshotUntil("watch-page", watchPage));
    ASSERT_TRUE(showsNotice(watch)) << "the watch page shows its notice in the player area; " << w.folder();
    ASSERT_TRUE(downloadEnabled(watch)) << "the download button is enabled on a watch page; " << w.folder();

    // The download, through the menu: a task, shown in the task list.
    chooseFromDownloadMenu(0, "download");
    // The busy box, then the message, in the middle of the screen over the page's white; the
    // task list is opened once they are gone (the busy box takes every input).
    auto middleClear = [&](cairo_surface_t* s) { return near(s, 334, 560, 100, 60, {255, 255, 255}, 3) > long(area(100, 60) * 0.95); };
    Surface told(w.screenshotUntil("download-told", [&](cairo_surface_t* s) { return !middleClear(s); }));
    EXPECT_FALSE(middleClear(told)) << "the download is told in the middle of the screen; " << w.folder();
    Surface clear(w.screenshotUntil("download-told-gone", middleClear));
    w.clickAt(28, kTasksRowY);
    auto taskRow = [&](cairo_surface_t* s) {
        // The task list's first row: its title's dark text and the thumbnail.
        return near(s, 268, 64, 500, 60, {255, 255, 255}, 3) < long(area(500, 60) * 0.9) &&
               near(s, 268, 300, 500, 300, {255, 255, 255}, 3) > long(area(500, 300) * 0.9);
    };
    Surface tasks(w.screenshotUntil("task-list", taskRow));
    EXPECT_TRUE(taskRow(tasks)) << "the task list shows the browser's task; " << w.folder();

    // Back to the page: its direct play opens the full-screen-only player.
    w.clickAt(28, kBrowserRowY);
    Surface again(w.screenshotUntil("watch-again", watchPage));
    ASSERT_TRUE(watchPage(again)) << w.folder();
    chooseFromDownloadMenu(1, "play");
    auto fullScreen = [&](cairo_surface_t* s) {
        // The player covers the side bar's grey and the page's white below the notice.
        return near(s, 0, 400, 50, 500, kSideBarGrey, 6) < long(area(50, 500) * 0.05) &&
               near(s, 100, 700, 600, 250, {255, 255, 255}, 3) < long(area(600, 250) * 0.2);
    };
    Surface playing(w.screenshotUntil("player", fullScreen));
    ASSERT_TRUE(fullScreen(playing)) << "the full-screen-only player opens; " << w.folder();
    auto moved = [&](cairo_surface_t* s) { return differing(playing, s, 0, 200, 768, 600) > long(area(40, 40)); };
    Surface later(w.screenshotUntil("player-later", moved));
    EXPECT_TRUE(moved(later)) << "the picture moves; " << w.folder();

    // Closing it gives the page back.
    // Its "完了" button, in the controls that a tap shows when they have hidden themselves.
    auto doneShown = [&](cairo_surface_t* s) { return near(s, 0, 20, 100, 50, {51, 102, 204}, 30) > long(area(20, 8)); };
    if (!doneShown(later)) w.clickAt(384, 512);
    Surface controls(w.screenshotUntil("player-controls", doneShown));
    ASSERT_TRUE(doneShown(controls)) << "the player's controls show; " << w.folder();
    w.clickAt(40, 42);
    Surface after(w.screenshotUntil("player-closed", watchPage));
    EXPECT_TRUE(watchPage(after)) << "the page is back after the player; " << w.folder();

    // The service saw the download and the direct play, and the movie came into the home folder.
    const auto requests = w.sampleRequests();
    // A line is "METHOD target", with the range asked for after a blank when there is one.
    auto asked = [&](const std::string& request) {
        return size_t(std::count_if(requests.begin(), requests.end(),
                                    [&](const std::string& r) { return r == request || r.rfind(request + " ", 0) == 0; }));
    };
    EXPECT_GE(asked("GET /thumb/sm9.jpg"), 1u) << "the download fetched the movie's thumbnail";
    EXPECT_GE(asked("GET /api/getflv/sm9"), 1u) << "the task asked for the movie's address";
    EXPECT_GE(asked("GET /api/getflv/sm9?eco=1"), 1u) << "the direct play asked for the economy stream";
    EXPECT_GE(asked("GET /smile/sm9"), 2u) << "the service sent the movie to the task and to the player";
    bool fetched = false;
    for (int i = 0; i < 150 && !fetched; ++i) {
        fetched = filed("Downloaded/sm9") || filed("Encoded/sm9.mp4");
        if (!fetched) usleep(200 * 1000);
    }
    EXPECT_TRUE(fetched) << "the task fetched the movie from the service";
    EXPECT_EQ(w.stop(), 0) << w.log();
    EXPECT_EQ(w.log().find("runtime error"), std::string::npos) << w.log();
    std::printf("road took %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

}  // namespace
}  // namespace roads
