/*
 * Chooses the program's data, cache and temporary folders from environment variables and creates
 * them on request. It also builds paths below a base folder only from single, checked components.
 * A relative path is split on "/" and every piece must pass isSafeName, so a path that names the
 * same component twice cannot climb out of the base or name a hidden entry.
 */
#include "platform/foundation/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace foundation::paths {

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home() {
    std::string h = env("HOME");
    // An unset or empty HOME falls back to "/tmp", so the folders below are still absolute.
    return h.empty() ? std::string("/tmp") : h;
}

std::string ensure(std::string path) {
    makeDirectories(path);
    return path;
}
}  // namespace

// Errors are not reported separately; the result only says whether a directory stands at the path,
// including one that was already there.
bool makeDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

std::string documentsDirectory() {
    // The first environment variable set and non-empty decides the folder; the standard XDG
    // variable comes next, then a folder under the home directory.
    if (auto h = env("ORNIVO_HOME"); !h.empty()) return ensure(h + "/Documents");
    if (auto x = env("XDG_DATA_HOME"); !x.empty()) return ensure(x + "/ornivo");
    return ensure(home() + "/.local/share/ornivo");
}

std::string cachesDirectory() {
    if (auto h = env("ORNIVO_HOME"); !h.empty()) return ensure(h + "/Caches");
    if (auto x = env("XDG_CACHE_HOME"); !x.empty()) return ensure(x + "/ornivo");
    return ensure(home() + "/.cache/ornivo");
}

std::string temporaryDirectory() {
    if (auto h = env("ORNIVO_HOME"); !h.empty()) return ensure(h + "/tmp");
    if (auto t = env("TMPDIR"); !t.empty()) return ensure(t);
    // This last fallback is returned without being created.
    return "/tmp";
}

bool isSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.front() == '.') return false;
    for (char c : name) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

// Stops at the first unsafe name. An empty list yields the base itself.
std::optional<std::string> joinBelow(const std::string& base, const std::vector<std::string>& names) {
    std::string out = base;
    for (const auto& n : names) {
        if (!isSafeName(n)) return std::nullopt;
        out += "/";
        out += n;
    }
    return out;
}

std::optional<std::string> resolveBelow(const std::string& base, std::string_view relativePath) {
    if (relativePath.empty()) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= keeps a final empty piece. For example, "a/" splits into "a" and "", and "/a" or
    // "a//b" also give an empty piece, which joinBelow rejects; "a/b" gives "a" and "b".
    while (start <= relativePath.size()) {
        std::size_t slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) slash = relativePath.size();
        parts.emplace_back(relativePath.substr(start, slash - start));
        start = slash + 1;
    }
    return joinBelow(base, parts);
}

}  // namespace foundation::paths
