#pragma once
// The program's identity and its resources folder.

#include <optional>
#include <string>

namespace foundation::bundle {

std::string identifier();      // "org.ornivo.Ornivo"
std::string displayName();     // "Ornivo"
std::string shortVersion();    // "1.0.0"
std::string buildVersion();    // "1"
// $ORNIVO_RESOURCES, else <program folder>/../share/ornivo/resources (also in the build tree).
std::string resourcesDirectory();
// The path of resources/<name>.<ext> when that file exists.
std::optional<std::string> pathForResource(const std::string& name, const std::string& ext);

}  // namespace foundation::bundle
