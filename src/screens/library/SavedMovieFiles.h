#pragma once
// The file side of the saved-movie folders: folder names checked before they become a
// directory, movie files removed or moved only where they are regular files below the
// caches folder's "Movies", and moves that never replace a file already there.

#include <optional>
#include <string>

namespace SavedMovieFiles {

// Why a typed name cannot be a folder's name (the message shown), or none when it can:
// empty, ".", "..", a leading ".", a "/" or NUL, more than 255 bytes, or a system folder's name.
std::optional<std::string> folderNameProblem(const std::string& name);

// <caches>/<relative> when the relative path stays below <caches>/Movies, else none.
std::optional<std::string> pathBelowMovies(const std::string& relative);

// Removes the movie file of a stored path: only a regular file (no link, no folder) whose
// resolved path lies below <caches>/Movies; an empty path removes nothing.
bool removeMovieFile(const std::string& relative);

// Removes a user folder's directory when it holds nothing; answers false when it holds
// anything (a missing directory counts as removed).
bool removeEmptyFolder(const std::string& folderPath);

// Creates a user folder's directory (and "Movies") when missing.
bool makeFolderDirectory(const std::string& folderPath);

enum class MoveResult { Moved, NoSource, Failed };
// Moves the movie file of a stored path into the folder (the file name kept) without
// replacing anything there. *newRelative is the stored path it gets (also for NoSource).
MoveResult moveMovieFile(const std::string& relative, const std::string& folderPath, std::string* newRelative);

}  // namespace SavedMovieFiles
