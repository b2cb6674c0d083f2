// The one editor of every text field and search bar: keys, the selection, the pasteboard,
// touches and the edit menu, each case run through a field and a bar alike.
#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextEditor.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;
using ui::EditCommand;
using ui::EditKey;

namespace {

// A field's change rule that refuses what it is told to and records what it was asked.
class Rule : public ui::TextFieldDelegate {
public:
    std::vector<std::string> asked;
    std::string refuse;
    bool shouldChangeCharactersInRange(ui::TextField&, size_t at, size_t n, const std::string& r) override {
        asked.push_back(std::to_string(at) + "+" + std::to_string(n) + " '" + r + "'");
        return r != refuse;
    }
};

// One step of a case: a key (with Shift or not), or typed text ("\b" is Backspace).
struct Step {
    std::optional<EditKey> key;
    bool shift = false;
    std::string typed;
};
Step k(EditKey key, bool shift = false) { return {key, shift, ""}; }
Step t(std::string text) { return {std::nullopt, false, std::move(text)}; }

}  // namespace

class TextEditingTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        window.reset();
        UiTest::TearDown();
    }
    // A field and a bar, each holding the text and being edited.
    struct Input {
        const char* what;
        std::shared_ptr<ui::View> view;
        ui::TextInput* input;
        ui::TextEditingView* editing;
    };
    std::vector<Input> inputs(const std::string& text) {
        auto field = ui::View::make<ui::TextField>(Rect(10, 10, 300, 31));
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setText(text);
        auto bar = ui::View::make<ui::SearchBar>(Rect(0, 100, 400, 44));
        bar->setText(text);
        window->addSubview(field);
        window->addSubview(bar);
        return {{"text field", field, field.get(), field.get()}, {"search bar", bar, bar.get(), bar.get()}};
    }
    static void run(ui::TextInput& input, const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            if (s.key) input.editKey(*s.key, s.shift);
            else if (s.typed == "\b") input.deleteBackward();
            else input.insertText(s.typed);
        }
    }
    static std::string textOf(const Input& in) { return in.editing->editor().text(); }
    Point windowPoint(const Input& in, double lineOffset) {
        Rect line = in.editing->lineRect();
        return in.view->convertPointToView({line.x() + lineOffset, line.midY()}, window.get());
    }
    std::shared_ptr<ui::Window> window;
    ui::TestDriver driver;
};

// The keys edit at the caret or on the selection, by whole graphemes, in the field and the
// bar alike: Ctrl+A then typing replaces everything (it left all but the last character),
// the arrows and Home move the caret so that a typo in the middle can be mended.
TEST_F(TextEditingTest, TheKeysEditAtTheCaretOrOnTheSelection) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Step> steps;
        std::string after;
        std::string pasteboard = "";
    };
    const std::string combined = "ae\u0301b";  // e and a combining acute: one grapheme
    const Case cases[] = {
        {"select all, then typing", "Part1", {k(EditKey::SelectAll), t("猫")}, "猫"},
        {"select all, then Backspace", "Part1", {k(EditKey::SelectAll), t("\b"), t("x")}, "x"},
        {"typing in the middle", "abd", {k(EditKey::Left), t("c")}, "abcd"},
        {"Home, then typing", "bc", {k(EditKey::Home), t("a")}, "abc"},
        {"Home, End, Backspace", "abc", {k(EditKey::Home), k(EditKey::End), t("\b")}, "ab"},
        {"Delete at the caret", "abc", {k(EditKey::Home), k(EditKey::DeleteForward)}, "bc"},
        {"Shift+Right selects, Delete takes it", "abcd", {k(EditKey::Home), k(EditKey::Right, true), k(EditKey::Right, true),
                                                          k(EditKey::DeleteForward)}, "cd"},
        {"an arrow without Shift ends the selection at its side", "abcd",
         {k(EditKey::SelectAll), k(EditKey::Left), t("_")}, "_abcd"},
        {"Backspace takes a whole grapheme", combined, {k(EditKey::Left), t("\b")}, "ab"},
        {"the arrows step over a whole grapheme", combined, {k(EditKey::Left), k(EditKey::Left), t("|")}, "a|e\u0301b"},
        {"a selection cut and pasted back", "hello world",
         {k(EditKey::End), k(EditKey::Left, true), k(EditKey::Left, true), k(EditKey::Left, true),
          k(EditKey::Left, true), k(EditKey::Left, true), k(EditKey::Cut), k(EditKey::Home), k(EditKey::Paste)},
         "worldhello ", "world"},
        {"copy leaves the text", "abc", {k(EditKey::SelectAll), k(EditKey::Copy), k(EditKey::End), k(EditKey::Paste)},
         "abcabc", "abc"},
    };
    for (const Case& c : cases) {
        for (const Input& in : inputs(c.text)) {
            SCOPED_TRACE(std::string(c.what) + ", " + in.what);
            ui::Pasteboard::generalPasteboard().reset();
            ASSERT_TRUE(in.view->becomeFirstResponder());
            run(*in.input, c.steps);
            EXPECT_EQ(textOf(in), c.after);
            EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), c.pasteboard);
            in.view->resignFirstResponder();
            in.view->removeFromSuperview();
        }
    }
}

