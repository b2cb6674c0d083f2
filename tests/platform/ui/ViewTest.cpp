/*
 * Tests of the view tree, geometry and drawing: subview order and reparenting, tag lookup, the
 * autoresizing rules, point and rect conversion through frames, bounds origins and scale
 * transforms, hit testing, recorded drawing, and views that add children in their own constructor.
 * Each test builds fresh views with View::make and checks the tree through order(), which lists a
 * view's subviews back to front as raw pointers.
 */
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;
using ui::View;

class ViewTest : public UiTest {};

// Raw pointers in the view's stored subview order, so a list can be compared with get() values.
static std::vector<View*> order(const View& v) {
    std::vector<View*> out;
    for (auto& s : v.subviews()) out.push_back(s.get());
    return out;
}

TEST_F(ViewTest, SubviewsKeepOrderAndAddingAgainBringsToTop) {
    auto root = View::make(Rect(0, 0, 100, 100));
    auto a = View::make(), b = View::make(), c = View::make();
    root->addSubview(a);
    root->addSubview(b);
    root->addSubview(c);
    // Adding a subview that is already present moves it to the end, the top, instead of adding it
    // a second time.
    root->addSubview(a);
    EXPECT_EQ(order(*root), (std::vector<View*>{b.get(), c.get(), a.get()}));
    EXPECT_EQ(root->layer().sublayers().back(), a->layerPointer());  // layers follow the views

    // Inserting at index 0 puts a at the back, giving a, b, c; bringing b to the front then gives
    // a, c, b.
    root->insertSubview(a, 0);
    root->bringSubviewToFront(b.get());
    EXPECT_EQ(order(*root), (std::vector<View*>{a.get(), c.get(), b.get()}));

    // Adding to another parent moves the view; removing lets the parent go of it.
    auto other = View::make();
    // c leaves root's list as soon as it is added to other.
    other->addSubview(c);
    EXPECT_EQ(order(*root), (std::vector<View*>{a.get(), b.get()}));
    EXPECT_EQ(c->superview(), other);
    std::weak_ptr<View> weakB = b;
    // Once removed, root no longer keeps b alive, so after the test's own pointer is reset the
    // weak pointer expires.
    b->removeFromSuperview();
    b.reset();
    EXPECT_TRUE(weakB.expired());
    EXPECT_EQ(order(*root), (std::vector<View*>{a.get()}));
    // A view cannot become a subview of its own descendant.
    a->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
}

TEST_F(ViewTest, ViewWithTagLooksAtItselfThenDepthFirst) {
    auto root = View::make();
    auto a = View::make(), a1 = View::make(), b = View::make();
    root->addSubview(a);
    a->addSubview(a1);
    root->addSubview(b);
    a1->setTag(5);
    b->setTag(5);
    // a1 and b both have tag 5; a1 is found because the search goes down through a before it
    // reaches b.
    EXPECT_EQ(root->viewWithTag(5), a1);
    // The view checks its own tag first, and root's tag was never set, so tag 0 finds root.
    EXPECT_EQ(root->viewWithTag(0), root);
    EXPECT_EQ(root->viewWithTag(7), nullptr);
}

// One autoresizing case: its label, the mask given to the child, and the child's frame after the
// parent grows.
struct ResizeCase {
    const char* name;
    unsigned mask;
    Rect expected;
};

TEST_F(ViewTest, AutoresizingFollowsThePlatformRules) {
    // Parent 100 x 100 grows to 200 x 150; child at (10, 20, 30, 40): right margin 60,
    // bottom margin 40.
    const ResizeCase cases[] = {
        {"none", ui::AutoresizingNone, Rect(10, 20, 30, 40)},
        {"right margin only", ui::FlexibleRightMargin | ui::FlexibleBottomMargin, Rect(10, 20, 30, 40)},
        {"left margin", ui::FlexibleLeftMargin, Rect(110, 20, 30, 40)},
        {"width", ui::FlexibleWidth, Rect(10, 20, 130, 40)},
        {"height", ui::FlexibleHeight, Rect(10, 20, 30, 90)},
        {"left and right margins", ui::FlexibleLeftMargin | ui::FlexibleRightMargin, Rect(10 + 100 * 10.0 / 70, 20, 30, 40)},
        {"width and right", ui::FlexibleWidth | ui::FlexibleRightMargin, Rect(10, 20, 30 + 100 * 30.0 / 90, 40)},
        {"all margins", ui::FlexibleMargins, Rect(10 + 100 * 10.0 / 70, 20 + 50 * 20.0 / 60, 30, 40)},
        {"top margin and height", ui::FlexibleTopMargin | ui::FlexibleHeight, Rect(10, 20 + 50 * 20.0 / 60, 30, 40 + 50 * 40.0 / 60)},
    };
    // Each case gets a fresh parent, and the child's mask is set before the parent is resized.
    // Where several parts are flexible, the extra size is shared in proportion to them: with left
    // and right margins of 10 and 60, x gains 100 × 10 / 70 ≈ 14.29; with width 30 and right
    // margin 60, the width gains 100 × 30 / 90 ≈ 33.33.
    for (const auto& c : cases) {
        auto parent = View::make(Rect(0, 0, 100, 100));
        auto child = View::make(Rect(10, 20, 30, 40));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 0, 200, 150));
        Rect f = child->frame();
        // A tolerance is used because the shared amounts are fractions.
        EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.name;
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.name;
    }
}

