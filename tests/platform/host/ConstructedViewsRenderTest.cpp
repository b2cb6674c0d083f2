// Views that build their children in their constructors draw those children: the list
// placeholder's spinner and text, the pull-to-refresh header's last-update line.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/RefreshHeaderViewEx.h"

using graphics::Color;
using graphics::Rect;
using hosttest::HostTest;

namespace {

// Counts pixels in r whose red channel is below 160, so on a white background only dark ink
// counts; bounds are truncated to ints and the max edges are left out, so {238, 63, 24, 24} checks
// the 576 pixels of x 238..261, y 63..86.
int inkIn(const hosttest::Surface& s, Rect r) {
    int n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) n += s.at(x, y).r < 160;
    return n;
}

// Delegate that always answers with one fixed date, parsed from text in the formatter's own
// pattern, so the header has a last-update time to show.
struct Dated : RefreshHeaderViewDelegate {
    std::optional<foundation::Date> refreshTableHeaderDataSourceLastUpdated(ui::RefreshTableHeaderView&) override {
        return foundation::DateFormatter("yyyy/MM/dd HH:mm:ss").dateFromString("2026/12/16 09:05:07");
    }
};

}  // namespace

TEST_F(HostTest, LoadingPlaceholderDrawsItsSpinnerAndText) {
    auto root = ui::View::make(Rect(0, 0, 500, 300));
    root->setBackgroundColor(Color::whiteColor());
    root->addSubview(ui::View::make<LoadingView>(Rect(0, 0, 500, 300)));
    hosttest::Surface s = draw(*root);
    EXPECT_GT(inkIn(s, {238, 63, 24, 24}), 20) << "the spinner around (250, 75)";
    EXPECT_GT(inkIn(s, {180, 85, 140, 44}), 40) << "the loading text under it";
    EXPECT_EQ(inkIn(s, {0, 150, 500, 150}), 0);
}

TEST_F(HostTest, RefreshHeaderDrawsItsLastUpdateLine) {
    // Runs against fresh standard defaults under a temporary home; the reset at the end keeps
    // whatever the test stored from reaching later tests.
    testsupport::TempHome home;
    foundation::UserDefaults::resetStandard();
    auto root = ui::View::make(Rect(0, 0, 500, 100));
    root->setBackgroundColor(Color::whiteColor());
    auto header = ui::View::make<RefreshHeaderViewEx>(Rect(0, 0, 500, 100));
    root->addSubview(header);
    auto dated = std::make_shared<Dated>();
    header->setDelegate(dated);
    // With the delegate set but no refresh yet, the date band stays blank; the line appears only
    // after refreshLastUpdatedDate.
    EXPECT_EQ(inkIn(draw(*root), {0, 70, 500, 20}), 0);
    header->refreshLastUpdatedDate();
    hosttest::Surface s = draw(*root);
    EXPECT_GT(inkIn(s, {100, 70, 300, 20}), 60) << "the centred date line";
    EXPECT_EQ(inkIn(s, {0, 0, 500, 45}), 0) << "nothing above the arrow and the status line";
    foundation::UserDefaults::resetStandard();
}
