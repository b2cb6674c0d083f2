/*
 * Tests of view animations on the manual clock. Begin/commit blocks and the block form change a
 * view's model value at once, while its presentation value follows as the main run loop is
 * advanced. Delegate and completion callbacks append to a log stamped with the loop's time, so
 * each test checks both which callback ran and when it ran.
 */
#include "platform/ui/ViewAnimation.h"

#include <gtest/gtest.h>

#include "platform/ui/View.h"
#include "tests/platform/ui/UiTestFixture.h"

using foundation::RunLoop;
using graphics::Rect;
using ui::AnimationCurve;
using ui::View;
using ui::ViewAnimation;

class ViewAnimationTest : public UiTest {
protected:
    std::vector<std::string> log;
    // Appends the message, "@" and the first four characters of the loop's time:
    // std::to_string(0.2) is "0.200000", which is cut to "0.20", and 3.0 gives "3.00".
    void note(const std::string& s) { log.push_back(s + "@" + std::to_string(RunLoop::main().now()).substr(0, 4)); }
};

TEST_F(ViewAnimationTest, BeginCommitChangesTheModelAtOnceAndTellsTheDelegateAtTheEnd) {
    auto v = View::make(Rect(768, 0, 500, 1004));
    auto delegate = std::make_shared<int>(0);
    ViewAnimation::begin("add");
    ViewAnimation::setDuration(0.2);
    ViewAnimation::setCurve(AnimationCurve::Linear);
    ViewAnimation::setDelegate(delegate, [&](const std::string& id, bool finished) {
        note(id + (finished ? " finished" : " stopped"));
    });
    v->setFrame(Rect(268, 0, 500, 1004));
    ViewAnimation::commit();
    EXPECT_EQ(v->frame().x(), 268);                 // the model value at once
    EXPECT_EQ(v->presentationFrame().x(), 768);     // drawn where it was
    RunLoop::main().advance(0.1);
    // A linear curve over 0.2, halfway at 0.1: 768 + (268 − 768) × 0.5 = 518.
    EXPECT_NEAR(v->presentationFrame().x(), 518, 1e-6);
    EXPECT_TRUE(log.empty());
    RunLoop::main().advance(0.1);
    // The delegate is told once, at the end of the 0.2 duration, with finished true.
    EXPECT_EQ(log, std::vector<std::string>{"add finished@0.20"});
    EXPECT_EQ(v->presentationFrame(), v->frame());
}

TEST_F(ViewAnimationTest, NestedBlocksKeepTheirOwnSettingsAndEnds) {
    auto a = View::make(Rect(0, 0, 10, 10));
    auto b = View::make(Rect(0, 0, 10, 10));
    ViewAnimation::begin("outer");
    ViewAnimation::setDuration(0.2);
    ViewAnimation::setCurve(AnimationCurve::Linear);
    auto owner = std::make_shared<int>(0);
    ViewAnimation::setDelegate(owner, [&](const std::string& id, bool) { note(id); });
    a->setAlpha(0);
    ViewAnimation::begin("inner");
    ViewAnimation::setDuration(0.5);  // curve inherited: linear
    ViewAnimation::setDelegate(owner, [&](const std::string& id, bool) { note(id); });
    b->setAlpha(0);
    ViewAnimation::commit();
    ViewAnimation::commit();
    RunLoop::main().advance(0.25);
    // At 0.25 the inner block, 0.5 long with the outer block's linear curve, is half done, so b's
    // alpha reads halfway from 1 to 0.
    EXPECT_NEAR(b->presentationAlpha(), 0.5, 1e-6);
    RunLoop::main().advance(0.5);
    // Each block tells its own delegate at its own end: outer at 0.20 and inner at 0.50, although
    // both were committed at 0.
    EXPECT_EQ(log, (std::vector<std::string>{"outer@0.20", "inner@0.50"}));
}

TEST_F(ViewAnimationTest, DelegateGoneMeansNoCallback) {
    auto v = View::make(Rect(0, 0, 10, 10));
    auto delegate = std::make_shared<int>(0);
    ViewAnimation::begin();
    ViewAnimation::setDelegate(delegate, [&](const std::string&, bool) { note("told"); });
    v->setAlpha(0.5);
    ViewAnimation::commit();
    // Dropping the only strong reference to the delegate object before the animation ends means
    // its callback never runs.
    delegate.reset();
    RunLoop::main().advance(1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewAnimationTest, BlockFormWithDelayAndCompletion) {
    auto v = View::make(Rect(0, 0, 120, 120));
    ui::AnimationOptions options;
    options.curve = AnimationCurve::EaseIn;
    options.allowUserInteraction = true;
    // Duration 2.5 after a delay of 0.5, with an ease-in curve; the model alpha is already 0 when
    // animate returns.
    ViewAnimation::animate(2.5, 0.5, options, [&] { v->setAlpha(0); }, [&](bool finished) {
        note(finished ? "done" : "cut");
    });
    EXPECT_EQ(v->alpha(), 0);
    RunLoop::main().advance(0.4);
    EXPECT_EQ(v->presentationAlpha(), 1);  // still waiting for its delay
    // At 0.4 + 2.5 = 2.9 the animation, which ends at 0.5 + 2.5 = 3.0, is still running.
    RunLoop::main().advance(2.5);
    EXPECT_TRUE(log.empty());
    // The last 0.1 reaches 3.0, and the completion is told finished.
    RunLoop::main().advance(0.1);
    EXPECT_EQ(log, std::vector<std::string>{"done@3.00"});

    // A block that changes nothing completes on the next turn of the loop.
    ViewAnimation::animate(1.0, [] {}, [&](bool) { note("empty"); });
    EXPECT_EQ(log.size(), 1u);
    // The completion is not called inside animate; draining the loop runs it without moving the
    // clock, so it is stamped 3.00.
    RunLoop::main().drain();
    EXPECT_EQ(log.back(), "empty@3.00");
}

TEST_F(ViewAnimationTest, InterruptedAnimationCompletesUnfinished) {
    auto v = View::make(Rect(0, 0, 10, 10));
    ViewAnimation::animate(1.0, [&] { v->setAlpha(0); }, [&](bool finished) { note(finished ? "done" : "cut"); });
    RunLoop::main().advance(0.5);
    // Removing the layer's animations halfway ends the block unfinished, and its completion
    // arrives when the loop drains, still at 0.50.
    v->layer().removeAllAnimations();
    RunLoop::main().drain();
    EXPECT_EQ(log, std::vector<std::string>{"cut@0.50"});
}

TEST_F(ViewAnimationTest, BlockAnimationsBlockTouchesUnlessAllowed) {
    auto root = View::make(Rect(0, 0, 100, 100));
    auto v = View::make(Rect(0, 0, 100, 100));
    root->addSubview(v);
    ViewAnimation::animate(1.0, [&] { v->setFrame(Rect(0, 0, 90, 90)); });
    // While a block animation runs without allowUserInteraction, the hit test passes over v and
    // returns root.
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), root);
    RunLoop::main().advance(1.0);
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), v);

    ui::AnimationOptions allow;
    allow.allowUserInteraction = true;
    // Delay 0 with allowUserInteraction set: v stays hittable while it animates.
    ViewAnimation::animate(1.0, 0, allow, [&] { v->setFrame(Rect(0, 0, 80, 80)); });
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), v);
    // Begin-and-commit animations allow touches.
    ViewAnimation::begin();
    v->setFrame(Rect(0, 0, 70, 70));
    ViewAnimation::commit();
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), v);
}
