// The panels as a new user first moves them: a ranking category opened (the side bar's menu
// hint comes once), then, with the search section shown, a movie handed over by a second start
// with ornivo://play/<id>: its page slides in without the side bar's panel menu and is dragged
// back to the search panel, which is bright again, not dimmed as a stacked panel; then
// sideways drags that start on the lists' rows bring it forward and back ten times.
#include <filesystem>
#include <string>

#include "RoadFixture.h"
#include "RoadSteps.h"

namespace roads {
namespace {

using PanelRoadTest = RoadTest;

// The panel's rows: mostly white where no dimming lies over them.
bool brightPanel(const Shot& s) { return s.area(kPanelX + 20, 300, 400, 500, white) > 0.7 * 400 * 500; }
// The side bar's panel menu: a white list over the left part of the screen.
bool menuShown(const Shot& s) { return s.area(0, 100, 250, 200, white) > 0.6 * 250 * 200; }

TEST_F(PanelRoadTest, AHandedOverMovieHasNoMenuAndDragsBackToABrightSearchPanel) {
    auto window = start();
    ASSERT_TRUE(window->started()) << window->log();
    Screen screen(*window);
    const std::string shots = " (screenshots in " + window->folder() + ")";

    // 1. 総合 opens the category's ranking; the menu's hint comes once and is tapped away.
    screen.tap(kPanelX + 250, kTop + 22);
    Shot hinted = screen.until("1-hint", menuShown);
    EXPECT_TRUE(menuShown(hinted)) << "the hint, once a run" << shots;
    screen.tap(kPanelX + 100, 1004 - ListScreenViewController::kToolbarHeight / 2);
    Shot ranking = screen.until("1-ranking", [](const Shot& s) { return !menuShown(s); });
    ASSERT_FALSE(menuShown(ranking)) << shots;

    // 2. The search section, then a movie handed over by a second start.
    screen.section(1);
    Shot search = screen.until("2-search", brightPanel);
    ASSERT_TRUE(brightPanel(search)) << "the search panel" << shots;
    const std::string movieId = fakeservice::sampleMovies().front().id;
    // The program beside this test's binary in the build, started a second time.
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../../src/ornivo";
    ASSERT_TRUE(window->run("'" + program.string() + "' ornivo://play/" + movieId));
    auto moviePage = [](const Shot& s) {
        return s.area(kPanelX + 2, 100, 25, 800, [](Pixel p) { return std::abs(p.r - 224) < 8 && std::abs(p.b - 224) < 8; }) >
               0.95 * 25 * 800;
    };
    Shot page = screen.until("2-movie-page", moviePage);
    ASSERT_TRUE(moviePage(page)) << "the handed-over movie's page" << shots << "\n" << window->log();
    pause(0.5);
    Shot settled = screen.shot("2-no-menu");
    EXPECT_FALSE(menuShown(settled)) << "no panel menu over the handed-over page" << shots;

    // 3. The page drags back like any panel: the search panel is active again, undimmed.
    window->dragFrom(kPanelX + 100, 600, kPanelX + 450, 600);
    Shot searchAgain = screen.until("3-search-again", [&](const Shot& s) { return brightPanel(s) && !moviePage(s); });
    EXPECT_TRUE(brightPanel(searchAgain) && !moviePage(searchAgain)) << "the search panel, back from the page" << shots;

    // 4. Sideways drags that start on the lists' rows move the panels every time, a hand's
    // slant and all: the page comes forward over the search list and goes back ten times.
    for (int i = 0; i < 10; ++i) {
        const double y = 520 + 30 * i, slant = i % 2 ? 25 : -25;
        window->dragFrom(kPanelX + 420, y, kPanelX + 60, y + slant);
        Shot forward = screen.until("4-forward-" + std::to_string(i), moviePage);
        ASSERT_TRUE(moviePage(forward)) << "drag " << i << " forward on the search list" << shots;
        window->dragFrom(kPanelX + 80, y, kPanelX + 440, y - slant);
        Shot backAgain = screen.until("4-back-" + std::to_string(i), [&](const Shot& s) { return brightPanel(s) && !moviePage(s); });
        ASSERT_TRUE(brightPanel(backAgain) && !moviePage(backAgain)) << "drag " << i << " back on the page's rows" << shots;
    }
}

}  // namespace
}  // namespace roads
