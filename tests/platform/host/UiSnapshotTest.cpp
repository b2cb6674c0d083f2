// The UI layer's pieces drawn by the real renderer, against stored images and read back
// from their pixels: wrapped text, alerts, popovers at a bar button, button title fonts and
// highlighted images.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "SnapshotExpect.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using graphics::Color;
using graphics::Font;
using graphics::Rect;
using hosttest::HostTest;

namespace {

// Rows of the rectangle that hold ink (channels darker than the background by far).
std::vector<bool> inkRows(const hosttest::Surface& s, Rect r) {
    // Rows run from the truncated top to the truncated bottom of the rectangle, and each row's
    // scan stops at its first pixel whose red channel is under 120. Only red is read, so the
    // labels' light grey background and the white root count as empty.
    std::vector<bool> rows;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
        bool ink = false;
        for (int x = int(r.minX()); x < int(r.maxX()) && !ink; ++x) ink = s.at(x, y).r < 120;
        rows.push_back(ink);
    }
    return rows;
}

// Runs of rows with ink: one per line of text.
int textLines(const std::vector<bool>& rows) {
    int runs = 0;
    // A run is counted where an ink row follows a blank row or opens the rectangle. For example,
    // rows {ink, ink, blank, ink} give 2. Lines whose ink touches across the line gap merge into
    // one run.
    for (size_t i = 0; i < rows.size(); ++i) runs += rows[i] && (i == 0 || !rows[i - 1]);
    return runs;
}

// Dark grey text on a light grey fill keeps every glyph's red channel well under inkRows'
// threshold while the fill stays above it.
std::shared_ptr<ui::Label> label(const Rect& frame, const std::string& text, int lines, const Font& font,
                                 graphics::LineBreakMode mode, ui::TextAlignment alignment) {
    auto l = ui::View::make<ui::Label>(frame);
    l->setText(text);
    l->setNumberOfLines(lines);
    l->setFont(font);
    l->setLineBreakMode(mode);
    l->setTextAlignment(alignment);
    l->setTextColor(Color::darkGrayColor());
    l->setBackgroundColor(Color::gray(0.88));
    return l;
}

}  // namespace

TEST_F(HostTest, WrappedLabelsDrawTheirLinesWithinTheirBounds) {
    const std::string title = "【高画質】夏の終わりに聴きたい曲メドレー part 2 (full version) 再生が開始されない場合はダウンロードしてください";
    auto root = ui::View::make(Rect(0, 0, 400, 330));
    root->setBackgroundColor(Color::whiteColor());
    // Three lines of 14-point bold in 66 points of height with tail truncation: the long title
    // must stop at the third line rather than spill below the frame.
    auto three = label(Rect(10, 6, 250, 66), title, 3, Font::boldSystemFontOfSize(14),
                       graphics::LineBreakMode::TailTruncation, ui::TextAlignment::Left);
    auto centred = label(Rect(10, 80, 180, 160), title, 0, Font::systemFontOfSize(12),
                         graphics::LineBreakMode::WordWrap, ui::TextAlignment::Center);
    auto right = label(Rect(200, 80, 190, 160), "short words wrap at blanks and each line goes right", 0,
                       Font::systemFontOfSize(16), graphics::LineBreakMode::WordWrap, ui::TextAlignment::Right);
    auto cut = label(Rect(10, 250, 380, 70), title, 2, Font::boldSystemFontOfSize(20),
                     graphics::LineBreakMode::TailTruncation, ui::TextAlignment::Left);
    for (auto& l : {three, centred, right, cut}) root->addSubview(l);
    hosttest::Surface s = draw(*root);

    // These counts hold for these fonts and frame widths only. Another face, size or wrapping rule
    // changes them, and the stored snapshot with them.
    EXPECT_EQ(textLines(inkRows(s, three->frame())), 3);
    EXPECT_EQ(textLines(inkRows(s, cut->frame())), 2);
    EXPECT_EQ(textLines(inkRows(s, centred->frame())), 4);
    EXPECT_EQ(textLines(inkRows(s, right->frame())), 3);
    // Right-aligned lines end at the right edge; nothing is drawn outside a label.
    auto inkInColumn = [&](int x0, int x1, Rect r) {
        int n = 0;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = x0; x < x1; ++x) n += s.at(x, y).r < 120;
        return n;
    };
    // Columns 380 to 390 are the last ten inside the right-aligned label (200 + 190 = 390), so its
    // lines must reach them.
    EXPECT_GT(inkInColumn(380, 390, right->frame()), 10);
    // Every label lies between x 10 and x 390, so the first and last ten columns over the full 330
    // rows must stay empty. The Rect here only sets rows 0 to 330.
    EXPECT_EQ(inkInColumn(0, 10, Rect(0, 0, 10, 330)), 0);
    EXPECT_EQ(inkInColumn(390, 400, Rect(0, 0, 10, 330)), 0);
    hosttest::expectMatchesSnapshot(s.s, "wrapped-text");
}

