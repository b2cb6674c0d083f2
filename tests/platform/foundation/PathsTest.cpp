/*
 * Checks that the standard folders sit under the home set up by TempHome. Also checks that
 * resolveBelow joins only plain relative paths onto a base, refusing empty, absolute, dot-segment,
 * hidden, double-slash and NUL-holding input.
 */
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace paths = foundation::paths;

TEST(Paths, FoldersLiveUnderOrnivoHome) {
    testsupport::TempHome home;
    EXPECT_EQ(paths::documentsDirectory(), home.path() + "/Documents");
    EXPECT_EQ(paths::cachesDirectory(), home.path() + "/Caches");
    EXPECT_EQ(paths::temporaryDirectory(), home.path() + "/tmp");
}

TEST(Paths, JoinRefusesNamesThatLeaveTheFolder) {
    struct Case { std::string rel; bool ok; } cases[] = {
        {"Movies/Downloaded/sm9", true}, {"Movies/My folder", true}, {"", false},
        {"Movies/../etc", false}, {"/etc/passwd", false}, {"Movies/./x", false},
        {"Movies/.hidden", false}, {"Movies//x", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        auto r = paths::resolveBelow("/base", c.rel);
        EXPECT_EQ(r.has_value(), c.ok) << c.rel;
        if (c.ok) {
            // An accepted path is the base, one slash and the relative part, unchanged.
            EXPECT_EQ(*r, "/base/" + c.rel);
        }
    }
}
