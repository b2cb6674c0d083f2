/*
 * Builds the movie paths under the caches folder and creates exclusive staging files and private
 * temporary folders. It moves files so that the last step is always a rename on the destination's
 * file system. A private folder can carry a flock-held ".held" file, so that sweepPrivateFolders
 * removes only folders that no process still holds. prepareMove is meant to be followed by
 * renameInto with the path it answers.
 */
#include "engine/TaskFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/UtilEx.h"
#include "platform/foundation/Paths.h"

namespace TaskFiles {

namespace fs = std::filesystem;

namespace {
constexpr const char* kStagingInfix = ".staging-";
constexpr const char* kPrivatePrefix = "ornivo-encode-";
// The lock file of a private folder, and how old a folder without one must be to count as
// left behind (it may be a moment old and about to be locked).
constexpr const char* kHeldName = ".held";
constexpr int kUnlockedAge = 60;

// Examples: "/a/b/c" gives "/a/b", "/x" gives "/" (a slash at 0 keeps the root), and "name" gives
// ".".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// fsync on the folder itself is what makes a rename or a new entry in it durable.
bool syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies in 64 KiB chunks. Reads and writes cut short by a signal are retried, and partial writes
// loop until the chunk is out. `out` stays open for the caller, who owns it.
bool copyInto(const std::string& source, int out) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ok = false; break; }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as failure, so the loop cannot spin forever.
            if (w <= 0) { ok = false; break; }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // The copy only counts once its bytes are synced; a failed read, write or fsync all answer
    // false.
    return ok && ::fsync(out) == 0;
}
}  // namespace

std::optional<std::string> downloadedPath(const std::string& movieId) {
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return std::nullopt;
    return foundation::paths::joinBelow(UtilEx::cachesDirectory(), {"Movies", "Downloaded", movieId});
}

std::optional<std::string> encodedPath(const std::string& movieId) {
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return std::nullopt;
    return foundation::paths::joinBelow(UtilEx::cachesDirectory(), {"Movies", "Encoded", movieId + ".mp4"});
}

std::string downloadedRelativePath(const std::string& movieId) { return "Movies/Downloaded/" + movieId; }
std::string encodedRelativePath(const std::string& movieId) { return "Movies/Encoded/" + movieId + ".mp4"; }

bool makeParentDirectory(const std::string& path) { return foundation::paths::makeDirectories(parentOf(path)); }

std::optional<std::string> makeStagingFile(const std::string& destination) {
    // The trailing six X's are what mkostemp replaces with a unique suffix. It writes into the
    // template, hence the writable buffer with a terminator.
    std::string pattern = destination + kStagingInfix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The file is created with O_EXCL, so an existing name is never reused. The descriptor is
    // closed here and callers reopen by name.
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return std::string(buffer.data());
}

bool isStagingName(const std::string& name) { return name.find(kStagingInfix) != std::string::npos; }

std::optional<std::string> makePrivateFolder(int* lock) {
    std::string pattern = foundation::paths::temporaryDirectory() + "/" + kPrivatePrefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return std::nullopt;  // mode 0700
    std::string folder(buffer.data());
    if (lock) {
        *lock = ::open((folder + "/" + kHeldName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // On any failure the half-made folder is removed and *lock is -1, so the caller has
        // nothing to clean up.
        if (*lock < 0 || ::flock(*lock, LOCK_EX) != 0) {
            if (*lock >= 0) ::close(*lock);
            *lock = -1;
            removeTree(folder);
            return std::nullopt;
        }
    }
    return folder;
}

void removePrivateFolder(const std::string& folder, int lock) {
    // The lock is still held while the tree goes, so a concurrent sweep cannot count the folder as
    // stale mid-removal.
    removeTree(folder);
    if (lock >= 0) ::close(lock);
}

void sweepPrivateFolders() {
    const std::string temporary = foundation::paths::temporaryDirectory();
    DIR* d = ::opendir(temporary.c_str());
    if (!d) return;
    // Removal waits until the listing is closed, so the folder being read is not changed under
    // readdir.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // rfind at position 0 is a starts-with test.
        if (name.rfind(kPrivatePrefix, 0) != 0) continue;
        const std::string folder = temporary + "/" + name;
        struct stat st;
        // Only our own real folders (the temporary directory may be shared).
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // O_NOFOLLOW keeps a symlink named .held from being followed.
        int held = ::open((folder + "/" + kHeldName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (held >= 0) {
            // A live conversion holds its lock; a killed one's went with its process.
            if (::flock(held, LOCK_EX | LOCK_NB) == 0) stale.push_back(folder);
            ::close(held);
        } else if (errno == ENOENT && ::time(nullptr) - st.st_mtime > kUnlockedAge) {
            stale.push_back(folder);
        }
    }
    ::closedir(d);
    for (const auto& folder : stale) removeTree(folder);
}

bool createExclusive(const std::string& path) {
    // O_EXCL fails on any existing entry, a dangling symlink included.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    // Follows symlinks; any stat failure, not only a missing file, answers false.
    return ::stat(path.c_str(), &st) == 0;
}

void removeFile(const std::string& path) {
    // An empty path is ignored, and errors from unlink are dropped.
    if (!path.empty()) ::unlink(path.c_str());
}

void removeTree(const std::string& path) {
    std::error_code ec;
    // The error_code overload keeps failures from throwing; they are dropped.
    if (!path.empty()) fs::remove_all(path, ec);
}

std::optional<std::string> prepareMove(const std::string& source, const std::string& destination, bool* copied) {
    *copied = false;
    struct stat src, dst;
    // Only a regular file can be moved; directories and missing sources answer nullopt.
    if (::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return std::nullopt;
    if (!makeParentDirectory(destination) || ::stat(parentOf(destination).c_str(), &dst) != 0) return std::nullopt;
    // The same device number for source and destination folder means rename can move it directly,
    // so nothing is copied.
    if (src.st_dev == dst.st_dev) return source;
    auto staging = makeStagingFile(destination);
    if (!staging) return std::nullopt;
    int out = ::open(staging->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = out >= 0 && copyInto(source, out);
    // close can report a deferred write error, so its failure also fails the copy and removes the
    // staging file.
    if (out >= 0) ok = (::close(out) == 0) && ok;
    if (!ok) {
        removeFile(*staging);
        return std::nullopt;
    }
    *copied = true;
    return staging;
}

bool renameInto(const std::string& prepared, const std::string& destination) {
    // rename replaces an existing destination in one step, or fails across file systems.
    if (::rename(prepared.c_str(), destination.c_str()) != 0) return false;
    // The folder sync's result does not change the answer; the rename has already happened.
    syncFolder(parentOf(destination));
    return true;
}

}  // namespace TaskFiles