TEST_F(ViewTest, CentredBoxWithFlexibleMarginsStaysCentredAndNestedViewsFollow) {
    auto root = View::make(Rect(0, 0, 768, 1004));
    // A 120 × 120 box centred in 768 × 1004, with its origin at (324, 442).
    auto box = View::make(Rect(768 / 2.0 - 60, 1004 / 2.0 - 60, 120, 120));
    box->setAutoresizingMask(ui::FlexibleMargins);
    auto overlay = View::make(root->bounds());
    overlay->setAutoresizingMask(ui::FlexibleSize);
    overlay->addSubview(box);
    root->addSubview(overlay);
    // The overlay takes root's new size through FlexibleSize, and the box's equal flexible margins
    // centre it again at (1024 / 2 − 60, 748 / 2 − 60) = (452, 314).
    root->setFrame(Rect(0, 0, 1024, 748));
    EXPECT_EQ(overlay->frame(), Rect(0, 0, 1024, 748));
    EXPECT_EQ(box->frame(), Rect(1024 / 2.0 - 60, 748 / 2.0 - 60, 120, 120));
    // Without autoresizesSubviews nothing moves.
    root->setAutoresizesSubviews(false);
    root->setFrame(Rect(0, 0, 500, 500));
    EXPECT_EQ(overlay->frame(), Rect(0, 0, 1024, 748));
}

TEST_F(ViewTest, CoordinateConversionHonoursFramesAndBoundsOrigins) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
    auto scroll = View::make(Rect(100, 50, 300, 300));
    scroll->setBounds(Rect(0, 40, 300, 300));  // scrolled down by 40
    auto child = View::make(Rect(10, 60, 50, 50));
    window->addSubview(scroll);
    scroll->addSubview(child);
    // The child's origin is (10, 60) in scroll's bounds; the bounds origin of 40 places it at (10,
    // 20) inside scroll's frame, and scroll sits at (100, 50), giving (110, 70).
    EXPECT_EQ(child->convertPointToView({0, 0}, window.get()), (Point{110, 70}));
    // A null target view converts to the window's coordinates, giving the same point as passing
    // the window itself.
    EXPECT_EQ(child->convertPointToView({0, 0}, nullptr), (Point{110, 70}));
    EXPECT_EQ(child->convertPointFromView({110, 70}, nullptr), (Point{0, 0}));
    // (5, 5) in child is (15, 65) in scroll's own bounds coordinates, where the bounds origin has
    // not yet been taken off.
    EXPECT_EQ(scroll->convertPointFromView({5, 5}, child.get()), (Point{15, 65}));
    EXPECT_EQ(child->convertRectToView(Rect(1, 2, 3, 4), scroll.get()), Rect(11, 62, 3, 4));
    EXPECT_EQ(child->window(), window.get());
    // A view outside any window reports none.
    EXPECT_EQ(View::make()->window(), nullptr);
}

