/*
 * Gives each service address and outside link as a setting read from the environment at every
 * call, with a public default when the variable is unset or empty.
 */
#include "core/ServiceURLs.h"

#include <cstdlib>

namespace ServiceURLs {

namespace {
// An empty value counts as unset, so a variable exported with nothing in it keeps the default;
// since the environment is read at each call, a change applies to the next caller.
std::string setting(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string(fallback);
}
}  // namespace

const char* const DesktopUserAgent =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_3; ja-jp) AppleWebKit/533.16 (KHTML, like Gecko) "
    "Version/5.0 Safari/533.16";

std::string ServiceSiteURL() { return setting("ServiceSiteURL", "http://www.nicovideo.jp"); }
std::string ServiceApiURL() { return setting("ServiceApiURL", "http://ext.nicovideo.jp"); }
std::string ServiceSecureURL() { return setting("ServiceSecureURL", "https://secure.nicovideo.jp"); }
std::string CommunityURL() { return setting("CommunityURL", "http://com.nicovideo.jp/community/"); }
std::string TwitterSearchURL() { return setting("TwitterSearchURL", "http://search.twitter.com"); }
std::string TwitterAppSearchURL() { return setting("TwitterAppSearchURL", "twitter://search?query="); }
std::string TweetFixedLinkURL() { return setting("TweetFixedLinkURL", "http://www.nicovideo.jp/"); }
std::string InformationFeedURL() { return setting("InformationFeedURL", "http://ornivo.org/information.xml"); }
// The leading dot lets the cookie match every host under the domain.
std::string ServiceCookieDomain() { return setting("ServiceCookieDomain", ".nicovideo.jp"); }
std::string AuthorPageURL() { return setting("AuthorPageURL", "http://ornivo.org/"); }
std::string SupportSiteURL() { return setting("SupportSiteURL", "http://ornivo.org/support/"); }

}  // namespace ServiceURLs
