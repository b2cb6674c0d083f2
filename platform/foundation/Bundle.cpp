#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>

#ifndef ORNIVO_VERSION
#define ORNIVO_VERSION "1.0.0"
#endif

namespace foundation::bundle {

std::string identifier() { return "org.ornivo.Ornivo"; }
std::string displayName() { return "Ornivo"; }
std::string shortVersion() { return ORNIVO_VERSION; }
std::string buildVersion() { return "1"; }

std::string resourcesDirectory() {
    namespace fs = std::filesystem;
    if (const char* r = std::getenv("ORNIVO_RESOURCES"); r && *r) return r;
    // Beside the program wherever it is installed or relinked (the build tree has the same
    // layout), so that no folder of the machine that built it is needed.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "share/ornivo/resources";
    return (exe.parent_path().parent_path() / "share" / "ornivo" / "resources").string();
}

std::optional<std::string> pathForResource(const std::string& name, const std::string& ext) {
    std::string p = resourcesDirectory() + "/" + name + (ext.empty() ? "" : "." + ext);
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
    return std::nullopt;
}

}  // namespace foundation::bundle
