#pragma once
// The file side of tasks: the folders of movies, staging files that are created exclusively
// beside their destination, private temporary folders, and moves that end in an atomic
// rename (copying first when the source is on another file system).

#include <optional>
#include <string>

namespace TaskFiles {

// {caches}/Movies/Downloaded/<id> and {caches}/Movies/Encoded/<id>.mp4; nullopt for a bad id.
std::optional<std::string> downloadedPath(const std::string& movieId);
std::optional<std::string> encodedPath(const std::string& movieId);
// The stored relative forms.
std::string downloadedRelativePath(const std::string& movieId);
std::string encodedRelativePath(const std::string& movieId);

// Creates the folder of the path's parent; answers whether it exists.
bool makeParentDirectory(const std::string& path);

// A new empty file "<destination>.staging-XXXXXX" beside the destination (mode 0600).
std::optional<std::string> makeStagingFile(const std::string& destination);
// Whether a file name is one of ours left behind by a run that was killed.
bool isStagingName(const std::string& name);

// A new folder of its own (mode 0700) in the temporary directory. With `lock`, the folder is
// held until *lock is closed (after the folder is removed), so that the sweep below leaves
// it alone.
std::optional<std::string> makePrivateFolder(int* lock = nullptr);
// Removes the folder, then lets go of its lock (-1 for none).
void removePrivateFolder(const std::string& folder, int lock);
// Removes the private folders that no process holds: left by runs that were killed while
// converting, each with a half-written movie.
void sweepPrivateFolders();
// Creates the file, failing when anything exists at the path.
bool createExclusive(const std::string& path);

bool syncFile(const std::string& path);
bool exists(const std::string& path);
void removeFile(const std::string& path);
void removeTree(const std::string& path);

// Puts the source's bytes on the destination's file system: the source itself when it is
// there already, else a synced staging copy beside the destination. nullopt on failure
// (nothing is left behind). *copied tells which.
std::optional<std::string> prepareMove(const std::string& source, const std::string& destination, bool* copied);
// rename(2) and a sync of the destination's folder.
bool renameInto(const std::string& prepared, const std::string& destination);

}  // namespace TaskFiles
