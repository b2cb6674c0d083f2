#pragma once
// Steps that several roads share: where the screens put things (from the screens' own
// layout constants), reading the screenshots in device points, the account typed into the
// settings dialog, a row of the overall ranking opened, and what the sample service and the
// home folder tell afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/TaskCache.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "screens/browse/ListScreenViewController.h"
#include "screens/browse/RankingCell.h"
#include "screens/shell/SlideViewController.h"
#include "platform/ui/TableView.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"
#include "tests/support/ProgramWindow.h"

namespace roads {

using testsupport::Pixel;
using testsupport::ProgramWindow;
class Shot;

// The device's screen: a 20-point status bar, then the side bar (rows 50 high; 57 wide once a
// panel covers it) and the active panel against x 768.
inline constexpr double kTop = 20;
inline constexpr double kPanelX = SlideViewController::kRightEdge - ListScreenViewController::kPanelWidth;
inline constexpr double kSideBarRowHeight = 50;
inline constexpr double kCollapsedSideBarX = SlideViewController::kLeftLimit / 2;
inline constexpr int kSavedMoviesSection = 4, kTasksSection = 5;
// The movie page's header: the embedded player at (30, 75, 440, 320), its picture in the top
// 280 points (the bottom 40 are the control panel).
inline constexpr double kPlayerX = kPanelX + 30, kPlayerY = kTop + 75, kPlayerWidth = 440, kPictureHeight = 280;
// Its first action row (download, or the comments of a saved movie), below the 400-high header.
inline constexpr double kFirstActionY = kTop + 400 + 40;
// The task list: a 22-high section header, then rows 86 high with the progress bar at
// (90, 68, 330, 9) and the state at (90, 44, 160, 16).
inline constexpr double kTaskHeaderHeight = ui::TableView::kPlainHeaderHeight;
inline constexpr double kTaskRowTop = kTop + kTaskHeaderHeight;
inline constexpr double kBarX = kPanelX + 90, kBarY = kTaskRowTop + 68, kBarWidth = 330, kBarHeight = 9;

inline bool barBlue(Pixel p) { return p.b > 170 && p.r < 130 && p.b - p.r > 80; }
inline bool headerWhite(Pixel p) { return p.r > 235 && p.g > 235 && p.b > 235; }
inline bool darkText(Pixel p) { return p.r < 120 && p.g < 120 && p.b < 120; }
// The text's width in the font, as the screens measure it, matches the width of the ink that
// the test finds in the rectangle (a glyph's ink is a little narrower than its advance).
bool textWidthMatches(const Shot& s, double x, double y, double w, double h, const std::string& text, double boldSize,
                      const std::function<bool(Pixel)>& ink);
// How far the first task's bar is filled (0 to 1).
double barFill(const Shot& s);
// The first section's title as the task list draws it ("完了", "変換中", ...): its width
// measured in the header's font matches the white text's width on the screen.
bool firstSectionReads(const Shot& s, const std::string& title);

inline void pause(double seconds) { usleep(useconds_t(seconds * 1e6)); }

// A screenshot read in device points.
class Shot {
public:
    Shot(cairo_surface_t* s, const ProgramWindow::Placement& at) : s_(s), at_(at) {}
    ~Shot() {
        if (s_) cairo_surface_destroy(s_);
    }
    Shot(Shot&& other) noexcept : s_(other.s_), at_(other.at_) { other.s_ = nullptr; }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    bool ok() const { return s_ && cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
    // Pixels a point, as the window draws.
    double scale() const { return at_.scale; }
    // Pixels of the rectangle that pass the test.
    long count(double x, double y, double w, double h, const std::function<bool(Pixel)>& test) const {
        long n = 0;
        for (int py = at_.screenY(y); py < at_.screenY(y + h); ++py)
            for (int px = at_.screenX(x); px < at_.screenX(x + w); ++px) n += test(testsupport::pixelAt(s_, px, py));
        return n;
    }
    long near(double x, double y, double w, double h, Pixel c, int tolerance = 24) const {
        return count(x, y, w, h, [&](Pixel p) {
            return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
        });
    }
    // The mean colour of the rectangle.
    Pixel mean(double x, double y, double w, double h) const {
        long r = 0, g = 0, b = 0, n = 0;
        count(x, y, w, h, [&](Pixel p) {
            r += p.r, g += p.g, b += p.b, ++n;
            return true;
        });
        return n ? Pixel{int(r / n), int(g / n), int(b / n)} : Pixel{};
    }
    // Pixels of the rectangle that differ clearly between two shots.
    long differing(const Shot& other, double x, double y, double w, double h) const {
        long n = 0;
        for (int py = at_.screenY(y); py < at_.screenY(y + h); ++py)
            for (int px = at_.screenX(x); px < at_.screenX(x + w); ++px) {
                Pixel a = testsupport::pixelAt(s_, px, py), b = testsupport::pixelAt(other.s_, px, py);
                n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 90;
            }
        return n;
    }
    // Points covered by the pixels of the rectangle that pass the test (scale-free counts).
    double area(double x, double y, double w, double h, const std::function<bool(Pixel)>& test) const {
        return double(count(x, y, w, h, test)) / (at_.scale * at_.scale);
    }
    double areaNear(double x, double y, double w, double h, Pixel c, int tolerance = 24) const {
        return double(near(x, y, w, h, c, tolerance)) / (at_.scale * at_.scale);
    }
    // The width in points from the leftmost to the rightmost pixel that passes (0 for none).
    double inkWidth(double x, double y, double w, double h, const std::function<bool(Pixel)>& test) const {
        int left = -1, right = -1;
        for (int py = at_.screenY(y); py < at_.screenY(y + h); ++py)
            for (int px = at_.screenX(x); px < at_.screenX(x + w); ++px)
                if (test(testsupport::pixelAt(s_, px, py))) {
                    if (left < 0 || px < left) left = px;
                    right = std::max(right, px);
                }
        return left < 0 ? 0 : double(right - left + 1) / at_.scale;
    }

private:
    cairo_surface_t* s_;
    const ProgramWindow::Placement& at_;
};

inline bool colourful(Pixel p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90; }
inline bool black(Pixel p) { return p.r < 16 && p.g < 16 && p.b < 16; }
inline bool white(Pixel p) { return p.r > 235 && p.g > 235 && p.b > 235; }

class Screen {
public:
    explicit Screen(ProgramWindow& w) : w_(w) {}
    ProgramWindow& window() { return w_; }
    const ProgramWindow::Placement& at() const { return w_.placement(); }