// Typed and pasted text goes through the field's change rule as one replacement of the
// selection: the rule sees the range and the whole pasted text, and a refusal changes
// nothing. A secure field's text is never copied or cut.
TEST_F(TextEditingTest, PastesAndTypingAskTheChangeRuleAndSecureTextStaysOffThePasteboard) {
    auto field = ui::View::make<ui::TextField>(Rect(10, 10, 300, 31));
    auto rule = std::make_shared<Rule>();
    field->setDelegate(rule);
    field->setText("name");
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ui::Pasteboard::generalPasteboard().setString("a/b");
    field->editKey(EditKey::Home, false);
    field->editKey(EditKey::Right, true);
    field->editKey(EditKey::Paste, false);
    EXPECT_EQ(field->text(), "a/bame");
    rule->refuse = "/";
    field->insertText("/");
    EXPECT_EQ(field->text(), "a/bame");
    EXPECT_EQ(rule->asked, (std::vector<std::string>{"0+1 'a/b'", "3+0 '/'"}));

    field->setSecureTextEntry(true);
    ui::Pasteboard::generalPasteboard().setString("before");
    field->editKey(EditKey::SelectAll, false);
    EXPECT_FALSE(field->editor().canPerform(EditCommand::Copy));
    EXPECT_FALSE(field->editor().canPerform(EditCommand::Cut));
    field->editKey(EditKey::Copy, false);
    field->editKey(EditKey::Cut, false);
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "before");
    EXPECT_EQ(field->text(), "a/bame");
}

// The desktop's clipboard answers a paste later: the text lands at the selection of that
// moment, and not at all when the field has stopped editing or is gone meanwhile.
TEST_F(TextEditingTest, APasteFromTheDesktopLandsOnlyInTheEditingThatAskedForIt) {
    std::vector<std::function<void(const std::string&)>> pending;
    ui::Pasteboard::generalPasteboard().setSystemReader(
        {[&](std::function<void(const std::string&)> take) { pending.push_back(std::move(take)); }, [] { return true; }});
    auto field = ui::View::make<ui::TextField>(Rect(10, 10, 300, 31));
    field->setText("ab");
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->editKey(EditKey::Left, false);
    field->editKey(EditKey::Paste, false);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(field->text(), "ab") << "nothing before the clipboard answers";
    pending[0]("sm9");
    EXPECT_EQ(field->text(), "asm9b");

    field->editKey(EditKey::Paste, false);
    field->resignFirstResponder();
    pending[1]("late");
    EXPECT_EQ(field->text(), "asm9b");

    ASSERT_TRUE(field->becomeFirstResponder());
    field->editKey(EditKey::Paste, false);
    field->removeFromSuperview();
    field.reset();
    pending[2]("gone");  // must not touch the field that was
}

