// The program in a real window under Xvfb against the local service with its sample
// catalog, driven by real X input: a click on a ranking category opens that ranking, whose
// rows show their thumbnails.
#include <gtest/gtest.h>

#include <algorithm>

#include "BrowseTestFixture.h"
#include "tests/support/ProgramWindow.h"

namespace browsetest {
namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

// Pixels of strong colour inside the panels' area: the category list is grey on white, so
// these are the thumbnails.
long colourfulPixels(cairo_surface_t* s, const ProgramWindow::Placement& at) {
    long n = 0;
    for (int y = at.screenY(20); y < at.screenY(1000); ++y)
        for (int x = at.screenX(268); x < at.screenX(768); ++x) {
            Pixel p = testsupport::pixelAt(s, x, y);
            n += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90;
        }
    return n;
}

TEST(RankingWindowTest, AClickOnACategoryOpensItsRankingWithThumbnails) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    auto& svc = service();
    ASSERT_TRUE(svc.running());
    svc.useSampleCatalog(true);
    svc.clearFaults();
    svc.clearRequests();
    ProgramWindow::Options options;
    options.environment = svc.environment();
    options.environment.push_back({"ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile()});
    options.environment.push_back({"ORNIVO_HOME", testsupport::makeTempDir("ornivo-browse-home")});
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << window.log();
    const auto& at = window.placement();

    cairo_surface_t* first = window.screenshot("categories");
    EXPECT_LT(colourfulPixels(first, at), 200) << "the category list has no pictures; screenshots in " << window.folder();
    cairo_surface_destroy(first);

    // The second category row, "音楽", 44 points high below the status bar.
    window.clickAt(268 + 250, 20 + 44 + 22);
    const long enough = long(5 * 60 * 45 * at.scale * at.scale);
    cairo_surface_t* opened = window.screenshotUntil("ranking", [&](cairo_surface_t* s) { return colourfulPixels(s, at) > enough; });
    EXPECT_GT(colourfulPixels(opened, at), enough) << "the ranking's rows show their thumbnails; screenshots in " << window.folder();
    cairo_surface_destroy(opened);

    auto feeds = svc.requests("/ranking/");
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].path, "/ranking/fav/hourly/music");
    EXPECT_GE(svc.requests("/sample/thumb/").size(), 5u);
    EXPECT_EQ(window.stop(), 0) << window.log();
}

}  // namespace
}  // namespace browsetest