TEST_F(HostTest, AnAlertDrawsOverTheWindowAndItsButtonTakesTheTap) {
    // Clears any alert still showing, so none is drawn over this window or takes the tap.
    ui::AlertView::dismissAllWithoutTelling();
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 600, 400));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The root view gets the window's bounds so its white fills the whole window and the dimmed
    // grey can be checked at 20, 20.
    root->view()->setFrame(window->bounds());
    root->view()->setBackgroundColor(Color::whiteColor());
    // No other buttons and one "OK" title, so the only button view has index 0, which the click
    // handler must report.
    auto alert = ui::AlertView::make("アカウントの確認", "メールアドレスまたはパスワードが間違っています。", {}, "OK");
    int clicked = -1;
    alert->setOnClick([&](int i) { clicked = i; });
    alert->show();
    {
        hosttest::Surface s = draw(*window);
        // The cover dims the white window; the box is dark blue in the middle.
        EXPECT_TRUE(s.at(20, 20).near({153, 153, 153, 255}, 8)) << s.at(20, 20);
        // The overlay's first subview is taken as the alert box. The sample point is 6 points in
        // from its left edge at mid-height.
        auto box = alert->overlayView()->subviews().front()->frame();
        auto c = s.at(int(box.x() + 6), int(box.midY()));
        EXPECT_LT(c.r, 40);
        EXPECT_GT(c.b, c.r);
        hosttest::expectMatchesSnapshot(s.s, "alert");
    }
    auto button = alert->buttonViews()[0];
    // The button's centre is converted out of its own coordinates, with nullptr as the target
    // view, before the driver taps there.
    ui::TestDriver().tap(button->convertPointToView({button->bounds().midX(), button->bounds().midY()}, nullptr));
    EXPECT_EQ(clicked, 0);
    hosttest::Surface after = draw(*window);
    // After the tap the cover is gone and the same pixel is pure white again.
    EXPECT_EQ(after.at(20, 20), (hosttest::Rgba{255, 255, 255, 255}));
}

