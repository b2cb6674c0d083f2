/*
 * Exercises text fields, search bars, switches, sliders, segmented controls, progress views,
 * toolbars and navigation bars, mostly by driving them the way a user would. The fixture makes a
 * key window, and the test driver delivers taps and typed text to it in window coordinates. The
 * two logging delegates record each callback as a short string, so a test can compare the whole
 * sequence of calls against an expected list. Checks on drawing go through the views' draw
 * operations rather than pixels. The fixture's teardown resigns whatever still holds first
 * responder, because that responder is global and would otherwise leak into the next test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Rect;

namespace {

// Records every text field delegate call in order, and lets a test script the answers: refuse to
// begin or end, refuse one replacement string, or keep the field editing after return.
class FieldLog : public ui::TextFieldDelegate {
public:
    std::vector<std::string> log;
    // Each flag is the answer the matching "should" callback returns; all of them allow by
    // default.
    bool allowBegin = true, allowEnd = true, returnResigns = true;
    std::string refuse;  // a replacement text the delegate refuses
    bool textFieldShouldBeginEditing(ui::TextField&) override { log.push_back("shouldBegin"); return allowBegin; }
    void textFieldDidBeginEditing(ui::TextField&) override { log.push_back("didBegin"); }
    bool textFieldShouldEndEditing(ui::TextField&) override { log.push_back("shouldEnd"); return allowEnd; }
    void textFieldDidEndEditing(ui::TextField&) override { log.push_back("didEnd"); }
    // The logged entry is "change <at>+<n> '<replacement>'", so a test can read the byte offset,
    // the length replaced and the new text.
    bool shouldChangeCharactersInRange(ui::TextField&, size_t at, size_t n, const std::string& r) override {
        log.push_back("change " + std::to_string(at) + "+" + std::to_string(n) + " '" + r + "'");
        return r != refuse;
    }
    // Always reports the return as handled; the field ends editing only if returnResigns makes
    // this call resign it.
    bool textFieldShouldReturn(ui::TextField& f) override {
        log.push_back("return");
        if (returnResigns) f.resignFirstResponder();
        return true;
    }
};

// Records the search bar callbacks in order; allow is the answer to whether editing may begin.
class SearchLog : public ui::SearchBarDelegate {
public:
    std::vector<std::string> log;
    bool allow = true;
    bool searchBarShouldBeginEditing(ui::SearchBar&) override { log.push_back("shouldBegin"); return allow; }
    void textDidChange(ui::SearchBar&, const std::string& t) override { log.push_back("text " + t); }
    void searchBarSearchButtonClicked(ui::SearchBar&) override { log.push_back("search"); }
    void searchBarCancelButtonClicked(ui::SearchBar&) override { log.push_back("cancel"); }
};

// Collects the strings of a view's text draw operations in drawing order, so tests can compare
// exactly what a view shows.
std::vector<std::string> drawnTexts(ui::View& v) {
    std::vector<std::string> out;
    for (auto& op : v.draw())
        if (op.kind == graphics::DrawOp::Kind::Text) out.push_back(op.text);
    return out;
}

}  // namespace

class FieldsAndBarsTest : public UiTest {
protected:
    // Every test gets a fresh 768 by 1024 window that is key and visible, so taps and typed text
    // have somewhere to go.
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
    }
    // Resigns first responder before the base teardown, so a field left editing does not stay the
    // global first responder in the next test.
    void TearDown() override {
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        UiTest::TearDown();
    }
    // The driver taps in window coordinates, so the centre of the view's own bounds is converted
    // into the window first.
    void tapCentre(ui::View& v) { driver.tap(v.convertPointToView(v.bounds().center(), window.get())); }
    std::shared_ptr<ui::Window> window;
    ui::TestDriver driver;
};

TEST_F(FieldsAndBarsTest, TextFieldEditsThroughTheResponderChainAndItsDelegate) {
    auto field = std::make_shared<ui::TextField>(Rect(10, 10, 300, 31));
    auto d = std::make_shared<FieldLog>();
    field->setDelegate(d);
    field->setPlaceholder("メールアドレス");
    window->addSubview(field);
    // With no text, the placeholder is the only string drawn.
    EXPECT_EQ(drawnTexts(*field), (std::vector<std::string>{"メールアドレス"}));
    // typeText reports false while no responder accepts text.
    EXPECT_FALSE(driver.typeText("x"));  // nobody takes text yet

    // A refused begin must leave the field out of editing, even though it was tapped.
    d->allowBegin = false;
    tapCentre(*field);
    EXPECT_FALSE(field->isEditing());
    d->allowBegin = true;
    d->log.clear();
    tapCentre(*field);
    ASSERT_TRUE(field->isFirstResponder());
    std::vector<std::string> edits;
    // Records the text after each change that is applied; a refused change should add nothing
    // here.
    field->addTarget(ui::EditingChanged, [&](ui::Control& c) { edits.push_back(static_cast<ui::TextField&>(c).text()); });
    // The delegate refuses "!", so that keystroke is asked about but never applied.
    d->refuse = "!";
    driver.typeText("aあ!");
    driver.deleteBackward();
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(edits, (std::vector<std::string>{"a", "aあ", "a"}));
    // Offsets count UTF-8 bytes: "a" is 1 byte and "あ" is 3, so "!" is offered at 4, and deleting
    // backward replaces the 3 bytes at offset 1 with nothing.
    EXPECT_EQ(d->log, (std::vector<std::string>{"shouldBegin", "didBegin", "change 0+0 'a'", "change 1+0 'あ'",
                                                "change 4+0 '!'", "change 1+3 ''"}));
    // A refused end keeps the field editing; the return key resigns here.
    d->allowEnd = false;
    // With allowEnd false the resign is refused, and the field has to stay editing.
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isEditing());
    d->allowEnd = true;
    d->log.clear();
    // The newline goes to the return callback rather than into the text; that callback then
    // resigns, which asks shouldEnd and reports didEnd in that order.
    driver.typeText("\n");
    EXPECT_EQ(d->log, (std::vector<std::string>{"return", "shouldEnd", "didEnd"}));
    EXPECT_FALSE(field->isEditing());
    // Typing after the end changes nothing.
    field->insertText("zzz");
    EXPECT_EQ(field->text(), "a");
}

// A secure field keeps its real text but draws one bullet for each character and never the text
// itself.
TEST_F(FieldsAndBarsTest, SecureTextNeverReachesTheRecording) {
    auto field = std::make_shared<ui::TextField>(Rect(10, 10, 300, 31));
    field->setSecureTextEntry(true);
    window->addSubview(field);
    field->becomeFirstResponder();
    driver.typeText("pässwörd");
    EXPECT_EQ(field->text(), "pässwörd");
    auto texts = drawnTexts(*field);
    ASSERT_EQ(texts.size(), 1u);
    std::string bullets;
    // "pässwörd" has 8 characters but 10 UTF-8 bytes, so 8 bullets show that the bullets count
    // characters and not bytes.
    for (int i = 0; i < 8; ++i) bullets += ui::TextField::kSecureBullet;
    EXPECT_EQ(texts[0], bullets);
    for (auto& op : field->draw()) EXPECT_EQ(op.text.find("p"), std::string::npos);
}

TEST_F(FieldsAndBarsTest, TheClearButtonFollowsItsMode) {
    using M = ui::TextFieldViewMode;
    // Each case gives a mode, whether the field is editing, and whether the clear button should
    // then show.
    struct Case { M mode; bool editing; bool visible; };
    const Case cases[] = {{M::Never, true, false}, {M::WhileEditing, true, true}, {M::WhileEditing, false, false},
                          {M::UnlessEditing, false, true}, {M::Always, false, true}};
    for (const auto& c : cases) {
        auto field = std::make_shared<ui::TextField>(Rect(10, 10, 300, 31));
        window->addSubview(field);
        field->setText("abc");
        field->setClearButtonMode(c.mode);
        if (c.editing) field->becomeFirstResponder();
        EXPECT_EQ(field->isClearButtonVisible(), c.visible) << int(c.mode);
        // Tapping the clear button works only when it shows, and only then may the text become
        // empty.
        EXPECT_EQ(field->tapClearButton(), c.visible);
        EXPECT_EQ(field->text().empty(), c.visible);
        // Each case resigns and removes its field, so the next case starts with no field editing.
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

TEST_F(FieldsAndBarsTest, SearchBarTellsItsDelegate) {
    auto bar = std::make_shared<ui::SearchBar>(Rect(0, 0, 400, 44));
    auto d = std::make_shared<SearchLog>();
    bar->setDelegate(d);
    bar->setPlaceholder("キーワード");
    window->addSubview(bar);
    // The first tap is refused, yet shouldBegin is still logged, which is why the expected log
    // starts with two of them.
    d->allow = false;
    tapCentre(*bar);
    EXPECT_FALSE(bar->isEditing());
    d->allow = true;
    tapCentre(*bar);
    ASSERT_TRUE(bar->isEditing());
    driver.typeText("猫");
    // The "x" changes the text, and the newline is reported as a search instead of being typed.
    driver.typeText("x\n");
    driver.deleteBackward();
    bar->setShowsCancelButton(true);
    tapCentre(*bar->cancelButton());
    EXPECT_EQ(d->log, (std::vector<std::string>{"shouldBegin", "shouldBegin", "text 猫", "text 猫x", "search", "text 猫", "cancel"}));
    // Setting the text it already has must not call textDidChange, so the log stays at 7 entries.
    bar->setText("猫");  // unchanged: no call
    EXPECT_EQ(d->log.size(), 7u);
}

// A text too long for its field: while it is edited the field shows its end (where the
// caret is), clipped at the field's start; otherwise its start with an ellipsis.
TEST_F(FieldsAndBarsTest, AnEditedFieldScrollsToKeepTheEndOfItsTextInView) {
    const std::string longText = "とても長い検索の言葉をここまで打ち込んでいるところ";
    auto field = std::make_shared<ui::TextField>(Rect(10, 10, 160, 31));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    auto bar = std::make_shared<ui::SearchBar>(Rect(0, 100, 240, 44));
    window->addSubview(field);
    window->addSubview(bar);
    field->setText(longText);
    bar->setText(longText);

    // Each case names the view, the call that starts editing it, and where its clip rectangle
    // should end on the right.
    struct Case { const char* what; ui::View* view; std::function<void()> edit; double right; };
    const Case cases[] = {
        {"text field", field.get(), [&] { field->becomeFirstResponder(); }, 160 - 7},
        {"search bar", bar.get(), [&] { bar->becomeFirstResponder(); }, bar->fieldRect().maxX() - 4},
    };
    for (const auto& c : cases) {
        // Returns the view's first text draw operation, or an empty one if it draws no text.
        auto textOp = [&] {
            for (auto& op : c.view->draw())
                if (op.kind == graphics::DrawOp::Kind::Text) return op;
            return graphics::DrawOp{};
        };
        // While not editing, the long text is cut at its tail with an ellipsis and is not clipped.
        graphics::DrawOp idle = textOp();
        EXPECT_EQ(idle.truncation, graphics::TextTruncation::Tail) << c.what;
        EXPECT_FALSE(idle.clip) << c.what;
        c.edit();
        graphics::DrawOp edited = textOp();
        EXPECT_EQ(edited.text, longText) << c.what;
        EXPECT_EQ(edited.truncation, graphics::TextTruncation::None) << c.what << ": not cut";
        ASSERT_TRUE(edited.clip) << c.what;
        // While editing, the full text is drawn and slid left so that its end meets the clip's
        // end; its start lies left of the clip and is hidden.
        EXPECT_NEAR(edited.rect.maxX(), edited.clip->maxX(), 1e-9) << c.what << ": its end at the field's end";
        EXPECT_NEAR(edited.clip->maxX(), c.right, 1e-9) << c.what;
        EXPECT_LT(edited.rect.minX(), edited.clip->minX()) << c.what << ": its start scrolled out";
        // Resigns before the next case, so the second view begins editing from a state in which
        // nothing is editing.
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
    }
}

TEST_F(FieldsAndBarsTest, TheSearchBarsCancelButtonFitsItsTitleAndTheBarTakesItsTint) {
    auto bar = std::make_shared<ui::SearchBar>(Rect(0, 0, 400, 44));
    window->addSubview(bar);
    bar->setShowsCancelButton(true);
    auto cancel = bar->cancelButton();
    ASSERT_TRUE(cancel);
    // The cancel button's frame must leave at least 8 points more than the width of its title in
    // its own font.
    double needed = graphics::TextMeasurer::sizeOfLine(cancel->currentTitle(), cancel->titleFont()).width;
    EXPECT_GE(cancel->frame().width() - 8, needed) << "the title is not cut";
    EXPECT_LE(bar->fieldRect().maxX(), cancel->frame().minX()) << "the field ends before the button";
    EXPECT_LE(cancel->frame().maxX(), 400);

    // Once the bar is tinted and made translucent, its background takes the tint's red, alpha
    // drops below 1, and the bar stops reporting itself opaque.
    bar->setTintColor(graphics::Color::darkGrayColor());
    bar->setTranslucent(true);
    ASSERT_TRUE(bar->backgroundColor());
    EXPECT_EQ(bar->backgroundColor()->red, graphics::Color::darkGrayColor().red);
    EXPECT_LT(bar->backgroundColor()->alpha, 1.0) << "translucent";
    EXPECT_FALSE(bar->isOpaque());
}

// Programmatic setters must not send ValueChanged; only taps from the driver may add entries to
// the log.
TEST_F(FieldsAndBarsTest, SwitchSliderAndSegmentsSendValueChangedOnlyForTheUser) {
    // A switch created with a 0 by 0 frame should take its own fixed size.
    auto sw = std::make_shared<ui::Switch>(Rect(10, 100, 0, 0));
    auto slider = std::make_shared<ui::Slider>(Rect(10, 200, 223, 23));
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"再生", "コメント", "マイリスト"});
    seg->setFrame(Rect(10, 300, 300, 30));
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{sw, slider, seg}) window->addSubview(v);
    std::vector<std::string> log;
    sw->addTarget(ui::ValueChanged, [&](ui::Control&) { log.push_back(std::string("switch ") + (sw->isOn() ? "on" : "off")); });
    slider->addTarget(ui::ValueChanged, [&](ui::Control&) { log.push_back("slider " + std::to_string(int(slider->value() * 100))); });
    seg->addTarget(ui::ValueChanged, [&](ui::Control&) { log.push_back("segment " + std::to_string(seg->selectedSegmentIndex())); });

    EXPECT_EQ(sw->frame().size, (graphics::Size{ui::Switch::kWidth, ui::Switch::kHeight}));
    sw->setOn(true);
    slider->setValue(0.5);
    seg->setSelectedSegmentIndex(1);
    EXPECT_TRUE(log.empty());
    tapCentre(*sw);
    EXPECT_FALSE(sw->isOn());
    // The slider: a tap at the track's end, then values are clamped.
    driver.tap({10 + 223 - 5, 211});
    EXPECT_EQ(slider->value(), 1);
    // Values above the range are clamped to the maximum of 1.
    slider->setValue(7);
    EXPECT_EQ(slider->value(), 1);
    // The 300-point control holds 3 segments of 100 points, so x 60 falls in segment 0 and x 260
    // in segment 2; the repeated tap selects nothing new and logs nothing.
    driver.tap({10 + 50, 311});
    driver.tap({10 + 50, 311});  // already selected: no change
    driver.tap({10 + 250, 311});
    EXPECT_EQ(log, (std::vector<std::string>{"switch off", "slider 100", "segment 0", "segment 2"}));
    EXPECT_EQ(seg->titleForSegmentAtIndex(2), "マイリスト");
    // Removing segment 0 moves the selected segment, which was 2, down to index 1.
    seg->removeSegmentAtIndex(0);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    // A momentary control drops its selection right after a tap, leaving no segment selected.
    seg->setMomentary(true);
    seg->tapSegment(0);
    EXPECT_EQ(seg->selectedSegmentIndex(), ui::SegmentedControl::NoSegment);

    ui::ProgressView progress;
    // Progress is clamped to the range 0 to 1, and NaN becomes 0.
    for (auto [in, out] : {std::pair{0.25, 0.25}, {-1.0, 0.0}, {3.0, 1.0}, {std::nan(""), 0.0}}) {
        progress.setProgress(in);
        EXPECT_EQ(progress.progress(), out);
    }
}

TEST_F(FieldsAndBarsTest, ImageSegmentsDrawTheirPictureAtItsSizeInTheMiddleOnTheTint) {
    auto seg = std::make_shared<ui::SegmentedControl>();
    seg->setFrame(Rect(0, 0, 80, 30));
    // A 20 by 16 picture with 4 bytes per pixel, all set to 255, at scale 1.
    auto picture = std::make_shared<graphics::Image>(20, 16, std::vector<std::uint8_t>(20 * 16 * 4, 255), foundation::Size{20, 16}, 1.0);
    seg->insertSegmentWithImage(picture, 0);
    seg->insertSegmentWithTitle("T", 1);
    seg->setSelectedSegmentIndex(1);
    EXPECT_EQ(seg->imageForSegmentAtIndex(0), picture);
    EXPECT_FALSE(seg->imageForSegmentAtIndex(1));
    EXPECT_EQ(seg->imageNameForSegmentAtIndex(0), "");
    auto opsOf = [&](graphics::DrawOp::Kind kind) {
        std::vector<graphics::DrawOp> out;
        for (auto& op : seg->draw())
            if (op.kind == kind) out.push_back(op);
        return out;
    };
    auto images = opsOf(graphics::DrawOp::Kind::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].image, picture);
    // The 80-point control has two 40-point segments; centring 20 by 16 in the first one, which is
    // 40 by 30, gives x (40−20)/2 = 10 and y (30−16)/2 = 7.
    EXPECT_EQ(images[0].rect, Rect(10, 7, 20, 16)) << "its own size, in the middle of the first 40-point segment";
    // Untinted, the segment not selected is light; tinted, it takes the tint.
    EXPECT_EQ(opsOf(graphics::DrawOp::Kind::FillRect)[0].color, graphics::Color::gray(0.95));
    seg->setTintColor(graphics::Color::darkGrayColor());
    EXPECT_EQ(opsOf(graphics::DrawOp::Kind::FillRect)[0].color, graphics::Color::darkGrayColor());
}

TEST_F(FieldsAndBarsTest, ToolbarSharesTheRoomAmongFlexibleSpaces) {
    auto bar = std::make_shared<ui::Toolbar>(Rect(0, 960, 768, 44));
    window->addSubview(bar);
    using S = ui::BarButtonItem::SystemItem;
    int taps = 0;
    auto fixed = ui::BarButtonItem::withSystemItem(S::FixedSpace);
    fixed->setWidth(30);
    auto play = ui::BarButtonItem::withTitle("再生", ui::BarButtonItem::Style::Bordered, [&](ui::BarButtonItem&) { ++taps; });
    play->setWidth(60);
    auto custom = ui::View::make(Rect(0, 0, 100, 20));
    auto done = ui::BarButtonItem::withSystemItem(S::Done);
    done->setWidth(50);
    // Six items: a 30-point fixed space, a 60-point titled button, a flexible space, a 100-point
    // custom view, another flexible space and a 50-point Done button.
    bar->setItems({fixed, play, ui::BarButtonItem::withSystemItem(S::FlexibleSpace), ui::BarButtonItem::withCustomView(custom),
                   ui::BarButtonItem::withSystemItem(S::FlexibleSpace), done});
    const auto& views = bar->itemViews();
    ASSERT_EQ(views.size(), 6u);
    // A fixed space is not given a view, so its slot in itemViews is null.
    EXPECT_EQ(views[0], nullptr);
    EXPECT_EQ(views[3], custom);
    // Room: 768 − 2·12 margins − 5·10 gaps − 30 − 60 − 100 − 50 = 454, 227 per flexible space.
    double x = ui::Toolbar::kMargin;
    EXPECT_EQ(views[1]->frame().x(), x + 30 + 10);
    // 12 margin + 30 + 10 gap + 60 + 10 gap + 227 flexible + 10 gap puts the custom view at x 359.
    EXPECT_EQ(custom->frame().x(), x + 30 + 10 + 60 + 10 + 227 + 10);
    EXPECT_EQ(views[5]->frame().maxX(), 768 - ui::Toolbar::kMargin);
    // The Done system item gets its word as its title.
    EXPECT_EQ(std::static_pointer_cast<ui::Button>(views[5])->currentTitle(), "完了");
    // Tapping the button made for the play item must run that item's action once.
    tapCentre(*views[1]);
    EXPECT_EQ(taps, 1);
}

// The saved movies' list bar: a picture and three 110-point buttons in 411 points, which the
// usual spacing overfills; the edit button at the end must still end inside the bar.
TEST_F(FieldsAndBarsTest, ToolbarItemsThatDoNotFitCloseUpInsteadOfLeavingTheBar) {
    // Frames are in the bar's own coordinates, so 0 to 411 is the bar's width, whatever its x in
    // the window.
    auto bar = std::make_shared<ui::Toolbar>(Rect(302, 0, 411, 44));
    window->addSubview(bar);
    using S = ui::BarButtonItem::SystemItem;
    auto picture = ui::View::make(Rect(0, 0, 44, 30));
    std::vector<std::shared_ptr<ui::View>> buttons;
    for (int i = 0; i < 3; ++i) buttons.push_back(ui::View::make(Rect(0, 0, 110, 28)));
    // With 12-point margins and 10-point gaps, 44 + 3·110 + 2·12 + 4·10 = 438 points are asked of
    // 411, so the spacing must shrink.
    bar->setItems({ui::BarButtonItem::withCustomView(picture), ui::BarButtonItem::withSystemItem(S::FlexibleSpace),
                   ui::BarButtonItem::withCustomView(buttons[0]), ui::BarButtonItem::withCustomView(buttons[1]),
                   ui::BarButtonItem::withCustomView(buttons[2])});
    EXPECT_LE(buttons[2]->frame().maxX(), 411.0);
    EXPECT_GE(picture->frame().x(), 0.0);
    // Closing up may shrink the gaps, but the buttons must still stay in order and never overlap.
    for (size_t i = 1; i < buttons.size(); ++i) EXPECT_GE(buttons[i]->frame().x(), buttons[i - 1]->frame().maxX());
    EXPECT_GE(buttons[0]->frame().x(), picture->frame().maxX());
}

// A title view of its own is centred in the bar, but never under the bar's buttons: one wider
// than the room between them is narrowed to that room.
TEST(NavigationBarTest, ACustomTitleViewIsCentredClearOfTheButtons) {
    // Each case gives the title view's width and whether the bar has a left and a right button.
    struct Case {
        const char* what;
        double width;
        bool buttons;
    };
    const Case cases[] = {
        {"narrow, with buttons", 200, true},
        {"wider than the room", 668, true},
        {"wide, without buttons", 668, false},
    };
    for (const auto& c : cases) {
        auto bar = ui::View::make<ui::NavigationBar>(graphics::Rect(0, 0, 768, 44));
        auto item = std::make_shared<ui::NavigationItem>();
        auto title = ui::View::make(graphics::Rect(0, 0, c.width, 20));
        item->setTitleView(title);
        if (c.buttons) {
            item->setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Done));
            item->setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Save));
        }
        bar->pushNavigationItem(item);
        // Someone else sizes it again, as the player does in full screen; the bar places it anew.
        title->setFrame(graphics::Rect(0, 0, c.width, 20));
        bar->setNeedsLayout();
        bar->layoutIfNeeded();
        const graphics::Rect f = title->frame();
        // A 20-point view in a 44-point bar is centred at y (44−20)/2 = 12.
        EXPECT_EQ(f.y(), 12) << c.what;
        EXPECT_EQ(f.height(), 20) << c.what;
        for (const auto& side : {bar->leftItemView(), bar->rightItemView()})
            if (side) {
                EXPECT_FALSE(side->frame().intersects(f)) << c.what << ": a button covers the title view";
            }
        if (c.width == 200) {
            // A 200-point view centred in 768 points starts at (768−200)/2 = 284, which is clear
            // of both buttons.
            EXPECT_EQ(f, graphics::Rect(284, 12, 200, 20)) << c.what;
        }
        if (!c.buttons) {
            // With no buttons, a 668-point view is centred at (768−668)/2 = 50 at its full width.
            EXPECT_EQ(f, graphics::Rect(50, 12, 668, 20)) << c.what;
        }
        if (c.buttons && c.width == 668) {
            EXPECT_LT(f.width(), 668) << c.what;
        }
    }
}

// Every system bar item shows something: a word, or a picture drawn from the icon theme
// (items with neither drew as blank buttons).
TEST(NavigationBarTest, EverySystemItemShowsItsWordOrItsPicture) {
    using S = ui::BarButtonItem::SystemItem;
    // Walks every system item from Done through FastForward by its number, skipping the two
    // spaces, which show nothing.
    for (int i = static_cast<int>(S::Done); i <= static_cast<int>(S::FastForward); ++i) {
        const auto item = static_cast<S>(i);
        if (item == S::FlexibleSpace || item == S::FixedSpace) continue;
        auto view = ui::NavigationBar::viewForItem(ui::BarButtonItem::withSystemItem(item), true);
        auto* button = dynamic_cast<ui::Button*>(view.get());
        ASSERT_NE(button, nullptr) << "item " << i;
        const bool word = !ui::NavigationBar::titleForSystemItem(i).empty();
        // Each item has to have exactly one of a title word or an image name.
        EXPECT_NE(word, !ui::NavigationBar::imageForSystemItem(i).empty()) << "item " << i << " has a word or a picture, not both";
        if (word) {
            EXPECT_EQ(button->currentTitle(), ui::NavigationBar::titleForSystemItem(i)) << "item " << i;
        } else {
            auto image = button->imageForState(ui::StateNormal);
            // An item with an image name must come out as a button with a loaded picture of
            // nonzero width.
            ASSERT_NE(image, nullptr) << "item " << i << " (" << ui::NavigationBar::imageForSystemItem(i) << ") has no picture";
            EXPECT_GT(image->size().width, 0) << "item " << i;
        }
    }
}
