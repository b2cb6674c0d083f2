#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Font;
using graphics::Rect;
using graphics::Size;

class ControlsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Every character 10 points wide at 14 points, scaled with the size.
        graphics::TextMeasurer::setFixedMetrics([](const std::string& t, const Font& f) {
            // For example, "abcdef" at 14 points measures 6 × 10 = 60 by 17, and the same text at
            // 8 points measures 60 × 8 / 14 ≈ 34.3 wide.
            return Size{double(t.size()) * 10 * f.pointSize() / 14, f.pointSize() + 3};
        });
    }
    void TearDown() override {
        // Clearing the fixed metrics before the base TearDown keeps them from reaching any other
        // test.
        graphics::TextMeasurer::setFixedMetrics({});
        UiTest::TearDown();
    }
};

TEST_F(ControlsTest, LabelDrawsItsTextAlignedAndShrinksToFitWhenAsked) {
    auto label = std::make_shared<ui::Label>(Rect(0, 75, 120, 44));
    label->setText("abcdef");  // 60 wide at 14
    label->setFont(Font::boldSystemFontOfSize(14));
    label->setTextColor(graphics::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    auto ops = label->draw();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].text, "abcdef");
    // Centred in the 120×44 label, the 60×17 text sits at x = (120 − 60) / 2 = 30 and y = (44 −
    // 17) / 2 = 13.5.
    EXPECT_EQ(ops[0].rect, Rect(30, 13.5, 60, 17));
    EXPECT_EQ(ops[0].fontName, "Noto Sans CJK JP Bold");
    EXPECT_EQ(ops[0].color, graphics::Color::whiteColor());

    label->setText(std::string(20, 'x'));  // 200 wide at 14: too wide for 120
    EXPECT_EQ(label->displayedFontSize(), 14);
    label->setAdjustsFontSizeToFitWidth(true);
    // At 9 points the text would be 20 × 10 × 9 / 14 ≈ 128.6 wide, more than 120, so 8 is the size
    // shown.
    EXPECT_EQ(label->displayedFontSize(), 8);  // 20 × 10 × 8 / 14 = 114.3 fits
    label->setMinimumFontSize(10);
    // The minimum wins over fitting: at 10 points the text is ≈ 142.9 wide and still too wide, yet
    // 10 is used.
    EXPECT_EQ(label->displayedFontSize(), 10);
    // sizeThatFits reports the natural size at the label's 14-point font (20 × 10 = 200 by 17),
    // not the shrunk size.
    EXPECT_EQ(label->sizeThatFits({}), (Size{200, 17}));
}

namespace {
// Only the parts of a text draw op that the tests compare. The defaulted equality lets whole
// vectors be compared, and the stream operator below prints a line readably when a check fails.
struct DrawnLine {
    std::string text;
    Rect rect;
    graphics::TextTruncation truncation;
    friend bool operator==(const DrawnLine&, const DrawnLine&) = default;
};
std::ostream& operator<<(std::ostream& os, const DrawnLine& l) {
    return os << "\"" << l.text << "\" at " << l.rect.x() << "," << l.rect.y() << " w " << l.rect.width()
              << " truncation " << int(l.truncation);
}
// Keeps only the text ops in draw order and drops any other kind of op.
std::vector<DrawnLine> drawnLines(ui::Label& label) {
    std::vector<DrawnLine> out;
    for (auto& op : label.draw())
        if (op.kind == graphics::DrawOp::Kind::Text) out.push_back({op.text, op.rect, op.truncation});
    return out;
}
}  // namespace

