#pragma once
// The service's answers turned into records: pure functions from the answer text (UTF-8)
// to a Value, with no network, so that they can be tested and fuzzed on their own.
// XML is read with libxml2 with no network access, no DTD loading and no entity
// expansion; JSON with nlohmann-json, whose exceptions stop here. Every answer's form is
// bounded before or while it is read (core/XmlAnswer.h, core/JsonAnswer.h, and the page
// rules below); the records past what a screen can use are left out, the first ones kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/AnswerFault.h"
#include "platform/foundation/Value.h"

namespace ServiceParsers {

using foundation::Value;

// Every text a record carries is cut as it is read, at a grapheme boundary, to a size above
// what the service's records carry and far below what a row or a comment could not lay out
// within a frame; a cut text is kept (and shown) as it is, never taken for an error.
// Titles and names (movies, mylists, users, notices, tags): a movie's title runs to a hundred
// characters or so and the samples' to a few dozen bytes; 1 KB keeps 256 characters of any
// script, more than a row shows.
inline constexpr std::size_t kMaxTitleBytes = 1024;
// A tweet is 140 characters, under 1 KB in any script with its entities escaped.
inline constexpr std::size_t kMaxTweetTextBytes = 2 * 1024;
// A comment is a line or two: a thousand characters of any script is more than the overlay
// can show across the screen.
inline constexpr std::size_t kMaxCommentBodyBytes = 4 * 1024;
// A ranking item's description carries its fields around a short excerpt (the sample's is
// 700 bytes); it is read for the fields, never shown.
inline constexpr std::size_t kMaxRankingDescriptionBytes = 16 * 1024;
// Every other text of a record (ids, counts, dates, addresses, commands, short excerpts):
// tens to a few hundred bytes in real records.
inline constexpr std::size_t kMaxRecordFieldBytes = 4 * 1024;
// A movie's description keeps web::kMaxServiceTextBytes (64 KB), what its page shows.

// Thumb info → ThumbInfo. The service's error answer, or text that is not XML, gives an
// empty dictionary.
Value parseThumbInfo(std::string_view xml);

// "key=value&key=value" (playback information, thread key) → dictionary of percent- and
// entity-decoded text. Parts without "=" and pairs that do not decode are skipped.
Value parseKeyValueAnswer(std::string_view text);

// Message-server answer → array of ChatRecord in document order (empty when not XML).
// The packet asks for at most 1,000 comments of the thread and 1,000 of its owner's fork.
inline constexpr std::size_t kMaxComments = 10'000;
Value parseComments(std::string_view xml);

// Ranking RSS → array of RankingItem (empty when not XML).
// A ranking lists the top 100 movies of its category and period.
inline constexpr std::size_t kMaxRankingItems = 300;
Value parseRanking(std::string_view xml);

// Search or tag page → SearchPage; null for the busy page or an empty text. A page that
// breaks the page rules below is an empty answer. It is read in one forward scan, in time
// linear in its bytes whatever it holds; `steps` hears the bytes the scan passed over.
// A page lists 32 movies (its blocks are numbered in two digits); the list adds page by page.
inline constexpr std::size_t kMaxSearchItems = 100;
Value parseSearchPage(std::string_view html, std::size_t* steps = nullptr);
// The service's page that says it is too busy to search now.
bool isBusyPage(std::string_view html);

// The rules of form of the service's HTML pages, checked in one pass over the bytes before
// any pattern reads the page. Its elements carry a handful of attributes each, and it nests
// some twenty deep (elements left open count as open).
inline constexpr std::size_t kMaxPageAttributesPerElement = 256;
inline constexpr int kMaxPageDepth = 256;
AnswerFault htmlPageFormFault(std::string_view html);

// Mylist group list → the "mylistgroup" array; null when not JSON or absent.
// An account has a few dozen mylists at most.
inline constexpr std::size_t kMaxMyListGroups = 100;
Value parseMyListGroups(std::string_view json);

// Mylist items → the "item_data" object of each "mylistitem" element; null when not JSON.
// A mylist holds at most 500 movies (the public page's list too).
inline constexpr std::size_t kMaxMyListItems = 1'000;
Value parseMyListItems(std::string_view json);

// Public mylist page → the "item_data" objects of its preload call; null without one. Read
// as the search page is, with the same count of steps.
Value parsePublicMyListPage(std::string_view html, std::size_t* steps = nullptr);

// Related movies → SearchPage of RelationItem; `page` is the page that was asked for.
// A page of related movies holds 15; the side pane shows one page at a time.
inline constexpr std::size_t kMaxRelatedMovies = 100;
Value parseRelation(std::string_view xml, const std::string& page);

// Tweet search → its "results" array; null when not JSON or absent.
// The search asks for at most 100 tweets a page.
inline constexpr std::size_t kMaxTweets = 200;
Value parseTweets(std::string_view json);

// The notices a feed gives at most, the first in its order: the maker posts a few a month, so
// this is years of them and more than anyone reads down a list of titles, while each costs a
// save on the main thread when the list is replaced.
inline constexpr std::size_t kMaxNotices = 100;

// Information feed → array of InformationItem, null for an answer that is not XML or is an
// error page. The notices are the feed's own items: an item inside another is part of that
// one's body, not a notice of its own. A body is the item's text cut to what the notice page
// shows (web::kMaxServiceTextBytes), read no further than that.
Value parseInformation(std::string_view xml);

// Any JSON text → Value; null when it is not JSON or breaks a rule of form.
Value parseJson(std::string_view text);

// The default-mylist token of a watch page: {item id, token}.
std::optional<std::pair<std::string, std::string>> parseDefListToken(std::string_view page);

// The five entities the service escapes, decoded in one pass ("&amp;lt;" reads "&lt;").
std::string htmlEntityDecode(std::string_view text);

// Strict percent decoding: nullopt for a malformed escape or bytes that are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Group texts of the first match of an ICU pattern, nullopt without a match. Group 0 is the
// whole match. Outside text meets only patterns whose runs stop at a character they cannot
// hold, so that a match is linear in the text.
std::optional<std::vector<std::string>> firstMatch(std::string_view pattern, std::string_view text,
                                                   bool dotAll = false);

}  // namespace ServiceParsers
