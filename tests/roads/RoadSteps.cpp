/*
 * Helpers shared by the road tests, which read the running window only through screenshots and the
 * home's stored data. A movie's expected thumbnail colour is computed from the sample service's
 * PNG bytes, decoded through a cairo stream callback and averaged away from the picture's edges.
 * openRankedMovie taps through the overall ranking, dismissing the panel menu's hint and waiting
 * until rows show those colours, then opens the movie page. Bar fill and title checks measure ink
 * widths in a shot, and storedState opens the home's SQLite store afresh to report a movie's task
 * and movie records.
 */
#include "RoadSteps.h"

#include <cstring>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextMeasurer.h"

namespace roads {

namespace {

// The inner part of the row's 70 × 53 picture, away from its edges and the frame.
constexpr double kThumbX = 10, kThumbY = 10, kThumbWidth = 70, kThumbHeight = 53, kInset = 8;

// Read cursor over borrowed PNG bytes; the string must outlive the surface creation that reads
// through it.
struct PngReader {
    const std::string* data;
    size_t at = 0;
};

// Cairo read callback: a request running past the end fails with a read error instead of a short
// read; otherwise it copies and advances the cursor.
cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Pixel thumbnailColour(const std::string& movieId) {
    const std::string png = fakeservice::sampleThumbnailPng(movieId);
    PngReader reader{&png};
    // On a decode failure cairo gives an error surface, so the mean stays all zero and the surface
    // is still destroyed below.
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    Pixel mean{};
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        // The inset scales to the picture's own size: a 70 × 53 picture skips 8 pixels on each
        // side, a 140 × 106 one skips 16.
        const int x0 = int(w * kInset / kThumbWidth), y0 = int(h * kInset / kThumbHeight);
        long r = 0, g = 0, b = 0, n = 0;
        for (int y = y0; y < h - y0; ++y)
            for (int x = x0; x < w - x0; ++x) {
                Pixel p = testsupport::pixelAt(s, x, y);
                r += p.r, g += p.g, b += p.b, ++n;
            }
        // n is zero when the picture is no larger than twice the inset, leaving the mean at zero.
        if (n) mean = {int(r / n), int(g / n), int(b / n)};
    }
    cairo_surface_destroy(s);
    return mean;
}

void openRankedMovie(Screen& screen, const std::string& movieId) {
    // A failed assertion returns only from this helper, so callers must check HasFatalFailure.
    const int row = overallRankingRow(movieId);
    ASSERT_GE(row, 0) << movieId << " is in the overall ranking";
    // The first four rows: the playable movies, each with its own picture.
    auto ranking = fakeservice::sampleRanking("all", "hourly", "fav");
    // Each channel of the row's inner picture must be within 30 of the thumbnail's mean.
    auto rowShowsItsPicture = [&](const Shot& s, int i) {
        Pixel want = thumbnailColour(ranking[size_t(i)]->id);
        Pixel got = s.mean(kPanelX + kThumbX + kInset, rankingRowTop(i) + kThumbY + kInset, kThumbWidth - 2 * kInset,
                           kThumbHeight - 2 * kInset);
        return std::abs(got.r - want.r) < 30 && std::abs(got.g - want.g) < 30 && std::abs(got.b - want.b) < 30;
    };
    // Waits for the first four rows and the wanted row, which may lie below them.
    auto allShown = [&](const Shot& s) {
        for (int i = 0; i < 4; ++i)
            if (!rowShowsItsPicture(s, i)) return false;
        return rowShowsItsPicture(s, row);
    };

    screen.tap(kPanelX + 250, kTop + 22);  // 総合, the first category
    // The side bar's panel menu comes once a run with its hint, over the rows' left part; a tap
    // outside takes it away.
    auto hint = [](const Shot& s) { return s.area(0, 100, 250, 200, white) > 0.6 * 250 * 200; };
    Shot hinted = screen.until("ranking-hint", hint);
    EXPECT_TRUE(hint(hinted)) << "the panel menu shows its hint; screenshots in " << screen.window().folder();
    // This tap lands outside the hint, half a toolbar height above y 1004.
    screen.tap(kPanelX + 100, 1004 - ListScreenViewController::kToolbarHeight / 2);
    Shot list = screen.until("ranking", allShown);
    EXPECT_FALSE(hint(list)) << "the hint is gone";
    for (int i = 0; i < 4; ++i) {
        Pixel want = thumbnailColour(ranking[size_t(i)]->id);
        Pixel got = list.mean(kPanelX + kThumbX + kInset, rankingRowTop(i) + kThumbY + kInset, kThumbWidth - 2 * kInset,
                              kThumbHeight - 2 * kInset);
        EXPECT_TRUE(rowShowsItsPicture(list, i)) << "row " << i << " shows the picture of " << ranking[size_t(i)]->id
                                                 << ": mean " << got.r << "," << got.g << "," << got.b << " for "
                                                 << want.r << "," << want.g << "," << want.b;
    }

    // Taps the middle of the wanted row.
    screen.tap(kPanelX + 250, rankingRowTop(row) + RankingCell::kRowHeight / 2);
    Shot page = screen.until("movie-page", [](const Shot& s) {
        return s.area(kPlayerX, kPlayerY, kPlayerWidth, kPictureHeight, black) > 0.9 * kPlayerWidth * kPictureHeight;
    });
    EXPECT_GT(page.area(kPlayerX, kPlayerY, kPlayerWidth, kPictureHeight, black), 0.9 * kPlayerWidth * kPictureHeight)
        << "the page's header shows the player, still black";
    EXPECT_GT(page.area(kPanelX + 40, kFirstActionY - 20, 420, 40, white), 0.6 * 420 * 40) << "the download row";
}

// Fraction of the bar's width inked in bar blue, 2 pixels trimmed top and bottom; ink over a
// quarter of kBarWidth gives 0.25.
double barFill(const Shot& s) { return s.inkWidth(kBarX, kBarY + 2, kBarWidth, kBarHeight - 4, barBlue) / kBarWidth; }

bool textWidthMatches(const Shot& s, double x, double y, double w, double h, const std::string& text, double boldSize,
                      const std::function<bool(Pixel)>& ink) {
    // Measured as the window measures it: laid out in its pixels.
    const double before = graphics::TextMeasurer::deviceScale();
    // The measurer's scale is shared, so it is set to the shot's and restored to leave later
    // measurements unchanged.
    graphics::TextMeasurer::setDeviceScale(s.scale());
    const double want = graphics::TextMeasurer::sizeOfLine(text, graphics::Font::boldSystemFontOfSize(boldSize)).width;
    graphics::TextMeasurer::setDeviceScale(before);
    const double got = s.inkWidth(x, y, w, h, ink);
    // At bold size 18 the ink must be wider than want − 9 and narrower than want + 2.
    return got > want - 3 - boldSize / 3 && got < want + 2;
}

bool firstSectionReads(const Shot& s, const std::string& title) {
    return textWidthMatches(s, kPanelX, kTop + 2, 250, kTaskHeaderHeight - 4, title, 18, headerWhite);
}

StoredState storedState(const std::string& home, const std::string& movieId) {
    StoredState state;
    // Returns the default state if the store cannot be added.
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    if (!coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite")) return state;
    auto context = store::ManagedObjectContext::create(coordinator);
    // If several tasks carry the id, the last one fetched sets the state.
    for (const auto& task : context->fetch<TaskCache>({"TaskCache", {}, {}, 0}))
        if (task->movieId() == movieId) state.taskState = int(task->taskStatus());
    for (const auto& movie : context->fetch<MovieDetail>({"MovieDetail", {}, {}, 0}))
        if (movie->movieId() == movieId) {
            state.movieStored = true;
            state.moviePath = movie->moviePath();
            state.comments = movie->comments().size();
        }
    return state;
}

}  // namespace roads
