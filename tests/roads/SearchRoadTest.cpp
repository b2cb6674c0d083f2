// The search road, in the program as users try it: a keyword typed and edited in the search
// bar (select all, a click in its middle, cut and paste), its
// results, the history that now lists the keyword, a result's movie page, a tag of that page
// opening a tag search, and the tag search paged to its second page by scrolling to the
// loading row at the end (with drags, then the mouse wheel). Each step is checked on the
// screen and in what the sample service received; the history also in the home's store.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "RoadFixture.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/SearchBar.h"
#include "tests/fake_service/SampleCatalog.h"

namespace roads {
namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

struct Shot {
    cairo_surface_t* s = nullptr;
    explicit Shot(cairo_surface_t* surface) : s(surface) {}
    ~Shot() {
        if (s) cairo_surface_destroy(s);
    }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;
};

// Pixels of a rectangle given in device points that pass a test.
template <typename Test>
long countIn(cairo_surface_t* s, const ProgramWindow::Placement& at, double x, double y, double w, double h, Test test) {
    long n = 0;
    for (int py = at.screenY(y); py < at.screenY(y + h); ++py)
        for (int px = at.screenX(x); px < at.screenX(x + w); ++px) n += test(testsupport::pixelAt(s, px, py));
    return n;
}
bool colourful(Pixel p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90; }
bool dark(Pixel p) { return p.r + p.g + p.b < 3 * 80; }
bool white(Pixel p) { return p.r > 250 && p.g > 250 && p.b > 250; }

// The movies a search of the sample catalog answers, in the default order (newest first),
// as the sample service sorts them.
std::vector<const fakeservice::SampleMovie*> newestFirst(const std::function<bool(const fakeservice::SampleMovie&)>& hit) {
    std::vector<const fakeservice::SampleMovie*> found;
    for (const auto& m : fakeservice::sampleMovies())
        if (hit(m)) found.push_back(&m);
    std::stable_sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->posted > b->posted; });
    return found;
}

bool hasRequest(const std::vector<std::string>& requests, const std::string& line) {
    return std::find(requests.begin(), requests.end(), line) != requests.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        if (l.find("/thumb/") == std::string::npos) out += l + "\n";
    return out;
}

// The rows of one store table as "a|b" lines, read with the sqlite3 program.
std::vector<std::string> storeRows(const std::string& home, const std::string& query) {
    const std::string command = "sqlite3 '" + home + "/Documents/MovieManage.sqlite' \"" + query + "\" 2>/dev/null";
    std::vector<std::string> rows;
    if (FILE* f = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            std::string l = line;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            rows.push_back(l);
        }
        pclose(f);
    }
    return rows;
}

using SearchRoadTest = RoadTest;