    Shot shot(const std::string& name) { return Shot(w_.screenshot(name), at()); }
    // Screenshots until the picture shows it (about ten seconds at most), the last one kept.
    Shot until(const std::string& name, const std::function<bool(const Shot&)>& shows) {
        cairo_surface_t* s = w_.screenshotUntil(name, [&](cairo_surface_t* raw) {
            Shot view(cairo_surface_reference(raw), at());
            return shows(view);
        });
        return Shot(s, at());
    }
    // The same over a longer time (downloads and conversions), in rounds of `until`.
    Shot untilLong(const std::string& name, double seconds, const std::function<bool(const Shot&)>& shows) {
        for (double waited = 0;; waited += 10) {
            Shot s = until(name, shows);
            if (shows(s) || waited + 10 >= seconds) return s;
        }
    }
    void tap(double x, double y) { w_.clickAt(x, y); }
    void section(int row) { tap(kCollapsedSideBarX, kTop + kSideBarRowHeight * row + kSideBarRowHeight / 2); }

private:
    ProgramWindow& w_;
};

// The settings dialog (600 × 600, centred below the status bar) and its account page: the
// sample account is typed in and saved; the dialog's root then shows "OK" and is closed.
inline void enterAccount(Screen& screen) {
    const Pixel ng{255, 41, 0}, ok{82, 102, 145};
    auto status = [](const Shot& s, Pixel c) { return s.areaNear(450, 282, 220, 30, c, 40); };
    screen.tap(130, 999);  // 設定, at the side bar's foot
    Shot dialog = screen.until("settings", [&](const Shot& s) { return status(s, ng) > 10; });
    EXPECT_GT(status(dialog, ng), 10) << "the dialog shows NG without an account";
    screen.tap(300, 298);  // アカウント設定
    pause(0.8);
    screen.tap(420, 298);  // the mail field
    screen.window().type(fakeservice::kUser);
    screen.window().key("Return");
    screen.window().type(fakeservice::kPassword);
    screen.window().key("Return");
    screen.tap(650, 244);  // 保存, on the dialog's bar
    Shot checked = screen.until("account-checked", [&](const Shot& s) { return status(s, ok) > 10; });
    ASSERT_GT(status(checked, ok), 10) << "the account is checked against the service";
    screen.tap(650, 244);  // 完了 closes the dialog
    Shot closed = screen.until("settings-closed", [&](const Shot& s) { return s.area(kPanelX, 300, 500, 400, white) > 500 * 380; });
    EXPECT_GT(closed.area(kPanelX, 300, 500, 400, white), 500 * 380) << "the dialog is gone";
}

// The row of the ranking list (105 high, from the panel's top) that shows the movie in the
// overall ranking with the ranking screen's default period and target.
inline int overallRankingRow(const std::string& movieId) {
    auto ranking = fakeservice::sampleRanking("all", "hourly", "fav");
    for (size_t i = 0; i < ranking.size(); ++i)
        if (ranking[i]->id == movieId) return int(i);
    return -1;
}
inline double rankingRowTop(int row) { return kTop + RankingCell::kRowHeight * row; }

// The average colour of the sample service's picture of the movie (as the row shrinks it).
Pixel thumbnailColour(const std::string& movieId);

// From the category list: the overall ranking (its first row), whose rows show the movies'
// own pictures; the side bar's one-time hint is tapped away; then the movie's row opens its
// page, whose header shows the embedded player.
void openRankedMovie(Screen& screen, const std::string& movieId);

// A slider's white thumb: the middle of the widest run of white in a row of the screen
// between two x positions (device points); -1 when there is none.
inline double thumbAt(cairo_surface_t* s, const ProgramWindow::Placement& at, double y, double fromX, double toX) {
    int bestStart = -1, bestLength = 0, start = -1;
    const int row = at.screenY(y);
    for (int x = at.screenX(fromX); x <= at.screenX(toX); ++x) {
        Pixel p = testsupport::pixelAt(s, x, row);
        const bool whiteish = p.r > 235 && p.g > 235 && p.b > 235;
        if (whiteish && start < 0) start = x;
        if ((!whiteish || x == at.screenX(toX)) && start >= 0) {
            if (x - start > bestLength) bestLength = x - start, bestStart = start;
            start = -1;
        }
    }
    if (bestStart < 0 || bestLength < 4) return -1;
    return ((bestStart + bestLength / 2.0) - at.x) / at.scale;
}

// The requests of the sample service's log ("METHOD target") whose path starts with the prefix.
inline std::vector<std::string> requestsTo(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : log)
        if (line.find(" " + prefix) != std::string::npos) out.push_back(line);
    return out;
}

// The home's store, read after the program has ended.
struct StoredState {
    int taskState = -1;  // -1: no task row
    std::string moviePath;
    size_t comments = 0;
    bool movieStored = false;
};
StoredState storedState(const std::string& home, const std::string& movieId);

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace roads
