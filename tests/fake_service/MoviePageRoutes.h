#pragma once
// The movie-page answers of the local service beyond its fixtures: thumb info and playback
// information for a few test movies of each kind of file (MP4 or not, with or without an
// economy version), and the thumb info of every sample-catalog movie, so that the sample
// service's movie pages show the title, length, counts, tags and description that its lists
// show.

#include <cstddef>
#include <string>

namespace httplib { struct Response; }

namespace fakeservice {

struct RecordedRequest;

// Test movies: the thumb info's movie_type and size_low.
inline constexpr const char* kMp4WithoutEconomy = "sm80001";  // "mp4", "0"
inline constexpr const char* kMp4WithEconomy = "sm80002";     // "mp4", not "0"
inline constexpr const char* kFlvWithoutEconomy = "sm80003";  // "flv", "0"

// The thumb info of the test movies (their watch pages, playback information and files
// come from FakeService::serveMovie); false for any other request.
bool routeTestMovieThumbInfo(const RecordedRequest& request, httplib::Response& response, const std::string& site);
// The thumb info of a sample-catalog movie; false for any other request. `servedBytes` is the
// size of the movie's file when it is served (0 when not, or not yet).
bool routeSampleThumbInfo(const RecordedRequest& request, httplib::Response& response, const std::string& site,
                          std::size_t servedBytes);

}  // namespace fakeservice
