#pragma once
// The service's base addresses and the fixed outside links. Each is a setting: an
// environment variable of the same name overrides the public default, so tests and demos
// point the program at a local service.

#include <string>

namespace ServiceURLs {

std::string ServiceSiteURL();       // web site: rankings, watch, search, mylists
std::string ServiceApiURL();        // API host: thumb info, playback info, thread keys, related
std::string ServiceSecureURL();     // secure host: login
std::string CommunityURL();         // prefix of community pages
std::string TwitterSearchURL();     // base of the public tweet search ("/search.json")
std::string TwitterAppSearchURL();  // the tweet application's search address
std::string TweetFixedLinkURL();    // the link every composed tweet carries
std::string InformationFeedURL();   // the maker's information feed (XML)
std::string ServiceCookieDomain();  // with a leading dot
std::string AuthorPageURL();
std::string SupportSiteURL();

// The desktop browser identity sent where the service needs its desktop pages.
extern const char* const DesktopUserAgent;

}  // namespace ServiceURLs
