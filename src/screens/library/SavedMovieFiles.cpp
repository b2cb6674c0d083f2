/*
 * Guards every file operation on saved movies behind one check: a path relative to the caches
 * folder must stay strictly below its "Movies" folder. pathBelowMovies applies that check, and the
 * remove, create and move functions call it before they touch disk. folderNameProblem is separate:
 * it only vets a typed name and returns the message to show. Moves go through renameNoReplace, so
 * an existing file at the destination is never overwritten.
 */
#include "screens/library/SavedMovieFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/UtilEx.h"

namespace fs = std::filesystem;

namespace SavedMovieFiles {

namespace {

// A single path component may hold at most this many bytes; the check counts bytes, not
// characters.
constexpr std::size_t kMaxNameBytes = 255;

fs::path moviesRoot() { return fs::path(UtilEx::cachesDirectory()) / "Movies"; }

// Below the root, component by component, after both are resolved as far as they exist.
bool isBelow(const fs::path& p, const fs::path& root) {
    // Both paths are resolved through the links that exist, so a linked folder that points outside
    // the root fails the comparison.
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(root, ec);
    if (ec) return false;
    const fs::path q = fs::weakly_canonical(p, ec);
    if (ec) return false;
    // Compares whole components, so "/c/MoviesX/a" is not below "/c/Movies" even though it starts
    // with the same text.
    auto ri = r.begin(), qi = q.begin();
    for (; ri != r.end(); ++ri, ++qi)
        if (qi == q.end() || *ri != *qi) return false;
    // The path must have at least one component beyond the root, so the root itself does not
    // count: "/c/Movies/a" passes and "/c/Movies" does not.
    return qi != q.end();
}

bool hasDotDot(const fs::path& p) {
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

// rename(2) that fails when the destination exists.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    // Atomic when the kernel and file system support the flag; any failure other than the flag
    // being unsupported is final.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the flag: a hard link refuses an existing name as well.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // If the source cannot be unlinked, the new link is removed again, so a failed move leaves
    // only the original name.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> folderNameProblem(const std::string& name) {
    // Checks run in order, so an empty name gets its own message before the length and character
    // checks; name.front() is reached only for a non-empty name.
    if (name.empty()) return std::string("フォルダ名を入力してください。");
    if (name.size() > kMaxNameBytes) return std::string("フォルダ名が長すぎます。");
    // A leading '.' also rejects "." and "..".
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name.front() == '.')
        return std::string("この名前はフォルダ名に使えません。");
    if (name == "Downloaded" || name == "Encoded") return std::string("この名前はシステムフォルダが使っています。");
    return std::nullopt;
}

std::optional<std::string> pathBelowMovies(const std::string& relative) {
    // An empty path, an embedded NUL, an absolute path or any ".." component is refused before any
    // resolution happens.
    if (relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
    const fs::path rel(relative);
    if (rel.is_absolute() || hasDotDot(rel)) return std::nullopt;
    const fs::path full = fs::path(UtilEx::cachesDirectory()) / rel;
    // The joined path must resolve below <caches>/Movies, so "Movies/a.mp4" passes while "Movies"
    // alone or "Other/a.mp4" does not.
    if (!isBelow(full, moviesRoot())) return std::nullopt;
    return full.string();
}

bool removeMovieFile(const std::string& relative) {
    auto full = pathBelowMovies(relative);
    if (!full) return false;
    std::error_code ec;
    // Only the file itself: a link (wherever it points) or a folder is left alone.
    if (!fs::is_regular_file(fs::symlink_status(*full, ec))) return false;
    // The error code absorbs filesystem failures, which surface as false.
    return fs::remove(*full, ec);
}

bool removeEmptyFolder(const std::string& folderPath) {
    auto full = pathBelowMovies(folderPath);
    if (!full) return false;
    std::error_code ec;
    auto status = fs::symlink_status(*full, ec);
    // A path that does not exist counts as already removed.
    if (!fs::exists(status)) return true;
    if (!fs::is_directory(status)) return false;
    // A directory with any entry at all, hidden ones included, is kept.
    if (fs::directory_iterator(*full, ec) != fs::directory_iterator()) return false;
    if (ec) return false;
    // The result of the removal is not checked; true is returned once the directory was found
    // empty.
    fs::remove(*full, ec);
    return true;
}

bool makeFolderDirectory(const std::string& folderPath) {
    auto full = pathBelowMovies(folderPath);
    if (!full) return false;
    std::error_code ec;
    // Creates every missing level; success is judged by whether a directory now stands there, so a
    // folder that already exists also returns true.
    fs::create_directories(*full, ec);
    return fs::is_directory(*full, ec);
}

MoveResult moveMovieFile(const std::string& relative, const std::string& folderPath, std::string* newRelative) {
    const std::string fileName = fs::path(relative).filename().string();
    if (fileName.empty() || fileName == "." || fileName == "..") return MoveResult::Failed;
    // Example: "Movies/Downloaded/x.mp4" moved into "Movies/Fav" gives "Movies/Fav/x.mp4".
    const std::string destinationRelative = folderPath + "/" + fileName;
    auto destination = pathBelowMovies(destinationRelative);
    // The parent check requires the joined path's parent to equal folderPath exactly, so the file
    // lands directly in that folder.
    if (!destination || fs::path(destinationRelative).parent_path() != fs::path(folderPath)) return MoveResult::Failed;
    auto source = pathBelowMovies(relative);
    std::error_code ec;
    // A source path that is refused or missing still reports where the file would go, so the
    // caller can update its stored path.
    if (!source || !fs::exists(fs::symlink_status(*source, ec))) {
        if (newRelative) *newRelative = destinationRelative;
        return MoveResult::NoSource;
    }
    if (!fs::is_regular_file(fs::symlink_status(*source, ec))) return MoveResult::Failed;
    // Plain path equality, without resolving either side: a file already in its folder counts as
    // moved and nothing is touched.
    if (fs::path(*source) == fs::path(*destination)) {
        if (newRelative) *newRelative = destinationRelative;
        return MoveResult::Moved;
    }
    // The folder is created first, because the rename needs an existing target directory.
    if (!makeFolderDirectory(folderPath) || !renameNoReplace(*source, *destination)) return MoveResult::Failed;
    if (newRelative) *newRelative = destinationRelative;
    return MoveResult::Moved;
}

}  // namespace SavedMovieFiles
