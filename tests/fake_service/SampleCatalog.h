#pragma once
// The sample catalog: a few hundred made-up movies with titles, tags, counts and a picture
// each, and the browse routes over them (rankings of every category, period and target;
// keyword and tag searches in pages; mylist groups, their items and public mylists). The
// movie list is plain data so that other areas of the local service can serve the same
// movies (watch pages, thumb info, comments).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace httplib { struct Response; }

namespace fakeservice {

struct RecordedRequest;

struct SampleMovie {
    std::string id;           // "sm" followed by digits
    std::string title;
    std::string description;
    std::vector<std::string> tags;
    std::string category;     // a ranking category key ("music", "game", ...)
    int lengthSeconds = 0;
    std::int64_t views = 0, comments = 0, mylists = 0;
    std::int64_t posted = 0;  // Unix seconds
    std::int64_t lastComment = 0;
};

// Every movie, in a fixed order (the same in every run).
const std::vector<SampleMovie>& sampleMovies();
const SampleMovie* findSampleMovie(const std::string& id);

// The movies whose files the sample service serves (they lead the catalog): the container
// and the length of each file, which is also the movie's length everywhere in the catalog.
struct SamplePlayableMovie {
    const char* id;
    const char* container;  // "flv" or "mp4"
    int seconds;
};
inline constexpr SamplePlayableMovie kSamplePlayableMovies[] = {
    {"sm9", "flv", 40}, {"sm10", "mp4", 45}, {"sm11", "flv", 30}, {"sm101", "mp4", 60}};
const SamplePlayableMovie* findSamplePlayableMovie(const std::string& id);

// A length as the service writes it ("m:ss").
std::string sampleLengthText(int seconds);

// The path of a movie's picture on the local service ("/sample/thumb/<id>.png").
std::string sampleThumbnailPath(const std::string& id);
// A 130 × 100 PNG picture of the movie, drawn in code (its colours follow from the id).
std::string sampleThumbnailPng(const std::string& id);

// The movies of one ranking feed (category × period × target), best first.
std::vector<const SampleMovie*> sampleRanking(const std::string& category, const std::string& period,
                                              const std::string& target);
inline constexpr int kSampleRankingSize = 100;
inline constexpr int kSampleSearchPageSize = 32;
// A keyword search for this text answers the service's busy page.
inline constexpr const char* kSampleBusyKeyword = "busy";
// A keyword search for this text answers a first page that links to page 2 and later pages
// that link back to page 1.
inline constexpr const char* kSampleRepeatKeyword = "repeat";

// Answers a request of the browse routes; false when the path is not one of them. `site` is
// the service's base address; `loggedIn` tells whether the request carries a session.
bool routeSampleCatalog(const RecordedRequest& request, httplib::Response& response, const std::string& site,
                        bool loggedIn);

}  // namespace fakeservice
