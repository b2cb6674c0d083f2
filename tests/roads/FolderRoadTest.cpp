// Road 5: a saved movie made through the program's own screens (the sample movie sm10, an MP4
// that needs no conversion, downloaded from its row of the overall ranking), then a folder
// made (its name typed and pasted from the desktop's clipboard), the movie moved into it through the folder picker, played as audio only from the
// saved-movies screen (and heard on a sound server of the road's own; its knob dragged), and
// deleted; all by real X input in the program as `scripts/run --sample-service` starts it.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RoadFixture.h"
#include "RoadSteps.h"
#include "core/DataManager.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieFolder.h"
#include "core/models/TaskCache.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "tests/support/AlertLayout.h"
#include "tests/support/SoundServer.h"

namespace roads {
namespace {

namespace fs = std::filesystem;
using graphics::Rect;
using testsupport::Pixel;

constexpr int kToneHz = 660;  // sm10's tone

std::shared_ptr<store::ManagedObjectContext> storeOf(const std::string& home) {
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    if (!coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite")) return nullptr;
    return store::ManagedObjectContext::create(coordinator);
}

bool becomes(const std::function<bool()>& done) {
    for (int i = 0; i < 50; ++i, usleep(100 * 1000))
        if (done()) return true;
    return false;
}

using FolderRoadTest = RoadTest;

TEST_F(FolderRoadTest, AFolderIsMadeAMovieMovedIntoItPlayedAsAudioOnlyAndDeleted) {
    const auto began = std::chrono::steady_clock::now();
    // The program's sound goes to a null sink of the road's own, whose monitor is recorded.
    testsupport::SoundServer sound;
    if (!sound.unavailable()) addEnvironment("PULSE_SERVER", std::getenv("PULSE_SERVER"));
    auto window = start(0, true);
    ASSERT_TRUE(window->started()) << window->log();
    const std::string encoded = home() + "/Caches/Movies/Encoded/sm10.mp4", trips = home() + "/Caches/Movies/Trips/sm10.mp4";

    // The movie downloaded from its ranking row; the task list shows it finished.
    {
        Screen screen(*window);
        enterAccount(screen);
        if (HasFatalFailure()) return;
        openRankedMovie(screen, "sm10");
        if (HasFatalFailure()) return;
        screen.tap(kPanelX + 250, kFirstActionY);  // この動画をダウンロード
        screen.section(kTasksSection);
        auto finished = [&](const Shot& s) {
            return fs::exists(encoded) && textWidthMatches(s, kPanelX + 90, kTaskRowTop + 44, 160, 16, "完了", 12, darkText);
        };
        Shot done = screen.untilLong("downloaded", 60, finished);
        ASSERT_TRUE(finished(done)) << "the download ends as 完了 in the encoded folder; screenshots in " << window->folder();
        screen.section(kSavedMoviesSection);
    }

    const auto& at = window->placement();
    auto near = [&](cairo_surface_t* shot, const Rect& r, Pixel colour, int tolerance) {
        return testsupport::countNear(shot, at.screenX(r.x()), at.screenY(r.y()), int(r.width() * at.scale),
                                      int(r.height() * at.scale), colour, tolerance);
    };
    // The share of a rectangle near a colour.
    auto share = [&](cairo_surface_t* shot, const Rect& r, Pixel colour, int tolerance) {
        return double(near(shot, r, colour, tolerance)) / (r.width() * r.height() * at.scale * at.scale);
    };
    // Screenshots until the rectangle is (or is no longer) mostly that colour; answers whether it came.
    auto until = [&](const std::string& step, const Rect& r, Pixel colour, int tolerance, bool shown, double part = 0.5) {
        auto test = [&](cairo_surface_t* shot) { return (share(shot, r, colour, tolerance) >= part) == shown; };
        cairo_surface_t* shot = window->screenshotUntil(step, test);
        const bool came = test(shot);
        cairo_surface_destroy(shot);
        return came;
    };
    auto click = [&](graphics::Point p) { window->clickAt(p.x, p.y); };

    // The screen's geometry (device points; the saved-movies panel lies at x 57 in portrait).
    const double screenX = 57, screenY = 20, listX = screenX + 302;
    const graphics::Point editMovies{listX + 411 - 60, 42}, deleteMovies{listX + 411 - 60 - 120, 42},
        moveMovies{listX + 411 - 60 - 120 * 2, 42}, addFolder{87, 42}, music{439, 42};
    const Rect userHeader(screenX + 4, 222, 200, 12), tripsRow(screenX + 4, 245, 240, 28),
        pickerTrips(200, 505, 350, 30), createButton(screenX + 50, 163, 80, 18), panelArea(screenX + 4, 70, 290, 12),
        panelTitle(screenX + 92, screenY + 44 + 8, 198, 22), firstRowTitle(listX + 70, 64 + 10, 300, 30),
        firstRowMark(listX, 64, 100, 105), underSection(listX, 86, 100, 105), pickerBelowRows(200, 580, 350, 50),
        listBelowRows(listX + 20, 700, 350, 100), editButtonFace(listX + 411 - 110, 30, 100, 24);
    const Pixel navy{20, 34, 82}, headerGrey{163, 174, 186}, chosenGrey{153, 153, 153}, pickerGrey{155, 155, 155},
        buttonGrey{85, 85, 85}, panelBlack{40, 43, 48}, markRed{200, 30, 40}, textGrey{70, 70, 70}, white{255, 255, 255},
        pickerBack{197, 204, 212}, editingOrange{207, 82, 23};
    const auto notice = testsupport::alertLayout(
        "保存動画の確認", "ダウンロードした動画は一時的に保存されます。不定期に削除される場合がありますのでご注意ください。", "OK", {});
    const auto moveAlert = testsupport::alertLayout("移動の確認", "本当に移動してもよろしいですか？", "キャンセル", {"移動する"});
    const auto deleteAlert = testsupport::alertLayout("削除の確認", "本当に削除してもよろしいですか？", "キャンセル", {"削除する"});
    ASSERT_EQ(notice.buttons.size(), 1u);
    ASSERT_EQ(moveAlert.buttons.size(), 2u);
    ASSERT_EQ(deleteAlert.buttons.size(), 2u);

    // The saved-movies section, told once that saved movies may go.
    ASSERT_TRUE(until("notice", notice.box, navy, 28, true, 0.3)) << "the one-time notice; screenshots in " << window->folder();
    click(notice.centreOf(0));
    ASSERT_TRUE(until("saved-movies", notice.box, navy, 28, false, 0.05));
    ASSERT_TRUE(until("all-movies", Rect(listX + 70, 86 + 10, 300, 30), textGrey, 50, true, 0.02)) << "the movie under すべて";

    // A folder made from the new-folder popover.
    click(addFolder);
    ASSERT_TRUE(until("new-folder", createButton, buttonGrey, 12, true, 0.4)) << "the new-folder popover";
    // The name typed and pasted: a typed "*" is refused by the name rule, a text pasted from
    // the desktop's clipboard is taken.
    window->type("Tr*");
    ASSERT_TRUE(window->setClipboard("ip"));
    window->key("ctrl+v");
    window->type("s");
    click({screenX + 93, 172});  // この名前でフォルダ作成
    ASSERT_TRUE(until("folder-made", userHeader, headerGrey, 10, true, 0.6)) << "the user section with the new folder";
    EXPECT_TRUE(fs::is_directory(home() + "/Caches/Movies/Trips"));

    // The movie marked and moved into it through the folder picker, after the confirmation.
    click(editMovies);
    window->clickAt(listX + 200, 64 + 22 + 50);  // the movie's row, under its section header
    ASSERT_TRUE(until("marked", underSection, markRed, 60, true, 0.005)) << "the movie is marked";
    click(moveMovies);
    ASSERT_TRUE(until("picker", pickerBelowRows, pickerBack, 8, true, 0.8)) << "the folder picker";
    window->clickAt(380, 522);  // Trips, the only user folder of the picker
    ASSERT_TRUE(until("destination", pickerTrips, pickerGrey, 20, true, 0.2)) << "Trips chosen in the picker";
    window->clickAt(650, 244);  // 完了
    ASSERT_TRUE(until("move-asked", moveAlert.box, navy, 28, true, 0.3));
    EXPECT_TRUE(fs::exists(encoded)) << "nothing moves before the confirmation";
    click(moveAlert.centreOf(1));  // 移動する
    EXPECT_TRUE(becomes([&] { return fs::exists(trips); })) << "the file moved into the folder's directory";
    EXPECT_FALSE(fs::exists(encoded));
    ASSERT_TRUE(until("moved", pickerTrips, pickerGrey, 20, false, 0.2)) << "the picker closed";
    // The dialog's dimmed cover has gone too: the empty list below the movie is white again.
    ASSERT_TRUE(until("undimmed", listBelowRows, white, 4, true, 0.95)) << "the dialog's cover is gone";
    click(editMovies);  // 編集終了
    ASSERT_TRUE(until("browsing", editButtonFace, editingOrange, 30, false, 0.3)) << "the movie list leaves its edit mode";

    // The folder shows the movie.
    click({150, 262});
    ASSERT_TRUE(until("in-folder", tripsRow, chosenGrey, 12, true, 0.4)) << "Trips selected";
    ASSERT_TRUE(until("in-folder-row", firstRowTitle, textGrey, 50, true, 0.02)) << "its movie listed";

    // The audio panel above the folder column; the movie tapped goes to it and plays.
    click(music);
    ASSERT_TRUE(until("audio-panel", panelArea, panelBlack, 10, true, 0.8)) << "the audio panel";
    ASSERT_TRUE(until("row-uncovered", firstRowTitle, textGrey, 50, true, 0.02)) << "the movie's row stays in reach";
    window->clickAt(listX + 200, 64 + 50);
    ASSERT_TRUE(until("panel-movie", panelTitle, white, 40, true, 0.03)) << "the panel shows the movie";
    if (!sound.unavailable()) {
        ASSERT_TRUE(sound.startRecording());
    }
    window->clickAt(screenX + 164, screenY + 44 + 51);  // ▶
    if (sound.unavailable()) {
        std::printf("sound check skipped: %s\n", sound.unavailable()->c_str());
        RecordProperty("sound", "skipped: " + *sound.unavailable());
    } else {
        // What the sink played for these seconds, with the monitor's late start.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5500); std::chrono::steady_clock::now() < end;)
            cairo_surface_destroy(window->screenshot("playing"));
        const auto recording = sound.stopRecording();
        const int rate = testsupport::SoundServer::kRecordRate;
        EXPECT_GT(testsupport::audibleSeconds(recording, rate), 2.5) << "the movie is heard; log:\n" << window->log();
        EXPECT_NEAR(testsupport::dominantFrequency(recording, rate), kToneHz, kToneHz * 0.03) << "at sm10's pitch";
    }
    // Its slider's knob goes with a drag (the panel lies in the screen's scroll view) and
    // stays where it is let go.
    {
        const double sliderY = screenY + 44 + 88.3 + 9.2, sliderFrom = screenX + 58, sliderTo = screenX + 58 + 184;
        auto knob = [&](cairo_surface_t* s) { return thumbAt(s, at, sliderY, sliderFrom, sliderTo); };
        cairo_surface_t* before = window->screenshot("knob-before");
        const double from = knob(before);
        cairo_surface_destroy(before);
        ASSERT_GT(from, 0) << "the panel's knob";
        const double to = from < (sliderFrom + sliderTo) / 2 ? sliderFrom + 184 * 0.75 : sliderFrom + 184 * 0.2;
        window->dragFrom(from, sliderY, to, sliderY - 6);
        usleep(1000 * 1000);
        cairo_surface_t* after = window->screenshot("knob-after");
        EXPECT_NEAR(knob(after), to, 12) << "the knob stays where the drag left it";
        cairo_surface_destroy(after);
    }
    click(music);  // the panel closes and ends what it plays
    ASSERT_TRUE(until("panel-closed", panelArea, panelBlack, 10, false, 0.5));

    // The movie deleted, with its file, after the confirmation.
    click(editMovies);
    window->clickAt(listX + 200, 64 + 50);
    ASSERT_TRUE(until("marked-again", firstRowMark, markRed, 60, true, 0.005)) << "the movie is marked";
    click(deleteMovies);
    ASSERT_TRUE(until("delete-asked", deleteAlert.box, navy, 28, true, 0.3));
    EXPECT_TRUE(fs::exists(trips)) << "nothing is deleted before the confirmation";
    click(deleteAlert.centreOf(1));  // 削除する
    EXPECT_TRUE(becomes([&] { return !fs::exists(trips); })) << "the file is deleted";
    EXPECT_TRUE(until("deleted", firstRowTitle, textGrey, 50, false, 0.02)) << "the row is gone";

    const auto log = window->sampleRequests();
    EXPECT_EQ(requestsTo(log, "/smile/sm10").size(), 1u) << "downloaded once; played as audio from the saved file";
    EXPECT_EQ(window->stop(), 0) << window->log();
    auto context = storeOf(home());
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->fetch<MovieDetail>({"MovieDetail", {}, {}, 0}).empty()) << "the movie's row is deleted";
    EXPECT_EQ(context->fetch<TaskCache>({"TaskCache", {}, {}, 0}).size(), 1u) << "its task row stays";
    bool folderKept = false;
    for (auto& f : context->fetch<MovieFolder>({"MovieFolder", {}, {}, 0})) folderKept |= f->path() == "Movies/Trips";
    EXPECT_TRUE(folderKept) << "the folder stays";
    EXPECT_TRUE(fs::is_directory(home() + "/Caches/Movies/Trips") && fs::is_empty(home() + "/Caches/Movies/Trips"));
    std::ifstream prefs(home() + "/Documents/Preferences.json");
    const std::string saved((std::istreambuf_iterator<char>(prefs)), {});
    EXPECT_NE(saved.find("ALERT_FOLDER"), std::string::npos) << "the notice is told once";
    std::printf("road 5 took %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

}  // namespace
}  // namespace roads
