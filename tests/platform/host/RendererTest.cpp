// The renderer: the layers' look, clipping, opacity, shadows, content offsets, the
// presentation values of running animations, images, text in Noto CJK and the controls,
// read back from the pixels it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostTestFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/InputMapper.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewAnimation.h"

using graphics::Color;
using graphics::Rect;
using hosttest::box;
using hosttest::HostTest;
using hosttest::Rgba;

namespace {

const Rgba kWhite{255, 255, 255, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kYellow{255, 255, 0, 255};
const Rgba kBlack{0, 0, 0, 255};

struct Probe {
    const char* what;
    int x, y;
    Rgba expected;
    int tolerance = 6;
};

TEST_F(HostTest, LayersDrawTheirLookClipsOpacityShadowsAndOffsets) {
    auto root = box({0, 0, 200, 220}, Color::whiteColor());

    auto rounded = box({10, 10, 80, 80}, Color::redColor());
    rounded->layer().setCornerRadius(20);
    rounded->layer().setBorderWidth(4);
    rounded->layer().setBorderColor(Color::blueColor());
    root->addSubview(rounded);

    auto clipper = box({110, 10, 80, 80}, Color::rgba(0, 1, 0));
    clipper->setClipsToBounds(true);
    clipper->addSubview(box({60, 60, 80, 80}, Color::rgba(1, 1, 0)));
    root->addSubview(clipper);

    auto hidden = box({10, 110, 40, 40}, Color::blackColor());
    hidden->setHidden(true);
    root->addSubview(hidden);

    auto half = box({60, 110, 40, 40}, Color::blackColor());
    half->setAlpha(0.5);
    root->addSubview(half);

    auto shadowed = box({110, 110, 60, 60}, Color::whiteColor());
    shadowed->layer().setShadowOpacity(1);
    shadowed->layer().setShadowRadius(0);
    shadowed->layer().setShadowOffset({6, 6});
    root->addSubview(shadowed);

    // Content offset: the bounds origin moves what is inside.
    auto scrolled = ui::View::make(Rect(10, 170, 40, 40));
    scrolled->setClipsToBounds(true);
    scrolled->addSubview(box({20, 0, 10, 10}, Color::blueColor()));
    scrolled->setBounds({20, 0, 40, 40});
    root->addSubview(scrolled);

    hosttest::Surface s = draw(*root);
    const Probe probes[] = {
        {"outside the rounded corner", 12, 12, kWhite},
        {"the border along the top edge", 50, 11, kBlue},
        {"the fill", 50, 50, kRed},
        {"clipped child inside the parent", 180, 80, kYellow},
        {"clipped child outside the parent", 180, 120, kWhite},
        {"parent around the child", 120, 20, kGreen},
        {"hidden view", 30, 130, kWhite},
        {"half-transparent black on white", 80, 130, {128, 128, 128, 255}, 3},
        {"hard shadow beyond the right edge", 173, 150, kBlack},
        {"no shadow on the leading side", 108, 150, kWhite},
        {"view over its own shadow", 140, 140, kWhite},
        {"content moved by the offset", 12, 172, kBlue},
        {"where it was before the offset", 35, 172, kWhite},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(s.at(p.x, p.y).near(p.expected, p.tolerance)) << p.what << ": " << s.at(p.x, p.y);
}

TEST_F(HostTest, TransformsGradientLayersTheTouchGlowAndContentShadowsDraw) {
    auto root = box({0, 0, 300, 220}, Color::whiteColor());
    // Scaled to half about its centre (50, 50): it covers 25…75, its child with it.
    auto scaled = box({0, 0, 100, 100}, Color::redColor());
    scaled->addSubview(box({0, 0, 50, 100}, Color::blueColor()));
    scaled->setTransform(ui::AffineTransform::makeScale(0.5, 0.5));
    root->addSubview(scaled);

    auto holder = ui::View::make(Rect(110, 10, 80, 100));
    holder->setBackgroundColor(std::nullopt);
    auto gradient = ui::GradientLayer::create();
    gradient->setColors({Color::whiteColor(), Color::blackColor()});
    gradient->setFrame(holder->bounds());
    holder->layer().insertSublayer(gradient, 0);
    root->addSubview(holder);

    auto dark = box({200, 10, 90, 90}, Color::blackColor());
    auto glowing = ui::View::make<ui::Button>(Rect(0, 0, 40, 40), ui::Button::Type::Custom);
    glowing->setShowsTouchWhenHighlighted(true);
    glowing->setHighlighted(true);
    auto plain = ui::View::make<ui::Button>(Rect(45, 45, 40, 40), ui::Button::Type::Custom);
    plain->setHighlighted(true);
    dark->addSubview(glowing);
    dark->addSubview(plain);
    root->addSubview(dark);

    // A clear view with a shadow and no outline for it: the shadow is its content's.
    auto clear = ui::View::make(Rect(0, 120, 300, 100));
    clear->setBackgroundColor(std::nullopt);
    clear->layer().setShadowOpacity(1);
    clear->layer().setShadowRadius(0);
    clear->layer().setShadowOffset({6, 6});
    clear->addSubview(box({10, 10, 40, 40}, Color::whiteColor()));
    root->addSubview(clear);

    hosttest::Surface s = draw(*root);
    const Probe probes[] = {
        {"inside the scaled view, its child", 30, 50, kBlue},
        {"inside the scaled view", 70, 50, kRed},
        {"where the unscaled view would be", 10, 50, kWhite},
        {"below the scaled view", 50, 85, kWhite},
        {"the gradient's top", 150, 11, kWhite, 12},
        {"the gradient's middle", 150, 60, {128, 128, 128, 255}, 12},
        {"the gradient's bottom", 150, 109, kBlack, 12},
        {"the glow over a touched button", 220, 30, kWhite, 80},
        {"a touched button without the glow", 265, 75, kBlack},
        {"the shadow of the clear view's content", 53, 120 + 53, kBlack},
        {"the content over its shadow", 30, 120 + 30, kWhite},
        {"no shadow over the rest of the clear view", 150, 120 + 60, kWhite},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(s.at(p.x, p.y).near(p.expected, p.tolerance)) << p.what << ": " << s.at(p.x, p.y);
}

TEST_F(HostTest, SoftShadowFadesOutward) {
    auto root = box({0, 0, 100, 100}, Color::whiteColor());
    auto v = box({20, 20, 40, 40}, Color::whiteColor());
    v->layer().setShadowOpacity(0.8);
    v->layer().setShadowRadius(6);
    v->layer().setShadowOffset({0, 0});
    root->addSubview(v);
    hosttest::Surface s = draw(*root);
    int near = s.at(61, 40).r, mid = s.at(64, 40).r, far = s.at(70, 40).r;
    EXPECT_LT(near, mid);
    EXPECT_LT(mid, far);
    EXPECT_EQ(far, 255);
    EXPECT_EQ(s.at(40, 40), kWhite);  // the view covers its shadow
}

TEST_F(HostTest, RunningAnimationsDrawTheirPresentationValues) {
    auto root = box({0, 0, 200, 40}, Color::whiteColor());
    auto v = box({0, 0, 20, 20}, Color::redColor());
    root->addSubview(v);
    EXPECT_FALSE(host::treeIsAnimating(*root));
    ui::ViewAnimation::begin();
    ui::ViewAnimation::setDuration(1.0);
    ui::ViewAnimation::setCurve(ui::AnimationCurve::Linear);
    v->setFrame({100, 0, 20, 20});
    v->setAlpha(0);
    ui::ViewAnimation::commit();
    foundation::RunLoop::main().advance(0.5);
    EXPECT_TRUE(host::treeIsAnimating(*root));
    {
        hosttest::Surface s = draw(*root);
        Rgba mid = s.at(60, 10);
        EXPECT_EQ(mid.r, 255);
        EXPECT_NEAR(mid.g, 128, 4) << "half-way position at half opacity";
        EXPECT_EQ(s.at(110, 10), kWhite) << "not yet at the model position";
        EXPECT_EQ(s.at(10, 10), kWhite) << "no longer at the start";
    }
    foundation::RunLoop::main().advance(0.6);
    EXPECT_FALSE(host::treeIsAnimating(*root));
    hosttest::Surface s = draw(*root);
    EXPECT_EQ(s.at(110, 10), kWhite) << "ended at alpha 0";
}

TEST_F(HostTest, ImagesScaleIntoTheirRectAndTheDrawingScales) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {255, 0, 0, 255});
    auto image = graphics::Image::imageWithPixels(2, 2, px);
    ASSERT_TRUE(image);
    auto root = box({0, 0, 40, 40}, Color::whiteColor());
    auto iv = ui::View::make<ui::ImageView>(Rect(10, 10, 20, 20));
    iv->setImage(image);
    root->addSubview(iv);

    hosttest::Surface one = draw(*root);
    EXPECT_EQ(one.width(), 40);
    EXPECT_TRUE(one.at(20, 20).near(kRed));
    EXPECT_EQ(one.at(5, 5), kWhite);

    hosttest::Surface two = draw(*root, 2.0);
    EXPECT_EQ(two.width(), 80);
    EXPECT_TRUE(two.at(58, 58).near(kRed));
    EXPECT_EQ(two.at(62, 62), kWhite);
}

TEST_F(HostTest, SpinnerAndCellAccessoriesDraw) {
    auto root = box({0, 0, 320, 88}, Color::whiteColor());
    auto spinner = ui::View::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::Gray);
    spinner->setFrame({0, 0, 20, 20});
    root->addSubview(spinner);
    auto cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "c");
    cell->setFrame({0, 44, 320, 44});
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    root->addSubview(cell);

