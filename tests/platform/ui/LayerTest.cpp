/*
 * Tests layer timing, animation and geometry against the main run loop, whose clock each test
 * advances by hand, so every time it checks is an exact sum of those advances. A layer's local
 * time comes from its superlayer's through begin time, speed and time offset. An animation added
 * under a key reports its end through didStop. Frame, anchor point and position are kept in step
 * with one another. slide() builds a linear position animation whose callback writes into stops,
 * which the pause and removal tests then read.
 */
#include "platform/ui/Layer.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/UiTestFixture.h"

using foundation::RunLoop;
using ui::AnimatableValue;
using ui::BasicAnimation;
using ui::Layer;

class LayerTest : public UiTest {
protected:
    // A text moving from x 500 to x 0 in 5 s, linearly, as the comments do.
    BasicAnimation slide() {
        BasicAnimation a;
        a.keyPath = "position";
        a.fromValue = AnimatableValue::point({500, 0});
        a.toValue = AnimatableValue::point({0, 0});
        a.duration = 5;
        // The callback stores the main loop's clock at the moment of the stop together with the
        // finished flag, so a test can check both when an animation ended and whether it ran out
        // or was cut short.
        a.didStop = [this](bool finished) { stops.push_back({RunLoop::main().now(), finished}); };
        return a;
    }
    // Holds one entry per didStop call, in the order the calls came.
    std::vector<std::pair<double, bool>> stops;
};

TEST_F(LayerTest, LocalTimeFollowsSpeedOffsetAndBeginTimeThroughTheChain) {
    auto parent = Layer::create();
    auto child = Layer::create();
    parent->addSublayer(child);
    // With every timing property at its default, the child's local time is the 10 s advanced.
    RunLoop::main().advance(10);
    EXPECT_DOUBLE_EQ(child->localTime(), 10);
    parent->setSpeed(2);
    parent->setBeginTime(4);
    child->setTimeOffset(1);
    EXPECT_DOUBLE_EQ(parent->localTime(), 12);       // (10 - 4) × 2
    EXPECT_DOUBLE_EQ(child->localTime(), 13);        // 12 + 1
    // convertTime maps a time from the given layer's timeline into the receiver's: 13 on the child
    // is 13 − 1 = 12 on the parent.
    EXPECT_DOUBLE_EQ(parent->convertTime(13, child.get()), 12);
    EXPECT_DOUBLE_EQ(child->convertTime(12, parent.get()), 13);
}

TEST_F(LayerTest, PausingAndResumingHoldsTheAnimationAndDelaysItsEnd) {
    auto layer = Layer::create();
    layer->addAnimation(slide(), "Comment");
    // Two seconds into a 5 s linear move from 500 to 0: x = 500 − 500 × 2/5 = 300.
    RunLoop::main().advance(2);
    EXPECT_NEAR(layer->presentationPosition().x, 300, 1e-9);

    // Pause as the overlay does: speed 0, time offset = the local time now.
    double t = layer->convertTime(Layer::mediaTime(), nullptr);
    layer->setSpeed(0);
    layer->setTimeOffset(t);
    RunLoop::main().advance(3);
    EXPECT_NEAR(layer->presentationPosition().x, 300, 1e-9);
    EXPECT_TRUE(stops.empty());

    // Resume: it goes on from where it stood and ends 3 s later than it would have.
    double p = layer->timeOffset();
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    // The begin time is cleared first so that convertTime below gives the local time at speed 1
    // with no begin time, which is now 5. A begin time of 5 − 2 = 3 then brings the local time
    // back to 2, so x stays at 300.
    layer->setBeginTime(0);
    layer->setBeginTime(layer->convertTime(Layer::mediaTime(), nullptr) - p);
    EXPECT_NEAR(layer->presentationPosition().x, 300, 1e-9);
    RunLoop::main().advance(1);
    // One second later the local time is 3, so x = 500 − 300 = 200.
    EXPECT_NEAR(layer->presentationPosition().x, 200, 1e-9);
    // The local time is now 4.9, still short of the 5 s duration. The next 0.2 s passes the end,
    // and the stop is reported at 3 + 5 = 8 rather than at 8.1, where the advance ends.
    RunLoop::main().advance(1.9);
    EXPECT_TRUE(stops.empty());
    RunLoop::main().advance(0.2);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(stops[0].first, 8, 1e-9);
    EXPECT_TRUE(stops[0].second);
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(layer->presentationPosition(), layer->position());  // back to the model value
}

