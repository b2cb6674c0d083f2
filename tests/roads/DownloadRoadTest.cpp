// Downloading a ranked movie, the program's typical road: the account, the overall ranking,
// a row of a playable movie, its page, the download, the task list until "完了", the saved
// movies under "エンコード済み", and the saved movie's page playing the file with the comments
// stored with it flying over the picture. Each step's screenshot is checked against what
// the screens are made to show; afterwards the home folder and the service are asked too.
#include <filesystem>

#include "RoadFixture.h"
#include "RoadSteps.h"
#include "screens/library/MovieFolderViewController.h"
#include "screens/library/TaskCell.h"

namespace roads {
namespace {

namespace fs = std::filesystem;

// The saved-movies screen: below its 44-high toolbar, the folder column (rows 44 high under a
// 22-high header) and, right of it, the chosen folder's movies.
constexpr double kFolderX = SlideViewController::kLeftLimit;
constexpr double kFolderRowsTop = kTop + 44 + 22;
constexpr double kMovieRowsTop = kTop + 44;
constexpr double kMovieListX = kFolderX + MovieFolderViewController::kFolderColumnWidth + 2;
constexpr int kEncodedFolderRow = 2;  // すべて, ダウンロード済み, エンコード済み
// The page's grouped table: on a service page the first gap follows three action rows, on a
// saved movie's page five.
constexpr double kActionRowHeight = 44;
constexpr double kFirstGapY = kTop + 400 + 3 * kActionRowHeight + 12;

bool grey225(Pixel p) { return std::abs(p.r - 225) < 6 && std::abs(p.g - 225) < 6 && std::abs(p.b - 225) < 6; }

class DownloadRoadTest : public RoadTest {};

TEST_F(DownloadRoadTest, ARankedMovieIsDownloadedConvertedListedAndPlayedWithItsStoredComments) {
    const std::string movie = "sm9";  // an FLV movie: converted to MP4 on the way
    addEnvironment("ORNIVO_SAMPLE_PACE_KBPS", "500");  // a download to follow on the screen
    auto window = start(0, true);
    ASSERT_TRUE(window->started()) << window->log();
    Screen screen(*window);

    {
        Shot first = screen.shot("start");
        EXPECT_GT(first.area(kPanelX, 300, 500, 400, white), 0.8 * 500 * 400) << "the category list";
        EXPECT_GT(first.area(0, kTop, 250, kSideBarRowHeight, [](Pixel p) { return p.r < 70; }), 0.8 * 250 * kSideBarRowHeight)
            << "the ranking section is the chosen one";
    }
    enterAccount(screen);
    if (HasFatalFailure()) return;
    openRankedMovie(screen, movie);
    if (HasFatalFailure()) return;
    Pixel pagePicture{};
    {
        Shot page = screen.shot("service-page");
        pagePicture = page.mean(kPanelX + 18, kTop + 18, 54, 37);
        EXPECT_TRUE(textWidthMatches(page, kPanelX + 20, kFirstActionY - 12, 460, 24, "この動画をダウンロード", 14, darkText))
            << "the first action row offers the download";
        EXPECT_GT(page.area(kPanelX + 100, kFirstGapY - 4, 300, 8, grey225), 0.7 * 300 * 8) << "three action rows";
    }

    screen.tap(kPanelX + 250, kFirstActionY);  // この動画をダウンロード
    screen.section(kTasksSection);
    // The download, then the conversion, each with its section and its bar.
    auto running = [](const Shot& s) {
        return (firstSectionReads(s, "ダウンロード中") || firstSectionReads(s, "変換中")) && barFill(s) > 0.02 && barFill(s) < 0.8;
    };
    Shot moving = screen.untilLong("running", 30, running);
    ASSERT_TRUE(running(moving)) << "the task runs with its bar; screenshots in " << window->folder();
    const double was = barFill(moving);
    Shot later = screen.until("running-later", [&](const Shot& s) { return barFill(s) > was + 0.05; });
    EXPECT_GT(barFill(later), was + 0.05) << "the bar moves";
    auto finished = [](const Shot& s) {
        return firstSectionReads(s, "完了") && barFill(s) < 0.01 &&
               s.area(kPanelX, kTaskRowTop + TaskCell::kRowHeight + 2, 500, 40, white) > 0.95 * 500 * 40;
    };
    Shot done = screen.untilLong("finished", 60, finished);
    ASSERT_TRUE(finished(done)) << "the one task ends as 完了; screenshots in " << window->folder();
    EXPECT_TRUE(textWidthMatches(done, kPanelX + 90, kTaskRowTop + 44, 160, 16, "完了", 12, darkText)) << "the row says 完了";

    screen.section(kSavedMoviesSection);
    // Once a run the screen says how long saved movies are kept; its button closes it.
    auto notice = [](const Shot& s) { return s.areaNear(245, 395, 250, 190, {16, 30, 80}, 30) > 0.4 * 250 * 190; };
    Shot shownNotice = screen.until("saved-notice", notice);
    EXPECT_TRUE(notice(shownNotice)) << "the saved movies' notice";
    // OK; a tap while the alert is still coming in can be lost on a loaded machine: tapped
    // again until the alert has gone.
    for (int i = 0; i < 3; ++i) {
        screen.tap(384, 585);
        Shot afterOk = screen.until("saved-notice-closed", [&](const Shot& s) { return !notice(s); });
        if (!notice(afterOk)) break;
    }
    screen.tap(kFolderX + 150, kFolderRowsTop + 44 * kEncodedFolderRow + 22);  // エンコード済み
    const Pixel chosen{153, 153, 153};
    auto listed = [&](const Shot& s) {
        Pixel row = s.mean(kMovieListX + 18, kMovieRowsTop + 18, 54, 37);
        return s.areaNear(kFolderX + 5, kFolderRowsTop + 44 * kEncodedFolderRow + 2, 280, 40, chosen, 8) > 0.6 * 280 * 40 &&
               std::abs(row.r - pagePicture.r) < 20 && std::abs(row.g - pagePicture.g) < 20 && std::abs(row.b - pagePicture.b) < 20;
    };
    Shot encoded = screen.until("encoded-folder", listed);
    EXPECT_TRUE(listed(encoded)) << "エンコード済み is chosen and lists the movie with its picture; screenshots in " << window->folder();
    EXPECT_FALSE(notice(encoded)) << "the notice is gone";

    screen.tap(kMovieListX + 200, kMovieRowsTop + RankingCell::kRowHeight / 2);
    auto savedPage = [](const Shot& s) {
        return s.area(kPlayerX, kPlayerY, kPlayerWidth, kPictureHeight, black) > 0.9 * kPlayerWidth * kPictureHeight &&
               s.area(kPanelX + 100, kFirstGapY - 4, 300, 8, white) > 0.7 * 300 * 8;
    };
    Shot stored = screen.until("saved-page", savedPage);
    ASSERT_TRUE(savedPage(stored)) << "the saved movie's page, with its player and five action rows";
    EXPECT_TRUE(textWidthMatches(stored, kPanelX + 20, kFirstActionY - 12, 460, 24, "最新のコメントを取得 - 最終取得日(0000/00/00 00:00)",
                                 14, darkText))
        << "its first row fetches the latest comments";

    screen.tap(kPanelX + 250, kPlayerY + 160);  // the player
    // The picture lies in the middle of the 440 × 280 overlay; comments fly over all of it,
    // so any ink in the dark band above the picture is a comment's.
    const double pictureY = kPlayerY + 18, pictureHeight = kPictureHeight - 36;
    auto playing = [&](const Shot& s) {
        return s.area(kPlayerX, pictureY, kPlayerWidth, pictureHeight, colourful) > 0.3 * kPlayerWidth * pictureHeight;
    };
    auto commentInk = [](const Shot& s) { return s.area(kPlayerX, kPlayerY + 4, kPlayerWidth, 12, [](Pixel p) { return std::max({p.r, p.g, p.b}) > 60; }); };
    Shot play = screen.until("playing", playing);
    ASSERT_TRUE(playing(play)) << "the saved file plays; screenshots in " << window->folder();
    Shot played = screen.until("playing-later", [&](const Shot& s) {
        return play.differing(s, kPlayerX, pictureY, kPlayerWidth, pictureHeight) > 0.05 * kPlayerWidth * pictureHeight * screen.at().scale * screen.at().scale &&
               commentInk(s) > 40;
    });
    EXPECT_GT(play.differing(played, kPlayerX, pictureY, kPlayerWidth, pictureHeight),
              0.05 * kPlayerWidth * pictureHeight * screen.at().scale * screen.at().scale)
        << "the picture moves";
    EXPECT_GT(std::max(commentInk(play), commentInk(played)), 40) << "comments fly over it";
    EXPECT_EQ(window->stop(), 0) << window->log();
    const auto log = window->sampleRequests();

    // The home: the converted movie under its id, nothing left of the raw download, and the
    // store with the finished task and the movie's comments.
    const std::string encodedFile = home() + "/Caches/Movies/Encoded/" + movie + ".mp4";
    ASSERT_TRUE(fs::exists(encodedFile));
    EXPECT_EQ(readFile(encodedFile).substr(4, 4), "ftyp") << "an MP4 file";
    EXPECT_FALSE(fs::exists(home() + "/Caches/Movies/Downloaded/" + movie));
    StoredState state = storedState(home(), movie);
    EXPECT_EQ(state.taskState, TASK_STATE_FINISHED);
    EXPECT_EQ(state.moviePath, "Movies/Encoded/" + movie + ".mp4");
    EXPECT_GT(state.comments, 100u) << "the comments fetched with the download";
    // The service: the login, the watch page, the playback information, the movie body and
    // the comments, once each for the download; nothing streamed for the saved play.
    EXPECT_FALSE(requestsTo(log, "/secure/login").empty());
    EXPECT_FALSE(requestsTo(log, "/watch/" + movie).empty());
    EXPECT_FALSE(requestsTo(log, "/api/getflv/" + movie).empty());
    EXPECT_EQ(requestsTo(log, "/smile/" + movie).size(), 1u) << "the saved file plays without the service";
    EXPECT_NE(std::find(log.begin(), log.end(), "POST /api/"), log.end()) << "the comments were asked for";
}

}  // namespace
}  // namespace roads
