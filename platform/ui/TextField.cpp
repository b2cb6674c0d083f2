/*
 * Implements the text field on top of its TextEditor: the editor's redraw, change and change-rule
 * callbacks are wired to the view's redisplay, its EditingChanged action and the delegate, and
 * keys, touches and the first-responder state are forwarded to the editor and the field's
 * TextTouch. Layout goes through lineOf, which drawing and the TextEditingView rects share.
 * Drawing first measures the line unscrolled, then asks the editor for the scroll that keeps the
 * caret visible in that width, and lays the line out again with it.
 */
#include "platform/ui/TextField.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Touch.h"

namespace ui {

using graphics::Color;
using graphics::Rect;

// Steps back from the last byte over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For
// "aé" (61 C3 A9), i goes 2 → 1, so the result is 3 - 1 = 2.
size_t lastCharacterLength(const std::string& text) {
    if (text.empty()) return 0;
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return text.size() - i;
}

// Counts only the bytes that are not continuation bytes. "aé" (61 C3 A9) gives 2.
size_t characterCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

TextField::TextField(const Rect& frame) : Control(frame) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    editor_.setFont(font_);
    editor_.setOnRedraw([this] { setNeedsDisplay(); });
    editor_.setOnChange([this] {
        // The action's targets may drop the field, so this reference keeps it alive until the call
        // returns. This needs the field to be owned by a shared_ptr.
        auto keep = shared_from_this();
        sendActionsForControlEvents(EditingChanged);
    });
    editor_.setChangeRule([this](size_t location, size_t length, const std::string& replacement) {
        auto keep = shared_from_this();
        auto d = delegate_.lock();
        // With no delegate, or one that is gone, every change is allowed.
        return !d || d->shouldChangeCharactersInRange(*this, location, length, replacement);
    });
}

TextField::~TextField() = default;

std::string TextField::displayedText() const { return editor_.displayedText(); }

bool TextField::isClearButtonVisible() const {
    // An empty text hides the button whatever its mode.
    if (text().empty()) return false;
    switch (clearMode_) {
        case TextFieldViewMode::Never: return false;
        case TextFieldViewMode::WhileEditing: return editing_;
        case TextFieldViewMode::UnlessEditing: return !editing_;
        case TextFieldViewMode::Always: return true;
    }
    return false;
}

Rect TextField::clearButtonRect() const {
    Rect b = bounds();
    // A 19-point square, centred vertically, whose right edge sits 5 points inside the bounds
    // (maxX - 24 + 19).
    return Rect(b.maxX() - 24, (b.height() - 19) / 2, 19, 19);
}

bool TextField::tapClearButton() {
    if (!isClearButtonVisible()) return false;
    auto keep = shared_from_this();
    // setText neither asks the change rule nor calls onChange. That is why the delegate is asked
    // here, and EditingChanged is sent explicitly after the clear.
    if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return false;
    editor_.setText("");
    sendActionsForControlEvents(EditingChanged);
    return true;
}

void TextField::insertText(const std::string& text) {
    // Only a lone newline counts as the return key. A newline inside longer pasted text goes to
    // the editor.
    if (text == "\n") {
        returnKey();
        return;
    }
    editor_.insert(text);
}

void TextField::deleteBackward() { editor_.deleteBackward(); }

void TextField::editKey(EditKey key, bool extendSelection) { editor_.key(key, extendSelection); }

void TextField::returnKey() {
    if (!editing_) return;
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (!d || d->textFieldShouldReturn(*this)) sendActionsForControlEvents(EditingDidEndOnExit);
}

bool TextField::canBecomeFirstResponder() const {
    if (!isEnabled()) return false;
    auto d = delegate_.lock();
    return !d || d->textFieldShouldBeginEditing(const_cast<TextField&>(*this));
}

