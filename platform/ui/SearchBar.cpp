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
    updateGround();
    setAutoresizingMask(FlexibleWidth);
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
    setBackgroundColor(translucent_ ? ground.withAlpha(ground.alpha * 0.8) : ground);
    setOpaque(!translucent_ && ground.alpha >= 1);
}

void SearchBar::setText(const std::string& t) {
    if (t == text_) return;
    text_ = t;
    changed();
}

void SearchBar::changed() {
    setNeedsDisplay();
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->textDidChange(*this, text_);
}

void SearchBar::setShowsCancelButton(bool s, bool) {
    showsCancel_ = s;
    if (s && !cancel_) {
        cancel_ = Button::withType(Button::Type::Custom);
        cancel_->setTitle(NavigationBar::titleForSystemItem(static_cast<int>(BarButtonItem::SystemItem::Cancel)));
        // As wide as its title needs, so that no title is cut.
        double titleWidth = graphics::TextMeasurer::sizeOfLine(cancel_->currentTitle(), cancel_->titleFont()).width;
        cancel_->setFrame(Rect(0, 0, std::max(80.0, std::ceil(titleWidth) + 16), 30));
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
    setNeedsDisplay();
}

void SearchBar::tapResultsListButton() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarResultsListButtonClicked(*this);
}

Rect SearchBar::fieldRect() const {
    Rect b = bounds();
    double right = cancel_ ? b.width() - cancel_->frame().width() - 10 : b.width() - 8;
    return Rect(8, 7, std::max(0.0, right - 8), std::max(0.0, b.height() - 14));
}

void SearchBar::tapCancelButton() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
}

void SearchBar::insertText(const std::string& t) {
    if (!isFirstResponder()) return;
    if (t == "\n") {
        returnKey();
        return;
    }
    text_ += t;
    changed();
}

void SearchBar::deleteBackward() {
    if (!isFirstResponder()) return;
    size_t n = lastCharacterLength(text_);
    if (!n) return;
    text_.erase(text_.size() - n);
    changed();
}

void SearchBar::returnKey() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
}

bool SearchBar::canBecomeFirstResponder() const {
    auto d = delegate_.lock();
    return !d || d->searchBarShouldBeginEditing(const_cast<SearchBar&>(*this));
}

void SearchBar::firstResponderChanged(bool isFirst) {
    auto keep = shared_from_this();
    setNeedsDisplay();
    if (auto d = delegate_.lock()) {
        if (isFirst) d->searchBarTextDidBeginEditing(*this);
        else d->searchBarTextDidEndEditing(*this);
    }
}

void SearchBar::touchesEnded(const TouchSet& t, const Event&) {
    if (!t.empty() && bounds().contains(t.front()->locationInView(this))) becomeFirstResponder();
}

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    if (cancel_) {
        double w = cancel_->frame().width();
        cancel_->setFrame(Rect(b.width() - w - 5, (b.height() - 30) / 2, w, 30));
    }
    if (results_) {
        Rect f = fieldRect();
        double side = std::min(f.height(), 28.0);
        results_->setFrame(Rect(f.maxX() - side, f.midY() - side / 2, side, side));
    }
}

void SearchBar::drawRect(graphics::DrawingContext& ctx, const Rect&) {
    Rect field = fieldRect();
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(field);
    auto font = graphics::Font::systemFontOfSize(14);
    const std::string& shown = text_.empty() ? placeholder_ : text_;
    if (shown.empty()) return;
    // The text keeps clear of the results-list button.
    double right = results_ ? results_->frame().x() : field.maxX();
    auto size = graphics::TextMeasurer::sizeOfLine(shown, font);
    ctx.setFillColor(text_.empty() ? Color::gray(0.7) : Color::blackColor());
    double room = std::max(0.0, right - field.x() - 30);
    double y = field.midY() - size.height / 2;
    if (!text_.empty() && size.width > room && isFirstResponder()) {
        // While typing, the end of the text (where the caret is) stays in view.
        ctx.save();
        ctx.clipToRect(Rect(field.x() + 26, field.y(), room, field.height()));
        ctx.drawText(shown, Rect(field.x() + 26 + room - size.width, y, size.width, size.height), font.fontName(),
                     font.pointSize(), graphics::TextTruncation::None);
        ctx.restore();
        return;
    }
    ctx.drawText(shown, Rect(field.x() + 26, y, std::min(size.width, room), size.height), font.fontName(),
                 font.pointSize());
}

}  // namespace ui
