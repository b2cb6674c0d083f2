// The file rules of the saved-movie folders on real files in a temporary home: names that
// cannot be folders, removals that touch only regular movie files below "Movies", and
// moves that never replace a file.
#include <filesystem>

#include <gtest/gtest.h>

#include "screens/library/SavedMovieFiles.h"
#include "tests/screens/library/LibraryStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using librarytest::cachesPath;
using librarytest::readFile;
using librarytest::writeFile;

// home_ is built for each test, so every test writes its cachesPath files into its own temporary
// home.
class SavedMovieFilesTest : public ::testing::Test {
protected:
    testsupport::TempHome home_;
};

TEST_F(SavedMovieFilesTest, FolderNamesThatCannotBeFolders) {
    // The length is given so the embedded NUL stays in the string; a plain literal would stop at
    // it and the case would test "a".
    const std::string nul("a\0b", 3);
    // Each name is paired with whether it must pass: 255 characters pass and 256 fail, and
    // Downloaded, Encoded and .all are refused like the empty, dot and slash names.
    const std::pair<std::string, bool> cases[] = {
        {"Clips", true},        {"猫の動画", true},   {"a b", true},       {"*?\\", true},  {std::string(255, 'x'), true},
        {"", false},            {".", false},         {"..", false},       {".hidden", false}, {"a/b", false},
        {"/", false},           {nul, false},         {std::string(256, 'x'), false},
        {"Downloaded", false},  {"Encoded", false},   {".all", false}};
    // A name passes when folderNameProblem returns no problem; the brackets make empty and
    // space-only names visible in the failure message.
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(!SavedMovieFiles::folderNameProblem(name).has_value(), ok) << "[" << name << "]";
}

TEST_F(SavedMovieFilesTest, OnlyRegularMovieFilesBelowMoviesAreRemoved) {
    writeFile(cachesPath("Movies/Encoded/sm1.mp4"), "movie");
    writeFile(cachesPath("outside.txt"), "keep");
    writeFile(cachesPath("Movies/Clips/keep.mp4"), "keep");
    // A symlink inside Movies points at a real movie file, so refusing it must also leave its
    // target in place.
    fs::create_symlink(cachesPath("Movies/Clips/keep.mp4"), cachesPath("Movies/Encoded/link.mp4"));
    // The refused paths cover the empty path, Movies and its folders themselves, files outside
    // Movies reached directly, through .. or by an absolute path, a symlink, and a file that does
    // not exist.
    for (const char* refused : {"", "Movies", "Movies/", "Movies/Encoded", "Movies/Clips", "outside.txt", "Movies/../outside.txt",
                                "/etc/hostname", "Movies/Encoded/link.mp4", "Movies/Encoded/missing.mp4"})
        EXPECT_FALSE(SavedMovieFiles::removeMovieFile(refused)) << refused;
    // After all the refusals nothing has gone: not the outside file, not the symlink's target and
    // not the folder.
    EXPECT_TRUE(fs::exists(cachesPath("outside.txt")));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Clips/keep.mp4")));
    EXPECT_TRUE(fs::is_directory(cachesPath("Movies/Encoded")));
    // Only a regular file below Movies is removed, and true reports that it was.
    EXPECT_TRUE(SavedMovieFiles::removeMovieFile("Movies/Encoded/sm1.mp4"));
    EXPECT_FALSE(fs::exists(cachesPath("Movies/Encoded/sm1.mp4")));
}

TEST_F(SavedMovieFilesTest, AMoveKeepsTheNameAndNeverReplaces) {
    writeFile(cachesPath("Movies/Encoded/sm1.mp4"), "first");
    writeFile(cachesPath("Movies/Downloaded/sm2"), "raw");
    writeFile(cachesPath("Movies/Clips/sm3.mp4"), "already there");
    writeFile(cachesPath("Movies/Encoded/sm3.mp4"), "second");
    std::string path;
    // The file keeps its own name in the target folder, and its new relative path is written back
    // through the pointer.
    EXPECT_EQ(SavedMovieFiles::moveMovieFile("Movies/Encoded/sm1.mp4", "Movies/Clips", &path), SavedMovieFiles::MoveResult::Moved);
    EXPECT_EQ(path, "Movies/Clips/sm1.mp4");
    EXPECT_EQ(readFile(cachesPath("Movies/Clips/sm1.mp4")), "first");
    EXPECT_FALSE(fs::exists(cachesPath("Movies/Encoded/sm1.mp4")));
    // A name without an extension moves as well, and the target folder is created on the way.
    EXPECT_EQ(SavedMovieFiles::moveMovieFile("Movies/Downloaded/sm2", "Movies/New", &path), SavedMovieFiles::MoveResult::Moved);
    EXPECT_EQ(path, "Movies/New/sm2") << "a missing folder directory is made";

    // Cleared so the next check can show that a failed move writes no path.
    path.clear();
    // A clash with a file that is already there fails the move and leaves both files' contents as
    // they were.
    EXPECT_EQ(SavedMovieFiles::moveMovieFile("Movies/Encoded/sm3.mp4", "Movies/Clips", &path), SavedMovieFiles::MoveResult::Failed);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(readFile(cachesPath("Movies/Clips/sm3.mp4")), "already there");
    EXPECT_EQ(readFile(cachesPath("Movies/Encoded/sm3.mp4")), "second");

    // A missing source gives NoSource, yet the path it would have had is still reported.
    EXPECT_EQ(SavedMovieFiles::moveMovieFile("Movies/Encoded/gone.mp4", "Movies/Clips", &path), SavedMovieFiles::MoveResult::NoSource);
    EXPECT_EQ(path, "Movies/Clips/gone.mp4");
}

}  // namespace
