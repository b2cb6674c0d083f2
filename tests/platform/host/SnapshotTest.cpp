// Whole screens drawn by the renderer against stored images (tests/fixtures/snapshots),
// with a tolerance for antialiasing. ORNIVO_UPDATE_SNAPSHOTS=1 writes the images anew
// (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "HostTestFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/ImageCompare.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "core/UserConfig.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"
#include "tests/support/Snapshot.h"
#include "tests/support/UiReset.h"

using graphics::Color;
using graphics::Rect;

namespace {

using testsupport::kSnapshotScale;

// A view controller whose view is a 500 by 1004 box filled with its colour, with its title in a
// bold 24-point label at the top left; the slide test stacks these.
class Panel : public ui::ViewController {
public:
    Panel(std::string title, Color color) : color_(color) { setTitle(std::move(title)); }
    void loadView() override {
        auto v = ui::View::make(Rect(0, 0, 500, 1004));
        v->setBackgroundColor(color_);
        auto label = ui::View::make<ui::Label>(Rect(20, 20, 460, 40));
        label->setText(title());
        label->setFont(graphics::Font::boldSystemFontOfSize(24));
        // A clear label background lets the panel's colour show around the glyphs.
        label->setBackgroundColor(Color::clearColor());
        v->addSubview(label);
        setView(v);
    }

private:
    Color color_;
};

// Each test starts with the standard defaults reset and no alert on screen, so nothing a previous
// test left behind reaches the drawn image.
class SnapshotTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        foundation::UserDefaults::resetStandard();
        ui::AlertView::dismissAllWithoutTelling();
    }
    void TearDown() override {
        // The delegate is released before the UI layer and the defaults are reset, the reverse of
        // the order in which launch sets them up.
        delegate_.reset();
        testsupport::resetUiLayer();
        foundation::UserDefaults::resetStandard();
        HostTest::TearDown();
    }
    // Makes a new delegate, installs it on the shared application, requires launch to succeed,
    // then runs the main loop for a second so that work queued during start-up has run before
    // anything is drawn.
    void launch() {
        delegate_ = std::make_shared<OrnivoAppDelegate>();
        ui::Application::shared().setDelegate(delegate_);
        ASSERT_TRUE(ui::Application::shared().launch());
        foundation::RunLoop::main().advance(1.0);
    }
    // Compares the window (status bar included, no clock) with the stored image.
    void expectSnapshot(ui::View& root, const std::string& name) { testsupport::expectSnapshot(root, name); }
    // Declared before delegate_, so it is destroyed after the delegate.
    testsupport::TempHome home_;
    std::shared_ptr<OrnivoAppDelegate> delegate_;
};

TEST_F(SnapshotTest, ShellAfterStartUpInPortrait) {
    launch();
    expectSnapshot(*delegate_->window(), "shell-portrait");
}

// Each section row and the settings row draw their icon, light grey, in the image view's
// square left of the label; the blank row draws none.
TEST_F(SnapshotTest, SideBarRowsDrawTheirIcons) {
    launch();
    host::RenderOptions options;
    hosttest::Surface s(host::renderToSurface(*delegate_->window(), 1.0, options));
    // Counts the pixels within 24 of light grey (224) in a 50 by 50 square at x 4 to 53; for the
    // row at top 20 it scans y 20 to 69.
    auto lightIn = [&](double top) {
        int n = 0;
        for (int y = int(top); y < int(top) + 50; ++y)
            for (int x = 4; x < 54; ++x) n += s.at(x, y).near({224, 224, 224, 255}, 24);
        return n;
    };
    // Seven rows 50 points apart from y 20, then the settings row, whose top is 1024 − 50 = 974;
    // each needs more than 40 light pixels, and the blank row at 500 needs none.
    double rowTop[] = {20, 70, 120, 170, 220, 270, 320, 1024 - 50};
    for (double top : rowTop) EXPECT_GT(lightIn(top), 40) << "the icon of the row at y " << top;
    EXPECT_EQ(lightIn(500), 0) << "the blank row";
}

TEST_F(SnapshotTest, ShellInLandscapeWithItsRightPane) {
    launch();
    // The related-movies pane, which asks nothing without a movie page: the picture waits on
    // no network.
    UserConfig::saveConfig("SLIDE_RIGHT_VIEW", foundation::Value(std::string("relation")));
    // The rotation must be accepted; the main loop then runs for a second so the new layout is in
    // place before drawing.
    ASSERT_TRUE(ui::TestDriver().rotate(foundation::InterfaceOrientation::LandscapeLeft));
    foundation::RunLoop::main().advance(1.0);
    expectSnapshot(*delegate_->window(), "shell-landscape");
}

