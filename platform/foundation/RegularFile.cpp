/*
 * Reads a whole file only after checking, on the opened descriptor itself, that it is a regular
 * file within a byte limit. The type and size checks apply to the same file that is read, not to a
 * second lookup of the path. The text is cleared at the start and on any later failure, so a
 * caller sees either the whole file or nothing.
 */
#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace foundation {

FileRead readRegularFile(const std::string& path, std::string& text, std::size_t maxBytes) {
    text.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ENOTDIR counts as missing: a path through something that is not a folder names nothing.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return FileRead::Failed;
    if (!S_ISREG(st.st_mode)) return FileRead::NotRegular;
    // The size is checked before reading; the loop below checks it again while reading.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return FileRead::TooLarge;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read cut short by a signal is retried, not reported.
            if (errno == EINTR) continue;
            text.clear();
            return FileRead::Failed;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the limit too.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            text.clear();
            return FileRead::TooLarge;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    return FileRead::Read;
}

bool isAbsentOrRegularFile(const std::string& path) {
    struct stat st{};
    // A failure other than "no such entry", such as a permission error, answers false.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

}  // namespace foundation
