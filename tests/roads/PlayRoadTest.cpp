// The play road, in the program as users try it: with the sample account set, a ranked
// movie's page plays it directly with the viewers' comments flying right to left over the
// picture; Ctrl + the wheel pinches the player out to full screen and back in; the seek
// slider dragged moves the time and the thumb, in the page as in full screen; the repeat
// control makes the movie start again at its end. The movie is sm11, a still test picture of 30 s, so what moves is the comments.
#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "RoadFixture.h"
#include "RoadSteps.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

namespace roads {
namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

struct Shot {
    cairo_surface_t* s = nullptr;
    explicit Shot(cairo_surface_t* surface) : s(surface) {}
    ~Shot() {
        if (s) cairo_surface_destroy(s);
    }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;
};

struct Area {
    double x, y, w, h;  // device points
};

template <typename Test>
long countIn(cairo_surface_t* s, const ProgramWindow::Placement& at, Area a, Test test) {
    long n = 0;
    for (int py = at.screenY(a.y); py < at.screenY(a.y + a.h); ++py)
        for (int px = at.screenX(a.x); px < at.screenX(a.x + a.w); ++px) n += test(testsupport::pixelAt(s, px, py));
    return n;
}
int luma(Pixel p) { return (p.r * 3 + p.g * 6 + p.b) / 10; }
// The test picture's yellow and cyan bars.
bool yellowBar(Pixel p) { return p.r > 150 && p.g > 150 && p.b < 60; }
bool cyanBar(Pixel p) { return p.r < 60 && p.g > 150 && p.b > 150; }
bool sideBarGrey(Pixel p) { return std::abs(p.r - 111) < 12 && std::abs(p.g - 114) < 12 && std::abs(p.b - 125) < 12; }

// How the comments moved from one picture to the next, over a still picture. The picture
// itself is the median of three screenshots (moving text seldom covers a pixel in two of
// them); the comments' ink is what differs from it. For each band of rows with ink in both,
// the horizontal shift (pixels, positive to the left) that lays the most of the second's ink
// on the first's, for both steps. Answers the bands whose ink went left and right.
std::pair<int, int> commentDrift(cairo_surface_t* a, cairo_surface_t* b, cairo_surface_t* c,
                                 const ProgramWindow::Placement& at, Area area) {
    const int x0 = at.screenX(area.x), x1 = at.screenX(area.x + area.w);
    const int y0 = at.screenY(area.y), y1 = at.screenY(area.y + area.h);
    const int w = x1 - x0, h = y1 - y0, band = 16, reach = 160;
    std::vector<char> inkA0(size_t(w) * h), inkB0(size_t(w) * h), inkC(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int la = luma(testsupport::pixelAt(a, x0 + x, y0 + y)), lb = luma(testsupport::pixelAt(b, x0 + x, y0 + y)),
                lc = luma(testsupport::pixelAt(c, x0 + x, y0 + y));
            const int still = std::max(std::min(la, lb), std::min(std::max(la, lb), lc));
            inkA0[size_t(y) * w + x] = std::abs(la - still) > 60;
            inkB0[size_t(y) * w + x] = std::abs(lb - still) > 60;
            inkC[size_t(y) * w + x] = std::abs(lc - still) > 60;
        }
    int left = 0, right = 0;
    // Both steps, from the first picture to the second and from the second to the third.
    for (int step = 0; step < 2; ++step) {
        for (int top = 0; top + band <= h; top += band) {
            const std::vector<char>& inkA = step == 0 ? inkA0 : inkB0;
            const std::vector<char>& inkB = step == 0 ? inkB0 : inkC;
            long inA = 0, inB = 0;
            for (int y = top; y < top + band; ++y)
                for (int x = 0; x < w; ++x) inA += inkA[size_t(y) * w + x], inB += inkB[size_t(y) * w + x];
            if (inA < 60 || inB < 60) continue;
            // The best overlap of each direction; a band counts for one only when it is clearly
            // better than the other (text sliding over itself fits both a little).
            long bestLeft = 0, bestRight = 0;
            for (int d = -reach; d <= reach; ++d) {
                if (std::abs(d) < 4) continue;
                long overlap = 0;
                for (int y = top; y < top + band; ++y)
                    for (int x = std::max(0, -d); x < std::min(w, w - d); ++x)
                        overlap += inkB[size_t(y) * w + x] && inkA[size_t(y) * w + x + d];
                (d > 0 ? bestLeft : bestRight) = std::max(d > 0 ? bestLeft : bestRight, overlap);
            }
            if (bestLeft >= 30 && bestLeft * 2 > bestRight * 3) ++left;
            if (bestRight >= 30 && bestRight * 2 > bestLeft * 3) ++right;
        }
    }
    return {left, right};
}

long differing(cairo_surface_t* a, cairo_surface_t* b, const ProgramWindow::Placement& at, Area area) {
    long n = 0;
    for (int y = at.screenY(area.y); y < at.screenY(area.y + area.h); ++y)
        for (int x = at.screenX(area.x); x < at.screenX(area.x + area.w); ++x)
            n += std::abs(luma(testsupport::pixelAt(a, x, y)) - luma(testsupport::pixelAt(b, x, y))) > 40;
    return n;
}

bool hasRequest(const std::vector<std::string>& requests, const std::string& line) {
    return std::find(requests.begin(), requests.end(), line) != requests.end();
}

using PlayRoadTest = RoadTest;

TEST_F(PlayRoadTest, DirectPlayWithCommentsFullScreenByPinchSeekAndRepeat) {
    const std::string movie = "sm11";
    const auto ranking = fakeservice::sampleRanking("all", "hourly", "fav");
    const auto row = std::find_if(ranking.begin(), ranking.end(), [&](auto* m) { return m->id == movie; }) - ranking.begin();
    ASSERT_LT(row, 8) << movie << " leads the overall ranking";

    auto window = start(0, true);
    ASSERT_TRUE(window->started()) << window->log();
    const auto& at = window->placement();
    const std::string shots = " (screenshots in " + window->folder() + ")";

    // The sample account, typed into the settings' account page and checked by the service.
    window->clickAt(130, 999);  // 設定
    auto statusIs = [&](Pixel c) {
        return [&, c](cairo_surface_t* s) {
            return testsupport::countNear(s, at.screenX(450), at.screenY(282), int(220 * at.scale), int(30 * at.scale), c, 40) > 10;
        };
    };
    const Pixel ng{255, 41, 0}, ok{82, 102, 145};
    Shot settings(window->screenshotUntil("0-settings", statusIs(ng)));
    ASSERT_TRUE(statusIs(ng)(settings.s)) << "the settings show NG without an account" << shots;
    window->clickAt(300, 298);  // アカウント設定
    usleep(800 * 1000);
    window->clickAt(420, 298);  // the mail field
    window->type(fakeservice::kUser);
    window->key("Return");
    window->type(fakeservice::kPassword);
    window->key("Return");
    window->clickAt(650, 244);  // 保存
    Shot checked(window->screenshotUntil("0-account-ok", statusIs(ok)));
    ASSERT_TRUE(statusIs(ok)(checked.s)) << "the account is checked" << shots;
    window->clickAt(650, 244);  // 完了
    auto dialogGone = [&](cairo_surface_t* s) { return countIn(s, at, {10, 400, 240, 400}, sideBarGrey) > 0.8 * 240 * 400 * at.scale * at.scale; };
    Shot closed(window->screenshotUntil("0-settings-closed", dialogGone));
    ASSERT_TRUE(dialogGone(closed.s)) << "the dialog closed" << shots;

    // The overall ranking, then the movie's row (the side bar's one-time hint let go first).
    window->clickAt(268 + 250, 20 + 22);
    auto pictures = [&](cairo_surface_t* s) {
        return countIn(s, at, {278, 400, 62, 500}, [](Pixel p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90; }) >
               4 * 45 * 55 * at.scale * at.scale;
    };
    Shot rankingShot(window->screenshotUntil("1-ranking", pictures));
    ASSERT_TRUE(pictures(rankingShot.s)) << shots;
    window->clickAt(150, 700);
    window->clickAt(268 + 250, 20 + 105.0 * double(row) + 52);
    const Area player{298, 95, 440, 280};  // the page's embedded player above its control bar
    // The page's grey margin beside the player: covered while the player grows or shrinks.
    auto pageMargin = [&](cairo_surface_t* s) {
        return countIn(s, at, {270, 100, 25, 800}, [](Pixel p) { return std::abs(p.r - 224) < 8 && std::abs(p.b - 224) < 8; }) >
               0.9 * 25 * 800 * at.scale * at.scale;
    };
    auto pageWithPlayer = [&](cairo_surface_t* s) {
        return pageMargin(s) && countIn(s, at, player, [](Pixel p) { return luma(p) < 20; }) > 0.8 * 440 * 280 * at.scale * at.scale;
    };
    Shot page(window->screenshotUntil("2-movie-page", pageWithPlayer));
    ASSERT_TRUE(pageWithPlayer(page.s)) << "the movie page with its black player" << shots;

    // 1. A tap on the player plays the movie directly: the test picture with comments over it.
    window->clickAt(player.x + 220, player.y + 140);
    auto playing = [&](cairo_surface_t* s) {
        return countIn(s, at, player, yellowBar) > 2000 * at.scale * at.scale && countIn(s, at, player, cyanBar) > 2000 * at.scale * at.scale;
    };
    Shot first(window->screenshotUntil("3-playing", playing));
    ASSERT_TRUE(playing(first.s)) << "the picture plays" << shots;
    const auto requests = window->sampleRequests();
    EXPECT_TRUE(hasRequest(requests, "GET /smile/" + movie)) << "the movie file is streamed";
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const std::string& r) { return r.rfind("GET /api/getflv/" + movie, 0) == 0; }));
    EXPECT_TRUE(hasRequest(requests, "POST /api/")) << "the comments are fetched from the message server";
    // Comments fly right to left: between two pictures the text in most changed bands went left.
    // Three pictures some 0.4 s apart: scrolling text moves further than a glyph between them.
    // A loaded machine can draw late or catch a moment with few comments on screen, so a
    // second and third look are allowed; what is seen must still go left.
    int leftward = 0, rightward = 0;
    for (int look = 0; look < 3; ++look) {
        const std::string n = std::to_string(look);
        Shot a(window->screenshot("4-comments-a" + n));
        usleep(400 * 1000);
        Shot b(window->screenshot("4-comments-b" + n));
        usleep(400 * 1000);
        Shot c(window->screenshot("4-comments-c" + n));
        std::tie(leftward, rightward) = commentDrift(a.s, b.s, c.s, at, player);
        std::printf("comment rows moving left %d, right %d\n", leftward, rightward);
        if (leftward >= 4 && leftward >= 2 * rightward) break;
    }
    EXPECT_GE(leftward, 4) << "comment text moved left in several rows" << shots;
    EXPECT_GE(leftward, 2 * rightward) << "and hardly any moved right" << shots;

    // 2. Ctrl + the wheel up over the player pinches it out: full screen over the side bar.
    window->wheelAt(player.x + 220, player.y + 140, true, true);
    auto fullScreen = [&](cairo_surface_t* s) {
        return countIn(s, at, {10, 400, 240, 400}, sideBarGrey) < 500 && countIn(s, at, {0, 300, 768, 500}, yellowBar) > 20000 * at.scale * at.scale;
    };
    Shot full(window->screenshotUntil("5-full-screen", fullScreen));
    EXPECT_TRUE(fullScreen(full.s)) << "the picture fills the screen" << shots;
    // Ctrl + the wheel down pinches it in again: back in the page.
    window->wheelAt(384, 500, false, true);
    auto embedded = [&](cairo_surface_t* s) {
        return countIn(s, at, {10, 400, 40, 400}, sideBarGrey) > 0.8 * 40 * 400 * at.scale * at.scale && playing(s);
    };
    Shot back(window->screenshotUntil("6-embedded-again", embedded));
    EXPECT_TRUE(embedded(back.s)) << "the player is back in its page" << shots;

    // Full screen once more, for its controls: the top bar's seek slider and the repeat button.
    window->wheelAt(player.x + 220, player.y + 140, true, true);
    Shot fullAgain(window->screenshotUntil("7-full-screen-controls", fullScreen));
    ASSERT_TRUE(fullScreen(fullAgain.s)) << shots;
    const double barY = 20 + 22;  // the seek slider's row in the top bar
    const double trackFrom = 110, trackTo = 665;  // the slider's track between the time labels
    auto thumb = [&](cairo_surface_t* s) { return thumbAt(s, at, barY, trackFrom, trackTo); };
    Shot beforeSeek(window->screenshotUntil("8-before-seek", [&](cairo_surface_t* s) { return thumb(s) > 0; }));
    const double thumbBefore = thumb(beforeSeek.s);
    ASSERT_GT(thumbBefore, 0) << "the seek slider's thumb in the top bar" << shots;

    // 3. Seek: the slider dragged on, to three fifths (the end stays far enough away that the
    // movie still plays when the repeat control is switched on). The picture is still, so what changes on
    // it is the comments (those of the new position); a playback clock tick later the thumb is
    // still near the end, so the movie's position moved there, and the time labels show it.
    // A loaded machine may have played on past a third by now: then the slider goes back
    // near the start instead, which leaves the end as far away.
    const Area commentBand{0, 70, 768, 200};  // the black band above the picture
    const bool early = thumbBefore < trackFrom + (trackTo - trackFrom) * 0.3;
    const double target = trackFrom + (trackTo - trackFrom) * (early ? 0.6 : 0.05);
    window->dragFrom(thumbBefore, barY, target, barY);
    auto otherComments = [&](cairo_surface_t* s) { return differing(beforeSeek.s, s, at, commentBand) > 1000; };
    Shot seeking(window->screenshotUntil("9-seeking", otherComments));
    EXPECT_TRUE(otherComments(seeking.s)) << "other comments over the picture" << shots;
    usleep(1500 * 1000);
    auto sought = [&](cairo_surface_t* s) {
        const double t = thumb(s);
        return t > 0 && std::abs(t - target) < std::abs(thumbBefore - target) - 100;
    };
    Shot afterSeek(window->screenshotUntil("9-after-seek", sought));
    EXPECT_TRUE(sought(afterSeek.s)) << "the thumb stays there as the movie plays on from there" << shots;
    const Area elapsedLabel{55, 30, 50, 24}, remainingLabel{670, 30, 55, 24};
    EXPECT_GT(differing(beforeSeek.s, afterSeek.s, at, elapsedLabel), 20) << "the elapsed time changed" << shots;
    EXPECT_GT(differing(beforeSeek.s, afterSeek.s, at, remainingLabel), 20) << "the remaining time changed" << shots;

    // 4. Repeat: the control turns white, and at the end the movie starts again.
    const Area repeatButton{184 + 237, 20 + 1004 - 190 + 15, 32, 22};
    const long whiteBefore = countIn(afterSeek.s, at, repeatButton, [](Pixel p) { return luma(p) > 220; });
    window->clickAt(repeatButton.x + 16, repeatButton.y + 11);
    auto repeatOn = [&](cairo_surface_t* s) { return countIn(s, at, repeatButton, [](Pixel p) { return luma(p) > 220; }) > whiteBefore + 20; };
    Shot repeat(window->screenshotUntil("10-repeat-on", repeatOn));
    EXPECT_TRUE(repeatOn(repeat.s)) << "the repeat control is on" << shots;
    // Near the end, then the movie runs into its end by itself.
    window->dragFrom(trackFrom + (trackTo - trackFrom) * 0.5, barY, trackFrom + (trackTo - trackFrom) * 0.88, barY);
    auto startedAgain = [&](cairo_surface_t* s) {
        const double t = thumb(s);
        return t > 0 && t < trackFrom + (trackTo - trackFrom) * 0.3 && playing(s);
    };
    Shot again(window->screenshotUntil("11-started-again", startedAgain));
    EXPECT_TRUE(startedAgain(again.s)) << "after its end the movie plays from the start again" << shots;
    // It goes on playing from there.
    usleep(2200 * 1000);
    Shot goingOn(window->screenshot("12-going-on"));
    EXPECT_GT(thumb(goingOn.s), thumb(again.s)) << "the thumb moves on" << shots;

    // 5. Back in the page (the movie repeating), its embedded seek slider, in the page's list
    // in its panel: the thumb follows a drag and stays where it is let go (the movie plays on
    // from there); the page stays in place.
    window->wheelAt(384, 500, false, true);
    // Its way back into the page ends first: a tap while the player still shrinks is not
    // where the test aims.
    auto settledInPage = [&](cairo_surface_t* s) { return embedded(s) && pageMargin(s); };
    Shot inPage(window->screenshotUntil("13-embedded", settledInPage));
    ASSERT_TRUE(settledInPage(inPage.s)) << "the player is back in its page" << shots;
    const double embeddedBarY = player.y + 280 + 10 + 10, embeddedFrom = player.x + 129, embeddedTo = player.x + 349;
    auto embeddedThumb = [&](cairo_surface_t* s) { return thumbAt(s, at, embeddedBarY, embeddedFrom, embeddedTo); };
    {
        Shot controls(window->screenshot("13-embedded-controls"));
        if (embeddedThumb(controls.s) < 0) window->clickAt(player.x + 220, player.y + 140);
    }
    Shot withThumb(window->screenshotUntil("13-embedded-thumb", [&](cairo_surface_t* s) { return embeddedThumb(s) > 0; }));
    const double embeddedBefore = embeddedThumb(withThumb.s);
    ASSERT_GT(embeddedBefore, 0) << "the embedded seek slider's thumb" << shots;
    const double embeddedTarget = embeddedFrom + (embeddedTo - embeddedFrom) * (embeddedBefore < (embeddedFrom + embeddedTo) / 2 ? 0.7 : 0.1);
    window->dragFrom(embeddedBefore, embeddedBarY, embeddedTarget, embeddedBarY + 8);
    auto keptThere = [&](cairo_surface_t* s) {
        const double t = embeddedThumb(s);
        return t > 0 && std::abs(t - embeddedTarget) < 25 && embedded(s);
    };
    Shot dragged(window->screenshotUntil("13-embedded-sought", keptThere));
    EXPECT_TRUE(keptThere(dragged.s)) << "the thumb went with the finger, the page stayed" << shots;
    usleep(1500 * 1000);
    Shot stayed(window->screenshot("13-embedded-stayed"));
    EXPECT_TRUE(keptThere(stayed.s)) << "and stayed there: the movie plays on from there" << shots;

    EXPECT_EQ(window->stop(), 0) << window->log();
}

}  // namespace
}  // namespace roads
