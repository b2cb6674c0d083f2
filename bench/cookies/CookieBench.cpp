// Stores N cookies with an expiry (so each is saved) into a store backed by a file, through
// answers' Set-Cookie fields (answers of 50 cookies, each answer from a host of a site of its
// own, so that no site's limits drop any) and one by one (each for its own site), and prints
// the time per cookie for each N and the ratio of the largest N's to the smallest's (about 1
// when adding a cookie takes logarithmic time; it grew with N when every change rewrote the
// whole file). Past the store's 3,000 both evict the oldest store-wide, as a long run does.
// Then the web view's exchange with its jar: for jars of growing size in which
// a page changed, added and removed a few cookies, the time of one exchange (what the jar
// changed into the store, then what the jar must change to hold the store) per cookie of
// the jar, and the ratio of the largest jar's to the smallest's (about 1 when the exchange
// is linear in the jar and touches only what changed). Usage: bench_cookies [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/CookieStore.h"
#include "platform/web/CookieExchange.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A text with a number in it, appended in place: GCC 12 at -O3 takes a text put before a
// temporary for an overlapping copy.
std::string numbered(const char* before, std::size_t n, const char* after = "") {
    std::string text = before;
    text += std::to_string(n);
    text += after;
    return text;
}

double perCookie(std::size_t n, bool oneAnswer, const std::string& file) {
    std::filesystem::remove(file);
    auto start = Clock::now();
    {
        net::CookieStore store(file);
        if (oneAnswer) {
            constexpr std::size_t kPerAnswer = 50;  // well within a site's 180 and 8,000 bytes
            std::vector<std::string> fields;
            fields.reserve(kPerAnswer);
            for (std::size_t first = 0; first < n; first += kPerAnswer) {
                fields.clear();
                for (std::size_t i = first; i < std::min(n, first + kPerAnswer); ++i)
                    fields.push_back(numbered("c", i, "=v; Max-Age=3600; Path=/"));
                store.setCookiesFromResponse(numbered("http://www.h", first / kPerAnswer, ".org/"), fields);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i)
                store.setCookie({"c", "v", numbered("h", i, ".org"), "/", std::int64_t{4102444800}, false, false});
        }
        store.flush();
    }
    return seconds(start) / static_cast<double>(n);
}

// One exchange over a jar of n cookies (one site in 90, so that no limit drops any), of
// which a page changed 10, added 10 and removed 10 since the last exchange.
double exchangePerCookie(std::size_t n) {
    net::CookieStore store("");
    const std::int64_t later = 4102444800;
    for (std::size_t i = 0; i < n; ++i)
        store.setCookie({numbered("c", i), std::string(40, 'v'), numbered("h", i / 90, ".org"), "/", later, false, false});
    const std::vector<net::Cookie> base = store.allCookies();
    std::vector<net::Cookie> jar(base.begin() + 10, base.end());  // 10 removed
    for (std::size_t i = 0; i < 10; ++i) jar[i * (jar.size() / 10)].value = "changed";
    for (std::size_t i = 0; i < 10; ++i) jar.push_back({"new" + std::to_string(i), "1", "h0.org", "/", later, false, false});
    auto start = Clock::now();
    web::mergeJarIntoStore(jar, base, store);
    web::JarChanges changes = web::jarChanges(jar, store.allCookies());
    const double took = seconds(start);
    if (changes.add.size() + changes.remove.size() > 40) std::printf("(unexpected: %zu changes)\n", changes.add.size());
    return took / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string dir = std::filesystem::temp_directory_path() / "ornivo-bench-cookies";
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/Cookies.json";
    const std::size_t sizes[] = {1000, 5000, 20000};
    for (bool oneAnswer : {true, false}) {
        std::vector<double> best;
        for (std::size_t n : sizes) {
            double b = 1e9;
            for (int r = 0; r < rounds; ++r) b = std::min(b, perCookie(n, oneAnswer, file));
            best.push_back(b);
            std::printf("%-14s %6zu cookies: %8.2f us per cookie\n", oneAnswer ? "answers of 50" : "one by one", n, b * 1e6);
        }
        std::printf("%-14s ratio per cookie %zu / %zu: %.2f\n", oneAnswer ? "answers of 50" : "one by one", sizes[2], sizes[0],
                    best.back() / best.front());
    }
    std::filesystem::remove_all(dir);

    const std::size_t jars[] = {100, 300, 1000, net::CookieStore::kMaxCookies};  // the store holds no more
    std::vector<double> best;
    for (std::size_t n : jars) {
        double b = 1e9;
        for (int r = 0; r < rounds; ++r) b = std::min(b, exchangePerCookie(n));
        best.push_back(b);
        std::printf("%-14s %6zu cookies: %8.2f us per cookie, %8.2f ms the exchange\n", "exchange", n, b * 1e6,
                    b * 1e3 * static_cast<double>(n));
    }
    std::printf("%-14s ratio per cookie %zu / %zu: %.2f\n", "exchange", jars[3], jars[0], best.back() / best.front());
    return 0;
}
