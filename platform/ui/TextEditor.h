#pragma once
// The one editor behind every text field and search bar: the text, the caret and the
// selection (byte offsets into the UTF-8 text, always on grapheme boundaries), the keys that
// move and edit them, the pasteboard's cut, copy and paste, the scroll that keeps the caret
// in view, and the touches that place the caret, drag a selection and pick a word. Every
// change the user makes is asked of the owner's change rule first. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace graphics {
class DrawingContext;
}
namespace foundation {
class Timer;
}

namespace ui {

class Button;

// The keys besides typed text that a text input takes (the window maps the keyboard's).
enum class EditKey { Left, Right, Home, End, DeleteForward, SelectAll, Cut, Copy, Paste };

// The commands of the edit menu, in the menu's order.
enum class EditCommand { Select, SelectAll, Cut, Copy, Paste };

class TextEditor {
public:
    // Asked before each change the user makes: the bytes [location, location + length) are
    // to become the replacement.
    using ChangeRule = std::function<bool(size_t location, size_t length, const std::string& replacement)>;
    TextEditor();

    void setChangeRule(ChangeRule rule) { rule_ = std::move(rule); }
    // After each change of the text by the user (not by setText).
    void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }
    // After anything that changes what is drawn: the text, the caret, the selection.
    void setOnRedraw(std::function<void()> f) { onRedraw_ = std::move(f); }

    const std::string& text() const { return text_; }
    // Code sets the text: nothing is asked, the caret goes to its end.
    void setText(const std::string& text);
    void setFont(const graphics::Font& font) {
        font_ = font;
        forgetMeasures();
    }
    const graphics::Font& font() const { return font_; }
    // A secure text is drawn as bullets and never copied or cut.
    void setSecure(bool secure) {
        secure_ = secure;
        forgetMeasures();
    }
    bool isSecure() const { return secure_; }
    // Editing: keys, touches and the pasteboard act only then. Beginning puts the caret at
    // the text's end with no selection.
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }

    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    size_t selectionStart() const { return std::min(anchor_, caret_); }
    size_t selectionEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }
    std::string selectedText() const { return text_.substr(selectionStart(), selectionEnd() - selectionStart()); }
    // Both ends are moved to the cursor positions at or before them.
    void setSelection(size_t anchor, size_t caret);

    // Typed or pasted text replaces the selection (or goes in at the caret).
    bool insert(const std::string& text);
    void deleteBackward();
    void key(EditKey key, bool extendSelection = false);
    // The edit menu's commands that apply now, and running one.
    bool canPerform(EditCommand command) const;
    void perform(EditCommand command);

    // What is drawn: the text, or a bullet per character of a secure one.
    std::string displayedText() const;
    // The index in the displayed text of an index in the text, and back.
    size_t displayedIndex(size_t index) const;
    size_t textIndex(size_t displayedIndex) const;
    // Points from the start of the drawn line to the caret before the index.
    double offsetOf(size_t index) const;
    // The drawn line's size, as TextMeasurer::sizeOfLine gives it (measured once per text);
    // an empty text is as tall as a line of the font.
    graphics::Size lineSize() const;
    // The cursor position nearest to the point of the drawn line (points from its start).
    size_t indexAt(double offset) const;

    // The line's scroll, in points: how much of its start is hidden, so that the caret
    // stays within a view of the given width (at most the text's overhang; none when not
    // editing).
    double scrollFor(double visibleWidth);
    double scroll() const { return scroll_; }

    // A touch on the drawn line (points from its start, scroll included): a single tap
    // places the caret, a drag from there selects, a double tap selects the word.
    void touchDown(double offset, int tapCount);
    void touchMoved(double offset);

