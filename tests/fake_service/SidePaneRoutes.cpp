/*
 * Serves the side panes' routes from the sample catalog: routeSidePanes matches the path and hands
 * the request to answerRelation, answerTweets or the profile-picture branch, and returns false for
 * any other path. Query strings are split and percent-decoded by queryOf. Related movies come from
 * a fixed stride over sampleMovies, are ordered by the requested key and cut into 15-row XML
 * pages. The tweet search builds JSON from fixed users, phrases and times. Nothing reads a clock
 * or random source, so the same request gets the same answer in every run.
 */
#include "tests/fake_service/SidePaneRoutes.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <sstream>
#include <vector>

#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

namespace fakeservice {

namespace {

// A '%' followed by two hex digits becomes that byte, and '+' becomes a space. A '%' without two
// hex digits after it is copied as it is, so "a%4" stays "a%4".
std::string decoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// A part without '=' maps to an empty value, and a repeated key keeps its last value. For example,
// "video=sm9&page" gives video → "sm9" and page → "".
std::map<std::string, std::string> queryOf(const std::string& q) {
    std::map<std::string, std::string> out;
    std::stringstream ss(q);
    for (std::string part; std::getline(ss, part, '&');) {
        auto eq = part.find('=');
        out[decoded(part.substr(0, eq))] = eq == std::string::npos ? "" : decoded(part.substr(eq + 1));
    }
    return out;
}

// Quotes are left alone, which is enough for element text, the only place videoXml puts these
// strings.
std::string escapeXml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Only a quote or a backslash gets a backslash put before it.
std::string escapeJson(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The movies related to the one at index `of`: a fixed spread over the rest of the catalog.
std::vector<const SampleMovie*> relatedMovies(size_t of) {
    const auto& all = sampleMovies();
    std::vector<const SampleMovie*> out;
    // Steps 13 places at a time around the catalog, wrapping at the end and skipping the movie
    // itself and any repeat. For example, of = 2 in a 300-movie catalog gives indexes 15, 28, 41
    // and so on. The bound of twice the catalog size makes a small catalog end with fewer than
    // kSampleRelatedCount movies instead of looping forever.
    for (size_t k = 1; out.size() < size_t(kSampleRelatedCount) && k < all.size() * 2; ++k) {
        const SampleMovie* m = &all[(of + k * 13) % all.size()];
        if (m != &all[of] && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
    return out;
}

std::string videoXml(const std::string& url, const std::string& thumbnail, const std::string& title, std::int64_t views,
                     std::int64_t comments, std::int64_t mylists, int length, std::int64_t time) {
    return "  <video>\n    <url>" + escapeXml(url) + "</url>\n    <thumbnail>" + escapeXml(thumbnail) +
           "</thumbnail>\n    <title>" + escapeXml(title) + "</title>\n    <view>" + std::to_string(views) +
           "</view>\n    <comment>" + std::to_string(comments) + "</comment>\n    <mylist>" + std::to_string(mylists) +
           "</mylist>\n    <length>" + std::to_string(length) + "</length>\n    <time>" + std::to_string(time) +
           "</time>\n  </video>\n";
}

std::string relationPage(const std::vector<const SampleMovie*>& movies, const std::string& site, int page,
                         const std::string& extra = {}) {
    const int pageSize = 15;
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<related_video status=\"ok\">\n  <total_count>" +
                      std::to_string(movies.size()) + "</total_count>\n  <page_count>" +
                      std::to_string((movies.size() + pageSize - 1) / pageSize) + "</page_count>\n";
    out += extra;
    // Page 1 covers rows 0–14 and page 3 covers rows 30–39. A page past the end gives the header
    // with no rows.
    for (size_t i = size_t(std::max(0, page - 1)) * pageSize; i < movies.size() && i < size_t(page) * pageSize; ++i) {
        const SampleMovie& m = *movies[i];
        out += videoXml(site + "/watch/" + m.id, site + sampleThumbnailPath(m.id), m.title, m.views, m.comments, m.mylists,
                        m.lengthSeconds, m.posted);
    }
    return out + "</related_video>\n";
}

void answerRelation(const RecordedRequest& r, httplib::Response& res, const std::string& site) {
    auto q = queryOf(r.query);
    const std::string video = q["video"], sort = q["sort"], order = q["order"];
    // A missing or non-numeric page reads as 0 from atoi and becomes page 1.
    const int page = std::max(1, std::atoi(q["page"].c_str()));
    const auto& all = sampleMovies();
    std::string extra;
    std::vector<const SampleMovie*> movies;
    if (video == kSampleRelationWithoutWatchPath) {
        // A row that leads to no movie page, first of the page.
        extra = videoXml(site + "/user/12", site + sampleThumbnailPath(all[0].id), "ユーザーのページ", 1, 2, 3, 4, 0);
        // This id has no catalog entry, so the catalog's first movie provides the related rows.
        movies = relatedMovies(0);
    } else {
        auto it = std::find_if(all.begin(), all.end(), [&](const SampleMovie& m) { return m.id == video; });
        // An id that is not in the catalog leaves the list empty, and the answer then has
        // total_count 0 and page_count 0.
        if (it != all.end()) movies = relatedMovies(size_t(it - all.begin()));
    }
    // An unknown sort gives every movie 0, so the stable sort keeps the spread order.
    auto key = [&](const SampleMovie* m) -> std::int64_t {
        if (sort == "r") return m->comments;
        if (sort == "v") return m->views;
        if (sort == "f") return m->posted;
        if (sort == "m") return m->mylists;
        return 0;
    };
    // Sorts best first; "p" keeps the spread order. Because the sort is stable, ties stay in
    // spread order.
    if (sort != "p") std::stable_sort(movies.begin(), movies.end(), [&](auto a, auto b) { return key(a) > key(b); });
    // Reversing gives ascending order, and ties come out reversed as well.
    if (order == "a") std::reverse(movies.begin(), movies.end());
    // The extra row appears only on page 1.
    res.set_content(relationPage(movies, site, page, page == 1 ? extra : std::string()), "text/xml; charset=utf-8");
}

// "Mon, 05 Dec 2011 10:00:00 +0000", as the search wrote its times.
std::string rfc822(std::time_t t) {
    std::tm tm{};
    // Weekday and month names come from the fixed tables rather than the locale, so the text is
    // the same on every machine.
    gmtime_r(&t, &tm);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

const char* const kUsers[] = {"mika_p", "kaito2011", "ren", "sakura_bgm", "tanuki", "nekomimi", "yoshi", "hana"};
constexpr size_t kUserCount = sizeof kUsers / sizeof kUsers[0];

void answerTweets(const RecordedRequest& r, httplib::Response& res, const std::string& site) {
    auto q = queryOf(r.query);
    const std::string keyword = q["q"];
    // A missing rpp reads as 0 and becomes 1. At most 15 results are written, while
    // results_per_page echoes the clamped value.
    const int rpp = std::clamp(std::atoi(q["rpp"].c_str()), 1, 100);
    std::string subject;
    // The default tag gets tweets with no title, "#<id>" of a catalog movie gets its title, and
    // any other keyword gets an empty result list.
    if (keyword == kSampleDefaultHash) {
        subject = "";
    } else if (keyword.size() > 1 && keyword[0] == '#' && findSampleMovie(keyword.substr(1))) {
        subject = findSampleMovie(keyword.substr(1))->title;
    } else {
        res.set_content("{\"results\":[],\"query\":\"" + escapeJson(keyword) + "\"}", "application/json; charset=utf-8");
        return;
    }
    static const char* const kPhrases[] = {
        "見てる", "これは名作", "何回見ても笑える。仕事の合間に見るのが日課になってしまった",
        "BGMにしてる", "作業用に最高です。コメントの流れも含めて一つの作品だと思う。何度でも見返したい",
        "懐かしい", "今日のおすすめ", "ここすき"};
    // Fixed times, like the rest of the catalog, so that what the pane shows is the same every run.
    const std::time_t latest = 1765432800;  // 2025-12-11 06:00:00 UTC
    std::string out = "{\"completed_in\":0.01,\"page\":1,\"query\":\"" + escapeJson(keyword) + "\",\"results\":[";
    for (int i = 0; i < std::min(rpp, 15); ++i) {
        const char* user = kUsers[size_t(i) % kUserCount];
        std::string text = std::string(kPhrases[size_t(i) % 8]);
        // Every third tweet (i = 0, 3, 6, …) starts with the movie's title.
        if (!subject.empty() && i % 3 == 0) text = subject + " " + text;
        text += " " + keyword;
        if (i > 0) out += ",";
        // The first eight tweets are 25 minutes apart (i = 7 is 10500 s before latest). Later ones
        // are whole days back, so i = 8 is 8 days before latest.
        std::time_t at = latest - (i < 8 ? i * 1500 : i * 86400);
        out += "{\"from_user\":\"" + std::string(user) + "\",\"created_at\":\"" + rfc822(at) + "\",\"text\":\"" +
               escapeJson(text) + "\",\"profile_image_url\":\"" + site + "/sample/profile/" + user + ".png\",\"id\":" +
               std::to_string(1000 + i) + "}";
    }
    res.set_content(out + "],\"results_per_page\":" + std::to_string(rpp) + "}", "application/json; charset=utf-8");
}

}  // namespace

bool routeSidePanes(const RecordedRequest& r, httplib::Response& res, const std::string& site) {
    const std::string& p = r.path;
    if (p == "/api/getrelation") {
        answerRelation(r, res, site);
        return true;
    }
    if (p == "/twitter/search.json") {
        answerTweets(r, res, site);
        return true;
    }
    const std::string profile = "/sample/profile/";
    if (p.rfind(profile, 0) == 0) {
        std::string name = p.substr(profile.size());
        // The name must be a known user followed by ".png"; anything else under the prefix gets a
        // 404.
        auto user = std::find_if(std::begin(kUsers), std::end(kUsers), [&](const char* u) { return name == std::string(u) + ".png"; });
        if (user == std::end(kUsers)) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return true;
        }
        // Each user's picture is one of the catalog's pictures.
        const auto& all = sampleMovies();
        // Index times 5 modulo the catalog size; for example, user 3 gets the picture of catalog
        // movie 15.
        res.set_content(sampleThumbnailPng(all[size_t(user - std::begin(kUsers)) * 5 % all.size()].id), "image/png");
        return true;
    }
    return false;
}

}  // namespace fakeservice