TEST_F(ViewTest, AScaleTransformShrinksTheFrameAboutTheCentreAndTouchesAndConversionsFollowIt) {
    auto root = View::make(Rect(0, 0, 400, 400));
    auto v = View::make(Rect(100, 100, 200, 100));
    auto inner = View::make(Rect(150, 0, 50, 100));
    v->addSubview(inner);
    root->addSubview(v);
    // Half scale about the centre (200, 150): the 200 × 100 frame becomes 100 × 50, so its origin
    // moves to (150, 125).
    v->setTransform(ui::AffineTransform::makeScale(0.5, 0.5));
    EXPECT_EQ(v->frame(), Rect(150, 125, 100, 50)) << "half the size about the same centre";
    EXPECT_EQ(v->bounds(), Rect(0, 0, 200, 100)) << "the bounds stay";

    struct Case { Point at; View* hit; };
    const Case cases[] = {
        {{155, 130}, v.get()},       // inside the scaled outline
        {{230, 130}, inner.get()},   // the child, scaled along: 150…200 of 200 → 225…250
        {{120, 130}, root.get()},    // inside the unscaled frame only
        {{200, 190}, root.get()},
    };
    // v now covers 150…250 by 125…175 in root, so (120, 130) and (200, 190) fall outside it and
    // reach root.
    for (const auto& c : cases) EXPECT_EQ(root->hitTest(c.at, nullptr).get(), c.hit) << c.at.x << "," << c.at.y;
    EXPECT_EQ(v->convertPointFromView({150, 125}, root.get()), (Point{0, 0}));
    // inner's (50, 100) is v's (200, 100), the bottom right corner of v's bounds, which the scale
    // places at (250, 175).
    EXPECT_EQ(inner->convertPointToView({50, 100}, root.get()), (Point{250, 175}));
    // inner's 50 × 100 bounds are halved to 25 × 50, starting at (225, 125).
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), root.get()), Rect(225, 125, 25, 50));

    // A frame set under the scale keeps the scale: the bounds take the size it stands for.
    v->setFrame(Rect(0, 0, 120, 60));
    EXPECT_EQ(v->frame(), Rect(0, 0, 120, 60));
    EXPECT_EQ(v->bounds().size, (graphics::Size{240, 120}));
    v->setTransform({});
    // With the scale gone, the centre stays at (60, 30) and the 240 × 120 bounds show at full
    // size, so the origin is (60 − 120, 30 − 60).
    EXPECT_EQ(v->frame(), Rect(-60, -30, 240, 120)) << "undone about the centre";
}

TEST_F(ViewTest, HitTestingSkipsHiddenInertAndTransparentViewsTopFirst) {
    auto root = View::make(Rect(0, 0, 100, 100));
    auto below = View::make(Rect(0, 0, 100, 100));
    auto above = View::make(Rect(0, 0, 50, 50));
    root->addSubview(below);
    root->addSubview(above);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), above);
    EXPECT_EQ(root->hitTest({60, 60}, nullptr), below);
    EXPECT_EQ(root->hitTest({100, 100}, nullptr), nullptr);  // the maximum edges are outside

    struct Case { const char* name; std::function<void(View&)> change; bool hitsAbove; };
    const Case cases[] = {
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }, false},
        {"alpha 0.009", [](View& v) { v.setAlpha(0.009); }, false},
        {"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true},
    };
    // Each case puts a fresh 50 × 50 view on top, changes it and checks whether it takes (10, 10).
    // An alpha of 0.01 is hit and 0.009 is not. The view is removed afterwards, so every case
    // starts from the same tree.
    for (const auto& c : cases) {
        auto fresh = View::make(Rect(0, 0, 50, 50));
        root->addSubview(fresh);
        c.change(*fresh);
        EXPECT_EQ(root->hitTest({10, 10}, nullptr) == fresh, c.hitsAbove) << c.name;
        fresh->removeFromSuperview();
    }
    // A subview outside its parent's bounds is not reachable.
    auto outside = View::make(Rect(80, 80, 50, 50));
    above->addSubview(outside);
    // (90, 90) lies inside outside's frame but beyond above's 50 × 50 bounds, so below takes it.
    EXPECT_EQ(root->hitTest({90, 90}, nullptr), below);
    // A view that takes no touches hides its subviews too.
    auto inner = View::make(Rect(0, 0, 10, 10));
    above->addSubview(inner);
    above->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), below);
}

// Strokes a vertical line at x 268 and fills all of the given rect except its bottom 2.5.
class LinesView : public View {
public:
    using View::View;
    void drawRect(graphics::DrawingContext& ctx, const Rect& rect) override {
        ctx.setLineCap(graphics::LineCap::Round);
        ctx.setStrokeColor(graphics::Color::whiteColor());
        ctx.setLineWidth(0.5);
        ctx.strokeLine({268, 0}, {268, rect.height()});
        ctx.setFillColor(graphics::Color::viewFlipsideBackgroundColor().withAlpha(0.78));
        ctx.fillRect(Rect(0, 0, rect.width(), rect.height() - 2.5));
    }
};

