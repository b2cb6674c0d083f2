// The real program in a window under Xvfb, driven by real X input: a finished download,
// saved in the encoded folder, is marked in the saved-movies screen and a user folder is
// chosen in the folder picker; nothing moves before the move is confirmed.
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

std::string storedPath(const std::string& home) {
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    if (!coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite")) return "?";
    auto context = store::ManagedObjectContext::create(coordinator);
    auto rows = context->fetch<MovieDetail>({"MovieDetail", {}, {}, 0});
    return rows.size() == 1 ? rows[0]->moviePath() : "?";
}

TEST(SavedMoviesWindowTest, AFinishedDownloadIsMarkedAndAUserFolderChosen) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    testsupport::TempHome scratch;
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    const std::string home = testsupport::makeTempDir("ornivo-saved-home");
    prepareHome(home);
    ProgramWindow::Options options;
    options.environment = service.environment();
    options.environment.push_back({"ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile()});
    options.environment.push_back({"ORNIVO_HOME", home});
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << window.log();

    const auto& at = window.placement();
    auto count = [&](cairo_surface_t* shot, double x, double y, double w, double h, testsupport::Pixel colour, int tolerance) {
        long n = testsupport::countNear(shot, at.screenX(x), at.screenY(y), int(w * at.scale), int(h * at.scale), colour, tolerance);
        cairo_surface_destroy(shot);
        return n;
    };
    const double listX = 57 + 302;  // the movie list, right of the folder column
    const testsupport::Pixel markRed{200, 30, 40}, chosenGrey{155, 155, 155};
    auto pause = [] { usleep(700 * 1000); };

    window.clickAt(130, 20 + 50 * 4 + 25);  // 保存動画
    pause();
    window.clickAt(listX + 411 - 60, 42);  // 動画の編集
    pause();
    window.clickAt(listX + 200, 64 + 22 + 50);  // the movie's row, under its section header
    auto marked = window.screenshotUntil("marked", [&](cairo_surface_t* shot) {
        return testsupport::countNear(shot, at.screenX(listX), at.screenY(86), int(100 * at.scale), int(105 * at.scale), markRed, 60) > 50;
    });
    EXPECT_GT(count(marked, listX, 86, 100, 105, markRed, 60), 50) << "the movie is marked; screenshots in " << window.folder();

    window.clickAt(listX + 411 - 60 - 120 * 2, 42);  // 移動
    pause();
    window.clickAt(380, 522);  // Clips, the user folder of the picker
    auto chosen = window.screenshotUntil("chosen", [&](cairo_surface_t* shot) {
        return testsupport::countNear(shot, at.screenX(200), at.screenY(505), int(350 * at.scale), int(30 * at.scale), chosenGrey, 20) > 2000 * at.scale * at.scale;
    });
    EXPECT_GT(count(chosen, 200, 505, 350, 30, chosenGrey, 20), 2000 * at.scale * at.scale) << "Clips is chosen";
    window.clickAt(650, 244);  // 完了: asks before anything moves
    pause();
    cairo_surface_destroy(window.screenshot("asked"));
    EXPECT_TRUE(fs::exists(home + "/Caches/Movies/Encoded/sm9.mp4")) << "nothing moves before the confirmation";
    EXPECT_EQ(window.stop(), 0) << window.log();
    EXPECT_EQ(storedPath(home), "Movies/Encoded/sm9.mp4");
}

}  // namespace
