#pragma once
// The client of the video service and of its two neighbours (the public tweet search and
// the maker's information feed). Every operation runs synchronously on the calling thread
// (never the main thread, except the two calls the screens make there on purpose), takes a
// RequestParams record and answers a record, a list, a code or null. Records are described
// in core/ServiceRecords.h; the answers are read by core/ServiceParsers.h.

#include <string>

#include "core/ServiceRecords.h"
#include "platform/foundation/Value.h"

namespace WebRequest {

using foundation::Value;

// ---- transport and session ----

// `username`, `password` → _WEBREQUEST_RETURN_CODE. Logins are serialised across the
// process: each clears the client's session first, so two at once would spoil each other.
int login(const Value& params);

// The watch page of `movieId` (optional `option`), logging in once with `username` and
// `password` when the page says the user is logged out and AutoLogin is set. Answers the
// canonical movie id (ReturnMovieId) or the page text of the fetch that decided; null on
// failure.
Value requestMoviePage(const Value& params, bool AutoLogin, bool ReturnMovieId);

// Whether a page is shown to a logged-in user (it has no link to the login form). Null: no.
bool isLoggedIn(const Value& pageText);
// The id of the page's canonical link; null without one.
Value parseMovieId(const Value& pageText);

// ---- movie information and comments ----

Value getMovieDetail(const Value& params);      // ThumbInfo, or null
// Whether a ThumbInfo describes a movie: the service's answer for a deleted or unknown one
// parses to a record without the movie's id and title, which callers treat as no record.
bool isMovieDetail(const Value& thumbInfo);
Value getMovieInfo(const Value& params);        // FlvInfo with aliasMovieId, empty, or null
Value getThreadKey(const std::string& movieId); // ThreadKeyInfo, empty, or null
// The comment count for a length, or for version "20090904" the thread-leaves text.
std::string getCommentNumFromLength(const std::string& length, const std::string& version);
// The message-server packet (text), or null for an unknown version or when a channel
// movie's thread key cannot be fetched.
Value makeCommentRequest(const Value& params, const Value& movieDetail, const Value& movieInfo);
Value getMovieComment(const Value& params);     // array of ChatRecord, or null

// ---- lists and feeds ----

Value getMovieRanking(const Value& params);     // array of RankingItem, or null
Value getMovieSearch(const Value& params);      // SearchPage of SearchItem, or null
// The same; busy (when given) tells whether the null came from the service's busy page.
Value getMovieSearch(const Value& params, bool* busy);
Value getMyListGroup(const Value& params);      // array of MyListGroup, or null
Value getMyList(const Value& params);           // array of MyListItem, or null
Value getUserMyList(const Value& params);       // array of MyListItem, or null
Value getMovieRelation(const Value& params);    // SearchPage of RelationItem, or null
Value getTweetList(const Value& params);        // array of TweetItem, or null
Value getInformation();                         // array of InformationItem, or null

// Adding a movie to the default mylist tells every way it can go wrong.
enum class DefListStatus {
    Added,
    InvalidMovieId,  // nothing was sent
    PageUnavailable, // the watch page could not be fetched
    NotLoggedIn,     // the page stayed logged out (no account, or the login failed)
    NoToken,         // the page carries no add token
    NetworkError,    // the add request got no answer
    HttpError,       // the add request was answered outside 2xx
    Failed,          // the service said "fail"; errorDescription holds its reason
    BadAnswer,       // the answer was not the service's JSON
};
struct DefListResult {
    DefListStatus status = DefListStatus::BadAnswer;
    std::string errorDescription;
    bool ok() const { return status == DefListStatus::Added; }
};
DefListResult addDefList(const Value& params);  // `movieId`, `username`, `password`

// ---- for tests ----

// Multiplies every request's time-out (process-wide), so that tests of time-outs are quick.
void setTimeoutScale(double scale);
double timeoutScale();

}  // namespace WebRequest
