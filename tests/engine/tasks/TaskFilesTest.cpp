// The file side of tasks: staging files, private folders, moves across file systems, and
// runs whose final move cannot be made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/ServiceRecords.h"
#include "core/models/MovieDetail.h"
#include "core/models/TaskCache.h"
#include "engine/DataWrapper.h"
#include "engine/TaskFiles.h"
#include "engine/TaskManager.h"
#include "tests/engine/support/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;
using namespace enginetest;

// Creates or truncates the file; the stream is a temporary, so the file is closed when the
// statement ends.
void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Built on EngineTest, so each case starts with a cleared store and caches and a reset service.
class TaskFilesTest : public EngineTest {};

TEST_F(TaskFilesTest, PathsAreBuiltOnlyFromMovieIds) {
    EXPECT_EQ(*TaskFiles::downloadedPath("sm9"), cachesPath("Movies/Downloaded/sm9"));
    EXPECT_EQ(*TaskFiles::encodedPath("so12"), cachesPath("Movies/Encoded/so12.mp4"));
    // Both builders must refuse each of these: the empty id, dot names, ids with slashes, a
    // leading dot, and "sm" alone.
    for (const char* bad : {"", "..", "sm9/..", "../sm9", "/sm9", "sm", ".sm9"}) {
        EXPECT_FALSE(TaskFiles::downloadedPath(bad)) << bad;
        EXPECT_FALSE(TaskFiles::encodedPath(bad)) << bad;
    }
}