    EXPECT_FALSE(host::treeIsAnimating(*root)) << "a stopped spinner is hidden";
    spinner->startAnimating();
    EXPECT_TRUE(host::treeIsAnimating(*root));

    auto inkIn = [](const hosttest::Surface& s, Rect r) {
        int n = 0;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) n += s.at(x, y).r < 200;
        return n;
    };
    hosttest::Surface first = draw(*root);
    EXPECT_GT(inkIn(first, {0, 0, 20, 20}), 10);
    EXPECT_GT(inkIn(first, {290, 44, 20, 44}), 5) << "the disclosure chevron";
    EXPECT_EQ(inkIn(first, {200, 44, 80, 44}), 0);

    // The spokes turn with the clock.
    foundation::RunLoop::main().advance(1.0 / 12 * 3);
    hosttest::Surface later = draw(*root);
    int changed = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) changed += first.at(x, y) != later.at(x, y);
    EXPECT_GT(changed, 5);
}

// A highlighted row stays readable: every label and image view in its content, not only the
// cell's own text labels, shows its highlighted look on the blue (a row from an interface
// file holds labels of its own, in grey).
TEST_F(HostTest, AHighlightedCellHighlightsEveryLabelAndImageInItsContent) {
    auto root = box({0, 0, 320, 60}, Color::whiteColor());
    auto cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "c");
    cell->setFrame({0, 0, 320, 60});
    root->addSubview(cell);
    auto holder = ui::View::make(Rect(0, 0, 320, 60));  // nested, as interface files nest them
    holder->setBackgroundColor(std::nullopt);
    cell->contentView()->addSubview(holder);
    auto label = ui::View::make<ui::Label>(Rect(10, 10, 200, 40));
    label->setBackgroundColor(std::nullopt);
    label->setTextColor(Color::gray(0.5));
    label->setFont(graphics::Font::boldSystemFontOfSize(24));
    label->setText("再生数 12,345");
    holder->addSubview(label);
    auto image = ui::View::make<ui::ImageView>(Rect(260, 10, 40, 40));
    auto filled = [](std::uint8_t v) {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 4; ++i) px.insert(px.end(), {v, v, v, 255});
        return graphics::Image::imageWithPixels(2, 2, px);
    };
    image->setImage(filled(128));
    image->setHighlightedImage(filled(255));
    holder->addSubview(image);

    // Grey ink (channels alike, between the blue ground and white) in a rectangle.
    auto grey = [](const hosttest::Surface& s, Rect r) {
        int n = 0;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                Rgba p = s.at(x, y);
                n += std::abs(p.r - p.b) < 12 && std::abs(p.g - p.b) < 12 && p.r > 90 && p.r < 170;
            }
        return n;
    };
    auto white = [](const hosttest::Surface& s, Rect r) {
        int n = 0;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) n += s.at(x, y).near(kWhite, 20);
        return n;
    };
    {
        hosttest::Surface plain = draw(*root);
        ASSERT_GT(grey(plain, {10, 10, 200, 40}), 100) << "the grey text, unselected";
    }
    cell->setHighlighted(true);
    hosttest::Surface lit = draw(*root);
    EXPECT_FALSE(lit.at(5, 30).near(kWhite, 20)) << "the row is blue";
    EXPECT_EQ(grey(lit, {10, 10, 200, 40}), 0) << "no grey text on the blue";
    EXPECT_GT(white(lit, {10, 10, 200, 40}), 100) << "the text in white";
    EXPECT_EQ(white(lit, {265, 15, 30, 30}), 30 * 30) << "the highlighted image";
    cell->setHighlighted(false);
    hosttest::Surface again = draw(*root);
    EXPECT_GT(grey(again, {10, 10, 200, 40}), 100) << "grey again once the highlight goes";
}

