// The browser drawn by the renderer against stored images (tests/fixtures/snapshots), on the
// scripted engine so that the picture repeats: its toolbar (back, forward, reload, the
// movie-id field, the search target and bar, the sort, download and shortcut buttons) on a
// watch page, with the download button enabled, then with the download menu open.
#include <gtest/gtest.h>

#include "BrowserTestFixture.h"
#include "platform/foundation/Screen.h"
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

}  // namespace
