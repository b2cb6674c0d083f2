/*
 * Generates a fixed catalog of sample movies and answers the sample service's catalog requests
 * from it: PNG thumbnails, ranking RSS feeds, search and tag result pages, and mylist JSON and
 * pages. makeMovies derives every movie field from its index through splitmix, so the catalog is
 * the same on every run. sampleMovies builds it once, findSampleMovie indexes it by id, and every
 * answer reads that one vector through pointers. routeSampleCatalog dispatches on the request path
 * and returns false only for paths it does not own. Thumbnails are drawn from a hash of the id and
 * cached under a mutex.
 */
#include "tests/fake_service/SampleCatalog.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "tests/fake_service/FakeService.h"

namespace fakeservice {

namespace {

// ---- the movies ----

struct Category {
    const char* key;
    const char* label;
};

// Every ranking category but "all", which ranks the whole catalog.
const Category kCategories[] = {
    {"music", "音楽"},        {"ent", "エンターテイメント"}, {"anime", "アニメ"},       {"game", "ゲーム"},
    {"radio", "ラジオ"},      {"sport", "スポーツ"},         {"science", "科学"},       {"cooking", "料理"},
    {"politics", "政治"},     {"animal", "動物"},            {"history", "歴史"},       {"nature", "自然"},
    {"lecture", "ニコニコ動画講座"}, {"play", "演奏してみた"}, {"sing", "歌ってみた"},   {"dance", "踊ってみた"},
    {"draw", "描いてみた"},   {"tech", "ニコニコ技術部"},    {"imas", "アイドルマスター"}, {"toho", "東方"},
    {"vocaloid", "VOCALOID"}, {"are", "例のアレ"},           {"diary", "日記"},         {"other", "その他"},
    {"nicoindies", "ニコニコインディーズ"}, {"travel", "旅行"}, {"drive", "車載動画"}, {"handcraft", "ニコニコ手芸部"},
    {"make", "作ってみた"},
};
// kCategoryCount is 29; makeMovies deals movies to categories round robin by index, so each
// category gets every 29th movie.
constexpr int kCategoryCount = sizeof(kCategories) / sizeof(kCategories[0]);
constexpr int kMovieCount = 360;
constexpr int kFirstNumber = 20001;
// The movies the sample service can play lead the catalog (and the overall rankings).
constexpr int kPlayableCount = static_cast<int>(std::size(kSamplePlayableMovies));

// makeMovies picks from these three pools with % 12, so each must keep exactly twelve entries or
// picks either miss entries or read past the end.
const char* const kOpenings[] = {"夏の", "真夜中の", "はじめての", "全力で", "ゆっくり", "本気の", "静かな",
                                 "最強の", "謎の", "懐かしの", "週末の", "雨の日の"};
const char* const kSubjects[] = {"ピアノ演奏", "オリジナル曲", "実況プレイ", "解説", "散歩", "料理教室", "工作",
                                 "ライブ映像", "練習記録", "総集編", "メドレー", "観察日記"};
const char* const kTagPool[] = {"作業用BGM", "ゆっくり実況", "初音ミク", "神回", "癒し", "ネタ",
                                "技術", "猫", "旅", "演奏", "東方アレンジ", "MMD"};

// A fixed integer mix: the same input always gives the same 64-bit output and neighbouring inputs
// give unrelated bits, which makeMovies slices into separate fields.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Folds the bytes of s one at a time and then mixes the result through splitmix; equal strings
// always hash equally, which keeps thumbnails and ranking orders stable across runs.
std::uint64_t hashText(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    return splitmix(h);
}

std::vector<SampleMovie> makeMovies() {
    std::vector<SampleMovie> out;
    out.reserve(kMovieCount);
    const std::int64_t start = 1262304000;  // 2010-01-01
    for (int i = 0; i < kMovieCount; ++i) {
        // Each field below reads a different bit range of r (opening from the low bits, subject
        // from bit 8 up, tags from bits 16 and 24), so the fields vary independently.
        std::uint64_t r = splitmix(static_cast<std::uint64_t>(i) + 7);
        const Category& c = kCategories[i % kCategoryCount];
        SampleMovie m;
        m.id = i < kPlayableCount ? kSamplePlayableMovies[i].id : "sm" + std::to_string(kFirstNumber + i);
        m.category = c.key;
        m.title = std::string(kOpenings[r % 12]) + kSubjects[(r >> 8) % 12] + "【" + c.label + "】 Part" +
                  std::to_string(i / kCategoryCount + 1);
        m.tags = {c.label, kTagPool[(r >> 16) % 12], kTagPool[(r >> 24) % 12], "sample"};
        // When both pool picks coincide the duplicate is dropped, so a movie has three or four
        // tags and tags[1] always exists for the description.
        if (m.tags[1] == m.tags[2]) m.tags.erase(m.tags.begin() + 2);
        // The literal & and <タグ> in the description exercise the HTML, XML and JSON escaping of
        // every answer that prints it.
        m.description = "サンプル動画 " + m.id + " です。カテゴリ: " + c.label + "。 & <タグ> " + m.tags[1];
        m.lengthSeconds = i < kPlayableCount ? kSamplePlayableMovies[i].seconds : 30 + static_cast<int>((r >> 32) % 1800);
        // Views land in 100 to 2,000,099; comments are views divided by 3 to 22 and mylists views
        // divided by 20 to 219, so both stay below views.
        m.views = 100 + static_cast<std::int64_t>((r >> 20) % 2000000);
        m.comments = m.views / (3 + static_cast<std::int64_t>((r >> 40) % 20));
        m.mylists = m.views / (20 + static_cast<std::int64_t>((r >> 44) % 200));
        // Posting times fall within three years of start and the last comment within 100 days
        // after posting, so lastComment is never earlier than posted.
        m.posted = start + static_cast<std::int64_t>((r >> 12) % (86400ULL * 365 * 3));
        m.lastComment = m.posted + static_cast<std::int64_t>((r >> 28) % (86400ULL * 100));
        out.push_back(std::move(m));
    }
    return out;
}

// ---- text helpers ----

std::string escapeHtml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string escapeJson(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A % followed by two hex digits becomes that byte and anything else is copied, with + turned into
// a space only when plusIsSpace is set: "a%20b+c" gives "a b c" with it and "a b+c" without.
std::string decode(const std::string& s, bool plusIsSpace) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// Splits on &, decoding names and values; a part without = maps to an empty value and a repeated
// name keeps its last value.
std::map<std::string, std::string> queryOf(const std::string& q) {
    std::map<std::string, std::string> out;
    std::stringstream ss(q);
    std::string part;
    while (std::getline(ss, part, '&')) {
        auto eq = part.find('=');
        out[decode(part.substr(0, eq), true)] = eq == std::string::npos ? "" : decode(part.substr(eq + 1), true);
    }
    return out;
}

// Inserts a comma before each group of three digits counted from the right: 1234567 gives
// "1,234,567" and 999 stays "999".
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The service writes its dates in Japan time.
std::tm japanTime(std::int64_t unix) {
    // Shifting by nine hours and reading the result as UTC yields Japan wall-clock fields.
    std::time_t t = static_cast<std::time_t>(unix + 9 * 3600);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// Case folding is per byte through std::tolower, so searches ignore the case of ASCII letters,
// matching "MMD" with "mmd".
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ---- pictures ----

void putChunk(std::string& png, const char* type, const std::string& data) {
    // A PNG chunk is the data length, the four-letter type and the data, then the CRC-32 of type
    // plus data, all integers big-endian; the length excludes type and CRC.
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((v >> s) & 0xff);
    };
    be32(static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// rgb must hold w × h × 3 bytes row by row; each row gets a leading filter byte 0 so the decoder
// reads it unfiltered, and the whole image is deflated into one IDAT chunk.
std::string encodePng(int w, int h, const std::vector<unsigned char>& rgb) {
    std::string raw;
    raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 3 + 1));
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * static_cast<size_t>(w) * 3]),
                   static_cast<size_t>(w) * 3);
    }
    // compressBound gives the worst-case size; compress2 writes the real size back into size,
    // which the resize then trims to.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    for (std::uint32_t v : {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)})
        for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xff);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

