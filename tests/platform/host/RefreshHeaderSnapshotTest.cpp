// The pull-to-refresh header in its three states over the Twitter pane's kind of table,
// pulled with real drags and drawn by the renderer against a stored image: pulled a
// little (normal: the arrow down), pulled past the trigger and held (pulling: the arrow
// up), let go (loading: the spinner, held in view by the inset). Each shows the last
// update in the program's own words.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "SnapshotCompare.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "screens/shell/RefreshHeaderViewEx.h"

using graphics::Color;
using graphics::Rect;

namespace {

class Pane : public ui::TableViewDataSource, public ui::TableViewDelegate, public RefreshHeaderViewDelegate {
public:
    int numberOfRowsInSection(ui::TableView&, int) override { return 6; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override {
        auto c = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        c->textLabel()->setText("ツイート " + std::to_string(p.row + 1));
        return c;
    }
    void scrollViewDidScroll(ui::ScrollView& s) override { header->refreshScrollViewDidScroll(s); }
    void scrollViewDidEndDragging(ui::ScrollView& s, bool) override { header->refreshScrollViewDidEndDragging(s); }
    void refreshTableHeaderDidTriggerRefresh(ui::RefreshTableHeaderView&) override { reloading = true; }
    bool refreshTableHeaderDataSourceIsLoading(ui::RefreshTableHeaderView&) override { return reloading; }
    std::optional<foundation::Date> refreshTableHeaderDataSourceLastUpdated(ui::RefreshTableHeaderView&) override {
        return foundation::DateFormatter("yyyy/MM/dd HH:mm:ss").dateFromString("2012/06/15 10:00:00");
    }
    bool reloading = false;
    std::shared_ptr<RefreshHeaderViewEx> header;
};

class RefreshHeaderSnapshotTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        foundation::UserDefaults::resetStandard();
    }
    void TearDown() override {
        foundation::UserDefaults::resetStandard();
        HostTest::TearDown();
    }
    testsupport::TempHome home_;
};

TEST_F(RefreshHeaderSnapshotTest, NormalPullingAndLoading) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 780, 320));
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    std::vector<std::shared_ptr<Pane>> panes;
    std::vector<std::shared_ptr<ui::TableView>> tables;
    for (int i = 0; i < 3; ++i) {
        auto table = ui::View::make<ui::TableView>(Rect(4 + 260.0 * i, 0, 256, 320), ui::TableViewStyle::Plain);
        table->setClipsToBounds(true);
        auto pane = std::make_shared<Pane>();
        table->setDataSource(pane);
        table->setDelegate(pane);
        pane->header = ui::View::make<RefreshHeaderViewEx>(Rect(0, -320, 256, 320), "grayArrow", Color::darkGrayColor());
        pane->header->setDelegate(pane);
        table->addSubview(pane->header);
        pane->header->refreshLastUpdatedDate();
        window->addSubview(table);
        table->reloadData();
        panes.push_back(pane);
        tables.push_back(table);
    }
    ui::TestDriver driver(window);
    auto drag = [&](int column, double distance) {
        double x = 4 + 260.0 * column + 128;
        driver.touchDown({x, 60});
        for (int i = 1; i <= 10; ++i) {
            driver.advance(0.02);
            driver.touchMove({x, 60 + distance * i / 10});
        }
        driver.advance(0.2);
        driver.touchMove({x, 60 + distance});
    };
    tables[0]->setContentOffset({0, -45});  // normal, shown a little
    drag(2, 90);                            // let go past the trigger: loading
    driver.touchUp();
    driver.advance(1);
    drag(1, 80);                            // held past the trigger: pulling
    ASSERT_EQ(panes[0]->header->state(), ui::RefreshState::Normal);
    ASSERT_EQ(panes[1]->header->state(), ui::RefreshState::Pulling);
    ASSERT_EQ(panes[2]->header->state(), ui::RefreshState::Loading);
    ASSERT_EQ(panes[2]->header->lastUpdatedLabel().text(), "最終更新日: 2012/06/15 10:00:00");
    hosttest::expectSnapshotOf(*window, "refresh-header-states");
    driver.touchUp();
}

}  // namespace