// 10 points a character, 17 a line (14-point font): a 100-wide label takes ten characters.
TEST_F(ControlsTest, MultiLineLabelsWrapCentreTheirBlockAndTruncateTheLastLine) {
    using graphics::LineBreakMode;
    using graphics::TextTruncation;
    // At 10 points a character, "one two three" (13 characters, 130 points) is too wide, so the
    // first line is "one two". "three four" is exactly 100 and fits.
    auto label = std::make_shared<ui::Label>(Rect(0, 0, 100, 60));
    label->setFont(Font::systemFontOfSize(14));
    label->setText("one two three four five six seven");
    label->setNumberOfLines(3);
    // Three lines fit 60 points: the block of 51 is centred; the last takes the rest and
    // loses its end to an ellipsis.
    EXPECT_EQ(drawnLines(*label), (std::vector<DrawnLine>{
                                      {"one two", Rect(0, 4.5, 70, 17), TextTruncation::None},
                                      {"three four", Rect(0, 21.5, 100, 17), TextTruncation::None},
                                      {"five six seven", Rect(0, 38.5, 100, 17), TextTruncation::Tail},
                                  }));

    struct Case {
        const char* what;
        int lines;
        double height;
        LineBreakMode mode;
        ui::TextAlignment alignment;
        std::vector<DrawnLine> expected;
    };
    // Each rect follows from the block being centred. With no limit at height 40, two 17-point
    // lines fit, so y = (40 − 34) / 2 = 3. Two lines at height 200 give y = (200 − 34) / 2 = 83,
    // and four lines give y = (200 − 68) / 2 = 66. A right-aligned 70-wide line starts at x = 30,
    // and one line at height 40 sits at y = 11.5.
    const Case cases[] = {
        {"no limit: as many lines as the height holds", 0, 40, LineBreakMode::TailTruncation, ui::TextAlignment::Left,
         {{"one two", Rect(0, 3, 70, 17), TextTruncation::None},
          {"three four five six seven", Rect(0, 20, 100, 17), TextTruncation::Tail}}},
        {"word wrap clips the last line", 2, 200, LineBreakMode::WordWrap, ui::TextAlignment::Left,
         {{"one two", Rect(0, 83, 70, 17), TextTruncation::None},
          {"three four five six seven", Rect(0, 100, 100, 17), TextTruncation::None}}},
        {"each line aligned on its own", 0, 200, LineBreakMode::WordWrap, ui::TextAlignment::Right,
         {{"one two", Rect(30, 66, 70, 17), TextTruncation::None},
          {"three four", Rect(0, 83, 100, 17), TextTruncation::None},
          {"five six", Rect(20, 100, 80, 17), TextTruncation::None},
          {"seven", Rect(50, 117, 50, 17), TextTruncation::None}}},
        {"character wrap breaks inside words", 0, 200, LineBreakMode::CharacterWrap, ui::TextAlignment::Left,
         {{"one two th", Rect(0, 66, 100, 17), TextTruncation::None},
          {"ree four f", Rect(0, 83, 100, 17), TextTruncation::None},
          {"ive six se", Rect(0, 100, 100, 17), TextTruncation::None},
          {"ven", Rect(0, 117, 30, 17), TextTruncation::None}}},
        {"one line keeps its mode: head truncation", 1, 40, LineBreakMode::HeadTruncation, ui::TextAlignment::Left,
         {{"one two three four five six seven", Rect(0, 11.5, 100, 17), TextTruncation::Head}}},
        {"one line clips", 1, 40, LineBreakMode::Clip, ui::TextAlignment::Left,
         {{"one two three four five six seven", Rect(0, 11.5, 100, 17), TextTruncation::None}}},
    };
    // The same label is reused, so each pass sets the frame, the line count, the mode and the
    // alignment, and no case inherits settings from the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        label->setFrame(Rect(0, 0, 100, c.height));
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        label->setTextAlignment(c.alignment);
        EXPECT_EQ(drawnLines(*label), c.expected);
    }

    // Newlines break; sizeThatFits measures the wrapped block, up to the allowed lines.
    label->setTextAlignment(ui::TextAlignment::Left);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setText("ab\ncd");
    // "ab\ncd" needs only 20 points of width, yet it draws as two lines because the newline breaks
    // it.
    EXPECT_EQ(drawnLines(*label).size(), 2u);
    label->setText("one two three four five six seven");
    // Word wrap gives four lines, 4 × 17 = 68 tall; allowing two lines gives 2 × 17 = 34.
    EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{100, 68}));
    label->setNumberOfLines(2);
    EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{100, 34}));
    label->sizeToFit();
    // sizeToFit resizes the frame to the same 100×34 that sizeThatFits reports with two lines.
    EXPECT_EQ(label->frame().size, (Size{100, 34}));
}

