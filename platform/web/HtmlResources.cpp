/*
 * Reads the file behind a file: address only when its resolved real path lies strictly below the
 * resolved resources folder, it is a regular file, and it holds at most maxBytes. The read starts
 * from the size fstat reports and may grow past it up to the cap. Any error leaves out untouched
 * and returns false.
 */
#include "platform/web/HtmlResources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/foundation/Bundle.h"

namespace web {
namespace {

// Empty on failure, which the caller takes as a rejection.
std::string realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string result(real);
    std::free(real);
    return result;
}

}  // namespace

bool readBundledResource(const URL& url, std::size_t maxBytes, std::string& out) {
    if (!url.isFileURL()) return false;
    const std::string path = url.path();
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const std::string root = realPath(foundation::bundle::resourcesDirectory());
    const std::string real = realPath(path);
    // The separator test stops a sibling passing as a prefix: with root "/res", "/resx/a" fails
    // because real[4] is 'x'.
    if (root.empty() || real.size() <= root.size() + 1 || real.compare(0, root.size(), root) != 0 ||
        (root != "/" && real[root.size()] != '/'))
        return false;
    // Non-blocking, so that a pipe put in a file's place is not waited on; only regular
    // files are read, and not past the cap.
    int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == data.size()) {
            // The file may have grown since fstat: read on, still within the cap.
            if (data.size() >= maxBytes) {
                // At the cap, one more byte (or an error) means the file is too large, so the read
                // fails rather than being cut short.
                char probe;
                ssize_t extra = ::read(fd, &probe, 1);
                ok = extra == 0;
                break;
            }
            // Grows 4096 bytes at a time, never past maxBytes.
            data.resize(std::min(maxBytes, data.size() + 4096));
        }
        ssize_t r = ::read(fd, data.data() + got, data.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (!ok) return false;
    data.resize(got);
    out = std::move(data);
    return true;
}

}  // namespace web