// A field draws its text as a label draws the same text, glyph for glyph: the text field and
// the search bar's field, while edited and after, in the program's faces, at every scale the
// window can take (a sweep from 0.5 to 2.5, and the scales of a 1280 × 1024 screen's window).
// Each glyph's place is rounded to a device pixel on its own, so a run that starts at another
// fraction of a pixel, or whose start is reckoned otherwise, spaces the same letters otherwise
// ("pian o"); and the caret stays clear of the text it follows.
TEST_F(HostTest, AFieldDrawsItsTextAsALabelDoesAtEveryScale) {
    enum class Kind { Field, SearchBar, AccountField, ScrolledBar };
    struct Case {
        const char* what;
        Kind kind;
        std::string text;
        graphics::Font font;
    };
    const Case cases[] = {
        {"a field", Kind::Field, "piano", graphics::Font::systemFontOfSize(17)},
        {"a field, with digits and Japanese", Kind::Field, "piano 288 ピアノ", graphics::Font::systemFontOfSize(17)},
        {"a field in bold", Kind::Field, "248xlong256xlong264xlong272xlong", graphics::Font::boldSystemFontOfSize(14)},
        // The bar draws its text at 14 points.
        {"the search bar", Kind::SearchBar, "piano", graphics::Font::systemFontOfSize(14)},
        {"the search bar, a long text", Kind::SearchBar, "248xlong256xlong264xlong272xlong280xlong288xlong",
         graphics::Font::systemFontOfSize(14)},
        // The account page's mail field (14 points, no border) in its cell in the dialog.
        {"the account field in its dialog", Kind::AccountField, "user@example.com", graphics::Font::systemFontOfSize(14)},
        // Texts longer than the bar, scrolled to their ends while edited.
        {"a scrolled search text", Kind::ScrolledBar, "xlong288xlong296xlong304xlong", graphics::Font::systemFontOfSize(14)},
        {"a longer scrolled search text", Kind::ScrolledBar, "xlong280xlong288xlong296xlong304xlong312xlong",
         graphics::Font::systemFontOfSize(14)},
    };
    std::vector<double> scales;
    for (int i = 0; i <= 200; ++i) scales.push_back(0.5 + i * 0.01);
    // A 1280 × 1024 screen: the window is nine tenths of its height in portrait; landscape
    // fits at the natural size.
    scales.push_back(host::Viewport::fitting({768, 1024}, 691, 921).scale);
    scales.push_back(host::Viewport::fitting({1024, 768}, 1024, 768).scale);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = box({0, 0, 520, 100}, Color::whiteColor());
        auto window = ui::View::make<ui::Window>(Rect(0, 0, 520, 100));
        window->addSubview(root);
        std::shared_ptr<ui::View> input;
        double inputHeight = 0;
        // Where the label stands: where the input's text starts, and the part of it shown.
        switch (c.kind) {
            case Kind::SearchBar:
            case Kind::ScrolledBar: {
                // A scrolled bar stands to the right, so that the label of its whole text, from
                // where the scrolled text starts, lies inside the window too.
                const bool scrolled = c.kind == Kind::ScrolledBar;
                auto bar = ui::View::make<ui::SearchBar>(Rect(scrolled ? 300.4 : 10.4, 0, scrolled ? 200 : 500,
                                                              ui::SearchBar::kHeight));
                bar->setText(c.text);
                inputHeight = ui::SearchBar::kHeight;
                input = bar;
                break;
            }
            case Kind::Field: {
                auto field = ui::View::make<ui::TextField>(Rect(10.4, 5, 500, 31));
                field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
                field->setFont(c.font);
                field->setText(c.text);
                inputHeight = 36;
                input = field;
                break;
            }
            case Kind::AccountField: {
                // The dialog at the middle of the screen, its table (which clips to its
                // bounds, as every scroll view does) and the grouped table's cell in it.
                auto dialog = box({3.3, 0, 516.3, 100}, Color::whiteColor());
                dialog->setClipsToBounds(true);
                auto table = box({0, 0.7, 515.7, 99.1}, Color::whiteColor());
                table->setClipsToBounds(true);
                dialog->addSubview(table);
                auto cell = box({0.65, 0, 515, 44}, Color::whiteColor());
                table->addSubview(cell);
                root->addSubview(dialog);
                auto field = ui::View::make<ui::TextField>(Rect(6.45, 11, 375, 22));
                field->setFont(c.font);
                field->setText(c.text);
                cell->addSubview(field);
                inputHeight = 44;
                input = field;
                break;
            }
        }
        if (!input->superview()) root->addSubview(input);
        auto* editing = dynamic_cast<ui::TextEditingView*>(input.get());
        // A scrolled text is compared only inside the bar's room, where it shows whole (its
        // ends are cut by the room): the label stands where the scrolled text starts.
        Rect room;
        auto place = [&] {
            input->draw();  // the scroll follows the caret as it is drawn
            Rect line = input->convertRectToView(editing->lineRect(), root.get());
            room = input->convertRectToView(editing->visibleLineRect(), root.get());
            if (c.kind == Kind::ScrolledBar) {
                EXPECT_LT(line.x(), room.x() - 20) << "scrolled";
                EXPECT_GT(line.x(), 0);
                // As tall as the bar, so that its text stands at the same fraction of a pixel
                // below the label's top as the bar's below the bar's.
                return Rect(line.x(), 55, line.width() + 10, ui::SearchBar::kHeight);
            }
            return Rect(line.x(), 55, 480, 31);
        };
        auto label = ui::View::make<ui::Label>(Rect());
        label->setFont(c.font);
        label->setText(c.text);
        root->addSubview(label);

        for (bool editing : {true, false}) {
            if (editing) ASSERT_TRUE(input->becomeFirstResponder());
            else input->resignFirstResponder();
            // Not edited, a long text is cut with an ellipsis where the label's is not.
            if (!editing && c.kind == Kind::ScrolledBar) continue;
            label->setFrame(place());
            std::vector<double> differing;
            for (double scale : scales) {
                hosttest::Surface s = draw(*window, scale);
                // The text's dark ink (not the caret's blue nor the frames' greys), column by
                // column from its first inked one to its last.
                cairo_surface_flush(s.s);
                const unsigned char* data = cairo_image_surface_get_data(s.s);
                const int stride = cairo_image_surface_get_stride(s.s);
                // Up to the inputs' right edge (the window's black lies beyond the root).
                const int width = int(505 * scale);
                auto columns = [&](double top, double height, int shift = 0) {
                    std::vector<int> ink(size_t(width), 0);
                    int y0 = int(std::floor(top * scale));
                    int y1 = std::min(s.height(), int(std::ceil((top + height) * scale)));
                    for (int y = y0; y < y1; ++y) {
                        const auto* row = reinterpret_cast<const std::uint32_t*>(data + size_t(y) * stride);
                        for (int x = 0; x < width; ++x) {
                            // Opaque pixels: each channel below the middle.
                            const std::uint32_t v = row[x];
                            ink[size_t(x)] += ((v >> 16) & 0xff) < 128 && ((v >> 8) & 0xff) < 128 && (v & 0xff) < 128;
                        }
                    }
                    if (c.kind == Kind::ScrolledBar) {
                        // Inside the room, clear of its edges (which the bar's layer moved to a
                        // whole pixel).
                        const int margin = 2 + int(2 * scale);
                        const int from = int(std::ceil(room.minX() * scale)) + margin + shift;
                        const int to = std::min(width, int(std::floor(room.maxX() * scale)) - margin + shift);
                        return std::vector<int>(ink.begin() + from, ink.begin() + std::max(from, to));
                    }
                    while (!ink.empty() && ink.back() == 0) ink.pop_back();
                    ink.erase(ink.begin(), std::find_if(ink.begin(), ink.end(), [](int n) { return n > 0; }));
                    return ink;
                };
                std::vector<int> inInput = columns(0, inputHeight), inLabel = columns(55, label->frame().height());
                ASSERT_GT(inLabel.size(), size_t(20 * scale));
                // The scrolled text may stand a whole pixel off the label's place (its bar's
                // edge and its start round apart); its spacing is what must be the same.
                bool same = inInput == inLabel;
                if (c.kind == Kind::ScrolledBar)
                    same = same || inInput == columns(55, label->frame().height(), 1) ||
                           inInput == columns(55, label->frame().height(), -1);
                if (!same) differing.push_back(scale);
            }
            EXPECT_TRUE(differing.empty()) << (editing ? "while edited" : "after editing")
                                           << ", spaced otherwise than the label at " << differing.size()
                                           << " scales: " << testing::PrintToString(differing);
        }
    }
}

