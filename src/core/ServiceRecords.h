#pragma once
// The records the service client takes and gives: Value dictionaries keyed by the service's
// own field names. These constants are the keys, so that a typo is a compile error rather
// than a silently missing entry. Every entry is text unless its comment says otherwise.

namespace RequestParams {
inline constexpr const char* movieId = "movieId";
inline constexpr const char* username = "username";
inline constexpr const char* password = "password";
inline constexpr const char* option = "option";             // "eco=1" asks for the economy file
inline constexpr const char* movieComment = "movieComment"; // comment version "20090904" / "20061206"
inline constexpr const char* sort = "sort";
inline constexpr const char* time = "time";
inline constexpr const char* category = "category";
inline constexpr const char* url = "url";
inline constexpr const char* searchText = "searchText";
inline constexpr const char* page = "page";
inline constexpr const char* groupId = "groupId";           // digits, or "default"
inline constexpr const char* order = "order";
inline constexpr const char* keyword = "keyword";
inline constexpr const char* rpp = "rpp";
}  // namespace RequestParams

// One entry per child element of the thumb element, plus `tags` (array of text).
namespace ThumbInfo {
inline constexpr const char* video_id = "video_id";
inline constexpr const char* title = "title";
inline constexpr const char* description = "description";
inline constexpr const char* thumbnail_url = "thumbnail_url";
inline constexpr const char* first_retrieve = "first_retrieve";
inline constexpr const char* length = "length";             // "m:ss", minutes not limited to 59
inline constexpr const char* movie_type = "movie_type";
inline constexpr const char* size_low = "size_low";
inline constexpr const char* view_counter = "view_counter";
inline constexpr const char* comment_num = "comment_num";
inline constexpr const char* mylist_counter = "mylist_counter";
inline constexpr const char* user_id = "user_id";
inline constexpr const char* tags = "tags";
// Added by the screens that hold the record.
inline constexpr const char* thumbnail = "thumbnail";       // image
inline constexpr const char* isCached = "isCached";         // bool
inline constexpr const char* moviePath = "moviePath";       // stored variant only
inline constexpr const char* commentDate = "commentDate";   // stored variant only, date
}  // namespace ThumbInfo

// One entry per key of the playback-information answer, plus `aliasMovieId`.
namespace FlvInfo {
inline constexpr const char* url = "url";
inline constexpr const char* ms = "ms";
inline constexpr const char* thread_id = "thread_id";
inline constexpr const char* user_id = "user_id";
inline constexpr const char* aliasMovieId = "aliasMovieId";
}  // namespace FlvInfo

namespace ThreadKeyInfo {
inline constexpr const char* threadkey = "threadkey";
inline constexpr const char* force_184 = "force_184";
}  // namespace ThreadKeyInfo

// One per chat element; an attribute missing from the element is missing here, except
// `user_id` ("0") and `body` ("" for an empty element).
namespace ChatRecord {
inline constexpr const char* no = "no";
inline constexpr const char* vpos = "vpos";                 // hundredths of a second
inline constexpr const char* mail = "mail";
inline constexpr const char* date = "date";                 // Unix seconds
inline constexpr const char* user_id = "user_id";
inline constexpr const char* body = "body";
}  // namespace ChatRecord

// One entry per child element of an RSS item, plus what the description and link give.
namespace RankingItem {
inline constexpr const char* title = "title";
inline constexpr const char* link = "link";
inline constexpr const char* description = "description";
inline constexpr const char* date = "date";
inline constexpr const char* viewCounter = "viewCounter";
inline constexpr const char* commentNum = "commentNum";
inline constexpr const char* mylistCounter = "mylistCounter";
inline constexpr const char* duration = "duration";
inline constexpr const char* thumbUrl = "thumbUrl";
inline constexpr const char* movieId = "movieId";
}  // namespace RankingItem

namespace SearchItem {
inline constexpr const char* thumbUrl = "thumbUrl";
inline constexpr const char* duration = "duration";
inline constexpr const char* viewCounter = "viewCounter";
inline constexpr const char* commentNum = "commentNum";
inline constexpr const char* mylistCounter = "mylistCounter";
inline constexpr const char* posted = "posted";
inline constexpr const char* url = "url";
inline constexpr const char* title = "title";
inline constexpr const char* description = "description";
inline constexpr const char* movieId = "movieId";
}  // namespace SearchItem

namespace SearchPage {
inline constexpr const char* items = "items";               // array of SearchItem or RelationItem
inline constexpr const char* nextPage = "nextPage";
}  // namespace SearchPage

// The service's JSON objects, passed through unchanged.
namespace MyListGroup {
inline constexpr const char* id = "id";
inline constexpr const char* name = "name";
}  // namespace MyListGroup

namespace MyListItem {
inline constexpr const char* watch_id = "watch_id";
inline constexpr const char* title = "title";
inline constexpr const char* thumbnail_url = "thumbnail_url";
inline constexpr const char* length_seconds = "length_seconds";
inline constexpr const char* first_retrieve = "first_retrieve";
inline constexpr const char* view_counter = "view_counter";
inline constexpr const char* num_res = "num_res";
inline constexpr const char* mylist_counter = "mylist_counter";
}  // namespace MyListItem

// One entry per child element of a video element.
namespace RelationItem {
inline constexpr const char* url = "url";
inline constexpr const char* thumbnail = "thumbnail";
inline constexpr const char* title = "title";
inline constexpr const char* view = "view";
inline constexpr const char* comment = "comment";
inline constexpr const char* mylist = "mylist";
inline constexpr const char* length = "length";
inline constexpr const char* time = "time";
}  // namespace RelationItem

namespace TweetItem {
inline constexpr const char* from_user = "from_user";
inline constexpr const char* created_at = "created_at";
inline constexpr const char* text = "text";
inline constexpr const char* profile_image_url = "profile_image_url";
}  // namespace TweetItem

namespace InformationItem {
inline constexpr const char* createdAt = "createdAt";
inline constexpr const char* title = "title";
inline constexpr const char* body = "body";
}  // namespace InformationItem

// The result of a login.
enum _WEBREQUEST_RETURN_CODE {
    WEBREQUEST_ERROR = 11,
    WEBREQUEST_LOGIN_LOCK = 12,
    WEBREQUEST_LOGIN_OK = 13,
    WEBREQUEST_LOGIN_ERROR = 14,
};
