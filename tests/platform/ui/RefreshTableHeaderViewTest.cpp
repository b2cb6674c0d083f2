// The pull-to-refresh header over a table, pulled with real drags: its three states, the
// trigger, the loading query, the inset that holds it in view while loading, and the
// last-update line from the delegate's date.
#include "platform/ui/RefreshTableHeaderView.h"

#include <gtest/gtest.h>

#include "platform/foundation/DateFormatter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Rect;
using ui::RefreshState;
using ui::RefreshTableHeaderView;

namespace {

// A list screen as the panes make it: it passes the table's events on, starts a load on
// the trigger and answers whether one runs.
class Pane : public ui::TableViewDataSource, public ui::TableViewDelegate, public ui::RefreshTableHeaderDelegate {
public:
    int numberOfRowsInSection(ui::TableView&, int) override { return rows; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
    void scrollViewDidScroll(ui::ScrollView& s) override { header->refreshScrollViewDidScroll(s); }
    void scrollViewDidEndDragging(ui::ScrollView& s, bool) override { header->refreshScrollViewDidEndDragging(s); }
    void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView&) override {
        ++triggers;
        reloading = true;
    }
    bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView&) override { return reloading; }
    std::optional<foundation::Date> refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView&) override {
        return lastUpdate;
    }
    void doneLoading(ui::TableView& table) {
        reloading = false;
        header->refreshScrollViewDataSourceDidFinishedLoading(table);
    }
    int rows = 3;
    int triggers = 0;
    bool reloading = false;
    std::optional<foundation::Date> lastUpdate;
    std::shared_ptr<RefreshTableHeaderView> header;
};

class RefreshHeaderTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
        table = ui::View::make<ui::TableView>(Rect(0, 44, 256, 700), ui::TableViewStyle::Plain);
        pane = std::make_shared<Pane>();
        table->setDataSource(pane);
        table->setDelegate(pane);
        pane->header = ui::View::make<RefreshTableHeaderView>(Rect(0, -700, 256, 700));
        pane->header->setDelegate(pane);
        table->addSubview(pane->header);
        window->addSubview(table);
        table->reloadData();
    }
    // A drag down the list by the distance, held at its end before lifting.
    void pull(double distance) {
        driver.touchDown({128, 100});
        for (int i = 1; i <= 10; ++i) {
            driver.advance(0.02);
            driver.touchMove({128, 100 + distance * i / 10});
        }
        driver.advance(0.2);  // held still: no glide
        driver.touchMove({128, 100 + distance});
    }
    RefreshTableHeaderView& header() { return *pane->header; }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<Pane> pane;
    ui::TestDriver driver;
};

TEST_F(RefreshHeaderTest, StartsNormalWithItsArrowAndText) {
    EXPECT_EQ(header().state(), RefreshState::Normal);
    EXPECT_EQ(header().statusLabel().text(), RefreshTableHeaderView::kNormalText);
    EXPECT_FALSE(header().arrowView().isHidden());
    EXPECT_TRUE(header().arrowView().image());
    EXPECT_FALSE(header().arrowPointsUp());
    EXPECT_FALSE(header().activityView().isAnimating());
    EXPECT_EQ(header().lastUpdatedLabel().text(), "");
    // Its lines sit at its bottom edge, the part that shows as the list is pulled down.
    EXPECT_EQ(header().lastUpdatedLabel().frame(), Rect(0, 670, 256, 20));
    EXPECT_EQ(header().statusLabel().frame(), Rect(0, 652, 256, 20));
    for (auto* v : std::initializer_list<ui::View*>{&header().lastUpdatedLabel(), &header().statusLabel(),
                                                    &header().arrowView(), &header().activityView()})
        EXPECT_EQ(v->superview().get(), &header());
}

// Pulled past the trigger distance the arrow turns; back above it, it turns again; a
// release short of it loads nothing and the list springs back.
TEST_F(RefreshHeaderTest, PullingPastTheTriggerTurnsTheArrowAndAShortPullLoadsNothing) {
    pull(80);
    EXPECT_EQ(table->contentOffset().y, -80);
    EXPECT_EQ(header().state(), RefreshState::Pulling);
    EXPECT_EQ(header().statusLabel().text(), RefreshTableHeaderView::kPullingText);
    EXPECT_TRUE(header().arrowPointsUp());
    EXPECT_NE(header().arrowView().image(), nullptr);
    driver.touchMove({128, 150});  // back up to -50
    EXPECT_EQ(header().state(), RefreshState::Normal);
    EXPECT_FALSE(header().arrowPointsUp());
    driver.touchUp();
    driver.advance(1);
    EXPECT_EQ(pane->triggers, 0);
    EXPECT_EQ(header().state(), RefreshState::Normal);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->contentInset().top, 0);
}

// Let go past the trigger: the delegate loads, the spinner turns, the inset holds the
// header in view; the finished load puts the list back and shows the last-update date.
TEST_F(RefreshHeaderTest, ReleasingPastTheTriggerLoadsAndHoldsTheHeaderUntilDone) {
    pull(90);
    driver.touchUp();
    EXPECT_EQ(pane->triggers, 1);
    EXPECT_EQ(header().state(), RefreshState::Loading);
    EXPECT_EQ(header().statusLabel().text(), RefreshTableHeaderView::kLoadingText);
    EXPECT_TRUE(header().arrowView().isHidden());
    EXPECT_TRUE(header().activityView().isAnimating());
    driver.advance(1);
    EXPECT_EQ(table->contentInset().top, RefreshTableHeaderView::kLoadingInset);
    EXPECT_EQ(table->contentOffset().y, -RefreshTableHeaderView::kLoadingInset) << "rests with the header in view";

    // Pulling again while loading triggers nothing.
    pull(100);
    driver.touchUp();
    driver.advance(1);
    EXPECT_EQ(pane->triggers, 1);
    EXPECT_EQ(table->contentOffset().y, -60);

    pane->lastUpdate = foundation::DateFormatter("yyyy/MM/dd HH:mm:ss").dateFromString("2012/06/15 10:00:00");
    pane->doneLoading(*table);
    EXPECT_EQ(header().state(), RefreshState::Normal);
    EXPECT_FALSE(header().activityView().isAnimating());
    EXPECT_EQ(header().lastUpdatedLabel().text(), "2012/06/15 10:00");
    EXPECT_EQ(table->contentInset().top, 0);
    driver.advance(1);
    EXPECT_EQ(table->contentOffset().y, 0) << "the list went back up over the header";
}

// While the owner says a load runs (started elsewhere), a pull neither turns the arrow
// nor triggers.
TEST_F(RefreshHeaderTest, ALoadRunningElsewhereKeepsTheHeaderNormal) {
    pane->reloading = true;
    pull(100);
    EXPECT_EQ(header().state(), RefreshState::Normal);
    driver.touchUp();
    driver.advance(1);
    EXPECT_EQ(pane->triggers, 0);
    EXPECT_EQ(table->contentOffset().y, 0);
}

}  // namespace