bool TextField::canResignFirstResponder() const {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::firstResponderChanged(bool isFirst) {
    auto keep = shared_from_this();
    // editing_ is set before anything else so that the delegate callbacks and the clear button's
    // visibility see the new state. The clear on begin runs before setEditing, so the caret lands
    // at the end of the emptied text.
    editing_ = isFirst;
    if (isFirst && clearsOnBegin_) editor_.setText("");
    editor_.setEditing(isFirst);
    if (!isFirst) {
        // Ending editing cancels a touch in progress, with its long-press timer, and closes any
        // edit menu shown for this field.
        touch_.cancelled();
        EditMenuView::closeFor(*this);
    }
    auto d = delegate_.lock();
    if (isFirst) {
        if (d) d->textFieldDidBeginEditing(*this);
        sendActionsForControlEvents(EditingDidBegin);
    } else {
        if (d) d->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(EditingDidEnd);
    }
}

void TextField::touchesBegan(const TouchSet& t, const Event& e) {
    Control::touchesBegan(t, e);
    if (t.empty() || !isEnabled()) return;
    // A touch on the visible clear button is kept from TextTouch, so it does not move the caret.
    // touchesEnded handles it as a tap.
    if (editing_ && isClearButtonVisible() && clearButtonRect().contains(t.front()->locationInView(this))) return;
    touch_.began(*this, *t.front());
}

void TextField::touchesMoved(const TouchSet& t, const Event& e) {
    Control::touchesMoved(t, e);
    if (!t.empty()) touch_.moved(*this, *t.front());
}

void TextField::touchesCancelled(const TouchSet& t, const Event& e) {
    Control::touchesCancelled(t, e);
    touch_.cancelled();
}

void TextField::touchesEnded(const TouchSet& t, const Event& e) {
    Control::touchesEnded(t, e);
    if (t.empty()) return;
    const bool tap = touch_.ended(*this, *t.front());
    // Only a tap that ends inside the bounds acts. Drags and long presses were already handled by
    // TextTouch.
    if (!tap || !bounds().contains(t.front()->locationInView(this))) return;
    if (editing_ && isClearButtonVisible() && clearButtonRect().contains(t.front()->locationInView(this))) {
        tapClearButton();
        return;
    }
    if (isFirstResponder()) return;
    // The caret is placed only when the delegate lets the field become the first responder.
    if (becomeFirstResponder()) TextTouch::placeCaret(*this, *t.front());
}

// Where the text's line goes: between the insets, clear of the clear button; aligned as
// set when it fits, else from the left (scrolled while edited).
struct FieldLine {
    // Holds the left inset, the width available, the x where the text starts, the full text width,
    // and the line's top and height.
    double left, width, start, textWidth, y, height;
};

static FieldLine lineOf(const TextField& f, const TextEditor& e, const std::string& shown, double scroll) {
    Rect b = f.bounds();
    double inset = f.borderStyle() == TextBorderStyle::None ? 0 : 7;
    // With the clear button showing, the text stops 4 points before it.
    double right = f.isClearButtonVisible() ? f.clearButtonRect().x() - 4 : b.maxX() - inset;
    // The text's own measure is the editor's, kept while the text stays.
    auto size = shown == e.displayedText() ? e.lineSize()
              : shown.empty()              ? graphics::Size{0, f.font().lineHeight()}
                                           : graphics::TextMeasurer::sizeOfLine(shown, f.font());
    // A field narrower than its insets gets width 0 rather than a negative width.
    double width = std::max(0.0, right - inset);
    double w = std::min(size.width, width);
    // Text wider than the space is laid out from the left inset, shifted by the scroll, and its
    // alignment is ignored. For inset 7, width 100, text 150 and scroll 40, x is -33. Centred text
    // 60 wide in that field starts at 7 + 20 = 27.
    double x = size.width > width                               ? inset - scroll
             : f.textAlignment() == TextAlignment::Center ? inset + (width - w) / 2
             : f.textAlignment() == TextAlignment::Right  ? right - w
                                                          : inset;
    return {inset, width, x, size.width, (b.height() - size.height) / 2, size.height};
}

Rect TextField::lineRect() const {
    // The start already has the editor's current scroll taken off, as TextEditingView requires.
    FieldLine l = lineOf(*this, editor_, displayedText(), editor_.scroll());
    return Rect(l.start, l.y, l.textWidth, l.height);
}

Rect TextField::visibleLineRect() const {
    FieldLine l = lineOf(*this, editor_, displayedText(), editor_.scroll());
    return Rect(l.left, 0, l.width, bounds().height());
}

void TextField::drawRect(graphics::DrawingContext& ctx, const Rect& r) {
    if (border_ == TextBorderStyle::RoundedRect || border_ == TextBorderStyle::Bezel) {
        ctx.setFillColor(Color::whiteColor());
        ctx.fillRect(r);
    }
    if (border_ != TextBorderStyle::None) {
        ctx.setStrokeColor(Color::gray(0.6));
        ctx.strokeRect(r);
    }
    // The placeholder shows whenever the text is empty, even while the field is edited.
    const bool showPlaceholder = text().empty();
    const std::string shown = showPlaceholder ? placeholder_ : displayedText();
    const bool edited = editing_ && isFirstResponder();
    if (!shown.empty()) {
        FieldLine l = lineOf(*this, editor_, shown, 0);
        // scrollFor updates the editor's scroll from the unscrolled width, and the line is laid
        // out again with it. lineRect below then reads that same scroll.
        if (!showPlaceholder && edited) l = lineOf(*this, editor_, shown, editor_.scrollFor(l.width));
        ctx.setFillColor(showPlaceholder ? Color::gray(0.7) : textColor_);
        // Clipping is needed only for edited text that overflows, because only that text is drawn
        // scrolled and at full width.
        if (!showPlaceholder && edited && l.textWidth > l.width) {
            // The edited text scrolls so that the caret stays in view; what lies beyond
            // the field's insets is cut, not truncated.
            ctx.save();
            ctx.clipToRect(Rect(l.left, 0, l.width, r.height()));
            // The selection is filled before the text so that it lies behind the glyphs.
            drawSelection(ctx, editor_, lineRect());
            ctx.setFillColor(textColor_);
            ctx.drawText(shown, Rect(l.start, l.y, l.textWidth, l.height), font_.fontName(), font_.pointSize(),
                         graphics::TextTruncation::None);
            ctx.restore();
        } else {
            if (!showPlaceholder && edited) {
                drawSelection(ctx, editor_, lineRect());
                ctx.setFillColor(textColor_);
            }
            ctx.drawText(shown, Rect(l.start, l.y, std::min(l.textWidth, l.width), l.height), font_.fontName(),
                         font_.pointSize());
        }
    }
    if (isClearButtonVisible()) {
        ctx.setFillColor(Color::gray(0.7));
        // The clear button is drawn as a plain gray square in its rect.
        ctx.fillRect(clearButtonRect());
    }
}

}  // namespace ui
