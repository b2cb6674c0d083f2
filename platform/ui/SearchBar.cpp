/*
 * Runs a search bar view: a TextEditor holds the text, caret and selection, and the bar passes
 * keys to it only while the bar is first responder. The bar draws that text inside a white field
 * and reports edits, search, cancel and results taps to a weakly held delegate. The geometry
 * nests: fieldRect is the bounds less the cancel button, textRoom is the field less the magnifier
 * room and the results button, and lineRect places the editor's line in that room, shifted by the
 * editor's scroll. Touches go to a TextTouch helper. Before each delegate call the bar holds a
 * shared pointer to itself, so a delegate that drops the bar does not end its life mid-call.
 */
#include "platform/ui/SearchBar.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Touch.h"

namespace ui {

using graphics::Color;
using graphics::Rect;

SearchBar::SearchBar(const Rect& frame)
    : View(frame.isEmpty() ? Rect(frame.x(), frame.y(), 320, kHeight) : frame) {
    // Gives the bar its default blue-grey ground before any tint is set.
    updateGround();
    setAutoresizingMask(FlexibleWidth);
    editor_.setFont(textFont());
    editor_.setOnRedraw([this] { setNeedsDisplay(); });
    // Edits made through the editor take the same path as setText, so typing also reaches the
    // delegate.
    editor_.setOnChange([this] { changed(); });
}

void SearchBar::setTintColor(std::optional<Color> c) {
    tint_ = c;
    updateGround();
}

void SearchBar::setTranslucent(bool t) {
    translucent_ = t;
    updateGround();
}

void SearchBar::updateGround() {
    Color ground = tint_ ? *tint_ : Color::rgba(0.69, 0.74, 0.79);
    // A translucent ground keeps 80% of its alpha; an opaque tint of alpha 1 becomes 0.8.
    setBackgroundColor(translucent_ ? ground.withAlpha(ground.alpha * 0.8) : ground);
    // The view claims opacity only when it is not translucent and its ground is fully opaque.
    setOpaque(!translucent_ && ground.alpha >= 1);
}

void SearchBar::setText(const std::string& t) {
    // Setting the same text again neither touches the editor nor calls the delegate.
    if (t == text()) return;
    editor_.setText(t);
    changed();
}

void SearchBar::changed() {
    setNeedsDisplay();
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->textDidChange(*this, text());
}

void SearchBar::setShowsCancelButton(bool s, bool) {
    showsCancel_ = s;
    // The button is made once and kept until the bar hides it again.
    if (s && !cancel_) {
        cancel_ = Button::withType(Button::Type::Custom);
        cancel_->setTitle(NavigationBar::titleForSystemItem(static_cast<int>(BarButtonItem::SystemItem::Cancel)));
        // As wide as its title needs, so that no title is cut.
        double titleWidth = graphics::TextMeasurer::sizeOfLine(cancel_->currentTitle(), cancel_->titleFont()).width;
        // The width is at least 80, else the title width rounded up plus 16: a title 70.3 wide
        // gives 87. The position is set in layoutSubviews.
        cancel_->setFrame(Rect(0, 0, std::max(80.0, std::ceil(titleWidth) + 16), 30));
        // The button's action holds the bar only weakly, so the bar, its button and the closure
        // form no ownership cycle.
        std::weak_ptr<View> weak = weak_from_this();
        cancel_->addTarget(TouchUpInside, [weak](Control&) {
            if (auto self = std::static_pointer_cast<SearchBar>(weak.lock())) self->tapCancelButton();
        });
        addSubview(cancel_);
    } else if (!s && cancel_) {
        cancel_->removeFromSuperview();
        cancel_.reset();
    }
    setNeedsLayout();
    // Lays out at once, so fieldRect and the cancel frame are current right after the call.
    layoutIfNeeded();
}

void SearchBar::setShowsSearchResultsButton(bool s) {
    showsResults_ = s;
    if (s && !results_) {
        results_ = Button::withType(Button::Type::Custom);
        // A list: three short bars, the platform's results-list mark.
        results_->setTitle("\u2630");
        results_->setTitleColor(Color::gray(0.45));
        results_->titleLabel()->setFont(graphics::Font::systemFontOfSize(16));
        std::weak_ptr<View> weak = weak_from_this();
        results_->addTarget(TouchUpInside, [weak](Control&) {
            if (auto self = std::static_pointer_cast<SearchBar>(weak.lock())) self->tapResultsListButton();
        });
        addSubview(results_);
    } else if (!s && results_) {
        results_->removeFromSuperview();
        results_.reset();
    }
    setNeedsLayout();
    layoutIfNeeded();
    // Also redraws, because the results button narrows the text room.
    setNeedsDisplay();
}

void SearchBar::tapResultsListButton() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarResultsListButtonClicked(*this);
}

Rect SearchBar::fieldRect() const {
    Rect b = bounds();
    // For example, a 320 wide, 44 high bar with an 80 wide cancel button gives a field at (8, 7)
    // that is 222 by 30; without the button it is 304 wide.
    double right = cancel_ ? b.width() - cancel_->frame().width() - 10 : b.width() - 8;
    return Rect(8, 7, std::max(0.0, right - 8), std::max(0.0, b.height() - 14));
}

void SearchBar::tapCancelButton() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
}

