/*
 * Builds the XML thumb-info answers for movie pages. A request path "/api/getthumbinfo/<id>" is
 * matched either against three fixed test movies or against the sample catalog, the chosen movie
 * is put into a Thumb record, and thumbXml writes that record out with every text value
 * entity-escaped. Both routes return false when the path or id is not theirs, so the caller can
 * try its other routes. The test movies live in a table built on first use, while each sample
 * thumb is filled in per request from the catalog and the size of the file served so far.
 */
#include "tests/fake_service/MoviePageRoutes.h"

#include <httplib.h>

#include <ctime>

#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

namespace fakeservice {

namespace {

// Escapes the four characters that would break XML text or a double-quoted attribute; apostrophes
// and every other byte, UTF-8 Japanese text included, pass through unchanged.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

struct Thumb {
    // sizeHigh starts at "1000000" so a thumb reports a size even for a sample movie whose file
    // has not been served yet.
    std::string id, title, description, movieType, sizeHigh = "1000000", sizeLow, length, posted;
    long long views = 0, comments = 0, mylists = 0;
    std::vector<std::string> tags;
};

std::string thumbXml(const Thumb& t, const std::string& site) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nicovideo_thumb_response status=\"ok\">\n  <thumb>\n";
    // Every field goes through add, so titles and descriptions holding &, < or > stay well-formed
    // XML.
    auto add = [&](const char* name, const std::string& value) {
        x += std::string("    <") + name + ">" + escaped(value) + "</" + name + ">\n";
    };
    add("video_id", t.id);
    add("title", t.title);
    add("description", t.description);
    add("thumbnail_url", site + "/thumb/" + t.id + ".jpg");
    add("first_retrieve", t.posted);
    add("length", t.length);
    add("movie_type", t.movieType);
    add("size_high", t.sizeHigh);
    add("size_low", t.sizeLow);
    add("view_counter", std::to_string(t.views));
    add("comment_num", std::to_string(t.comments));
    add("mylist_counter", std::to_string(t.mylists));
    add("watch_url", site + "/watch/" + t.id);
    x += "    <tags domain=\"jp\">\n";
    for (const auto& tag : t.tags) x += "      <tag>" + escaped(tag) + "</tag>\n";
    x += "    </tags>\n    <user_id>4</user_id>\n  </thumb>\n</nicovideo_thumb_response>\n";
    return x;
}

// The service writes Japanese time with its offset.
std::string japaneseTime(long long unixSeconds) {
    // Shifting the instant by nine hours and reading it as UTC yields the Japan wall-clock fields,
    // which the format labels +09:00; 0 becomes 1970-01-01T09:00:00+09:00.
    std::time_t t = static_cast<std::time_t>(unixSeconds + 9 * 3600);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+09:00", &tm);
    return buf;
}

const Thumb* testMovie(const std::string& id) {
    // Never destroyed: the server's threads may still answer while the process exits.
    static const std::vector<Thumb>& movies = *new std::vector<Thumb>([] {
        std::vector<Thumb> v;
        auto make = [](const char* id, const char* title, const char* type, const char* low) {
            Thumb t;
            t.id = id;
            t.title = title;
            t.description = std::string("テスト動画 ") + id;
            t.movieType = type;
            t.sizeLow = low;
            t.length = "1:05";
            t.posted = "2012-02-03T04:05:06+09:00";
            t.views = 1234;
            t.comments = 56;
            t.mylists = 7;
            t.tags = {"テスト"};
            return t;
        };
        v.push_back(make(kMp4WithoutEconomy, "MP4 only", "mp4", "0"));
        v.push_back(make(kMp4WithEconomy, "MP4 with economy", "mp4", "200000"));
        v.push_back(make(kFlvWithoutEconomy, "FLV only", "flv", "0"));
        return v;
    }());
    // A linear search over three entries; any other id gives nullptr, which the route turns into
    // false.
    for (const auto& t : movies)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

bool routeTestMovieThumbInfo(const RecordedRequest& r, httplib::Response& res, const std::string& site) {
    const std::string prefix = "/api/getthumbinfo/";
    // rfind at position 0 can only match at the start, so this is a starts-with test; everything
    // after the prefix is the movie id.
    if (r.path.rfind(prefix, 0) != 0) return false;
    const Thumb* t = testMovie(r.path.substr(prefix.size()));
    if (!t) return false;
    res.set_content(thumbXml(*t, site), "text/xml; charset=utf-8");
    return true;
}

bool routeSampleThumbInfo(const RecordedRequest& r, httplib::Response& res, const std::string& site,
                          std::size_t servedBytes) {
    const std::string prefix = "/api/getthumbinfo/";
    if (r.path.rfind(prefix, 0) != 0) return false;
    const SampleMovie* m = findSampleMovie(r.path.substr(prefix.size()));
    if (!m) return false;
    Thumb t;
    t.id = m->id;
    t.title = m->title;
    t.description = m->description;
    // Only the playable movies have a file (the one file is also their economy version, and
    // its size is known once it is served); the others cannot be streamed.
    const SamplePlayableMovie* playable = findSamplePlayableMovie(m->id);
    // A movie that is not playable reports "flv" with size_low "0", the shape of a movie without
    // an economy version.
    t.movieType = playable ? playable->container : "flv";
    // With servedBytes 0 the default "1000000" stays; otherwise the real length is reported, so
    // 524288 bytes gives size_high "524288".
    if (servedBytes) t.sizeHigh = std::to_string(servedBytes);
    t.sizeLow = playable ? t.sizeHigh : "0";
    // Minutes and zero-padded seconds, so 65 seconds shows as "1:05".
    t.length = sampleLengthText(m->lengthSeconds);
    t.posted = japaneseTime(m->posted);
    t.views = m->views;
    t.comments = m->comments;
    t.mylists = m->mylists;
    t.tags = m->tags;
    res.set_content(thumbXml(t, site), "text/xml; charset=utf-8");
    return true;
}

}  // namespace fakeservice