TEST_F(TaskFilesTest, StagingFilesAndPrivateFoldersAreNewAndOurOwn) {
    const std::string dest = cachesPath("Movies/Encoded/sm9.mp4");
    ASSERT_TRUE(TaskFiles::makeParentDirectory(dest));
    auto a = TaskFiles::makeStagingFile(dest);
    auto b = TaskFiles::makeStagingFile(dest);
    ASSERT_TRUE(a && b);
    // Two staging files for one destination must differ, so two runs never share one.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(TaskFiles::isStagingName(fs::path(*a).filename().string()));
    EXPECT_FALSE(TaskFiles::isStagingName("sm9.mp4"));
    struct stat st;
    ASSERT_EQ(stat(a->c_str(), &st), 0);
    // Staging files are 0600 and private folders 0700, readable only by their owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto folder = TaskFiles::makePrivateFolder();
    ASSERT_TRUE(folder);
    ASSERT_EQ(stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string temp = *folder + "/sm9.mp4";
    EXPECT_TRUE(TaskFiles::createExclusive(temp));
    EXPECT_FALSE(TaskFiles::createExclusive(temp));  // never opens what is already there
    // A symlink is refused as well, so createExclusive never opens the file that a link points at.
    fs::create_symlink("/etc/passwd", *folder + "/link.mp4");
    EXPECT_FALSE(TaskFiles::createExclusive(*folder + "/link.mp4"));
    TaskFiles::removeTree(*folder);
    EXPECT_FALSE(fs::exists(*folder));
}

// A conversion cut off by a kill leaves its private folder with a half-written movie; the
// sweep at start-up takes such folders away, but never one that a live conversion holds.
TEST_F(TaskFilesTest, TheSweepRemovesPrivateFoldersThatNoConversionHolds) {
    // makePrivateFolder hands back a descriptor through these pointers; a folder counts as held
    // while its descriptor stays open.
    int held = -1, dropped = -1;
    auto live = TaskFiles::makePrivateFolder(&held);
    auto left = TaskFiles::makePrivateFolder(&dropped);
    ASSERT_TRUE(live && left);
    ASSERT_GE(held, 0);
    write(*live + "/sm9.mp4", "half a movie");
    write(*left + "/sm10.mp4", "half a movie");
    close(dropped);  // as the kill lets go of the lock
    // A sibling folder whose name does not mark it as a private folder; the sweep must leave it.
    const std::string other = fs::path(*live).parent_path().string() + "/ornivo-other";
    fs::create_directories(other);

    TaskFiles::sweepPrivateFolders();
    EXPECT_TRUE(fs::exists(*live + "/sm9.mp4")) << "a held folder stays";
    EXPECT_FALSE(fs::exists(*left)) << "a folder nobody holds goes with its half movie";
    EXPECT_TRUE(fs::exists(other)) << "other folders of the temporary directory stay";

    // removePrivateFolder takes the descriptor as well, letting go of the held folder and removing
    // it.
    TaskFiles::removePrivateFolder(*live, held);
    EXPECT_FALSE(fs::exists(*live));
    fs::remove_all(other);
}

TEST_F(TaskFilesTest, AMoveFromAnotherFileSystemCopiesBesideTheDestinationFirst) {
    const std::string dest = cachesPath("Movies/Encoded/sm9.mp4");
    struct stat shm, here;
    ASSERT_TRUE(TaskFiles::makeParentDirectory(dest));
    // The cross-device path needs /dev/shm on a different device from the caches folder; otherwise
    // the test is skipped.
    if (stat("/dev/shm", &shm) != 0 || stat(cachesPath("Movies/Encoded").c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system";
    std::string folder = "/dev/shm/ornivo-move-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so folder then holds the real path.
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::string source = folder + "/raw";
    write(source, "movie bytes");

    bool copied = false;
    auto prepared = TaskFiles::prepareMove(source, dest, &copied);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(copied);
    // The copy is placed in the destination's folder, so the later renameInto stays on one file
    // system.
    EXPECT_EQ(fs::path(*prepared).parent_path(), fs::path(dest).parent_path());
    EXPECT_EQ(readFile(*prepared), "movie bytes");
    EXPECT_TRUE(fs::exists(source));  // the source goes only after the rename
    ASSERT_TRUE(TaskFiles::renameInto(*prepared, dest));
    EXPECT_EQ(readFile(dest), "movie bytes");

    // Same file system: no copy at all.
    const std::string local = cachesPath("Movies/raw");
    write(local, "x");
    prepared = TaskFiles::prepareMove(local, dest, &copied);
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(copied);
    // On the same device no copy is made and the source itself is answered, ready for the rename.
    EXPECT_EQ(*prepared, local);
    // A missing source gives no prepared path.
    EXPECT_FALSE(TaskFiles::prepareMove(cachesPath("Movies/none"), dest, &copied));
    fs::remove_all(folder);
}

// The encoded name is taken by a folder, so the last rename cannot be made.
TEST_F(TaskFilesTest, AFinalMoveThatFailsIsAConversionErrorAndKeepsTheRawFile) {
    struct Case {
        std::string movieId;
        std::string body;
    };
    // One body that is moved unconverted (the small MP4) and one that must be converted (the FLV),
    // so both kinds of final move meet the blocking folder.
    const Case cases[] = {{"sm80", smallMp4Bytes()}, {"sm81", fixtureBytes("flv1_mp3.flv")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movieId);
        service().serveMovie(c.movieId, c.body);
        // A non-empty folder at the encoded name, so the final rename cannot replace it.
        fs::create_directories(cachesPath("Movies/Encoded/" + c.movieId + ".mp4/inside"));
        ASSERT_TRUE(TaskManager::sharedManager().addTask(TaskRecord::make(c.movieId, TASK_TYPE_NEW), Value::dict(), Value()));
        // Waits for the transcode-error state and an empty queue together, so the checks run only
        // after the operation has ended.
        ASSERT_TRUE(pumpUntil([&] {
            return taskState(c.movieId) == TASK_STATE_TRANSCODE_ERROR &&
                   TaskManager::sharedManager().taskOperationQueue().operationCount() == 0;
        }));
        EXPECT_EQ(readFile(cachesPath("Movies/Downloaded/" + c.movieId)), c.body);
        // The movie row still points at the raw download, which is kept.
        EXPECT_EQ(DataWrapper::movieDetailByMovieId(c.movieId)->moviePath(), "Movies/Downloaded/" + c.movieId);
        EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/" + c.movieId + ".mp4/inside")));
        EXPECT_TRUE(stagingLeftovers().empty());
    }
}

TEST_F(TaskFilesTest, AForcedReconversionOfAFolderFileEndsInEncodedAndRemovesIt) {
    // A movie kept in a user folder with a non-ASCII name; a forced reconversion must move it into
    // Movies/Encoded and delete the copy in the folder.
    const std::string folderFile = cachesPath("Movies/お気に入り/sm82.mp4");
    fs::create_directories(fs::path(folderFile).parent_path());
    write(folderFile, smallMp4Bytes());
    // The movie row is stored and pointed at the folder file before the encode task is queued.
    TaskManager::sharedManager().addMovieDetail(TaskRecord::make("sm82"), Value::dict({{ThumbInfo::title, "t"}}), Value(), false);
    TaskManager::sharedManager().updateMovieDetail(Value::dict({{"movieId", "sm82"}, {"encodedPath", "Movies/お気に入り/sm82.mp4"}}));
    ASSERT_TRUE(TaskManager::sharedManager().addEncodeTask(TaskRecord::make("sm82"),
                                                           Value::dict({{ThumbInfo::moviePath, "Movies/お気に入り/sm82.mp4"}})));
    ASSERT_TRUE(pumpUntil([] {
        return taskState("sm82") == TASK_STATE_FINISHED && TaskManager::sharedManager().taskOperationQueue().operationCount() == 0;
    }));
    EXPECT_FALSE(fs::exists(folderFile));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/sm82.mp4")));
    EXPECT_EQ(DataWrapper::movieDetailByMovieId("sm82")->moviePath(), "Movies/Encoded/sm82.mp4");
}

}  // namespace