// A label of a megabyte measures and draws only what it shows: each mode's lines are those of
// a short text of the same start (or end), the last line running on a little past the width.
TEST_F(ControlsTest, ALongLabelMeasuresAndDrawsOnlyWhatItShows) {
    using graphics::LineBreakMode;
    std::size_t measured = 0;  // characters given to the measurer
    // Adds up every character handed to the measurer, so the test can limit how much of the huge
    // text gets measured.
    graphics::TextMeasurer::setFixedMetrics([&](const std::string& t, const Font& f) {
        measured += t.size();
        return Size{double(t.size()) * 10 * f.pointSize() / 14, f.pointSize() + 3};
    });
    std::string huge;
    // The text repeats the 3-character tokens "w0 " to "w9 " until it holds at least 2^20
    // characters, and then ends in "END". The first 100 points hold "w0 w1 w2", 8 characters.
    for (int i = 0; huge.size() < (std::size_t(1) << 20); ++i) huge += "w" + std::to_string(i % 10) + " ";
    huge += "END";
    struct Case {
        const char* what;
        int lines;
        LineBreakMode mode;
        bool adjusts;
        std::vector<std::string> starts;  // the drawn lines begin so
    } cases[] = {
        {"one line, its end cut", 1, LineBreakMode::TailTruncation, false, {"w0 w1 w2"}},
        {"one line, clipped", 1, LineBreakMode::Clip, false, {"w0 w1 w2"}},
        {"one line, shrunk to fit", 1, LineBreakMode::TailTruncation, true, {"w0 w1 w2"}},
        {"one line, its head cut", 1, LineBreakMode::HeadTruncation, false, {""}},
        {"one line, its middle cut", 1, LineBreakMode::MiddleTruncation, false, {"w0 w1 w2"}},
        {"three lines", 3, LineBreakMode::TailTruncation, false, {"w0 w1 w2", "w3 w4 w5", "w6 w7 w8"}},
        {"as many lines as fit", 0, LineBreakMode::WordWrap, false, {"w0 w1 w2", "w3 w4 w5", "w6 w7 w8"}},
    };
    auto label = std::make_shared<ui::Label>(Rect(0, 0, 100, 60));
    label->setFont(Font::systemFontOfSize(14));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty text and then sets the huge text under its own settings.
        label->setText("");
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        label->setAdjustsFontSizeToFitWidth(c.adjusts);
        label->setMinimumFontSize(10);
        label->setText(huge);
        // The count is reset after setText, so the limit below covers only the measuring done
        // while drawing.
        measured = 0;
        auto lines = drawnLines(*label);
        // Drawing measures at most 32 KiB of the more than one million characters.
        EXPECT_LE(measured, 32u * 1024) << "characters measured";
        ASSERT_EQ(lines.size(), c.starts.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text.rfind(c.starts[i], 0), 0u) << lines[i].text.substr(0, 40);
            // Each drawn line may run on past the width, but it carries at most 8 KiB of text.
            EXPECT_LE(lines[i].text.size(), 8u * 1024) << "what the drawing lays out again";
        }
        if (c.mode == LineBreakMode::HeadTruncation || c.mode == LineBreakMode::MiddleTruncation) {
            // Head and middle truncation keep the end of the text, so the last drawn line ends in
            // "END".
            EXPECT_EQ(lines.back().text.substr(lines.back().text.size() - 3), "END") << "the end that shows";
        }
        if (c.lines == 1) {
            // A single line takes the full 100-point width of the label.
            EXPECT_EQ(lines.back().rect.width(), 100);
        }
    }
}

TEST_F(ControlsTest, ButtonActionsFollowWhereTheTouchEnds) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto button = std::make_shared<ui::Button>(Rect(100, 100, 80, 40));
    button->setTitle("OK");
    window->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(ui::TouchUpInside, [&](ui::Control&) { events.push_back("inside"); });
    // One handler serves both events and tells them apart by highlight: the button is highlighted
    // during TouchDown but not when a touch ends outside it.
    button->addTarget(ui::TouchUpOutside | ui::TouchDown, [&](ui::Control& c) {
        events.push_back(c.isHighlighted() ? "down" : "outside");
    });
    ui::TestDriver driver;
    driver.tap({120, 120});
    // The drag begins inside the 80×40 button at (100, 100) and ends at (400, 400), well outside
    // it, which produces "down" and then "outside".
    driver.drag({120, 120}, {400, 400}, 3, 0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "inside", "down", "outside"}));
    events.clear();
    button->setEnabled(false);
    driver.tap({120, 120});
    button->tap();
    // A disabled button fires nothing, whether it is tapped through the driver or tap() is called
    // directly.
    EXPECT_TRUE(events.empty());
    // A title set without naming a state is also returned for the highlighted state.
    EXPECT_EQ(button->titleForState(ui::StateHighlighted), "OK");
}

TEST_F(ControlsTest, SpinnerAndImageViewLayout) {
    ui::ActivityIndicatorView big(ui::ActivityIndicatorView::Style::WhiteLarge);
    // The WhiteLarge style gives a 37×37 frame, and the indicator is hidden whenever it is not
    // animating.
    EXPECT_EQ(big.frame().size, (Size{37, 37}));
    EXPECT_TRUE(big.isHidden());
    big.startAnimating();
    EXPECT_TRUE(big.isAnimating());
    EXPECT_FALSE(big.isHidden());
    big.stopAnimating();
    EXPECT_TRUE(big.isHidden());

    auto image = graphics::Image::imageWithPixels(30, 10, std::vector<std::uint8_t>(30 * 10 * 4, 255));
    auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 50, 50));
    view->setImage(image, "icon.png");
    struct Case { ui::ContentMode mode; Rect expected; };
    const Case cases[] = {
        {ui::ContentMode::ScaleToFill, Rect(0, 0, 50, 50)},
        {ui::ContentMode::ScaleAspectFit, Rect(0, 50 / 3.0 * 1.0, 50, 50 / 3.0)},
        {ui::ContentMode::Center, Rect(10, 20, 30, 10)},
    };
    for (const auto& c : cases) {
        view->setContentMode(c.mode);
        Rect r = view->imageRect();
        // Only x, y and width are compared; the height is never checked.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
    }
    auto ops = view->draw();
    ASSERT_EQ(ops.size(), 1u);
    // The single draw op carries the name that was given to setImage.
    EXPECT_EQ(ops[0].text, "icon.png");
}