TEST_F(LayerTest, RemovingOrReplacingStopsTheAnimationUnfinished) {
    auto layer = Layer::create();
    layer->addAnimation(slide(), "Comment");
    // Adding a second animation under the same key stops the first one unfinished. The stop is
    // checked after drain().
    layer->addAnimation(slide(), "Comment");  // replaces the first
    RunLoop::main().drain();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_FALSE(stops[0].second);
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"Comment"});
    layer->removeAllAnimations();
    // The 10 s advance goes past the 5 s duration, so a false finished flag shows the removal
    // stopped the animation, not the clock.
    RunLoop::main().advance(10);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_FALSE(stops[1].second);
}

TEST_F(LayerTest, CurvesShapeThePresentationValue) {
    struct Case { ui::AnimationCurve curve; double lo, hi; };
    // lo and hi bound the value at half time. Ease-in lags behind 0.5 and ease-out runs ahead of
    // it, while linear and ease-in-out both give exactly 0.5 at the midpoint.
    const Case cases[] = {
        {ui::AnimationCurve::Linear, 0.5, 0.5},
        {ui::AnimationCurve::EaseIn, 0.2, 0.4},
        {ui::AnimationCurve::EaseOut, 0.6, 0.8},
        {ui::AnimationCurve::EaseInOut, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        // Resetting the clock gives each case's 0.5 s advance a fresh start.
        RunLoop::main().reset();
        auto layer = Layer::create();
        BasicAnimation a;
        a.keyPath = "opacity";
        a.fromValue = AnimatableValue::number(0);
        a.toValue = AnimatableValue::number(1);
        a.duration = 1;
        a.curve = c.curve;
        layer->addAnimation(a);
        RunLoop::main().advance(0.5);
        double v = layer->presentationOpacity();
        EXPECT_GE(v, c.lo - 1e-6) << int(c.curve);
        EXPECT_LE(v, c.hi + 1e-6) << int(c.curve);
        // Whatever its shape, each curve has to start at 0 and end at 1.
        EXPECT_NEAR(ui::easedProgress(c.curve, 0), 0, 1e-9);
        EXPECT_NEAR(ui::easedProgress(c.curve, 1), 1, 1e-9);
    }
}

TEST_F(LayerTest, FrameFollowsAnchorPointAndSublayersKeepOrder) {
    auto layer = Layer::create();
    // With anchor point (0, 0) the position is the frame's top-left corner, so the frame's origin
    // equals the position.
    layer->setAnchorPoint({0, 0});
    layer->setBounds({0, 0, 100, 20});
    layer->setPosition({440, 30});
    EXPECT_EQ(layer->frame(), graphics::Rect(440, 30, 100, 20));
    auto centred = Layer::create();
    // With the default anchor, the position becomes the frame's centre: (10 + 20/2, 10 + 40/2) =
    // (20, 30).
    centred->setFrame({10, 10, 20, 40});
    EXPECT_EQ(centred->position(), (graphics::Point{20, 30}));

    auto parent = Layer::create();
    auto a = Layer::create(), b = Layer::create();
    parent->addSublayer(a);
    parent->addSublayer(b);
    // Adding a sublayer that is already present moves it to the end without adding it twice, so
    // the order becomes b, a.
    parent->addSublayer(a);
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, a}));
    a->removeFromSuperlayer();
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{b}));
    EXPECT_EQ(a->superlayer(), nullptr);
}
