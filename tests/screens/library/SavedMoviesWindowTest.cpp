// The real program in a window under Xvfb, driven by real X input: a finished download,
// saved in the encoded folder, is marked in the saved-movies screen and a user folder is
// chosen in the folder picker; nothing moves before the move is confirmed in the drawn
// alert, its cancel button moves nothing, its move button moves the file; then the movie is
// deleted through the same kind of alert and its file goes with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/DataManager.h"
#include "core/models/MovieDetail.h"
#include "core/models/TaskCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "tests/fake_service/FakeService.h"
#include "tests/screens/library/LibraryStore.h"
#include "tests/support/AlertLayout.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramWindow;

// The home as a finished download leaves it: the converted file, its movie and task rows,
// and a folder directory that the first start registers as a user folder.
void prepareHome(const std::string& home) {
    librarytest::writeFile(home + "/Caches/Movies/Encoded/sm9.mp4", "converted movie");
    fs::create_directories(home + "/Caches/Movies/Clips");
    fs::create_directories(home + "/Documents");
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    ASSERT_TRUE(coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite"));
    auto context = store::ManagedObjectContext::create(coordinator);
    auto movie = context->insert<MovieDetail>("MovieDetail");
    movie->setMovieId("sm9");
    movie->setTitle("窓で動かす動画");
    movie->setMoviePath("Movies/Encoded/sm9.mp4");
    movie->setLength(65);
    auto task = context->insert<TaskCache>("TaskCache");
    task->setMovieId("sm9");
    task->setTitle("窓で動かす動画");
    task->setTaskStatus(TASK_STATE_FINISHED);
    task->setCreatedAt(foundation::Date::now());
    ASSERT_TRUE(context->save());
    foundation::UserDefaults defaults(home + "/Documents/Preferences.json");
    defaults.setObject("ALERT_FOLDER", foundation::Value(true));
    ASSERT_TRUE(defaults.synchronize());
}

// The stored paths of the saved movies, as the program left them.
std::vector<std::string> storedPaths(const std::string& home) {
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    if (!coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite")) return {"?"};
    auto context = store::ManagedObjectContext::create(coordinator);
    std::vector<std::string> paths;
    for (auto& movie : context->fetch<MovieDetail>({"MovieDetail", {}, {}, 0})) paths.push_back(movie->moviePath());
    return paths;
}

// The program against the service, on the prepared home.
ProgramWindow::Options optionsFor(fakeservice::FakeService& service, const std::string& home) {
    ProgramWindow::Options options;
    options.environment = service.environment();
    options.environment.push_back({"ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile()});
    options.environment.push_back({"ORNIVO_HOME", home});
    return options;
}

// Polls the file system while the program works (the move and the delete run in its alert handler).
bool becomes(const std::function<bool()>& done) {
    for (int i = 0; i < 50; ++i, usleep(100 * 1000))
        if (done()) return true;
    return false;
}

TEST(SavedMoviesWindowTest, TheDrawnAlertsMoveAndDeleteTheMarkedMoviesFile) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    testsupport::TempHome scratch;
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    const std::string home = testsupport::makeTempDir("ornivo-saved-home");
    prepareHome(home);
    ProgramWindow window(optionsFor(service, home));
    ASSERT_TRUE(window.started()) << window.log();

    const auto& at = window.placement();
    auto near = [&](cairo_surface_t* shot, const graphics::Rect& r, testsupport::Pixel colour, int tolerance) {
        return testsupport::countNear(shot, at.screenX(r.x()), at.screenY(r.y()), int(r.width() * at.scale),
                                      int(r.height() * at.scale), colour, tolerance);
    };
    auto count = [&](cairo_surface_t* shot, const graphics::Rect& r, testsupport::Pixel colour, int tolerance) {
        long n = near(shot, r, colour, tolerance);
        cairo_surface_destroy(shot);
        return n;
    };
    const double listX = 57 + 302;  // the movie list, right of the folder column
    const graphics::Rect markArea(listX, 86, 100, 105), clipsRow(200, 505, 350, 30);
    const testsupport::Pixel markRed{200, 30, 40}, chosenGrey{155, 155, 155}, alertNavy{20, 34, 82};
    auto pause = [] { usleep(700 * 1000); };
    const auto moveAlert = testsupport::alertLayout("移動の確認", "本当に移動してもよろしいですか？", "キャンセル", {"移動する"});
    const auto deleteAlert = testsupport::alertLayout("削除の確認", "本当に削除してもよろしいですか？", "キャンセル", {"削除する"});
    ASSERT_EQ(moveAlert.buttons.size(), 2u);
    ASSERT_EQ(deleteAlert.buttons.size(), 2u);
    auto alertShown = [&](const testsupport::AlertLayout& alert) {
        return [&](cairo_surface_t* shot) { return near(shot, alert.box, alertNavy, 28) > alert.box.width() * alert.box.height() * at.scale * at.scale / 3; };
    };
    auto alertGone = [&](const testsupport::AlertLayout& alert) {
        return [&](cairo_surface_t* shot) { return near(shot, alert.box, alertNavy, 28) < alert.box.width() * alert.box.height() * at.scale * at.scale / 20; };
    };
    auto marks = [&](cairo_surface_t* shot) { return near(shot, markArea, markRed, 60) > 50; };
    const std::string encoded = home + "/Caches/Movies/Encoded/sm9.mp4", clips = home + "/Caches/Movies/Clips/sm9.mp4";

    window.clickAt(130, 20 + 50 * 4 + 25);  // 保存動画
    pause();
    window.clickAt(listX + 411 - 60, 42);  // 動画の編集
    pause();
    window.clickAt(listX + 200, 64 + 22 + 50);  // the movie's row, under its section header
    EXPECT_GT(count(window.screenshotUntil("marked", marks), markArea, markRed, 60), 50)
        << "the movie is marked; screenshots in " << window.folder();

    window.clickAt(listX + 411 - 60 - 120 * 2, 42);  // 移動
    pause();
    window.clickAt(380, 522);  // Clips, the user folder of the picker
    auto chosen = window.screenshotUntil("chosen", [&](cairo_surface_t* shot) {
        return near(shot, clipsRow, chosenGrey, 20) > 2000 * at.scale * at.scale;
    });
    EXPECT_GT(count(chosen, clipsRow, chosenGrey, 20), 2000 * at.scale * at.scale) << "Clips is chosen";

    // 完了 asks first; the alert's cancel button leaves everything where it was.
    window.clickAt(650, 244);
    cairo_surface_destroy(window.screenshotUntil("asked", alertShown(moveAlert)));
    EXPECT_TRUE(fs::exists(encoded)) << "nothing moves before the confirmation";
    window.clickAt(moveAlert.centreOf(0).x, moveAlert.centreOf(0).y);  // キャンセル
    auto cancelled = window.screenshotUntil("cancelled", alertGone(moveAlert));
    EXPECT_TRUE(alertGone(moveAlert)(cancelled)) << "the alert is gone";
    EXPECT_GT(count(cancelled, clipsRow, chosenGrey, 20), 2000 * at.scale * at.scale) << "the picker stays open, Clips chosen";
    EXPECT_TRUE(fs::exists(encoded) && !fs::exists(clips)) << "a cancelled move moves nothing";

    // Asked again and confirmed: the file moves into the folder's directory.
    window.clickAt(650, 244);
    EXPECT_TRUE(alertShown(moveAlert)(window.screenshotUntil("asked-again", alertShown(moveAlert))));
    window.clickAt(moveAlert.centreOf(1).x, moveAlert.centreOf(1).y);  // 移動する
    EXPECT_TRUE(becomes([&] { return fs::exists(clips); })) << "the file moved; screenshots in " << window.folder();
    EXPECT_FALSE(fs::exists(encoded));
    EXPECT_EQ(librarytest::readFile(clips), "converted movie");
    auto moved = window.screenshotUntil("moved", [&](cairo_surface_t* shot) {
        return alertGone(moveAlert)(shot) && near(shot, clipsRow, chosenGrey, 20) < 200;
    });
    EXPECT_LT(count(moved, clipsRow, chosenGrey, 20), 200) << "the picker closed after the move";
    // Its dimmed cover fades after it: the empty list below the movie is white again before the next touch.
    const graphics::Rect listBelowRows(listX + 20, 700, 350, 100);
    auto undimmed = window.screenshotUntil("undimmed", [&](cairo_surface_t* shot) {
        return near(shot, listBelowRows, {255, 255, 255}, 4) > 0.95 * listBelowRows.width() * listBelowRows.height() * at.scale * at.scale;
    });
    EXPECT_GT(count(undimmed, listBelowRows, {255, 255, 255}, 4), 0.95 * 350 * 100 * at.scale * at.scale) << "the cover is gone";

    // The movie list kept its edit mode and dropped its marks; the movie is marked again and deleted.
    window.clickAt(listX + 200, 64 + 22 + 50);
    EXPECT_GT(count(window.screenshotUntil("marked-again", marks), markArea, markRed, 60), 50);
    window.clickAt(listX + 411 - 60 - 120, 42);  // 削除
    EXPECT_TRUE(alertShown(deleteAlert)(window.screenshotUntil("delete-asked", alertShown(deleteAlert))));
    EXPECT_TRUE(fs::exists(clips)) << "nothing is deleted before the confirmation";
    window.clickAt(deleteAlert.centreOf(1).x, deleteAlert.centreOf(1).y);  // 削除する
    EXPECT_TRUE(becomes([&] { return !fs::exists(clips); })) << "the file is deleted";
    auto deleted = window.screenshotUntil("deleted", [&](cairo_surface_t* shot) {
        return alertGone(deleteAlert)(shot) && !marks(shot);
    });
    EXPECT_LT(count(deleted, markArea, markRed, 60), 10) << "the row is gone from the list";
    EXPECT_TRUE(fs::is_directory(home + "/Caches/Movies/Clips")) << "the folder stays";
    EXPECT_EQ(window.stop(), 0) << window.log();
    EXPECT_TRUE(storedPaths(home).empty()) << "the movie's row is deleted";
}

}  // namespace

namespace {

// Frames of the folder picker's opening: once the dialog stands in its place, the strip of
// the window below it shows the screen under the dimmed backdrop and nothing else, in every
// frame (no rows left there from the slide).
TEST(SavedMoviesWindowTest, TheFolderPickersOpeningLeavesNothingBelowIt) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    testsupport::TempHome scratch;
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    const std::string home = testsupport::makeTempDir("ornivo-picker-home");
    prepareHome(home);
    ProgramWindow::Options options = optionsFor(service, home);
    // The window's usual scale in portrait, 0.9 device pixels a point.
    options.screen = "1280x1024x24";
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << window.log();
    const auto& at = window.placement();
    const double listX = 57 + 302;
    const graphics::Rect markArea(listX, 86, 100, 105);
    window.clickAt(130, 20 + 50 * 4 + 25);  // 保存動画
    usleep(700 * 1000);
    window.clickAt(listX + 411 - 60, 42);  // 動画の編集
    usleep(700 * 1000);
    window.clickAt(listX + 200, 64 + 22 + 50);  // the movie's row
    auto marked = window.screenshotUntil("marked", [&](cairo_surface_t* shot) {
        return testsupport::countNear(shot, at.screenX(markArea.x()), at.screenY(markArea.y()), int(markArea.width() * at.scale),
                                      int(markArea.height() * at.scale), {200, 30, 40}, 60) > 50;
    });

    // The dialog's box is 600 points square in the middle of the screen below the status
    // bar; its shadow reaches a little past it. The strip under it, on whole pixels.
    const double boxBottom = 20 + 1004 / 2.0 + 300;
    const int x0 = at.screenX(768 / 2.0 - 300 + 8), x1 = at.screenX(768 / 2.0 + 300 - 8);
    const int y0 = at.screenY(boxBottom + 30), y1 = at.screenY(1024) - 2;
    const int titleY = at.screenY(boxBottom - 600 + 22);
    // Under the backdrop (black at 0.48) the screen before the dialog, darkened.
    auto strayPixels = [&](cairo_surface_t* shot) {
        long n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                auto was = testsupport::pixelAt(marked, x, y), is = testsupport::pixelAt(shot, x, y);
                n += std::abs(is.r - int(was.r * 0.52)) > 24 || std::abs(is.g - int(was.g * 0.52)) > 24 ||
                     std::abs(is.b - int(was.b * 0.52)) > 24;
            }
        return n;
    };
    // The row of the dialog's title bar as it is once the dialog stands.
    auto titleRow = [&](cairo_surface_t* shot) {
        std::vector<int> row;
        for (int x = x0; x < x1; x += 4) {
            auto p = testsupport::pixelAt(shot, x, titleY);
            row.push_back(p.r + p.g + p.b);
        }
        return row;
    };

    window.clickAt(listX + 411 - 60 - 120 * 2, 42);  // 移動
    std::vector<cairo_surface_t*> frames;
    for (int i = 0; i < 30; ++i) frames.push_back(window.screenshot("opening-" + std::to_string(i)));
    usleep(2500 * 1000);
    cairo_surface_t* settled = window.screenshot("settled");
    const auto standing = titleRow(settled);
    const long strip = long(x1 - x0) * (y1 - y0);
    EXPECT_LT(strayPixels(settled), strip / 200) << "settled; screenshots in " << window.folder();
    int judged = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (titleRow(frames[i]) != standing) continue;  // still sliding in
        ++judged;
        EXPECT_LT(strayPixels(frames[i]), strip / 200) << "frame opening-" << i << " in " << window.folder();
    }
    EXPECT_GT(judged, 0) << "no frame showed the dialog in its place; screenshots in " << window.folder();
    for (auto* f : frames) cairo_surface_destroy(f);
    cairo_surface_destroy(settled);
    cairo_surface_destroy(marked);
    EXPECT_EQ(window.stop(), 0) << window.log();
}

}  // namespace
