#pragma once
// The program's folders (XDG; ORNIVO_HOME moves them all under one folder) and the one
// checked way of joining outside names below a folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation::paths {

// Each is created when first asked for.
std::string documentsDirectory();  // $ORNIVO_HOME/Documents, else $XDG_DATA_HOME/ornivo
std::string cachesDirectory();     // $ORNIVO_HOME/Caches, else $XDG_CACHE_HOME/ornivo
std::string temporaryDirectory();  // $ORNIVO_HOME/tmp, else $TMPDIR, else /tmp

// A name that may stand as one path component: not "", ".", "..", no "/", no NUL, and
// not starting with ".".
bool isSafeName(std::string_view name);

// base + "/" + each name, or nullopt when any name is not safe.
std::optional<std::string> joinBelow(const std::string& base, const std::vector<std::string>& names);

// base + "/" + a relative path of safe components separated by "/" (no leading "/").
std::optional<std::string> resolveBelow(const std::string& base, std::string_view relativePath);

// Creates the folder and its parents; answers whether it exists afterwards.
bool makeDirectories(const std::string& path);

}  // namespace foundation::paths