// A tap places the caret between the characters it falls on, a drag from there selects, a
// double tap selects the word; a tap on a field not yet edited starts the editing with the
// caret where it fell.
TEST_F(TextEditingTest, TouchesPlaceTheCaretSelectAndPickAWord) {
    const std::string text = "alpha beta gamma";
    const auto font = [](const Input& in) { return in.editing->editor().font(); };
    auto width = [&](const Input& in, const std::string& s) { return graphics::TextMeasurer::sizeOfLine(s, font(in)).width; };
    for (const Input& in : inputs(text)) {
        SCOPED_TRACE(in.what);
        const ui::TextEditor& e = in.editing->editor();
        // Just past "alph": the caret goes between h and a.
        driver.tap(windowPoint(in, width(in, "alph") + 1));
        ASSERT_TRUE(in.view->isFirstResponder());
        EXPECT_EQ(e.caret(), 4u);
        EXPECT_FALSE(e.hasSelection());
        in.input->insertText("X");
        EXPECT_EQ(textOf(in), "alphXa beta gamma");

        driver.advance(1);
        driver.drag(windowPoint(in, width(in, "alphXa ") + 1), windowPoint(in, width(in, "alphXa beta g") - 1), 6, 0.2);
        EXPECT_EQ(e.selectedText(), "beta g");
        EXPECT_EQ(e.caret(), e.selectionEnd());

        driver.advance(1);
        Point onGamma = windowPoint(in, width(in, "alphXa beta ga"));
        driver.tap(onGamma);
        // The driver counts no taps itself: the second tap of a double tap counts 2.
        auto second = std::make_shared<ui::Touch>(window, onGamma, 0);
        second->setTapCount(2);
        second->setPhase(ui::TouchPhase::Began);
        driver.send(ui::Event(ui::Event::Type::Touches, {second}, 0));
        second->setPhase(ui::TouchPhase::Ended);
        driver.send(ui::Event(ui::Event::Type::Touches, {second}, 0));
        EXPECT_EQ(e.selectedText(), "gamma");
        in.view->resignFirstResponder();
    }
}

// A long press opens the edit menu with only the commands that apply, in their order;
// its commands act on the field and close the menu, and Select All offers Cut and Copy; a
// tap beside it or the end of the editing closes it.
TEST_F(TextEditingTest, ALongPressOpensTheEditMenuWithWhatApplies) {
    for (const Input& in : inputs("abc def")) {
        SCOPED_TRACE(in.what);
        ui::Pasteboard::generalPasteboard().reset();
        Point at = windowPoint(in, 1);
        driver.touchDown(at);
        driver.advance(ui::TextTouch::kLongPress + 0.05);
        auto menu = ui::EditMenuView::shownIn(*window);
        ASSERT_TRUE(menu);
        EXPECT_TRUE(in.view->isFirstResponder()) << "the press starts the editing";
        driver.touchUp();
        EXPECT_EQ(menu->commands(), (std::vector<EditCommand>{EditCommand::Select, EditCommand::SelectAll}))
            << "no Cut or Copy without a selection, no Paste with an empty pasteboard";
        EXPECT_STREQ(ui::EditMenuView::titleOf(EditCommand::SelectAll), "全選択");

        auto selectAll = menu->buttonFor(EditCommand::SelectAll);
        driver.tap(selectAll->convertPointToView(selectAll->bounds().center(), window.get()));
        auto second = ui::EditMenuView::shownIn(*window);
        ASSERT_TRUE(second);
        EXPECT_NE(second, menu);
        EXPECT_EQ(second->commands(), (std::vector<EditCommand>{EditCommand::Cut, EditCommand::Copy}));
        auto cut = second->buttonFor(EditCommand::Cut);
        driver.tap(cut->convertPointToView(cut->bounds().center(), window.get()));
        EXPECT_EQ(textOf(in), "");
        EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "abc def");
        EXPECT_FALSE(ui::EditMenuView::shownIn(*window));

        // With text to paste, the menu offers Paste; a tap beside the bar closes it.
        ui::EditMenuView::show(*in.view, in.editing->lineRect().origin);
        auto third = ui::EditMenuView::shownIn(*window);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->commands(), (std::vector<EditCommand>{EditCommand::Paste}));
        driver.tap({700, 900});
        EXPECT_FALSE(ui::EditMenuView::shownIn(*window));
        // The menu goes when the editing ends.
        ASSERT_TRUE(ui::EditMenuView::show(*in.view, in.editing->lineRect().origin));
        in.view->resignFirstResponder();
        EXPECT_FALSE(ui::EditMenuView::shownIn(*window));
    }
}

