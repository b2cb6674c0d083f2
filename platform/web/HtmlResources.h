#pragma once
// What the HTML view may read from disk: only the program's own bundled resources. A page
// names files (images, style sheets, imports, its own base); each is read only when its
// real path lies below the resources folder and it is a regular file no larger than the
// cap, so a page cannot make the view read a device, wait on a pipe, or show a file of
// the user's.

#include <cstddef>
#include <string>

#include "platform/web/URL.h"

namespace web {

// The file of a file: address when it is a bundled resource of at most maxBytes.
bool readBundledResource(const URL& url, std::size_t maxBytes, std::string& out);

}  // namespace web