// Converts hue in degrees [0, 360) and saturation and value in [0, 1] to RGB bytes through six 60°
// sectors; h = 0, s = 1, v = 1 gives 255, 0, 0.
void hsv(double h, double s, double v, unsigned char* out) {
    double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c, r = 0, g = 0, b = 0;
    if (h < 60) r = c, g = x;
    else if (h < 120) r = x, g = c;
    else if (h < 180) g = c, b = x;
    else if (h < 240) g = x, b = c;
    else if (h < 300) r = x, b = c;
    else r = c, b = x;
    out[0] = static_cast<unsigned char>((r + m) * 255);
    out[1] = static_cast<unsigned char>((g + m) * 255);
    out[2] = static_cast<unsigned char>((b + m) * 255);
}

// A gradient in the movie's own hue, a band of a second hue and a white play mark.
std::string drawThumbnail(const std::string& id) {
    const int w = 130, h = 100;
    std::uint64_t r = hashText(id);
    // The second hue lies 120 to 239 degrees from the first, so the band always contrasts with the
    // background.
    double hue = static_cast<double>(r % 360), second = std::fmod(hue + 120 + static_cast<double>((r >> 9) % 120), 360);
    int band = 20 + static_cast<int>((r >> 20) % 50);
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3];
            // The band is the diagonal strip where x + y lies within 12 of band + 60, so its place
            // differs between ids.
            bool inBand = std::abs((x + y) - (band + 60)) < 12;
            // Outside the band, value falls from 0.95 at the top row to about 0.45 at the bottom,
            // which makes the gradient.
            if (inBand) hsv(second, 0.7, 0.95, p);
            else hsv(hue, 0.75, 0.45 + 0.5 * (1.0 - static_cast<double>(y) / h), p);
            // The play mark: a triangle in the middle.
            int dx = x - 55, dy = y - 50;
            // The triangle starts at x = 55 with half-height 15 and narrows to a single row at x =
            // 80, painting near-white over the band or gradient.
            if (dx >= 0 && dx < 26 && std::abs(dy) < 15 - dx * 15 / 26) p[0] = p[1] = p[2] = 250;
        }
    return encodePng(w, h, px);
}