// While edited, the field scrolls so that the caret stays in view wherever it moves: at the
// text's end its start is out at the left, after Home its start is back.
TEST_F(TextEditingTest, AScrollingFieldKeepsItsCaretInView) {
    const std::string longText = "248xlong256xlong264xlong272xlong280xlong288xlong296xlong304xlong";
    auto field = ui::View::make<ui::TextField>(Rect(10, 10, 160, 31));
    field->setText(longText);
    auto bar = ui::View::make<ui::SearchBar>(Rect(0, 100, 240, 44));
    bar->setText(longText);
    window->addSubview(field);
    window->addSubview(bar);
    for (ui::TextEditingView* in : std::vector<ui::TextEditingView*>{field.get(), bar.get()}) {
        auto* view = dynamic_cast<ui::View*>(in);
        ASSERT_TRUE(view->becomeFirstResponder());
        auto caretX = [&] {
            view->draw();  // the scroll follows the caret as the view is drawn
            return in->lineRect().x() + in->editor().offsetOf(in->editor().caret());
        };
        Rect visible = in->visibleLineRect();
        for (EditKey key : {EditKey::End, EditKey::Home, EditKey::End}) {
            in->editor().key(key);
            double x = caretX();
            EXPECT_GE(x, visible.minX() - 1e-9);
            EXPECT_LE(x, visible.maxX() + 1e-9);
        }
        in->editor().key(EditKey::Home);
        caretX();
        EXPECT_DOUBLE_EQ(in->lineRect().x(), visible.minX());
        for (int i = 0; i < 30; ++i) in->editor().key(EditKey::Right);
        double x = caretX();
        EXPECT_LE(x, visible.maxX() + 1e-9);
        EXPECT_LT(in->lineRect().x(), visible.minX()) << "scrolled to follow the caret";
        view->resignFirstResponder();
    }
}

// In a scroll view (the search bar heads the history's table), a drag on the text being
// edited selects it instead of scrolling the table; before the editing it scrolls.
TEST_F(TextEditingTest, ADragOnTheEditedTextInAScrollViewSelectsInsteadOfScrolling) {
    auto table = ui::View::make<ui::ScrollView>(Rect(0, 0, 400, 600));
    table->setContentSize({400, 3000});
    window->addSubview(table);
    auto bar = ui::View::make<ui::SearchBar>(Rect(0, 0, 400, 44));
    bar->setText("alpha beta");
    table->addSubview(bar);
    const auto font = bar->editor().font();
    auto at = [&](const std::string& before) {
        Rect line = bar->lineRect();
        return bar->convertPointToView({line.x() + graphics::TextMeasurer::sizeOfLine(before, font).width + 1, line.midY()},
                                       window.get());
    };
    ASSERT_TRUE(bar->becomeFirstResponder());
    Point from = at(""), to = at("alpha b");
    driver.drag(from, {to.x, to.y + 12}, 8, 0.2);
    EXPECT_EQ(bar->editor().selectedText(), "alpha b");
    EXPECT_EQ(table->contentOffset().y, 0);
    bar->resignFirstResponder();
    driver.advance(1);
    driver.drag({200, 300}, {200, 100}, 8, 0.2);
    EXPECT_GT(table->contentOffset().y, 50) << "the table still scrolls";
}
