/*
 * Implements the service client declared in WebRequest.h. Each operation reads its fields from the
 * params record, checks any id before it goes into a URL path, sends through `send` with a Row of
 * agent, time-out and encoding, and hands the answer text to ServiceParsers. The session lives in
 * the HTTP client's cookie store. `login` clears it and then looks for a fresh user_session
 * cookie, and the mylist operations log in again on every call. `requestMoviePage` calls itself at
 * most once, after one login. The time-out scale is one process-wide atomic that every request
 * reads.
 */
#include "core/WebRequest.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/ServiceParsers.h"
#include "core/ServiceURLs.h"
#include "core/UtilEx.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"

namespace WebRequest {

namespace {

using foundation::Dictionary;

// Read by every `send` and written by `setTimeoutScale`; it is atomic so a test can change it
// while requests run on other threads.
std::atomic<double> gTimeoutScale{1.0};

// The encoding of answers that declare none, on the rows where the service is trusted to
// declare one: the service's own pages are UTF-8 throughout.
constexpr const char* kClientDefaultEncoding = "UTF-8";
// The same text as kClientDefaultEncoding, but used on the rows that are read as UTF-8 in their
// own right (comments, search, mylist groups, relation, information), so changing the default
// leaves those rows alone.
constexpr const char* kUtf8 = "UTF-8";

// Desktop sends ServiceURLs::DesktopUserAgent; Default leaves the client's own agent.
enum class Agent { Default, Desktop };

// Per-request settings. An empty `{}` means the default agent, 60 seconds and the client default
// encoding.
struct Row {
    Agent agent = Agent::Default;
    // Seconds, before the process-wide scale is applied.
    double timeout = 60;
    const char* encoding = kClientDefaultEncoding;
};

// Takes the request by value and fills in the shared settings. The time-out is row.timeout ×
// scale, so a 30-second row under a test scale of 0.01 waits 0.3 s. The cookie store is on, so the
// session made by `login` goes with every request. Each call uses a new HttpClient.
net::HttpResponse send(net::HttpRequest request, const Row& row) {
    request.timeoutSeconds = row.timeout * gTimeoutScale.load();
    request.retriesAfterTimeout = 3;
    request.defaultTextEncoding = row.encoding;
    request.followRedirects = true;
    request.useCookieStore = true;
    if (row.agent == Agent::Desktop) request.userAgent = ServiceURLs::DesktopUserAgent;
    net::HttpClient client;
    return client.perform(request);
}

const std::string& param(const Value& params, const char* key) { return params[key].str(); }

// Movie ids reach request paths only in the service's own forms: sm, nm or so then digits, or
// a channel movie's numeric id.
bool isMovieId(const std::string& s) { return UtilEx::isAcceptedMovieId(std::string_view(s)); }

// Group ids only. An empty text, a text over kMaxMovieIdLength (64) bytes, or any sign or blank is
// refused; "007" is accepted.
bool isDigits(const std::string& s) {
    if (s.empty() || s.size() > UtilEx::kMaxMovieIdLength) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}


// For example "a b" becomes "a%20b", because a space is not among the unreserved characters.
std::string urlEncode(const std::string& s) { return UtilEx::stringByURLEncoding(s); }

// Values from the service's answers go into the packet as attribute text, escaped.
std::string xmlEscape(const std::string& s) {
    // Works byte by byte. UTF-8 bytes of 0x80 and above never match a case and pass through
    // unchanged; `a"b` becomes `a&quot;b`.
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string attr(const Value& record, const char* key) { return xmlEscape(record[key].str()); }

// The answer code alone does not prove a login. Only a non-empty user_session cookie that has not
// expired at this second counts.
bool receivedUserSession() {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& c : net::HttpClient::sessionCookies())
        if (c.name == "user_session" && !c.value.empty() && !c.isExpiredAt(now)) return true;
    return false;
}

// A full login on each call: the earlier session is cleared first, even if it was still valid.
bool loggedInFor(const Value& params) { return login(params) == WEBREQUEST_LOGIN_OK; }

}  // namespace

// Zero, negative and NaN scales (NaN > 0 is false) all fall back to 1.0.
void setTimeoutScale(double scale) { gTimeoutScale.store(scale > 0 ? scale : 1.0); }
double timeoutScale() { return gTimeoutScale.load(); }

// ---- transport and session ----

int login(const Value& params) {
    // One login at a time: each starts by clearing the session the last one made.
    static std::mutex loginMutex;
    std::lock_guard<std::mutex> lock(loginMutex);
    // Clearing the session before sending means the cookie check afterwards can only see cookies
    // set by this login.
    net::HttpClient::clearSession();
    auto request = net::HttpRequest::form(ServiceURLs::ServiceSecureURL() + "/secure/login?site=niconico",
                                          {{"mail", param(params, RequestParams::username)},
                                           {"password", param(params, RequestParams::password)}});
    net::HttpResponse response = send(std::move(request), {Agent::Desktop, 60, kClientDefaultEncoding});
    if (response.hasTransportError()) return WEBREQUEST_ERROR;
    // The lock marker is checked before the cookies, so a locked account reports LOCK and not
    // ERROR.
    if (response.text().find("login_lock_release") != std::string::npos) return WEBREQUEST_LOGIN_LOCK;
    return receivedUserSession() ? WEBREQUEST_LOGIN_OK : WEBREQUEST_LOGIN_ERROR;
}

// watch_harmful=1 is always added, after the option when there is one: "?" + option +
// "&watch_harmful=1". The recursive call passes AutoLogin as false, so there is at most one login
// and two page fetches.
Value requestMoviePage(const Value& params, bool AutoLogin, bool ReturnMovieId) {
    const std::string& movieId = param(params, RequestParams::movieId);
    if (!isMovieId(movieId)) return Value();
    const std::string& option = param(params, RequestParams::option);
    std::string url = ServiceURLs::ServiceSiteURL() + "/watch/" + movieId +
                      (option.empty() ? "?watch_harmful=1" : "?" + option + "&watch_harmful=1");
    net::HttpResponse response = send(net::HttpRequest::get(url), {Agent::Desktop, 30, kClientDefaultEncoding});
    if (!response.isSuccess()) return Value();
    Value page = Value(response.text());
    if (isLoggedIn(page)) return ReturnMovieId ? parseMovieId(page) : page;
    if (AutoLogin && login(params) == WEBREQUEST_LOGIN_OK) return requestMoviePage(params, false, ReturnMovieId);
    // Still logged out, with no login tried or a failed one. The id form gives null. The page form
    // gives the logged-out page, which callers such as addDefList test again with isLoggedIn.
    return ReturnMovieId ? Value() : page;
}

bool isLoggedIn(const Value& pageText) {
    if (!pageText.isString()) return false;
    // The page counts as logged in whenever the login form URL is absent, so an empty page text
    // also counts as logged in.
    return pageText.str().find(ServiceURLs::ServiceSecureURL() + "/secure/login_form") == std::string::npos;
}

Value parseMovieId(const Value& pageText) {
    if (!pageText.isString()) return Value();
    // The capture runs up to the next quote, so href="/watch/sm9" gives "sm9". Any query text is
    // kept too, which is why getMovieInfo checks the result again.
    auto m = ServiceParsers::firstMatch(R"re(<link rel="canonical" href="/watch/([^"]+))re", pageText.str());
    if (!m || m->size() < 2) return Value();
    return Value((*m)[1]);
}

// ---- movie information and comments ----

Value getMovieDetail(const Value& params) {
    const std::string& movieId = param(params, RequestParams::movieId);
    if (!isMovieId(movieId)) return Value();
    auto response = send(net::HttpRequest::get(ServiceURLs::ServiceApiURL() + "/api/getthumbinfo/" + movieId), {});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parseThumbInfo(response.text());
}

bool isMovieDetail(const Value& thumbInfo) {
    auto present = [&](const char* key) {
        const Value& v = thumbInfo[key];
        return v.isString() && !v.str().empty();
    };
    return thumbInfo.isDictionary() && present(ThumbInfo::video_id) && present(ThumbInfo::title);
}

Value getMovieInfo(const Value& params) {
    Value canonical = requestMoviePage(params, true, true);
    // The canonical id comes from the page, so it goes through the same id gate before it enters
    // the getflv path.
    if (!canonical.isString() || !isMovieId(canonical.str())) return Value();
    const std::string& option = param(params, RequestParams::option);
    std::string url = ServiceURLs::ServiceApiURL() + "/api/getflv/" + canonical.str() + (option.empty() ? "" : "?" + option);
    auto response = send(net::HttpRequest::get(url), {});
    // Three outcomes: null when there is no answer, an empty dictionary for a non-2xx answer, and
    // the parsed record otherwise. getMovieComment turns the empty dictionary into null through
    // its ms check.
    if (response.hasTransportError()) return Value();
    if (!response.isSuccess()) return Value(Dictionary{});
    Value info = ServiceParsers::parseKeyValueAnswer(response.text());
    // The canonical id is kept with the answer; makeCommentRequest fetches the thread key for this
    // id, not for the id that was asked for.
    info.set(FlvInfo::aliasMovieId, canonical);
    return info;
}

Value getThreadKey(const std::string& movieId) {
    if (!isMovieId(movieId)) return Value();
    auto response = send(net::HttpRequest::get(ServiceURLs::ServiceApiURL() + "/api/getthreadkey?thread=" + movieId), {});
    if (response.hasTransportError()) return Value();
    if (!response.isSuccess()) return Value(Dictionary{});
    return ServiceParsers::parseKeyValueAnswer(response.text());
}

// An unreadable length reads as 0 seconds. For example "4:10" is 250 s, which gives "250"; under
// 20090904 that becomes "0-" + (250/60 + 1 = 5) + ":100,250", that is "0-5:100,250". "0:45" gives
// "100", or "0-1:100,100".
std::string getCommentNumFromLength(const std::string& length, const std::string& version) {
    long long seconds = UtilEx::lengthSeconds(length);
    const char* count = seconds < 60 ? "100" : seconds < 300 ? "250" : seconds < 600 ? "500" : "1000";
    if (version == "20090904") return "0-" + std::to_string(seconds / 60 + 1) + ":100," + count;
    return count;
}

Value makeCommentRequest(const Value& params, const Value& movieDetail, const Value& movieInfo) {
    const std::string& version = param(params, RequestParams::movieComment);
    if (version != "20090904" && version != "20061206") return Value();
    const std::string count = getCommentNumFromLength(movieDetail[ThumbInfo::length].str(), version);
    // The "so" prefix of the id as given (rfind at 0 tests the start), not of the canonical id,
    // decides the channel form.
    const bool channel = param(params, RequestParams::movieId).rfind("so", 0) == 0;
    const std::string thread = attr(movieInfo, FlvInfo::thread_id);
    // The second thread element, with fork="1", asks for up to the last 1000 comments of the fork
    // thread.
    const std::string fork = "<thread thread=\"" + thread + "\" fork=\"1\" version=\"20061206\" res_from=\"-1000\" />";

    Value key;
    if (channel) {
        // Only a transport failure (null) stops the packet. A non-2xx answer gives an empty
        // dictionary, and then threadkey and force_184 are empty attributes.
        key = getThreadKey(movieInfo[FlvInfo::aliasMovieId].str());
        if (key.isNull()) return Value();
    }
    const std::string userFromInfo = attr(movieInfo, FlvInfo::user_id);
    // For ordinary movies key stays null, and these values appear in no packet.
    const std::string threadkey = attr(key, ThreadKeyInfo::threadkey);
    const std::string force184 = attr(key, ThreadKeyInfo::force_184);
    const std::string leafOrCount = xmlEscape(count);

    std::string packet;
    if (version == "20090904") {
        if (!channel) {
            // The ordinary form takes user_id from the ThumbInfo record; the channel form below
            // takes it from FlvInfo.
            packet = "<packet><thread thread=\"" + thread + "\" version=\"20090904\" /><thread_leaves thread=\"" + thread +
                     "\" user_id=\"" + attr(movieDetail, ThumbInfo::user_id) + "\">" + leafOrCount + "</thread_leaves>" +
                     fork + "</packet>";
        } else {
            packet = "<packet><thread thread=\"" + thread + "\" version=\"20090904\" user_id=\"" + userFromInfo +
                     "\" threadkey=\"" + threadkey + "\" force_184=\"" + force184 + "\" /><thread_leaves thread=\"" +
                     thread + "\" user_id=\"" + userFromInfo + "\" threadkey=\"" + threadkey + "\" force_184=\"" +
                     force184 + "\">" + leafOrCount + "</thread_leaves>" + fork + "</packet>";
        }
    } else if (!channel) {
        // The older version asks for the latest N comments through a negative res_from, for
        // example res_from="-250".
        packet = "<packet><thread thread=\"" + thread + "\" version=\"20061206\" res_from=\"-" + leafOrCount + "\" />" +
                 fork + "</packet>";
    } else {
        packet = "<packet><thread thread=\"" + thread + "\" version=\"20061206\" res_from=\"-" + leafOrCount +
                 "\" user_id=\"" + userFromInfo + "\" threadkey=\"" + threadkey + "\" force_184=\"" + force184 + "\" />" +
                 fork + "</packet>";
    }
    return Value(packet);
}

Value getMovieComment(const Value& params) {
    Value detail = getMovieDetail(params);
    if (detail.isNull()) return Value();
    Value info = getMovieInfo(params);
    if (info.isNull()) return Value();
    // Without a message server or a thread there is nothing to ask for.
    if (info[FlvInfo::ms].str().empty() || info[FlvInfo::thread_id].str().empty()) return Value();
    Value packet = makeCommentRequest(params, detail, info);
    if (!packet.isString() || packet.str().empty()) return Value();

    // The message server URL is used exactly as getflv gave it.
    net::HttpRequest request = net::HttpRequest::get(info[FlvInfo::ms].str());
    request.method = net::HttpMethod::Post;
    request.addHeader("Content-Type", "text/xml; charset=utf-8");
    request.appendBody(packet.str());
    auto response = send(std::move(request), {Agent::Default, 60, kUtf8});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parseComments(response.text());
}

// ---- lists and feeds ----

Value getMovieRanking(const Value& params) {
    // sort, time and category become path segments without encoding; rss=2.0 asks for the feed
    // form.
    std::string url = ServiceURLs::ServiceSiteURL() + "/ranking/" + param(params, RequestParams::sort) + "/" +
                      param(params, RequestParams::time) + "/" + param(params, RequestParams::category) + "?rss=2.0";
    auto response = send(net::HttpRequest::get(url), {});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parseRanking(response.text());
}

Value getMovieSearch(const Value& params) { return getMovieSearch(params, nullptr); }

Value getMovieSearch(const Value& params, bool* busy) {
    // Cleared first, so no call leaves true behind from an earlier one, even when it ends in a
    // transport failure.
    if (busy) *busy = false;
    // The col cookie is set on the service's cookie domain before every search, with an expiry a
    // fixed number of seconds after now.
    net::Cookie col;
    col.name.assign("col", 3);
    col.value.assign("1", 1);
    col.path.assign("/", 1);
    col.domain = ServiceURLs::ServiceCookieDomain();
    col.expires = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
                  1471228928LL;
    net::CookieStore::shared().setCookie(col);

    // The base URL comes from params, then the encoded search text, then the sort text and the
    // page. For example "a b" on page 2 gives "<url>a%20b?<sort>&page=2".
    std::string url = param(params, RequestParams::url) + urlEncode(param(params, RequestParams::searchText)) + "?" +
                      param(params, RequestParams::sort) + "&page=" + param(params, RequestParams::page);
    auto response = send(net::HttpRequest::get(url), {Agent::Desktop, 60, kUtf8});
    // Only a missing answer gives null here. Any answered page, whatever its status, is checked
    // for the busy page and then parsed.
    if (response.hasTransportError()) return Value();
    const std::string page = response.text();
    if (busy) *busy = ServiceParsers::isBusyPage(page);
    return ServiceParsers::parseSearchPage(page);
}

Value getMyListGroup(const Value& params) {
    if (!loggedInFor(params)) return Value();
    auto response = send(net::HttpRequest::get(ServiceURLs::ServiceSiteURL() + "/api/mylistgroup/list"),
                         {Agent::Desktop, 60, kUtf8});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parseMyListGroups(response.text());
}

Value getMyList(const Value& params) {
    const std::string& groupId = param(params, RequestParams::groupId);
    const bool isDefault = groupId == "default";
    // "default" selects the default list, which is posted with no fields. Any other group id must
    // be digits before a login is tried.
    if (!isDefault && !isDigits(groupId)) return Value();
    if (!loggedInFor(params)) return Value();
    auto request = isDefault ? net::HttpRequest::form(ServiceURLs::ServiceSiteURL() + "/api/deflist/list")
                             : net::HttpRequest::form(ServiceURLs::ServiceSiteURL() + "/api/mylist/list", {{"group_id", groupId}});
    auto response = send(std::move(request), {Agent::Desktop, 60, kClientDefaultEncoding});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parseMyListItems(response.text());
}

Value getUserMyList(const Value& params) {
    const std::string& groupId = param(params, RequestParams::groupId);
    if (!isDigits(groupId)) return Value();
    if (!loggedInFor(params)) return Value();
    auto response = send(net::HttpRequest::form(ServiceURLs::ServiceSiteURL() + "/mylist/" + groupId),
                         {Agent::Desktop, 60, kClientDefaultEncoding});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parsePublicMyListPage(response.text());
}

DefListResult addDefList(const Value& params) {
    // The checks run in the order of the status values, so each failure names the first step that
    // stopped the add.
    if (!isMovieId(param(params, RequestParams::movieId))) return {DefListStatus::InvalidMovieId, {}};
    Value page = requestMoviePage(params, true, false);
    if (!page.isString()) return {DefListStatus::PageUnavailable, {}};
    if (!isLoggedIn(page)) return {DefListStatus::NotLoggedIn, {}};
    auto token = ServiceParsers::parseDefListToken(page.str());
    if (!token) return {DefListStatus::NoToken, {}};
    auto request = net::HttpRequest::form(ServiceURLs::ServiceSiteURL() + "/api/deflist/add",
                                          {{"item_type", "0"}, {"item_id", token->first}, {"token", token->second}});
    auto response = send(std::move(request), {Agent::Desktop, 60, kClientDefaultEncoding});
    if (response.hasTransportError()) return {DefListStatus::NetworkError, {}};
    if (!response.isSuccess()) return {DefListStatus::HttpError, {}};
    Value answer = ServiceParsers::parseJson(response.text());
    const std::string& status = answer["status"].str();
    // An answer with no "status" of "ok" or "fail", or one that did not parse, falls through to
    // BadAnswer.
    if (status == "fail") return {DefListStatus::Failed, answer["error"]["description"].str()};
    if (status == "ok") return {DefListStatus::Added, {}};
    return {DefListStatus::BadAnswer, {}};
}

Value getMovieRelation(const Value& params) {
    const std::string& movieId = param(params, RequestParams::movieId);
    if (!isMovieId(movieId)) return Value();
    const std::string& page = param(params, RequestParams::page);
    std::string url = ServiceURLs::ServiceApiURL() + "/api/getrelation?video=" + movieId + "&page=" + page +
                      "&sort=" + param(params, RequestParams::sort) + "&order=" + param(params, RequestParams::order);
    auto response = send(net::HttpRequest::get(url), {Agent::Default, 60, kUtf8});
    if (response.hasTransportError()) return Value();
    // A non-2xx answer gives an empty page that keeps the page asked for as nextPage, not null;
    // only a missing answer gives null.
    if (!response.isSuccess())
        return Value::dict({{SearchPage::items, Value(foundation::Array{})}, {SearchPage::nextPage, page}});
    return ServiceParsers::parseRelation(response.text(), page);
}

Value getTweetList(const Value& params) {
    // The keyword is encoded, but rpp is added as given.
    std::string url = ServiceURLs::TwitterSearchURL() + "/search.json?q=" + urlEncode(param(params, RequestParams::keyword)) +
                      "&rpp=" + param(params, RequestParams::rpp);
    // Any answered page is parsed, whatever its status; only a missing answer gives null.
    auto response = send(net::HttpRequest::get(url), {});
    if (response.hasTransportError()) return Value();
    return ServiceParsers::parseTweets(response.text());
}

Value getInformation() {
    auto response = send(net::HttpRequest::get(ServiceURLs::InformationFeedURL()), {Agent::Default, 60, kUtf8});
    if (!response.isSuccess()) return Value();
    return ServiceParsers::parseInformation(response.text());
}

}  // namespace WebRequest
