#include "platform/ui/TextField.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Touch.h"

namespace ui {

using graphics::Color;
using graphics::Rect;

size_t lastCharacterLength(const std::string& text) {
    if (text.empty()) return 0;
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return text.size() - i;
}

size_t characterCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

TextField::TextField(const Rect& frame) : Control(frame) { setBackgroundColor(std::nullopt); setOpaque(false); }

TextField::~TextField() = default;

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string out;
    for (size_t i = 0, n = characterCount(text_); i < n; ++i) out += kSecureBullet;
    return out;
}

bool TextField::isClearButtonVisible() const {
    if (text_.empty()) return false;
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
    return Rect(b.maxX() - 24, (b.height() - 19) / 2, 19, 19);
}

bool TextField::tapClearButton() {
    if (!isClearButtonVisible()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
    return true;
}

bool TextField::replace(size_t location, size_t length, const std::string& replacement) {
    if (!editing_ || location > text_.size() || length > text_.size() - location) return false;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharactersInRange(*this, location, length, replacement)) return false;
    text_.replace(location, length, replacement);
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
    return true;
}

void TextField::insertText(const std::string& text) {
    if (text == "\n") {
        returnKey();
        return;
    }
    replace(text_.size(), 0, text);
}

void TextField::deleteBackward() {
    size_t n = lastCharacterLength(text_);
    if (n) replace(text_.size() - n, n, "");
}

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
    editing_ = isFirst;
    if (isFirst && clearsOnBegin_) text_.clear();
    setNeedsDisplay();
    auto d = delegate_.lock();
    if (isFirst) {
        if (d) d->textFieldDidBeginEditing(*this);
        sendActionsForControlEvents(EditingDidBegin);
    } else {
        if (d) d->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(EditingDidEnd);
    }
}

void TextField::touchesEnded(const TouchSet& t, const Event& e) {
    Control::touchesEnded(t, e);
    if (t.empty() || !bounds().contains(t.front()->locationInView(this))) return;
    if (editing_ && isClearButtonVisible() && clearButtonRect().contains(t.front()->locationInView(this))) {
        tapClearButton();
        return;
    }
    becomeFirstResponder();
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
    double inset = border_ == TextBorderStyle::None ? 0 : 7;
    double right = isClearButtonVisible() ? clearButtonRect().x() - 4 : r.maxX() - inset;
    bool showPlaceholder = text_.empty();
    std::string shown = showPlaceholder ? placeholder_ : displayedText();
    if (!shown.empty()) {
        auto size = graphics::TextMeasurer::sizeOfLine(shown, font_);
        double width = std::max(0.0, right - inset);
        double w = std::min(size.width, width);
        double x = alignment_ == TextAlignment::Center ? inset + (width - w) / 2
                 : alignment_ == TextAlignment::Right ? right - w : inset;
        ctx.setFillColor(showPlaceholder ? Color::gray(0.7) : textColor_);
        double y = (r.height() - size.height) / 2;
        if (!showPlaceholder && size.width > width && editing_ && isFirstResponder()) {
            // Typing goes on at the end: the text scrolls so that its end, where the caret
            // is, stays in view, and its start goes out at the left.
            ctx.save();
            ctx.clipToRect(Rect(inset, 0, width, r.height()));
            ctx.drawText(shown, Rect(right - size.width, y, size.width, size.height), font_.fontName(),
                         font_.pointSize(), graphics::TextTruncation::None);
            ctx.restore();
        } else {
            ctx.drawText(shown, Rect(x, y, w, size.height), font_.fontName(), font_.pointSize());
        }
    }
    if (isClearButtonVisible()) {
        ctx.setFillColor(Color::gray(0.7));
        ctx.fillRect(clearButtonRect());
    }
}

}  // namespace ui
