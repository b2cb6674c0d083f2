#pragma once
// The service's web pages that the built-in browser shows, over the sample catalog: the
// video top page, a watch page for every sample movie (with the player area and what adds
// the movie to the default list; logged out, with the login link instead of the player), the
// service's own page for a movie that does not exist (answered 404), the ranking page and
// the "my" pages.

#include <string>

namespace httplib { struct Response; }

namespace fakeservice {

struct RecordedRequest;

// Answers a browser page; false when the path is not one of them. `site` and `secure` are
// the service's two base addresses; `loggedIn` tells whether the request carries a session.
bool routeBrowserPages(const RecordedRequest& request, httplib::Response& response, const std::string& site,
                       const std::string& secure, bool loggedIn);

// The player area of a watch page, put in at the start of its body.
void insertPlayerContainer(std::string& page);
inline constexpr const char* kPlayerContainer =
    "<div id=\"flvplayer_container\" style=\"width:640px;height:384px;background:#000;color:#fff\">"
    "<p>player</p></div>";

}  // namespace fakeservice
