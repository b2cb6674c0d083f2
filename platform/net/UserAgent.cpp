/*
 * Assembles the user agent from the bundle's name and versions, uname's machine, system name and
 * release, and the current locale identifier.
 */
#include "platform/net/UserAgent.h"

#include <sys/utsname.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"

namespace net {

std::string defaultUserAgent() {
    std::string name = foundation::bundle::displayName();
    std::string version = foundation::bundle::shortVersion();
    const std::string build = foundation::bundle::buildVersion();
    if (build != version) version += " rv:" + build;

    // When uname fails these defaults stand and the release stays empty.
    std::string model = "PC", system = "Linux", release;
    struct utsname u {};
    if (uname(&u) == 0) {
        model = u.machine;
        system = u.sysname;
        release = u.release;
    }
    return name + " " + version + " (" + model + "; " + system + " " + release + "; " +
           foundation::locale::currentIdentifier() + ")";
}

}  // namespace net