TEST_F(SearchRoadTest, AKeywordItsHistoryAMoviesTagAndTheSecondPageOfTheTagSearch) {
    // The model: "sample" is a tag of every sample movie; the first result's second tag is one
    // of the common ones, whose search has a second page.
    const auto keywordResults = newestFirst([](const fakeservice::SampleMovie& m) {
        return std::find(m.tags.begin(), m.tags.end(), "sample") != m.tags.end();
    });
    ASSERT_GT(keywordResults.size(), size_t(fakeservice::kSampleSearchPageSize));
    const fakeservice::SampleMovie& first = *keywordResults.front();
    ASSERT_GE(first.tags.size(), 2u);
    const std::string tag = first.tags[1];
    const auto tagResults = newestFirst([&](const fakeservice::SampleMovie& m) {
        return std::find(m.tags.begin(), m.tags.end(), tag) != m.tags.end();
    });
    ASSERT_GT(tagResults.size(), size_t(fakeservice::kSampleSearchPageSize)) << tag << " needs a second page";
    std::string encodedTag;
    for (unsigned char c : tag) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encodedTag += c < 0x80 && std::isalnum(c) ? std::string(1, char(c)) : hex;
    }

    auto window = start();
    ASSERT_TRUE(window->started()) << window->log();
    const auto& at = window->placement();
    const std::string shots = " (screenshots in " + window->folder() + ")";

    // 1. The search section: the bar, the keyword segment chosen, an empty history (the two
    // section headers one below the other, no row between them).
    window->clickAt(130, 20 + 50 + 25);
    auto segmentChosen = [&](cairo_surface_t* s) {
        return countIn(s, at, 280, 80, 200, 24, [](Pixel p) { return p.b > 200 && p.r < 120; }) > 2000 * at.scale * at.scale;
    };
    Shot search(window->screenshotUntil("1-search", segmentChosen));
    ASSERT_TRUE(segmentChosen(search.s)) << "the search panel with キーワード chosen" << shots;
    const double historyRow = 20 + 96 + 22;  // below the table header and the first section's header
    EXPECT_LT(countIn(search.s, at, 278, historyRow + 5, 480, 34, dark), 10) << "no history yet" << shots;

    // 2. The keyword typed into the bar and searched: the results' rows with their pictures.
    // The bar being edited shows its caret (blue, in the bar's white field).
    window->clickAt(268 + 200, 20 + 24);
    auto caretInBar = [&](cairo_surface_t* s) {
        return countIn(s, at, 268 + 8, 20 + 7, 480, 34, [](Pixel p) { return p.b > 200 && p.r < 120 && p.g < 150; }) >
               10 * at.scale * at.scale;
    };
    Shot editing(window->screenshotUntil("2-editing", caretInBar));
    EXPECT_TRUE(caretInBar(editing.s)) << "the caret in the edited search bar" << shots;
    // The keyword edited as users edit it: a text replaced through Ctrl+A, a letter typed where
    // a click put the caret in the middle of the text, and an end cut and pasted back.
    window->type("Part1");
    window->key("ctrl+a");
    window->type("smple");
    const double textX = 268 + 8 + 26;  // where the bar's field starts its text
    const auto barFont = ui::SearchBar::textFont();
    window->clickAt(textX + graphics::TextMeasurer::sizeOfLine("s", barFont).width + 2, 20 + 24);
    window->type("a");
    window->key("shift+End");
    window->key("ctrl+x");
    EXPECT_EQ(window->clipboard(), "mple") << "the cut text on the desktop's clipboard";
    window->key("ctrl+v");
    // A right click opens the edit menu (its dark bar below the bar, for want of room above);
    // a click beside it closes it again.
    window->rightClickAt(textX + 20, 20 + 24);
    auto menuBar = [&](cairo_surface_t* s) {
        return countIn(s, at, textX - 20, 20 + 24 + 24 + 4, 140, 28, [](Pixel p) {
                   return std::abs(p.r - 26) < 14 && std::abs(p.g - 26) < 14 && std::abs(p.b - 31) < 14;
               }) > 140 * 28 * 0.6 * at.scale * at.scale;
    };
    Shot menu(window->screenshotUntil("2-edit-menu", menuBar));
    EXPECT_TRUE(menuBar(menu.s)) << "the edit menu" << shots;
    window->clickAt(600, 600);
    Shot closed(window->screenshotUntil("2-edit-menu-closed", [&](cairo_surface_t* s) { return !menuBar(s); }));
    EXPECT_FALSE(menuBar(closed.s)) << "the edit menu closed" << shots;
    window->key("Return");
    // The rows' pictures, below where the side bar's hint may cover them.
    auto rowsWithPictures = [&](cairo_surface_t* s) {
        return countIn(s, at, 278, 400, 62, 500, colourful) > 4 * 45 * 55 * at.scale * at.scale;
    };
    Shot results(window->screenshotUntil("2-results", rowsWithPictures));
    EXPECT_TRUE(rowsWithPictures(results.s)) << "the results show their rows" << shots;
    EXPECT_TRUE(hasRequest(window->sampleRequests(), "GET /search/sample?sort=f&order=d&page=1"))
        << joined(window->sampleRequests());

    // The first search opened a second panel: the side bar's hint lists the panels once. A tap
    // outside it lets it go.
    window->clickAt(150, 700);
    // 3. The history lists the keyword under キーワード, in the search panel now under the results.
    const double stackedX = 57 + 3 + 10;
    auto historyShown = [&](cairo_surface_t* s) {
        return countIn(s, at, stackedX, historyRow + 8, 150, 28, dark) > 60 * at.scale * at.scale;
    };
    Shot history(window->screenshotUntil("3-history", historyShown));
    EXPECT_TRUE(historyShown(history.s)) << "the keyword's history row" << shots;
    const auto entries = storeRows(home(), "select keyword, searchType from SearchHistory");
    ASSERT_EQ(entries.size(), 1u) << "one history entry in the store";
    EXPECT_EQ(entries[0], "sample|0") << "a keyword search (type 0)";

    // 4. The first result opens its movie page: grey page, white action and tag cells.
    window->clickAt(268 + 250, 20 + 52);
    // Its grey fills the panel's left margin once it has slid in, and its tag rows stand
    // once its details have come (the page shows its loading view until then). The page's
    // second tag row is the one at 709 here (rows of 44 points below the description).
    const double tagRow = 709;
    auto moviePage = [&](cairo_surface_t* s) {
        return countIn(s, at, 270, 100, 25, 800, [](Pixel p) { return std::abs(p.r - 224) < 8 && std::abs(p.b - 224) < 8; }) >
                   0.95 * 25 * 800 * at.scale * at.scale &&
               countIn(s, at, 330, tagRow - 18, 300, 36, white) > 6000 * at.scale * at.scale;
    };
    Shot page(window->screenshotUntil("4-movie-page", moviePage));
    ASSERT_TRUE(moviePage(page.s)) << "the movie page of the first result" << shots;
    EXPECT_TRUE(hasRequest(window->sampleRequests(), "GET /api/getthumbinfo/" + first.id))
        << "the page of the first result, " << first.id << ":\n" << joined(window->sampleRequests());

    // 5. The page's second tag row opens that tag's search.
    EXPECT_GT(countIn(page.s, at, 330, tagRow - 18, 300, 36, white), 6000 * at.scale * at.scale) << "a tag row" << shots;
    window->clickAt(268 + 200, tagRow);
    auto tagResultsShown = [&](cairo_surface_t* s) {
        return rowsWithPictures(s) && hasRequest(window->sampleRequests(), "GET /tag/" + encodedTag + "?sort=f&order=d&page=1");
    };
    Shot tagSearch(window->screenshotUntil("5-tag-search", tagResultsShown));
    ASSERT_TRUE(tagResultsShown(tagSearch.s)) << "the search of the tag " << tag << shots << "\n"
                                              << joined(window->sampleRequests());

    // 6. Scrolling to the loading row at the end of the first page asks for the second; the
    // list then goes on past where the first page ended.
    const std::string page2 = "GET /tag/" + encodedTag + "?sort=f&order=d&page=2";
    for (int i = 0; i < 5 && !hasRequest(window->sampleRequests(), page2); ++i) window->dragFrom(518, 950, 518, 100);
    for (int i = 0; i < 30 && !hasRequest(window->sampleRequests(), page2); ++i) usleep(100 * 1000);
    ASSERT_TRUE(hasRequest(window->sampleRequests(), page2)) << joined(window->sampleRequests()) << shots;
    Shot endOfFirst(window->screenshot("6-end-of-first-page"));
    // The mouse wheel goes on scrolling, into the second page's rows.
    for (int i = 0; i < 12; ++i) window->wheelAt(518, 500, false);
    // Where the first page ended, the pictures column now shows other rows.
    auto changedPictures = [&](cairo_surface_t* s) {
        long changed = 0;
        for (int y = at.screenY(25); y < at.screenY(900); y += 3)
            for (int x = at.screenX(278); x < at.screenX(340); x += 3) {
                Pixel a = testsupport::pixelAt(s, x, y), b = testsupport::pixelAt(endOfFirst.s, x, y);
                changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
            }
        return changed;
    };
    auto secondPageRows = [&](cairo_surface_t* s) { return rowsWithPictures(s) && changedPictures(s) > 300; };
    Shot secondPage(window->screenshotUntil("7-second-page", secondPageRows));
    EXPECT_TRUE(secondPageRows(secondPage.s)) << "rows of the second page below the first's" << shots;
    // The rows shown are the second page's: their pictures were asked for.
    const auto requests = window->sampleRequests();
    long secondPagePictures = 0;
    for (size_t i = fakeservice::kSampleSearchPageSize; i < tagResults.size(); ++i)
        secondPagePictures += hasRequest(requests, "GET " + fakeservice::sampleThumbnailPath(tagResults[i]->id));
    EXPECT_GE(secondPagePictures, 5) << "pictures of the second page's rows" << joined(requests);
    EXPECT_FALSE(hasRequest(requests, "GET /tag/" + encodedTag + "?sort=f&order=d&page=3"))
        << "the second page is the last";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), page2), 1) << "the second page is asked for once";

    EXPECT_EQ(window->stop(), 0) << window->log();
}

}  // namespace
}  // namespace roads