// Controls that record their own look (text field, slider, switch) draw it, and the field
// being edited shows a caret after its text.
TEST_F(HostTest, RecordedControlsDrawAndTheEditedFieldShowsItsCaret) {
    auto root = box({0, 0, 300, 160}, Color::gray(0.8));
    auto window = ui::View::make<ui::Window>(Rect(0, 0, 300, 160));
    window->addSubview(root);
    auto field = ui::View::make<ui::TextField>(Rect(10, 10, 200, 31));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setText("検索");
    root->addSubview(field);
    auto slider = ui::View::make<ui::Slider>(Rect(10, 60, 200, 23));
    slider->setValue(0.5);
    root->addSubview(slider);
    auto toggle = ui::View::make<ui::Switch>(Rect(10, 100, 79, 27));
    toggle->setOn(true);
    root->addSubview(toggle);

    auto changedIn = [](const hosttest::Surface& s, Rect r, Rgba background) {
        int n = 0;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) n += !s.at(x, y).near(background, 3);
        return n;
    };
    const Rgba grey{204, 204, 204, 255};
    {
        hosttest::Surface s = draw(*window);
        EXPECT_GT(changedIn(s, {10, 10, 200, 31}, grey), 4000) << "the field's white box and its text";
        EXPECT_GT(changedIn(s, {10, 60, 200, 23}, grey), 50) << "the slider";
        EXPECT_GT(changedIn(s, {10, 100, 79, 27}, grey), 50) << "the switch";
    }
    auto caretPixels = [&] {
        hosttest::Surface s = draw(*window);
        int n = 0;
        for (int y = 10; y < 41; ++y)
            for (int x = 10; x < 210; ++x) {
                Rgba p = s.at(x, y);
                n += p.b > 200 && p.r < 120;
            }
        return n;
    };
    EXPECT_EQ(caretPixels(), 0) << "no caret before editing";
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_GT(caretPixels(), 20);
}

