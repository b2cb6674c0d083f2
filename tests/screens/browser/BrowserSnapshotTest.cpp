// The browser drawn by the renderer against stored images (tests/fixtures/snapshots), on the
// scripted engine so that the picture repeats: its toolbar (back, forward, reload, the
// movie-id field, the search target and bar, the sort, download and shortcut buttons) on a
// watch page, with the download button enabled, then with the download menu open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BrowserTestFixture.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/NamedImages.h"
#include "platform/host/Renderer.h"
#include "screens/shell/ShellTags.h"
#include "tests/support/Snapshot.h"

using browsertest::BrowserTest;
using foundation::Value;

namespace {

class BrowserSnapshotTest : public BrowserTest {
protected:
    void SetUp() override {
        foundation::Screen::reset();
        BrowserTest::SetUp();
    }
    void TearDown() override {
        BrowserTest::TearDown();
        foundation::Screen::reset();
    }
    // The browser section of the program, logged in, on the watch page of a sample movie.
    WebBrowserViewController& openWatchPage() {
        signIn();
        launch();
        EXPECT_EQ(WebRequest::login(Value::dict({{"username", fakeservice::kUser}, {"password", fakeservice::kPassword}})),
                  WEBREQUEST_LOGIN_OK);
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_BROWSER);
        browser_ = topPanel<WebBrowserViewController>(GROUP_TAG_BROWSER);
        EXPECT_TRUE(browser_);
        settlePages();
        load(site_ + "/watch/sm9");
        return *browser_;
    }
    void expectSnapshot(const std::string& name) {
        foundation::RunLoop::main().advance(1.0);  // slides and fades end
        testsupport::expectSnapshot(*delegate_->window(), name);
    }
};

TEST_F(BrowserSnapshotTest, TheToolbarOnAWatchPageWithTheDownloadButtonEnabled) {
    auto& browser = openWatchPage();
    ASSERT_EQ(browser.movieId(), "sm9");
    ASSERT_TRUE(browser.barButtonDownload()->isEnabled());
    ASSERT_TRUE(browser.barButtonBack()->isEnabled());
    // The buttons drawn in the toolbar follow their items.
    for (auto* item : {browser.barButtonDownload().get(), browser.barButtonBack().get(), browser.barButtonForward().get()}) {
        auto shown = std::dynamic_pointer_cast<ui::Control>(browser.toolbar()->viewForItem(*item));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->isEnabled(), item->isEnabled());
    }
    expectSnapshot("browser-watch-page");
}

TEST_F(BrowserSnapshotTest, TheDownloadMenuOpenFromItsButton) {
    auto& browser = openWatchPage();
    browser.doDownload(*browser.barButtonDownload());
    ASSERT_EQ(ui::PopoverController::visiblePopovers().size(), 1u);
    expectSnapshot("browser-download-menu");
    ui::PopoverController::visiblePopovers()[0]->dismissPopoverAnimated(false);
}

// The reload button's picture is white on the dark bar, as the bar's other pictures are: the
// reload arrow while the page rests and the stop cross while one loads, each drawn in white
// where its image has ink, with no ink of a colour.
TEST_F(BrowserSnapshotTest, TheReloadAndStopPicturesAreWhite) {
    auto& browser = openWatchPage();
    struct State {
        const char* what;
        bool loading;
        const char* image;
    };
    std::vector<std::vector<bool>> pictures;
    for (const State& state : {State{"at rest", false, "reload.png"}, State{"loading", true, "cancel.png"}}) {
        SCOPED_TRACE(state.what);
        if (state.loading) {
            browser.webView()->loadRequest(web::URLRequest{web::URL(site_ + "/watch/sm9")});
            foundation::RunLoop::main().advance(0.01);
        }
        ASSERT_EQ(browser.barButtonRelaod()->imageName(), state.image);
        auto button = browser.toolbar()->viewForItem(*browser.barButtonRelaod());
        ASSERT_TRUE(button);
        const graphics::Rect r = button->convertRectToView(button->bounds(), nullptr);
        cairo_surface_t* s = host::renderToSurface(*delegate_->window(), 1.0, host::RenderOptions{false, {}});
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        long white = 0, otherInk = 0;
        std::vector<bool> picture;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + size_t(y) * stride + size_t(x) * 4);
                const int red = (v >> 16) & 0xff, green = (v >> 8) & 0xff, blue = v & 0xff;
                const int high = std::max({red, green, blue}), low = std::min({red, green, blue});
                white += low >= 235;
                picture.push_back(low >= 128);
                // The bar's near black and the glyph's edges are grey; ink of a colour is not.
                otherInk += high - low > 24;
            }
        cairo_surface_destroy(s);
        pictures.push_back(picture);
        auto ink = graphics::imageNamed(state.image);
        ASSERT_TRUE(ink);
        long inked = 0;
        for (int y = 0; y < ink->pixelHeight(); ++y)
            for (int x = 0; x < ink->pixelWidth(); ++x) inked += ink->pixelAt(x, y).a >= 235;
        ASSERT_GT(inked, 20);
        EXPECT_GT(white, inked / 2) << "the picture in white";
        EXPECT_EQ(otherInk, 0) << "no ink of a colour";
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the stop cross is not the reload arrow";
    settlePages();
}

}  // namespace
