#include "platform/ui/TextLayer.h"

#include <gtest/gtest.h>

#include "platform/ui/Transaction.h"
#include "tests/platform/ui/UiTestFixture.h"

using foundation::RunLoop;
using graphics::Point;
using graphics::Rect;
using ui::AnimatableValue;
using ui::BasicAnimation;
using ui::TextLayer;

namespace {

class TextLayerTest : public UiTest {
protected:
    // A comment layer as the overlay makes it: top-left anchored, sized to its text.
    std::shared_ptr<TextLayer> comment(const std::string& text, Point at) {
        auto layer = TextLayer::create();
        layer->setString(text);
        layer->setFont(graphics::Font::boldSystemFontOfSize(18));
        layer->setFontSize(18);
        layer->setForegroundColor(graphics::Color::rgba(1, 1, 0));
        layer->setShadowOpacity(0.8);
        layer->setShadowOffset({2, 2});
        layer->setShouldRasterize(true);
        layer->setAnchorPoint({0, 0});
        layer->setFrame(Rect(0, 0, 100, 22));
        layer->setPosition(at);
        overlay->addSublayer(layer);
        return layer;
    }
    // Left to right across 5 s, linearly, with its stops recorded.
    BasicAnimation crossing(Point from, Point to) {
        BasicAnimation a;
        a.keyPath = "position";
        a.fromValue = AnimatableValue::point(from);
        a.toValue = AnimatableValue::point(to);
        a.duration = 5.0;
        a.curve = ui::AnimationCurve::Linear;
        a.didStop = [this](bool finished) { stops.push_back({RunLoop::main().now(), finished}); };
        return a;
    }
    std::shared_ptr<ui::Layer> overlay = ui::Layer::create();
    std::vector<std::pair<double, bool>> stops;
};

TEST_F(TextLayerTest, StartsWithThePlatformLookAndKeepsWhatItIsGiven) {
    auto plain = TextLayer::create();
    EXPECT_EQ(plain->string(), "");
    EXPECT_EQ(plain->fontSize(), 36);
    EXPECT_EQ(plain->foregroundColor(), graphics::Color::whiteColor());
    EXPECT_EQ(plain->alignmentMode(), ui::TextAlignmentMode::Natural);
    EXPECT_FALSE(plain->shouldRasterize());

    auto c = comment("弾幕コメント", {440, 23});
    c->setAlignmentMode(ui::TextAlignmentMode::Center);
    EXPECT_EQ(c->drawingFont(), graphics::Font::boldSystemFontOfSize(18));
    c->setFontSize(12);  // a fitted size keeps the face
    EXPECT_EQ(c->drawingFont(), graphics::Font::boldSystemFontOfSize(12));
    // The anchor at the top-left corner: the position is that corner.
    EXPECT_EQ(c->frame(), Rect(440, 23, 100, 22));
    EXPECT_EQ(c->superlayer(), overlay);
}

// The scrolling comment's run: the model keeps the placed position, the presentation moves
// linearly, and the end is told on the run loop's clock once 5 s have passed.
TEST_F(TextLayerTest, LinearPositionAnimationMovesThePresentationAndEndsOnTheClock) {
    RunLoop::main().advance(10);
    auto c = comment("走るコメント", {440, 0});
    c->addAnimation(crossing({440, 0}, {-100, 0}), "Comment");
    struct Step { double after; double x; } steps[] = {{0, 440}, {1, 332}, {2.5, 62}, {1.4, -89.2}};
    for (const auto& s : steps) {
        RunLoop::main().advance(s.after);
        EXPECT_NEAR(c->presentationPosition().x, s.x, 1e-9) << "at " << RunLoop::main().now();
        EXPECT_EQ(c->position(), Point(440, 0));
    }
    EXPECT_TRUE(stops.empty());
    RunLoop::main().advance(0.1);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(stops[0].first, 15, 1e-9);
    EXPECT_TRUE(stops[0].second);
    EXPECT_TRUE(c->animationKeys().empty());
    EXPECT_EQ(c->presentationPosition(), Point(440, 0));  // back beyond the right edge, as placed

    // A caller that sets the model value itself sees it at once, the flight in between.
    c->setPosition({0, 50});
    c->addAnimation(crossing({440, 50}, {0, 50}));
    RunLoop::main().advance(2.5);
    EXPECT_EQ(c->position(), Point(0, 50));
    EXPECT_NEAR(c->presentationPosition().x, 220, 1e-9);
}

// The overlay's clearing: animations removed and layers taken off in one transaction;
// a removed run tells that it did not finish, on the next turn of the loop.
TEST_F(TextLayerTest, ClearingInATransactionStopsTheRunsUnfinished) {
    auto a = comment("一", {440, 0});
    auto b = comment("二", {440, 23});
    a->addAnimation(crossing({440, 0}, {-100, 0}), "Comment");
    b->addAnimation(crossing({440, 23}, {-100, 23}), "Comment");
    RunLoop::main().advance(1);

    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    EXPECT_TRUE(ui::Transaction::disableActions());
    for (auto& l : {a, b}) {
        l->removeAllAnimations();
        l->removeFromSuperlayer();
    }
    ui::Transaction::commit();
    EXPECT_FALSE(ui::Transaction::disableActions());
    EXPECT_EQ(ui::Transaction::depth(), 0);
    EXPECT_TRUE(overlay->sublayers().empty());
    EXPECT_EQ(a->presentationPosition(), Point(440, 0));

    RunLoop::main().advance(0);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_FALSE(stops[0].second);
    EXPECT_FALSE(stops[1].second);
    RunLoop::main().advance(10);
    EXPECT_EQ(stops.size(), 2u);  // no late "finished"
}

TEST_F(TextLayerTest, TransactionsNestAndInnerOnesInheritTheFlag) {
    ui::Transaction::setDisableActions(true);  // nothing open: nothing to set
    EXPECT_FALSE(ui::Transaction::disableActions());
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    ui::Transaction::begin();
    EXPECT_TRUE(ui::Transaction::disableActions());
    ui::Transaction::setDisableActions(false);
    EXPECT_FALSE(ui::Transaction::disableActions());
    ui::Transaction::commit();
    EXPECT_TRUE(ui::Transaction::disableActions());
    EXPECT_EQ(ui::Transaction::depth(), 1);
    ui::Transaction::commit();
    ui::Transaction::commit();  // one too many: harmless
    EXPECT_EQ(ui::Transaction::depth(), 0);
}

}  // namespace