// A panel half-way through sliding in over a stack of three: the presentation values of
// the slide, the dimmed stack and the shadow at the moving edge.
TEST_F(SnapshotTest, PanelSlidingInOverAStack) {
    launch();
    auto& slide = *delegate_->slideViewController();
    // The first two panels are added without animation; any popover the shell shows is dismissed
    // so that only the stack appears in the image.
    slide.addSlideViewController(std::make_shared<Panel>("二番目のパネル", Color::gray(0.96)), GROUP_TAG_RANKING, false);
    slide.addSlideViewController(std::make_shared<Panel>("三番目のパネル", Color::gray(0.92)), GROUP_TAG_RANKING, false);
    foundation::RunLoop::main().advance(0.5);
    for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    slide.addSlideViewController(std::make_shared<Panel>("新しいパネル Sliding", Color::rgba(0.9, 0.95, 1.0)),
                                 GROUP_TAG_RANKING, true);
    for (auto& p : ui::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    // Advancing half of kDuration stops the slide mid-way; the assert below makes sure the picture
    // is taken while the animation is still running, not after it ends.
    foundation::RunLoop::main().advance(SlideViewController::kDuration / 2);
    ASSERT_TRUE(host::treeIsAnimating(*delegate_->window()));
    expectSnapshot(*delegate_->window(), "panel-sliding");
}

// Always four rows; texts is indexed by the row, so it stays in range only while
// numberOfRowsInSection returns 4.
class Rows : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView&, int) override { return 4; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override {
        auto c = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        const char* texts[] = {"ランキング", "詳細ボタン", "Checkmark", "選択中の行"};
        c->textLabel()->setText(texts[p.row]);
        // Accessory values are row + 1 for rows 0 to 2 (1, 2, 3), and row 3 reuses 1.
        c->setAccessoryType(static_cast<ui::TableViewCellAccessoryType>(p.row == 3 ? 1 : p.row + 1));
        return c;
    }
};

// The controls that draw themselves: a navigation bar with its title and buttons, table
// cells with their accessories and a selected row, buttons of every type, a spinner,
// rounded and shadowed boxes.
TEST_F(SnapshotTest, Controls) {
    // A bare window at the screen's bounds with no app launched, so the image holds only these
    // controls.
    auto window = ui::View::make<ui::Window>(ui::Screen::main().bounds());
    auto content = std::make_shared<ui::ViewController>();
    content->setTitle("コントロール");
    content->navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Done));
    auto nav = std::make_shared<ui::NavigationController>(content);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto v = content->view();
    v->setBackgroundColor(Color::groupTableViewBackgroundColor());

    auto rows = std::make_shared<Rows>();
    auto table = ui::View::make<ui::TableView>(Rect(20, 20, 400, 176));
    table->setBackgroundColor(Color::whiteColor());
    table->setDataSource(rows);
    v->addSubview(table);
    // reloadData runs first so that the row 3 cell already exists when it is selected.
    table->reloadData();
    table->selectRowAtIndexPath(ui::IndexPath::forRow(3, 0), false, ui::TableViewScrollPosition::None);

    // Buttons go left to right from x 460: the 120-wide rounded one takes 130 points and each
    // 30-wide one takes 40, so they sit at x 460, 590, 630 and 670.
    double x = 460;
    for (auto type : {ui::Button::Type::RoundedRect, ui::Button::Type::DetailDisclosure, ui::Button::Type::InfoDark,
                      ui::Button::Type::ContactAdd}) {
        auto b = ui::Button::withType(type);
        b->setFrame({x, 30, type == ui::Button::Type::RoundedRect ? 120.0 : 30.0, 37});
        if (type == ui::Button::Type::RoundedRect) b->setTitle("ボタン");
        v->addSubview(b);
        x += type == ui::Button::Type::RoundedRect ? 130 : 40;
    }
    auto pressed = ui::Button::withType(ui::Button::Type::RoundedRect);
    pressed->setFrame({460, 80, 120, 37});
    pressed->setTitle("押下中");
    // Highlighting is set directly, so the pressed look is drawn without any touch.
    pressed->setHighlighted(true);
    v->addSubview(pressed);

    auto spinner = ui::View::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::Gray);
    spinner->setFrame({620, 85, 20, 20});
    spinner->startAnimating();
    v->addSubview(spinner);

    // This box does not clip, so its shadow can draw outside the rounded corners.
    auto card = ui::View::make(Rect(40, 260, 300, 160));
    card->setBackgroundColor(Color::whiteColor());
    card->layer().setCornerRadius(12);
    card->layer().setShadowOpacity(0.5);
    card->layer().setShadowRadius(8);
    card->layer().setShadowOffset({0, 4});
    v->addSubview(card);
    auto bordered = ui::View::make(Rect(380, 260, 300, 160));
    bordered->setBackgroundColor(Color::rgba(1, 0.9, 0.8));
    bordered->layer().setCornerRadius(30);
    bordered->layer().setBorderWidth(3);
    bordered->layer().setBorderColor(Color::rgba(0.8, 0.3, 0.1));
    // The label is 340 wide and starts at x −20 inside a 300-wide box, so clipping cuts it at both
    // rounded sides.
    bordered->setClipsToBounds(true);
    auto inside = ui::View::make<ui::Label>(Rect(-20, 50, 340, 60));
    inside->setText("角丸の中で切り取られる文字列 clipped text");
    inside->setBackgroundColor(Color::rgba(0.2, 0.4, 0.8, 0.5));
    bordered->addSubview(inside);
    v->addSubview(bordered);

    expectSnapshot(*window, "controls");
}

}  // namespace