private:
    bool replace(size_t location, size_t length, const std::string& replacement);
    void forgetMeasures() { measuredSize_.width = measuredOffset_ = -1; }
    void moved();
    std::string text_;
    graphics::Font font_ = graphics::Font::systemFontOfSize(17);
    bool secure_ = false;
    bool editing_ = false;
    size_t caret_ = 0, anchor_ = 0;
    // The word a double tap picked, kept while the drag goes on from it.
    size_t wordStart_ = 0, wordEnd_ = 0;
    bool byWords_ = false;
    double scroll_ = 0;
    // The last measures of the line (a frame asks for them several times): -1 when not known;
    // they hold for the device scale they were taken at.
    void forgetMeasuresOfAnotherScale() const;
    mutable double measuredScale_ = 0;
    mutable graphics::Size measuredSize_{-1, 0};
    mutable double measuredOffset_ = -1;
    mutable size_t measuredIndex_ = 0;
    ChangeRule rule_;
    std::function<void()> onChange_, onRedraw_;
    // A paste that arrives after its editor is gone finds this expired.
    std::shared_ptr<TextEditor*> self_;
};

// A view that edits with a TextEditor: the renderer draws its caret and selection, a scroll
// view lets it keep its drags while it is edited, and the window's edit menu acts on it.
class TextEditingView {
public:
    virtual ~TextEditingView() = default;
    virtual TextEditor& editor() = 0;
    // Where the drawn line starts, in the view's coordinates (its first glyph's left edge and
    // the line's top), and how tall it is: the scroll is already taken off.
    virtual graphics::Rect lineRect() const = 0;
    // The part of the view the line shows in (the caret is kept inside it).
    virtual graphics::Rect visibleLineRect() const = 0;
};

class Touch;

// The selection's ground behind the drawn line (the line's rect in the view), when the
// editor has one.
void drawSelection(graphics::DrawingContext& ctx, const TextEditor& editor, const graphics::Rect& line);

// A touch on a view that edits (one finger): on the view being edited it places the caret,
// drags a selection and picks a word with a double tap; a tap on a view not yet edited
// starts the editing with the caret where it fell; held still, it opens the edit menu.
class TextTouch {
public:
    static constexpr double kLongPress = 0.5;  // seconds held still
    static constexpr double kSlop = 10;        // points a held finger may wander
    ~TextTouch();
    void began(View& view, const Touch& touch);
    void moved(View& view, const Touch& touch);
    // Answers whether the touch ended as a tap that is still to be handled by the view
    // (not a drag, not a long press).
    bool ended(View& view, const Touch& touch);
    void cancelled();
    // After the view became the first responder from a tap: the caret goes where it fell.
    static void placeCaret(View& view, const Touch& touch);

private:
    void stopTimer();
    std::shared_ptr<foundation::Timer> timer_;
    graphics::Point start_;
    bool wandered_ = false;
    bool pressed_ = false;
};

// The edit menu: a bar of the commands that apply to the view being edited, over the point
// a long press or a right click named, in front of everything in the window. A tap on a
// command runs it; a tap anywhere else closes the menu.
class EditMenuView : public View {
public:
    static constexpr double kBarHeight = 36;
    // Shows the menu for the view (a TextEditingView being edited) at the point in the view's
    // coordinates; replaces a menu shown before. Null when no command applies.
    static std::shared_ptr<EditMenuView> show(View& view, const graphics::Point& at);
    // The menu shown in the window, if any.
    static std::shared_ptr<EditMenuView> shownIn(const View& window);
    // Closes the menu shown for the view (its editing ended).
    static void closeFor(View& view);
    static const char* titleOf(EditCommand command);

    EditMenuView(const graphics::Rect& frame, std::weak_ptr<View> target);
    const std::vector<EditCommand>& commands() const { return commands_; }
    // The command's button (null when it is not offered) and the bar they stand in.
    std::shared_ptr<Button> buttonFor(EditCommand command) const;
    const std::shared_ptr<View>& bar() const { return bar_; }
    void choose(EditCommand command);

    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override;
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    std::weak_ptr<View> target_;
    std::vector<EditCommand> commands_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<View> bar_;
};

}  // namespace ui
