// The UI layer's pieces drawn by the real renderer, against stored images and read back
// from their pixels: wrapped text, alerts, popovers at a bar button.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "SnapshotExpect.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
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
    for (size_t i = 0; i < rows.size(); ++i) runs += rows[i] && (i == 0 || !rows[i - 1]);
    return runs;
}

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
    EXPECT_GT(inkInColumn(380, 390, right->frame()), 10);
    EXPECT_EQ(inkInColumn(0, 10, Rect(0, 0, 10, 330)), 0);
    EXPECT_EQ(inkInColumn(390, 400, Rect(0, 0, 10, 330)), 0);
    hosttest::expectMatchesSnapshot(s.s, "wrapped-text");
}

TEST_F(HostTest, AnAlertDrawsOverTheWindowAndItsButtonTakesTheTap) {
    ui::AlertView::dismissAllWithoutTelling();
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 600, 400));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setFrame(window->bounds());
    root->view()->setBackgroundColor(Color::whiteColor());
    auto alert = ui::AlertView::make("アカウントの確認", "メールアドレスまたはパスワードが間違っています。", {}, "OK");
    int clicked = -1;
    alert->setOnClick([&](int i) { clicked = i; });
    alert->show();
    {
        hosttest::Surface s = draw(*window);
        // The cover dims the white window; the box is dark blue in the middle.
        EXPECT_TRUE(s.at(20, 20).near({153, 153, 153, 255}, 8)) << s.at(20, 20);
        auto box = alert->overlayView()->subviews().front()->frame();
        auto c = s.at(int(box.x() + 6), int(box.midY()));
        EXPECT_LT(c.r, 40);
        EXPECT_GT(c.b, c.r);
        hosttest::expectMatchesSnapshot(s.s, "alert");
    }
    auto button = alert->buttonViews()[0];
    ui::TestDriver().tap(button->convertPointToView({button->bounds().midX(), button->bounds().midY()}, nullptr));
    EXPECT_EQ(clicked, 0);
    hosttest::Surface after = draw(*window);
    EXPECT_EQ(after.at(20, 20), (hosttest::Rgba{255, 255, 255, 255}));
}