TEST_F(HostTest, APopoverAtABarButtonHangsBelowTheBarWithItsArrowAtTheButton) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 600, 400));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setFrame(window->bounds());
    root->view()->setBackgroundColor(Color::whiteColor());
    // The bar is 44 tall, so y 46 below is the first rows under it, where the arrow's tip must be.
    auto bar = ui::View::make<ui::NavigationBar>(Rect(0, 0, window->bounds().width(), 44));
    root->view()->addSubview(bar);
    auto item = std::make_shared<ui::NavigationItem>();
    item->setTitle("ブラウザ");
    auto menu = ui::BarButtonItem::withTitle("メニュー", ui::BarButtonItem::Style::Bordered);
    item->setRightBarButtonItem(menu);
    bar->pushNavigationItem(item);

    auto content = std::make_shared<ui::ViewController>();
    content->view()->setBackgroundColor(Color::whiteColor());
    auto row = ui::View::make<ui::Label>(Rect(10, 0, 240, 36));
    row->setText("デフォルトタイムラインを表示");
    row->setFont(Font::boldSystemFontOfSize(14));
    row->setTextColor(Color::darkGrayColor());
    content->view()->addSubview(row);
    auto popover = ui::PopoverController::make(content);
    popover->setPopoverContentSize({260, 72});
    // PopoverArrowAny leaves the direction to the controller. The checks below expect it to hang
    // below the bar.
    popover->presentFromBarButtonItem(*menu, ui::PopoverArrowAny, true);
    ASSERT_TRUE(popover->isPopoverVisible());

    hosttest::Surface s = draw(*window);
    auto button = bar->rightItemView();
    Rect b = button->convertRectToView(button->bounds(), nullptr);
    // The popover frame's colour: dark in all channels, with blue above red.
    auto dark = [](const hosttest::Rgba& c) { return c.r < 70 && c.g < 80 && c.b < 110 && c.b > c.r; };
    // The arrow: dark just under the bar at the button's middle, white beside its base.
    EXPECT_TRUE(dark(s.at(int(b.midX()), 46))) << s.at(int(b.midX()), 46);
    EXPECT_EQ(s.at(int(b.midX()) - 20, 46), (hosttest::Rgba{255, 255, 255, 255}));
    // The frame round the content, the content itself, and the window outside it.
    Rect f = popover->popoverFrame();
    // Three points left of the content frame at mid-height falls on the border around the content.
    EXPECT_TRUE(dark(s.at(int(f.minX()) - 3, int(f.midY())))) << s.at(int(f.minX()) - 3, int(f.midY()));
    // Four points in from the content's bottom-right corner is the content's own white.
    EXPECT_EQ(s.at(int(f.maxX()) - 4, int(f.maxY()) - 4), (hosttest::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(s.at(20, 200), (hosttest::Rgba{255, 255, 255, 255}));
    // The button sits at the bar's right end, yet the popover's background must keep kWindowMargin
    // clear of the window's right edge.
    EXPECT_LE(popover->backgroundView()->frame().maxX(), window->bounds().width() - ui::PopoverController::kWindowMargin);
    hosttest::expectMatchesSnapshot(s.s, "popover-at-bar-button");
}

namespace {

// The columns of a rectangle that hold dark ink.
std::pair<int, int> inkColumns(const hosttest::Surface& s, Rect r) {
    // Columns are scanned left to right, each stopping at its first dark pixel. The result is -1,
    // -1 when the rectangle holds no ink.
    int first = -1, last = -1;
    for (int x = int(r.minX()); x < int(r.maxX()); ++x)
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            if (s.at(x, y).r < 120) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// Builds opaque RGBA pixels row by row, four bytes each: a side of 20 gives 1600 bytes of one
// colour.
std::shared_ptr<graphics::Image> square(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(size_t(side) * side * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return graphics::Image::imageWithPixels(side, side, std::move(px));
}

}  // namespace

TEST_F(HostTest, AButtonDrawsItsTitleInItsTitleLabelsFont) {
    // A title of 12-point bold in a button just wide enough for it (as the list screens'
    // option buttons are made) is drawn whole, as wide as it measures.
    const std::string title = "表示順: 投稿日時が新しい順";
    auto root = ui::View::make(Rect(0, 0, 420, 100));
    root->setBackgroundColor(Color::whiteColor());
    // The 12-point bold width is kept for the last check, which proves the two fonts measure far
    // apart.
    double measured = graphics::TextMeasurer::sizeOfLine(title, Font::boldSystemFontOfSize(12)).width;
    struct Case {
        Font font;
        double y;
    };
    std::vector<std::pair<std::shared_ptr<ui::Button>, Font>> buttons;
    for (const Case& c : {Case{Font::boldSystemFontOfSize(12), 10}, Case{Font::systemFontOfSize(20), 50}}) {
        // Each button is the title's measured width plus 20, which leaves 10 points on each side.
        double width = graphics::TextMeasurer::sizeOfLine(title, c.font).width + 20;
        auto b = ui::View::make<ui::Button>(Rect(10, c.y, width, 28), ui::Button::Type::Custom);
        b->setTitle(title);
        b->setTitleColor(Color::darkGrayColor());
        b->titleLabel()->setFont(c.font);
        root->addSubview(b);
        buttons.push_back({b, c.font});
    }
    // A freshly made button's default title font, before any titleLabel font is set.
    EXPECT_EQ(ui::Button().titleFont(), Font::boldSystemFontOfSize(15));
    hosttest::Surface s = draw(*root);
    for (auto& [b, font] : buttons) {
        SCOPED_TRACE(font.pointSize());
        Rect f = b->frame();
        auto [first, last] = inkColumns(s, f);
        ASSERT_GE(first, 0);
        double width = graphics::TextMeasurer::sizeOfLine(title, font).width;
        // As wide as measured (no ellipsis, no other font), centred in the button.
        EXPECT_NEAR(last - first + 1, width, 4);
        // The ink's centre, e.g. first 20 and last 99 give 60, must lie within 3 of the button's
        // middle.
        EXPECT_NEAR((first + last + 1) / 2.0, f.midX(), 3);
    }
    // The widths differ by more than 40, so a button drawing the 20-point title in the 12-point
    // face, or the reverse, could not pass the 4-point width check.
    EXPECT_GT(graphics::TextMeasurer::sizeOfLine(title, Font::systemFontOfSize(20)).width, measured + 40);
}

TEST_F(HostTest, AnImageViewShowsItsHighlightedImageWhileItOrItsCellIsHighlighted) {
    auto red = square(20, 230, 20, 20), white = square(20, 255, 255, 255);
    auto cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setFrame(Rect(0, 0, 200, 44));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    auto inner = ui::View::make<ui::ImageView>(Rect(150, 12, 20, 20));
    inner->setImage(red);
    inner->setHighlightedImage(white);
    cell->contentView()->addSubview(inner);
    cell->imageView()->setImage(red);
    cell->imageView()->setHighlightedImage(white);
    // Lays out the cell so its own imageView has its frame before centres are taken.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // Added after layout and given no highlighted image: it must stay red while the cell is lit.
    auto plain = ui::View::make<ui::ImageView>(Rect(100, 12, 20, 20));
    plain->setImage(red);
    cell->contentView()->addSubview(plain);

    auto centre = [](const ui::View& v) {
        Rect r = v.convertRectToView(v.bounds(), nullptr);
        return std::make_pair(int(r.midX()), int(r.midY()));
    };
    const hosttest::Rgba redPx{230, 20, 20, 255}, whitePx{255, 255, 255, 255};
    // Ends on false to prove that unhighlighting brings the plain images back.
    for (bool lit : {false, true, false}) {
        SCOPED_TRACE(lit);
        cell->setHighlighted(lit);
        EXPECT_EQ(inner->isHighlighted(), lit);
        hosttest::Surface s = draw(*cell);
        for (auto* v : {cell->imageView().get(), inner.get()}) {
            auto [x, y] = centre(*v);
            EXPECT_TRUE(s.at(x, y).near(lit ? whitePx : redPx)) << s.at(x, y);
        }
        // Without a highlighted image the image stays.
        auto [x, y] = centre(*plain);
        EXPECT_TRUE(s.at(x, y).near(redPx)) << s.at(x, y);
    }
    // On its own, too.
    auto alone = ui::View::make<ui::ImageView>(red);
    alone->setHighlightedImage(white);
    alone->setHighlighted(true);
    EXPECT_EQ(alone->displayedImage(), white);
    hosttest::Surface s = draw(*alone);
    EXPECT_TRUE(s.at(10, 10).near(whitePx));
}
