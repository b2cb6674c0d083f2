/*
 * Checks that Screen resets to a 768×1024 portrait screen with a status bar 20 high. The bar turns
 * sideways in landscape and collapses to zero when hidden. IdleTimer keeps whatever disabled flag
 * it was last given.
 */
#include "platform/foundation/Screen.h"

#include <gtest/gtest.h>

#include "platform/foundation/IdleTimer.h"

namespace Screen = foundation::Screen;
using foundation::InterfaceOrientation;

namespace {

TEST(Screen, StartsAsThePortraitTabletAndTheStatusBarFollowsTheOrientation) {
    Screen::reset();
    EXPECT_EQ(Screen::bounds().size, (foundation::Size{768, 1024}));
    EXPECT_EQ(Screen::statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(Screen::statusBarFrame().size, (foundation::Size{768, 20}));
    Screen::setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // In landscape the bar's sides swap: 20 wide and the full 1024 tall.
    EXPECT_EQ(Screen::statusBarFrame().size, (foundation::Size{20, 1024}));
    Screen::setStatusBarHidden(true);
    EXPECT_EQ(Screen::statusBarFrame().size, (foundation::Size{0, 0}));
    // Reset again so the changed orientation and the hidden bar do not carry into other tests.
    Screen::reset();
}

TEST(IdleTimer, RemembersTheSwitch) {
    foundation::IdleTimer::setDisabled(true);
    EXPECT_TRUE(foundation::IdleTimer::isDisabled());
    foundation::IdleTimer::setDisabled(false);
    EXPECT_FALSE(foundation::IdleTimer::isDisabled());
}

}  // namespace
