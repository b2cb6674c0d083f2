#pragma once
// Reading a whole file that someone else may have put in the program's way: only a regular
// file is read. A FIFO, a device or a socket at the path is refused before it is read (and
// opened without waiting for a writer), so that it can neither hold the start in open() or
// read() nor feed it without end.

#include <cstddef>
#include <string>

namespace foundation {

enum class FileRead {
    Read,        // the whole file is in the text
    Missing,     // nothing at the path
    NotRegular,  // a FIFO, device, socket or folder; not read
    TooLarge,    // larger than the limit; not read
    Failed,      // could not be opened or read (permissions, I/O)
};

inline constexpr std::size_t kMaxRegularFileBytes = std::size_t{64} << 20;

FileRead readRegularFile(const std::string& path, std::string& text, std::size_t maxBytes = kMaxRegularFileBytes);

// Nothing at the path, or a regular file (following links).
bool isAbsentOrRegularFile(const std::string& path);

}  // namespace foundation