void SearchBar::insertText(const std::string& t) {
    // Keys count only while editing; a newline acts as the search key and is never inserted.
    if (!isFirstResponder()) return;
    if (t == "\n") {
        returnKey();
        return;
    }
    editor_.insert(t);
}

void SearchBar::deleteBackward() {
    if (isFirstResponder()) editor_.deleteBackward();
}

void SearchBar::editKey(EditKey key, bool extendSelection) {
    if (isFirstResponder()) editor_.key(key, extendSelection);
}

void SearchBar::returnKey() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
}

bool SearchBar::canBecomeFirstResponder() const {
    auto d = delegate_.lock();
    // With no delegate, editing may always begin.
    return !d || d->searchBarShouldBeginEditing(const_cast<SearchBar&>(*this));
}

void SearchBar::firstResponderChanged(bool isFirst) {
    auto keep = shared_from_this();
    editor_.setEditing(isFirst);
    // On losing focus, touch tracking and the edit menu are closed before the delegate hears of
    // it.
    if (!isFirst) {
        touch_.cancelled();
        EditMenuView::closeFor(*this);
    }
    if (auto d = delegate_.lock()) {
        if (isFirst) d->searchBarTextDidBeginEditing(*this);
        else d->searchBarTextDidEndEditing(*this);
    }
}

void SearchBar::touchesBegan(const TouchSet& t, const Event&) {
    if (!t.empty()) touch_.began(*this, *t.front());
}

void SearchBar::touchesMoved(const TouchSet& t, const Event&) {
    if (!t.empty()) touch_.moved(*this, *t.front());
}

void SearchBar::touchesCancelled(const TouchSet&, const Event&) { touch_.cancelled(); }

void SearchBar::touchesEnded(const TouchSet& t, const Event&) {
    if (t.empty()) return;
    const bool tap = touch_.ended(*this, *t.front());
    // Only a tap that ends inside an idle bar goes on; a bar already being edited does nothing
    // more here.
    if (!tap || isFirstResponder() || !bounds().contains(t.front()->locationInView(this))) return;
    // The caret is placed only if the delegate let editing begin.
    if (becomeFirstResponder()) TextTouch::placeCaret(*this, *t.front());
}

Rect SearchBar::textRoom() const {
    Rect field = fieldRect();
    double right = results_ ? results_->frame().x() : field.maxX();
    // The room starts 26 points into the field and ends 4 points before the field's right end or
    // the results button's left edge: a field from 8 to 312 gives x 34 and width 274.
    return Rect(field.x() + 26, field.y(), std::max(0.0, right - field.x() - 30), field.height());
}

Rect SearchBar::lineRect() const {
    Rect room = textRoom();
    const graphics::Size size = editor_.lineSize();
    // Only a line wider than its room is shifted left by the editor's scroll; a shorter one starts
    // at the room's left edge.
    const double start = size.width > room.width() ? room.x() - editor_.scroll() : room.x();
    return Rect(start, room.midY() - size.height / 2, size.width, size.height);
}

Rect SearchBar::visibleLineRect() const { return textRoom(); }

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    if (cancel_) {
        double w = cancel_->frame().width();
        // The cancel button keeps its width, sits 5 points from the right edge and is centred
        // vertically: with width 320 and w 80, x is 235 and y is 7.
        cancel_->setFrame(Rect(b.width() - w - 5, (b.height() - 30) / 2, w, 30));
    }
    if (results_) {
        Rect f = fieldRect();
        // The results button is a square at the field's right end, its side the field height
        // capped at 28.
        double side = std::min(f.height(), 28.0);
        results_->setFrame(Rect(f.maxX() - side, f.midY() - side / 2, side, side));
    }
}

void SearchBar::drawRect(graphics::DrawingContext& ctx, const Rect&) {
    Rect field = fieldRect();
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(field);
    const auto font = textFont();
    // The placeholder shows only while the text is empty; when both are empty, only the white
    // field is drawn.
    const std::string& shown = text().empty() ? placeholder_ : text();
    if (shown.empty()) return;
    Rect room = textRoom();
    // The placeholder is measured directly, while real text takes the editor's measured line.
    const graphics::Size size = text().empty() ? graphics::TextMeasurer::sizeOfLine(shown, font) : editor_.lineSize();
    double y = field.midY() - size.height / 2;
    if (!text().empty() && isFirstResponder()) {
        // The scroll is updated before lineRect reads it, so the caret's line and the selection
        // agree.
        editor_.scrollFor(room.width());
        Rect line = lineRect();
        // While edited, the text scrolls so that the caret stays in view; what lies beyond
        // its room is cut, not truncated.
        ctx.save();
        if (size.width > room.width()) ctx.clipToRect(room);
        drawSelection(ctx, editor_, line);
        ctx.setFillColor(Color::blackColor());
        if (size.width > room.width())
            ctx.drawText(shown, Rect(line.x(), y, size.width, size.height), font.fontName(), font.pointSize(),
                         graphics::TextTruncation::None);
        else
            ctx.drawText(shown, Rect(room.x(), y, size.width, size.height), font.fontName(), font.pointSize());
        ctx.restore();
        return;
    }
    // An idle bar draws the placeholder in grey and real text in black, in a rect no wider than
    // the room.
    ctx.setFillColor(text().empty() ? Color::gray(0.7) : Color::blackColor());
    ctx.drawText(shown, Rect(room.x(), y, std::min(size.width, room.width()), size.height), font.fontName(),
                 font.pointSize());
}

}  // namespace ui
