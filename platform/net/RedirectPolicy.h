#pragma once
// Which addresses the client fetches and which redirects it follows. Pure functions of the
// addresses and the answer, so that they can be tested and fuzzed on their own.

#include <optional>
#include <string>
#include <string_view>

namespace net {

// http: or https: with a host. Everything else is refused before any I/O.
bool isFetchableUrl(std::string_view url);
// The lower-case host of a URL; empty when it is not one.
std::string urlHost(std::string_view url);
// "scheme://host:port" with the port made explicit; empty when it is not a URL.
std::string urlOrigin(std::string_view url);

bool isRedirectStatus(int status);

struct RedirectDecision {
    enum class Action {
        Answer,  // hand the answer back as it is (not a redirect, or one that is not followed)
        Follow,  // ask `url` next
        Refuse,  // fail the request: the redirect names something that is never fetched
    };
    Action action = Action::Answer;
    std::string url;     // Follow: the next address, resolved against the current one
    bool asGet = false;  // Follow: go on as GET, without the body
    std::string reason;  // why a redirect is answered or refused; empty otherwise
};

// The next step after an answer of `status` from `fromUrl` with an optional Location.
// A request from https never goes on over http, and a body (a login form, say) is never
// sent again to another origin: such redirects are answered as they are.
RedirectDecision decideRedirect(std::string_view fromUrl, int status, std::optional<std::string_view> location,
                                bool sendsBody);

}  // namespace net
