/*
 * Parses URLs with libcurl's URL API and decides, for one redirect answer, whether the client
 * follows it, refuses it, or keeps the answer as it is. Url owns one CURLU handle; parts reduces
 * it to a lower-cased scheme and host, a port filled in from the scheme's default, and curl's
 * normalized full text, which the public helpers and decideRedirect compare.
 */
#include "platform/net/RedirectPolicy.h"

#include <curl/curl.h>

namespace net {

namespace {

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

class Url {
public:
    // If curl_url returns null, set and get fail instead of using the handle.
    Url() : u_(curl_url()) {}
    ~Url() { curl_url_cleanup(u_); }
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    bool set(std::string_view text, unsigned flags) {
        // A NUL byte would cut the C string handed to curl, so text holding one is refused
        // outright.
        if (!u_ || text.find('\0') != std::string_view::npos) return false;
        return curl_url_set(u_, CURLUPART_URL, std::string(text).c_str(), flags) == CURLUE_OK;
    }
    std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
        char* out = nullptr;
        if (!u_ || curl_url_get(u_, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
        std::string s = out;
        curl_free(out);
        return s;
    }

private:
    CURLU* u_;
};

struct Parts {
    std::string scheme, host, port, full;
};

std::optional<Parts> parts(const Url& u) {
    auto scheme = u.get(CURLUPART_SCHEME);
    auto host = u.get(CURLUPART_HOST);
    auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto full = u.get(CURLUPART_URL);
    // An empty host fails like a missing one, so every parsed URL has a host to compare.
    if (!scheme || !host || host->empty() || !full) return std::nullopt;
    return Parts{lower(*scheme), lower(*host), port.value_or(""), *full};
}

std::optional<Parts> parse(std::string_view url) {
    Url u;
    // Other schemes still parse, so callers can tell a non-http URL from text that is not a URL.
    if (!u.set(url, CURLU_NON_SUPPORT_SCHEME)) return std::nullopt;
    return parts(u);
}

bool isHttp(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

bool isFetchableUrl(std::string_view url) {
    auto p = parse(url);
    return p && isHttp(p->scheme);
}

std::string urlHost(std::string_view url) {
    auto p = parse(url);
    return p ? p->host : std::string();
}

std::string urlOrigin(std::string_view url) {
    auto p = parse(url);
    return p ? p->scheme + "://" + p->host + ":" + p->port : std::string();
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectDecision decideRedirect(std::string_view fromUrl, int status, std::optional<std::string_view> location,
                                bool sendsBody) {
    using Action = RedirectDecision::Action;
    RedirectDecision d;
    // Not a redirect status, or no Location: the decision is returned as constructed, with no
    // reason.
    if (!isRedirectStatus(status) || !location || location->empty()) return d;

    auto from = parse(fromUrl);
    // Setting the location on a handle already holding the source URL resolves relative references
    // against it.
    Url next;
    // Resolved the way curl resolves the redirects it follows (spaces and raw bytes encoded).
    if (!from || !next.set(from->full, CURLU_NON_SUPPORT_SCHEME) ||
        !next.set(*location, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE)) {
        d.action = Action::Refuse;
        d.reason = "redirected to an address that is not a URL";
        return d;
    }
    auto to = parts(next);
    // The address followed is one the client can parse again (curl resolves some references
    // into text it would refuse as an address of its own).
    if (to && !parse(to->full)) {
        d.action = Action::Refuse;
        d.reason = "redirected to an address that is not a URL";
        return d;
    }
    if (!to || !isHttp(to->scheme)) {
        d.action = Action::Refuse;
        d.reason = "redirected to an address that is not http or https";
        return d;
    }
    // Only the reason is set, not the action, as for the cross-origin body below, so the redirect
    // answer is kept rather than refused.
    if (from->scheme == "https" && to->scheme == "http") {
        d.reason = "a redirect from https to http is not followed";
        return d;
    }
    // As browsers do: a 303, and a POST answered by 301 or 302, go on as GET.
    const bool asGet = status == 303 || ((status == 301 || status == 302) && sendsBody);
    if (sendsBody && !asGet) {
        const bool sameOrigin = from->scheme == to->scheme && from->host == to->host && from->port == to->port;
        if (!sameOrigin) {
            d.reason = "a request body is not sent again to another origin";
            return d;
        }
    }
    d.action = Action::Follow;
    // The URL followed is curl's normalized resolution, not the raw Location text.
    d.url = to->full;
    d.asGet = asGet;
    return d;
}

}  // namespace net