// ---- answers ----

std::string rankingFeed(const std::vector<const SampleMovie*>& list, const std::string& site) {
    // One RSS item per movie in list order with ranks from 1; the item's HTML sits in CDATA, with
    // points shown as views / 10 and the date in Japan time with full-width colons.
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\">\n  <channel>\n    <title>ranking</title>\n";
    int rank = 0;
    for (const SampleMovie* m : list) {
        std::tm t = japanTime(m->posted);
        char date[96];
        std::snprintf(date, sizeof date, "%04d年%02d月%02d日 %02d：%02d：%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        out += "    <item>\n      <title>第" + std::to_string(++rank) + "位：" + escapeHtml(m->title) + "</title>\n";
        out += "      <link>" + site + "/watch/" + m->id + "</link>\n";
        out += "      <description><![CDATA[<p class=\"nico-thumbnail\"><img alt=\"" + escapeHtml(m->title) + "\" src=\"" +
               site + sampleThumbnailPath(m->id) +
               "\" width=\"94\" height=\"70\" border=\"0\"/></p><p class=\"nico-info\"><small><strong class=\"nico-info-number\">" +
               grouped(m->views / 10) + "</strong>pts.｜<strong class=\"nico-info-length\">" + sampleLengthText(m->lengthSeconds) +
               "</strong>｜<strong class=\"nico-info-date\">" + date +
               "</strong> 投稿<br/><strong>合計</strong>&nbsp;再生：<strong class=\"nico-info-total-view\">" + grouped(m->views) +
               "</strong>&nbsp;コメント：<strong class=\"nico-info-total-res\">" + grouped(m->comments) +
               "</strong>&nbsp;マイリスト：<strong class=\"nico-info-total-mylist\">" + grouped(m->mylists) +
               "</strong></small></p>]]></description>\n    </item>\n";
    }
    return out + "  </channel>\n</rss>\n";
}

std::string searchPage(const std::vector<const SampleMovie*>& found, int page, const std::string& site,
                       const std::string& path, const std::string& sortQuery) {
    // page is 1-based: page 2 shows found[size, 2 × size). A page past the end leaves first at or
    // beyond last, so no items are written.
    size_t first = static_cast<size_t>(page - 1) * kSampleSearchPageSize;
    size_t last = std::min(found.size(), first + kSampleSearchPageSize);
    std::string next;
    // The next link appears only when results remain after this page, and it repeats the sort
    // query so the following page keeps the same order.
    if (last < found.size())
        next = "<link rel=\"next\" href=\"" + site + path + "?" + sortQuery + "&amp;page=" + std::to_string(page + 1) + "\">";
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + next +
                      "<title>search</title></head><body>\n<table><tr>\n";
    int block = 0;
    for (size_t i = first; i < last; ++i) {
        const SampleMovie& m = *found[i];
        std::tm t = japanTime(m.posted);
        char date[64];
        std::snprintf(date, sizeof date, "%d年%d月%d日 %d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
        // Item blocks are numbered item1, item2 and so on within each page, and the watch link is
        // relative to the page.
        out += "<div id=\"item" + std::to_string(++block) + "_thumb\" class=\"thumb_frm\">\n<img src=\"" + site +
               sampleThumbnailPath(m.id) + "\" alt=\"\" class=\"img_std96\" /><p class=\"vinfo_length\"><span>" +
               sampleLengthText(m.lengthSeconds) + "</span></p><ul><li class=\"vinfo_view\">" + grouped(m.views) +
               "</li><li class=\"vinfo_res\">" + grouped(m.comments) + "</li><li class=\"vinfo_mylist\">" + grouped(m.mylists) +
               "</li></ul><p class=\"itemTime\">" + date + " 投稿</p><p class=\"itemTitle\"><a href=\"watch/" + m.id +
               "\" class=\"watch\" title=\"" + escapeHtml(m.title) + "\">" + escapeHtml(m.title) +
               "</a></p><p class=\"itemDescription\" title=\"" + escapeHtml(m.description) + "\">" + escapeHtml(m.description) +
               "</p>\n</div>\n<td class=\"info\">" + m.id + "</td>\n";
    }
    return out + "</tr></table>\n</body></html>\n";
}

std::string itemData(const SampleMovie& m, const std::string& site) {
    // Counts are JSON strings while first_retrieve is a bare number of Unix seconds; only the
    // title goes through escapeJson.
    return "{\"video_id\":\"" + m.id + "\",\"title\":\"" + escapeJson(m.title) + "\",\"thumbnail_url\":\"" + site +
           sampleThumbnailPath(m.id) + "\",\"first_retrieve\":" + std::to_string(m.posted) + ",\"view_counter\":\"" +
           std::to_string(m.views) + "\",\"mylist_counter\":\"" + std::to_string(m.mylists) + "\",\"num_res\":\"" +
           std::to_string(m.comments) + "\",\"length_seconds\":\"" + std::to_string(m.lengthSeconds) +
           "\",\"deleted\":\"0\",\"watch_id\":\"" + m.id + "\"}";
}

// The items of a mylist: a fixed stretch of the catalog for each list.
std::vector<const SampleMovie*> mylistMovies(std::uint64_t listNumber, size_t count) {
    std::vector<const SampleMovie*> out;
    const auto& all = sampleMovies();
    std::uint64_t r = splitmix(listNumber);
    // Walks the catalog from a start chosen by splitmix(listNumber) in steps of 7; since 7 and the
    // 360-movie catalog share no factor, a list repeats no movie before 360 items, and a list
    // number always gives the same movies.
    for (size_t i = 0; i < count; ++i) out.push_back(&all[(r + i * 7) % all.size()]);
    return out;
}

struct Group {
    const char* id;
    const char* name;
    size_t count;
};
// count is how many movies mylistMovies gives the group, and the id is also the number it is
// seeded with.
const Group kGroups[] = {{"101", "お気に入り", 20}, {"102", "作業用BGM", 12}, {"103", "あとで見る &amp; 保存", 8}};

std::string mylistItems(const std::vector<const SampleMovie*>& list, const std::string& site) {
    std::string out = "{\"mylistitem\":[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ",";
        // item_id is 1300000000 plus the position in the list, so ids start over in every list.
        out += "{\"item_type\":\"0\",\"item_id\":\"" + std::to_string(1300000000 + i) + "\",\"description\":\"\",\"item_data\":" +
               itemData(*list[i], site) + "}";
    }
    return out + "],\"status\":\"ok\"}";
}

bool digitsOnly(const std::string& s) {
    // Non-empty and only ASCII digits; the public mylist route relies on this before calling
    // std::stoull.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

const std::vector<SampleMovie>& sampleMovies() {
    // Built on the first call; every pointer handed out below refers into this one vector, so it
    // must never be changed.
    static const std::vector<SampleMovie> movies = makeMovies();
    return movies;
}

const SampleMovie* findSampleMovie(const std::string& id) {
    // Maps each id to its element in sampleMovies(), built once; an unknown id gives nullptr.
    static const std::map<std::string, const SampleMovie*> byId = [] {
        std::map<std::string, const SampleMovie*> m;
        for (const auto& movie : sampleMovies()) m[movie.id] = &movie;
        return m;
    }();
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

const SamplePlayableMovie* findSamplePlayableMovie(const std::string& id) {
    for (const auto& m : kSamplePlayableMovies)
        if (id == m.id) return &m;
    return nullptr;
}

std::string sampleLengthText(int seconds) {
    // Minutes and zero-padded seconds: 65 gives "1:05" and 3600 gives "60:00".
    return std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60);
}

std::string sampleThumbnailPath(const std::string& id) { return "/sample/thumb/" + id + ".png"; }

std::string sampleThumbnailPng(const std::string& id) {
    // The mutex covers both the lookup and the drawing, so each id is drawn once even under
    // concurrent requests; callers get a copy of the cached bytes.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::string>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[id];
    if (!slot) slot = std::make_shared<const std::string>(drawThumbnail(id));
    return *slot;
}

std::vector<const SampleMovie*> sampleRanking(const std::string& category, const std::string& period,
                                              const std::string& target) {
    // The category's own movies first, then the rest of the catalog, each part ordered by a
    // score that differs per period and target, so every feed is its own list.
    std::vector<std::pair<std::uint64_t, const SampleMovie*>> scored;
    for (const auto& m : sampleMovies()) {
        // Shifting right by three keeps the hash in bits 0 to 60, leaving bits 61 and 62 as flags
        // that outrank any hash difference.
        std::uint64_t score = hashText(m.id + "/" + period + "/" + target) >> 3;
        // For a category, its own movies get bit 62 and sort before all others; for "all" every
        // movie gets bit 62 and the playable ones also bit 61, so they lead the overall feed, in
        // hash order among themselves.
        if (category == "all" || m.category == category) score |= 1ULL << 62;
        if (category == "all" && &m - sampleMovies().data() < kPlayableCount) score |= 1ULL << 61 | 1ULL << 62;
        scored.emplace_back(score, &m);
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const SampleMovie*> out;
    // Only the first kSampleRankingSize entries of the descending order are kept.
    for (size_t i = 0; i < scored.size() && out.size() < static_cast<size_t>(kSampleRankingSize); ++i)
        out.push_back(scored[i].second);
    return out;
}

bool routeSampleCatalog(const RecordedRequest& r, httplib::Response& res, const std::string& site, bool loggedIn) {
    const std::string& p = r.path;
    auto starts = [&](const char* prefix) { return p.rfind(prefix, 0) == 0; };
    auto json = [&](const std::string& body) { res.set_content(body, "application/json; charset=utf-8"); };
    const char* noAuth = R"({"status":"fail","error":{"code":"NOAUTH","description":"ログインしてください"}})";

    // A name that is not <catalog id>.png is answered 404 but still counts as handled, so no later
    // route sees it.
    if (starts("/sample/thumb/")) {
        std::string name = p.substr(std::string("/sample/thumb/").size());
        if (name.size() < 5 || name.substr(name.size() - 4) != ".png" || !findSampleMovie(name.substr(0, name.size() - 4))) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return true;
        }
        res.set_content(sampleThumbnailPng(name.substr(0, name.size() - 4)), "image/png");
        return true;
    }
    if (starts("/ranking/")) {
        // /ranking/<target>/<period>/<category>
        std::vector<std::string> parts;
        // Skips the nine characters of "/ranking/"; the rest must split into exactly target,
        // period and category, each from its known list, or the answer is 404.
        std::stringstream ss(p.substr(9));
        for (std::string s; std::getline(ss, s, '/');) parts.push_back(s);
        static const std::vector<std::string> targets = {"fav", "view", "res", "mylist"};
        static const std::vector<std::string> periods = {"hourly", "daily", "weekly", "monthly", "total"};
        bool known = parts.size() == 3 && std::count(targets.begin(), targets.end(), parts[0]) &&
                     std::count(periods.begin(), periods.end(), parts[1]) &&
                     (parts[2] == "all" || std::any_of(std::begin(kCategories), std::end(kCategories),
                                                       [&](const Category& c) { return parts[2] == c.key; }));
        if (!known) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return true;
        }
        // sampleRanking takes category, period, target, the reverse of the path order.
        res.set_content(rankingFeed(sampleRanking(parts[2], parts[1], parts[0]), site), "application/rss+xml; charset=utf-8");
        return true;
    }
    if (starts("/search/") || starts("/tag/")) {
        bool tag = starts("/tag/");
        // The keyword is whatever follows the second slash, percent-decoded with + kept as a plus.
        std::string text = decode(p.substr(p.find('/', 1) + 1), false);
        // The busy keyword gets a busy notice with status 200 instead of any results.
        if (!tag && text == kSampleBusyKeyword) {
            res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>busy</title></head><body>"
                            "<h1>混雑中です</h1><p>しばらくお待ちください</p></body></html>",
                            "text/html; charset=utf-8");
            return true;
        }
        auto q = queryOf(r.query);
        if (!tag && text == kSampleRepeatKeyword) {
            std::vector<const SampleMovie*> some;
            for (size_t i = 0; i < 5; ++i) some.push_back(&sampleMovies()[i]);
            std::string page = searchPage(some, 1, site, p, "sort=f&amp;order=d");
            // The first page links to the second, every later one back to the first.
            int asked = std::max(1, std::atoi(q["page"].c_str()));
            std::string back = "<link rel=\"next\" href=\"" + site + p + "?page=" + (asked == 1 ? "2" : "1") + "\">";
            // The extra next link goes just before <title>, so a pager that follows next links
            // cycles between pages 1 and 2 without end.
            page.insert(page.find("<title>"), back);
            res.set_content(page, "text/html; charset=utf-8");
            return true;
        }
        std::vector<const SampleMovie*> found;
        std::string needle = lower(text);
        for (const auto& m : sampleMovies()) {
            bool hit = false;
            // Tag search needs a whole tag equal to the keyword ignoring case; keyword search
            // looks inside the title, description or any tag, and an empty keyword matches
            // nothing.
            if (tag) {
                hit = std::any_of(m.tags.begin(), m.tags.end(), [&](const std::string& t) { return lower(t) == needle; });
            } else if (!needle.empty()) {
                hit = lower(m.title).find(needle) != std::string::npos || lower(m.description).find(needle) != std::string::npos ||
                      std::any_of(m.tags.begin(), m.tags.end(), [&](const std::string& t) { return lower(t).find(needle) != std::string::npos; });
            }
            if (hit) found.push_back(&m);
        }
        // Only the first letter of sort is read: v views, r comments, m mylists, l length, n last
        // comment, anything else posting time; order is descending unless it is "a".
        std::string sort = q["sort"].empty() ? "f" : q["sort"];
        bool ascending = q["order"] == "a";
        auto key = [&](const SampleMovie* m) -> std::int64_t {
            switch (sort[0]) {
            case 'v': return m->views;
            case 'r': return m->comments;
            case 'm': return m->mylists;
            case 'l': return m->lengthSeconds;
            case 'n': return m->lastComment;
            default: return m->posted;
            }
        };
        // stable_sort keeps catalog order among equal keys, so repeated requests page identically.
        std::stable_sort(found.begin(), found.end(), [&](const SampleMovie* a, const SampleMovie* b) {
            return ascending ? key(a) < key(b) : key(a) > key(b);
        });
        // atoi gives 0 for a missing or non-numeric page, which max turns into 1.
        int page = std::max(1, std::atoi(q["page"].c_str()));
        std::string sortQuery = "sort=" + sort + "&amp;order=" + (ascending ? "a" : "d");
        res.set_content(searchPage(found, page, site, p, sortQuery), "text/html; charset=utf-8");
        return true;
    }
    if (p == "/api/mylistgroup/list") {
        // The comma operator sets the NOAUTH failure body and then returns true, so the request
        // counts as handled.
        if (!loggedIn) return json(noAuth), true;
        std::string out = "{\"mylistgroup\":[";
        for (size_t i = 0; i < std::size(kGroups); ++i) {
            if (i) out += ",";
            // Group names are written as they stand, not through escapeJson; sort_order is the
            // group's position in kGroups.
            out += std::string("{\"id\":\"") + kGroups[i].id + "\",\"user_id\":\"12345\",\"name\":\"" + kGroups[i].name +
                   "\",\"description\":\"\",\"public\":\"1\",\"default_sort\":\"1\",\"sort_order\":\"" + std::to_string(i) + "\"}";
        }
        json(out + "],\"status\":\"ok\"}");
        return true;
    }
    if (p == "/api/deflist/list") {
        if (!loggedIn) return json(noAuth), true;
        // The default list is mylist number 1 with 15 items.
        json(mylistItems(mylistMovies(1, 15), site));
        return true;
    }
    if (p == "/api/mylist/list") {
        if (!loggedIn) return json(noAuth), true;
        // group_id comes from the form body; an id not in kGroups gets NONEXIST, so stoull below
        // only sees one of the known ids.
        std::string groupId = r.form()["group_id"];
        auto g = std::find_if(std::begin(kGroups), std::end(kGroups), [&](const Group& x) { return groupId == x.id; });
        if (g == std::end(kGroups)) return json(R"({"status":"fail","error":{"code":"NONEXIST"}})"), true;
        json(mylistItems(mylistMovies(std::stoull(groupId), g->count), site));
        return true;
    }
    if (starts("/mylist/")) {
        std::string id = p.substr(8);
        // At most 12 digits keeps stoull within range; any other id returns false so another route
        // may answer.
        if (!digitsOnly(id) || id.size() > 12) return false;
        auto list = mylistMovies(std::stoull(id), 10);
        // The page carries the list only as script preload calls, with item_type a number here and
        // item_ids counting up from 1300000000 as in the JSON API.
        std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>public mylist</title>\n"
                          "<script type=\"text/javascript\">\n\tMylistGroup.preloadSingle(" + id + ", {\"id\":\"" + id +
                          "\",\"name\":\"public\"});\n\tMylist.preload(" + id + ", [";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out += ",\n\t";
            out += "{\"item_type\":0,\"item_id\":\"" + std::to_string(1300000000 + i) + "\",\"item_data\":" + itemData(*list[i], site) + "}";
        }
        res.set_content(out + "]);\n</script></head><body></body></html>\n", "text/html; charset=utf-8");
        return true;
    }
    // Paths this function does not know are left to the caller.
    return false;
}

}  // namespace fakeservice