// A caret shows wherever a field is being edited, the search bar's included, and stands where
// the editor has it: at the text's end when the editing begins, at its start after Home,
// between the characters after moving right, and nowhere once the editing ends.
TEST_F(HostTest, TheCaretShowsInEveryEditedFieldWhereTheEditorHasIt) {
    auto root = box({0, 0, 420, 120}, Color::gray(0.8));
    auto window = ui::View::make<ui::Window>(Rect(0, 0, 420, 120));
    window->addSubview(root);
    auto field = ui::View::make<ui::TextField>(Rect(10, 10, 300, 31));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setText("abcdef");
    auto bar = ui::View::make<ui::SearchBar>(Rect(0, 60, 420, ui::SearchBar::kHeight));
    bar->setText("abcdef");
    root->addSubview(field);
    root->addSubview(bar);
    // The caret's columns (its blue) in the view's rows, in window points.
    auto caretColumns = [&](ui::View& v) {
        hosttest::Surface s = draw(*window);
        Rect f = v.frame();
        std::vector<int> columns;
        for (int x = int(f.minX()); x < int(f.maxX()); ++x) {
            int n = 0;
            for (int y = int(f.minY()); y < int(f.maxY()); ++y) {
                Rgba p = s.at(x, y);
                n += p.b > 200 && p.r < 120;
            }
            if (n > 8) columns.push_back(x);
        }
        return columns;
    };
    struct Case {
        const char* what;
        ui::View* view;
    };
    for (const Case& c : {Case{"text field", field.get()}, Case{"search bar", bar.get()}}) {
        SCOPED_TRACE(c.what);
        auto* editing = dynamic_cast<ui::TextEditingView*>(c.view);
        const auto font = editing->editor().font();
        EXPECT_TRUE(caretColumns(*c.view).empty()) << "no caret before editing";
        ASSERT_TRUE(c.view->becomeFirstResponder());
        const double start = c.view->convertPointToView(editing->lineRect().origin, root.get()).x;
        const double end = start + graphics::TextMeasurer::sizeOfLine("abcdef", font).width;
        struct Place {
            std::function<void()> move;
            double x;
        };
        const Place places[] = {
            {[] {}, end},
            {[&] { editing->editor().key(ui::EditKey::Home); }, start},
            {[&] {
                 editing->editor().key(ui::EditKey::Right);
                 editing->editor().key(ui::EditKey::Right);
             },
             start + graphics::TextMeasurer::sizeOfLine("ab", font).width},
        };
        for (const Place& p : places) {
            p.move();
            auto columns = caretColumns(*c.view);
            ASSERT_FALSE(columns.empty());
            EXPECT_LE(columns.back() - columns.front(), 2) << "one thin caret";
            EXPECT_NEAR(columns.front(), p.x, 2.5);
        }
        c.view->resignFirstResponder();
        EXPECT_TRUE(caretColumns(*c.view).empty()) << "none after";
    }
}

}  // namespace
