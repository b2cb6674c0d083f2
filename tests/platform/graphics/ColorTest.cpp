/*
 * Checks how a Rect treats its edges in containment and intersection, and how a DrawingContext
 * records strokes and fills, applying translation and then restoring the saved state.
 */
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

#include "platform/graphics/DrawingContext.h"
#include "platform/graphics/Geometry.h"

using graphics::Color;
using graphics::Point;
using graphics::Rect;

TEST(GeometryTest, ContainmentTreatsTheMaximumEdgesAsThePlatformDoes) {
    // Rect(10, 10, 20, 20) spans 10 to 30 on both axes. contains admits the minimum edge but not
    // (30, 30); only containsInclusive admits that point.
    Rect r(10, 10, 20, 20);
    EXPECT_TRUE(r.contains({10, 10}));
    EXPECT_FALSE(r.contains({30, 30}));
    EXPECT_TRUE(r.containsInclusive({30, 30}));
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains({0, 0}));
    EXPECT_TRUE(r.intersects(Rect(29, 29, 5, 5)));
    EXPECT_FALSE(r.intersects(Rect(30, 10, 5, 5)));
}

TEST(DrawingContextTest, RecordsStrokesFillsAndTranslation) {
    graphics::DrawingContext ctx;
    ctx.setStrokeColor(Color::blackColor());
    ctx.setLineWidth(1.0);
    ctx.moveTo({268.5, 0});
    ctx.addLineTo({268.5, 100});
    ctx.addLineTo({0, 100});
    ctx.strokePath();
    ctx.save();
    ctx.translate(5, 5);
    ctx.setFillColor(Color::gray(0.88));
    ctx.fillRect(Rect(0, 0, 10, 10));
    ctx.restore();
    ctx.fillRect(Rect(0, 0, 1, 1));
    // The two-segment stroke records one operation per segment, so ops[1] starts where the first
    // segment ends. The two fills bring the total to four.
    ASSERT_EQ(ctx.ops().size(), 4u);
    EXPECT_EQ(ctx.ops()[1].from, (Point{268.5, 100}));
    EXPECT_EQ(ctx.ops()[2].rect, Rect(5, 5, 10, 10));
    EXPECT_TRUE(ctx.ops()[2].color.nearlyEquals(Color::rgba(0.88, 0.88, 0.88)));
    EXPECT_EQ(ctx.ops()[3].rect, Rect(0, 0, 1, 1));
    EXPECT_EQ(ctx.ops()[3].color, Color::blackColor());
}
