// The browser engine's widget is shown over its web view only while the view is on
// screen, uncovered, unclipped and still; otherwise the renderer draws the snapshot.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "platform/host/WebWidgetPlacement.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/web/WebView.h"

using graphics::Color;
using graphics::Rect;

namespace {

// An engine with a widget of its own, as the browser engine has (no real one is needed to
// decide where it goes).
class WidgetEngine : public web::WebEngine {
public:
    // Every member is a no-op or an empty answer except nativeWidget, which returns the engine
    // itself so the view has a non-null widget to place.
    void loadRequest(const web::URLRequest&) override {}
    void loadHTMLString(const std::string&, const web::URL&) override {}
    void reload() override {}
    void stopLoading() override {}
    bool isLoading() const override { return false; }
    web::URLRequest request() const override { return {}; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void goBack() override {}
    void goForward() override {}
    std::string evaluateScript(const std::string&) override { return {}; }
    void setUserAgent(const std::string&) override {}
    void setViewportSize(graphics::Size) override {}
    graphics::Size contentSize() const override { return {}; }
    bool scrollsItself() const override { return true; }
    void paint(cairo_t*, const graphics::Rect&) override {}
    void* nativeWidget() override { return this; }
};

class WebWidgetPlacementTest : public hosttest::HostTest {
public:
    void SetUp() override {
        HostTest::SetUp();
        // Root is the 768 × 1024 screen. The panel starts at x 57 and runs to the right edge, and
        // the web view starts 44 down inside the panel.
        root_ = ui::View::make(Rect(0, 0, 768, 1024));
        panel_ = ui::View::make(Rect(57, 0, 711, 1024));
        panel_->setBackgroundColor(Color::whiteColor());
        root_->addSubview(panel_);
        web_ = ui::View::make<web::WebView>(Rect(0, 44, 711, 900), std::make_unique<WidgetEngine>());
        panel_->addSubview(web_);
    }
    // Two passes: a view seen for the first time (or just moved) waits one pass.
    bool shownAfterSettling() {
        // The first pass's answer is discarded; only the second pass, with the view still unmoved,
        // decides.
        placement_.update(*root_);
        auto places = placement_.update(*root_);
        return places.size() == 1 && places[0].show;
    }
    host::WebWidgetPlacement placement_;
    std::shared_ptr<ui::View> root_, panel_;
    std::shared_ptr<web::WebView> web_;
};

TEST_F(WebWidgetPlacementTest, AStillUncoveredViewGetsItsWidgetAtItsPlaceAfterOnePass) {
    auto first = placement_.update(*root_);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].show) << "not yet known to be still";
    EXPECT_TRUE(placement_.unsettled());
    auto second = placement_.update(*root_);
    EXPECT_TRUE(second[0].show);
    EXPECT_FALSE(placement_.unsettled());
    // In root coordinates: the panel's x 57 plus the view's 0, and the panel's y 0 plus the view's
    // 44.
    EXPECT_EQ(second[0].rect, Rect(57, 44, 711, 900));

    // An HTML view (no widget of its own) is not placed at all.
    panel_->addSubview(ui::View::make<web::WebView>(Rect(0, 0, 10, 10)));
    // Still one entry: the view made without an engine contributes none.
    EXPECT_EQ(placement_.update(*root_).size(), 1u);
}

TEST_F(WebWidgetPlacementTest, CoveredClippedHiddenOrTranslucentViewsShowTheSnapshotInstead) {
    struct Case {
        const char* name;
        std::function<void(WebWidgetPlacementTest&)> arrange;
        bool shown;
    };
    const Case cases[] = {
        {"a dimming veil over everything",
         [](WebWidgetPlacementTest& t) {
             auto veil = ui::View::make(Rect(0, 0, 768, 1024));
             // A black fill at 0.4 alpha still counts as covering, though the web view shows
             // through it.
             veil->setBackgroundColor(Color::gray(0, 0.4));
             t.root_->addSubview(veil);
         },
         false},
        {"a panel sliding half over it",
         [](WebWidgetPlacementTest& t) {
             // Spans x 400 to 900, over the right part of the web view's 57 to 768.
             auto other = ui::View::make(Rect(400, 0, 500, 1024));
             other->setBackgroundColor(Color::whiteColor());
             t.root_->addSubview(other);
         },
         false},
        {"a clear container over it, with nothing in it",
         [](WebWidgetPlacementTest& t) { t.root_->addSubview(ui::View::make(Rect(0, 0, 768, 1024))); },
         true},
        {"a label in a clear container over it",
         [](WebWidgetPlacementTest& t) {
             auto box = ui::View::make(Rect(0, 0, 768, 1024));
             box->addSubview(ui::View::make<ui::Label>(Rect(300, 300, 100, 20)));
             t.root_->addSubview(box);
         },
         false},
        {"a view beside it, not over it",
         [](WebWidgetPlacementTest& t) {
             // Ends at x 57, exactly where the web view begins, so the two touch without
             // overlapping.
             auto bar = ui::View::make(Rect(0, 0, 57, 1024));
             bar->setBackgroundColor(Color::blackColor());
             t.root_->addSubview(bar);
         },
         true},
        {"a view under it (drawn before)",
         [](WebWidgetPlacementTest& t) {
             auto under = ui::View::make(Rect(0, 0, 768, 1024));
             under->setBackgroundColor(Color::blackColor());
             t.root_->insertSubview(under, 0);
         },
         true},
        {"its panel pushed partly off the screen",
         [](WebWidgetPlacementTest& t) { t.panel_->setFrame(Rect(300, 0, 711, 1024)); }, false},
        {"cut by a clipping parent",
         [](WebWidgetPlacementTest& t) {
             t.panel_->setClipsToBounds(true);
             // With its frame at y 500 and 900 tall, the view reaches 1400, beyond the clipping
             // panel's 1024.
             t.web_->setFrame(Rect(0, 500, 711, 900));
         },
         false},
        {"a hidden panel", [](WebWidgetPlacementTest& t) { t.panel_->setHidden(true); }, false},
        {"a half-transparent panel", [](WebWidgetPlacementTest& t) { t.panel_->setAlpha(0.5); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the root, panel and web view for each case. placement_ is not replaced by
        // SetUp.
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(shownAfterSettling(), c.shown);
    }
}

TEST_F(WebWidgetPlacementTest, AMovingViewWaitsUntilItIsStillAgain) {
    ASSERT_TRUE(shownAfterSettling());
    // Slides the panel to x 768, fully off the screen.
    ui::ViewAnimation::animate(0.2, [&] { panel_->setFrame(Rect(768, 0, 711, 1024)); });
    EXPECT_FALSE(placement_.update(*root_)[0].show) << "sliding away";
    // Advances past the animation's 0.2 seconds.
    foundation::RunLoop::main().advance(0.3);
    ui::ViewAnimation::animate(0.2, [&] { panel_->setFrame(Rect(57, 0, 711, 1024)); });
    EXPECT_FALSE(placement_.update(*root_)[0].show) << "sliding back";
    EXPECT_TRUE(placement_.unsettled());
    foundation::RunLoop::main().advance(0.3);
    // Once the animation has ended, a single pass is enough here, unlike the unanimated move
    // below.
    EXPECT_TRUE(placement_.update(*root_)[0].show) << "at rest where the animation had put it";

    // Moved without animation: one pass of waiting too.
    web_->setFrame(Rect(0, 60, 711, 880));
    EXPECT_FALSE(placement_.update(*root_)[0].show);
    EXPECT_TRUE(placement_.update(*root_)[0].show);
}

}  // namespace
