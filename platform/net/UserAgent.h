#pragma once
// The HTTP client's own user agent: "<name> <version> (<device model>; <system name> <system
// version>; <locale>)", the version followed by " rv:<build>" when the build number differs.

#include <string>

namespace net {

std::string defaultUserAgent();

}  // namespace net
