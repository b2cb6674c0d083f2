#pragma once
// Text entry: the text field and what the keyboard sends to the first responder. A field
// becomes the first responder when tapped (or asked), and its delegate may refuse the
// start or the end of editing, any change of the text, a clear and the return key. A
// secure field never draws its text: the recording shows one bullet per character.

#include <memory>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextEditor.h"

namespace ui {

class TextField;

// What the keyboard (the test driver, the window host) sends to the first responder.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key.
    virtual void returnKey() = 0;
    // The keys that move the caret and the edit keys (Shift held: extend the selection).
    virtual void editKey(EditKey /*key*/, bool /*extendSelection*/) {}
};

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // The bytes [location, location + length) of the text are to become the replacement.
    virtual bool shouldChangeCharactersInRange(TextField&, size_t /*location*/, size_t /*length*/,
                                               const std::string& /*replacement*/) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4, EmailAddress = 7 };
enum class ReturnKeyType { Default = 0, Go = 1, Next = 4, Search = 6, Done = 9 };

class TextField : public Control, public TextInput, public TextEditingView {
public:
    explicit TextField(const graphics::Rect& frame = {});
    ~TextField() override;

    const std::string& text() const { return editor_.text(); }
    // Code sets the text without asking the delegate.
    void setText(const std::string& t) { editor_.setText(t); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { placeholder_ = p; setNeedsDisplay(); }
    const graphics::Font& font() const { return font_; }
    void setFont(const graphics::Font& f) {
        font_ = f;
        editor_.setFont(f);
    }
    graphics::Color textColor() const { return textColor_; }
    void setTextColor(const graphics::Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle b) { border_ = b; }
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) {
        secure_ = s;
        editor_.setSecure(s);
        setNeedsDisplay();
    }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    bool isEditing() const { return editing_; }
    // The text as drawn: bullets for a secure field, else the text.
    std::string displayedText() const;
    // Whether the clear button shows now (by its mode, the editing state and the text).
    bool isClearButtonVisible() const;
    graphics::Rect clearButtonRect() const;
    // A tap on the clear button: the text goes when the delegate allows it.
    bool tapClearButton();

    // Keyboard input while editing; ignored otherwise.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void returnKey() override;
    void editKey(EditKey key, bool extendSelection) override;

    TextEditor& editor() override { return editor_; }
    graphics::Rect lineRect() const override;
    graphics::Rect visibleLineRect() const override;

    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    void firstResponderChanged(bool isFirst) override;
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void touchesCancelled(const TouchSet& t, const Event& e) override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

    static constexpr const char* kSecureBullet = "\u25CF";

private:
    TextEditor editor_;
    // The touch on the field while it is edited: it places the caret and drags a selection;
    // held still, it opens the edit menu.
    TextTouch touch_;
    std::string placeholder_;
    graphics::Font font_ = graphics::Font::systemFontOfSize(17);
    graphics::Color textColor_ = graphics::Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle border_ = TextBorderStyle::None;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool clearsOnBegin_ = false;
    bool editing_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

// The byte length of the last UTF-8 character of a text (0 for an empty text).
size_t lastCharacterLength(const std::string& text);
// The number of UTF-8 characters.
size_t characterCount(const std::string& text);

}  // namespace ui