TEST_F(ViewTest, DrawingIsRecordedForTheBounds) {
    auto v = View::make<LinesView>(Rect(0, 0, 300, 50));
    // draw() returns the operations drawRect recorded for the 300 × 50 bounds, so the line ends at
    // (268, 50) and the fill is 300 × 47.5.
    auto ops = v->draw();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].kind, graphics::DrawOp::Kind::StrokeLine);
    EXPECT_EQ(ops[0].to, (Point{268, 50}));
    EXPECT_EQ(ops[0].lineWidth, 0.5);
    EXPECT_EQ(ops[0].lineCap, graphics::LineCap::Round);
    EXPECT_EQ(ops[1].kind, graphics::DrawOp::Kind::FillRect);
    EXPECT_EQ(ops[1].rect, Rect(0, 0, 300, 47.5));
    EXPECT_NEAR(ops[1].color.alpha, 0.78, 1e-9);
}

namespace {

// A view that builds its children while it is being constructed, as screens do.
class Card : public View {
public:
    // Builds title_ 20 narrower than the frame with a flexible width, then puts badge_ inside it,
    // all before any shared pointer to the card exists.
    explicit Card(const Rect& frame) : View(frame) {
        title_ = View::make(Rect(10, 10, frame.width() - 20, 20));
        title_->setAutoresizingMask(ui::FlexibleWidth);
        addSubview(title_);
        badge_ = View::make(Rect(0, 0, 8, 8));
        title_->addSubview(badge_);
        seenAtBirth_ = title_->superview() == nullptr;  // this card has no owner yet
    }
    // The children are held here as well as by the view tree, so the test can reach them.
    std::shared_ptr<View> title_, badge_;
    bool seenAtBirth_ = false;

protected:
    // Records each subview added directly to this card; the test expects only title_, so adding
    // badge_ to title_ is not reported here.
    void didAddSubview(View* subview) override { added_.push_back(subview); }

public:
    std::vector<View*> added_;
};

}  // namespace

TEST_F(ViewTest, ChildrenBuiltInTheConstructorAreAttached) {
    auto card = View::make<Card>(Rect(0, 0, 200, 50));
    ASSERT_EQ(order(*card), (std::vector<View*>{card->title_.get()}));
    EXPECT_EQ(card->title_->superview(), card);
    EXPECT_EQ(card->badge_->superview(), card->title_);
    // Only the direct child's layer is among the card's sublayers.
    EXPECT_EQ(card->layer().sublayers(), (std::vector<std::shared_ptr<ui::Layer>>{card->title_->layerPointer()}));
    EXPECT_TRUE(card->badge_->isDescendantOfView(card.get()));
    EXPECT_TRUE(card->seenAtBirth_);
    EXPECT_EQ(card->added_, (std::vector<View*>{card->title_.get()}));

    // Geometry and the tree work through it as for any other child.
    auto root = View::make(Rect(0, 0, 400, 400));
    // Widening the card from 200 to 300 while it has no superview still grows the flexible-width
    // title by 100, from 180 to 280.
    card->setFrame(Rect(30, 40, 300, 50));
    root->addSubview(card);
    EXPECT_EQ(card->title_->frame(), Rect(10, 10, 280, 20));  // autoresized
    // badge at (0, 0) inside title at (10, 10) inside card at (30, 40): its (1, 1) is (41, 51) in
    // the window-less root.
    EXPECT_EQ(card->badge_->convertPointToView(Point(1, 1), nullptr), Point(41, 51));
    // (45, 55) is badge's (5, 5), inside its 8 × 8 frame, and badge is the topmost view at that
    // point.
    EXPECT_EQ(root->hitTest(Point(45, 55), nullptr), card->badge_);
    // A view's next responder here is its superview, the title.
    EXPECT_EQ(card->badge_->nextResponder(), card->title_.get());

    // A card built on the stack owns its children too; they outlive it unparented.
    std::shared_ptr<View> orphan;
    {
        // A Card made without View::make still attaches its child in the constructor.
        Card local(Rect(0, 0, 100, 40));
        EXPECT_EQ(local.subviews().size(), 1u);
        EXPECT_EQ(local.title_->window(), nullptr);
        // orphan keeps the title alive after the card's scope ends.
        orphan = local.title_;
    }
    // The card's destruction leaves the title with no superview.
    EXPECT_EQ(orphan->superview(), nullptr);
    EXPECT_EQ(orphan->window(), nullptr);
    orphan->removeFromSuperview();  // nothing to leave
}
