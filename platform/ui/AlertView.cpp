/*
 * A modal alert drawn as a dimmed overlay on the key window, with a centred box holding a title, a
 * message and buttons. A file-level list holds a strong reference to every shown alert, so an
 * alert stays alive while visible even if its creator drops it. Tapping a button dismisses the
 * alert, tears down its views, and only then calls the click handler and the delegate. Alerts must
 * be owned by a shared_ptr, as make provides, because show and dismissal call shared_from_this.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
std::vector<std::shared_ptr<AlertView>>& shown() {
    static std::vector<std::shared_ptr<AlertView>> s;
    return s;
}
}  // namespace

std::shared_ptr<AlertView> AlertView::make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           const std::string& cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles) {
    auto a = std::make_shared<AlertView>();
    a->title_ = title;
    a->message_ = message;
    a->delegate_ = std::move(delegate);
    // With a cancel title, cancel is index 0 and the other titles start at index 1. Without one,
    // every title is an ordinary button.
    if (!cancelButtonTitle.empty()) {
        a->cancelIndex_ = 0;
        a->buttons_.push_back(cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) a->buttons_.push_back(std::move(t));
    return a;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

// The overlay is built only in show, so a button added while the alert is visible gets no view
// until the alert is shown again.
int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

namespace {

constexpr double kBoxWidth = 284;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 43;
constexpr double kGap = 8;

using graphics::Color;
using graphics::Rect;

std::shared_ptr<Label> alertLabel(const std::string& text, const graphics::Font& font, double y) {
    auto l = View::make<Label>(Rect(kPadding, y, kBoxWidth - 2 * kPadding, 0));
    l->setText(text);
    l->setFont(font);
    l->setTextColor(Color::whiteColor());
    l->setBackgroundColor(Color::clearColor());
    l->setTextAlignment(TextAlignment::Center);
    l->setNumberOfLines(0);
    l->setLineBreakMode(graphics::LineBreakMode::WordWrap);
    auto size = graphics::TextMeasurer::sizeConstrained(text, font, {kBoxWidth - 2 * kPadding, 0},
                                                         graphics::LineBreakMode::WordWrap);
    // Each label is measured with word wrap at the inner width of 252. Empty text gets zero
    // height, so a missing title or message takes no space.
    l->setFrame(Rect(kPadding, y, kBoxWidth - 2 * kPadding, text.empty() ? 0 : size.height));
    return l;
}

}  // namespace

void AlertView::buildOverlay() {
    Window* window = Application::shared().keyWindow();
    // Without a key window nothing is drawn, but the alert is still registered as shown and can be
    // dismissed.
    if (!window) return;
    Rect wb = window->bounds();
    overlay_ = View::make(wb);
    overlay_->setBackgroundColor(Color::blackColor().withAlpha(0.4));
    overlay_->setAutoresizingMask(FlexibleSize);
    auto box = View::make(Rect(0, 0, kBoxWidth, 0));
    box->setBackgroundColor(Color::rgba(0.04, 0.1, 0.3, 0.92));
    box->layer().setCornerRadius(10);
    box->layer().setBorderWidth(2);
    box->layer().setBorderColor(Color::whiteColor().withAlpha(0.85));
    box->layer().setShadowOpacity(0.5);
    box->layer().setShadowRadius(8);
    box->setAutoresizingMask(FlexibleMargins);
    double y = kPadding;
    auto title = alertLabel(title_, graphics::Font::boldSystemFontOfSize(18), y);
    box->addSubview(title);
    // The gap under the title is added only when a title exists.
    y = title->frame().maxY() + (title_.empty() ? 0 : kGap);
    auto message = alertLabel(message_, graphics::Font::systemFontOfSize(16), y);
    box->addSubview(message);
    y = message->frame().maxY() + kPadding;
    // Two buttons side by side (cancel on the left); otherwise a column with cancel last.
    size_t n = buttons_.size();
    buttonViews_.assign(n, nullptr);
    std::vector<int> order;
    for (int i = 0; i < int(n); ++i)
        if (i != cancelIndex_) order.push_back(i);
    if (cancelIndex_ >= 0) {
        // With three buttons and cancel at index 0, the order is 1, 2, 0.
        if (n == 2) order.insert(order.begin(), cancelIndex_);
        else order.push_back(cancelIndex_);
    }
    std::weak_ptr<AlertView> weak = weak_from_this();
    double inner = kBoxWidth - 2 * kPadding;
    for (size_t k = 0; k < order.size(); ++k) {
        int index = order[k];
        // The inner width is 252. For two buttons, each is (252 − 8) / 2 = 122 wide, the first at
        // x 16 and the second at x 146. In a column each row is 43 tall with a gap of 8.
        Rect f = n == 2 ? Rect(kPadding + double(k) * (inner + kGap) / 2, y, (inner - kGap) / 2, kButtonHeight)
                        : Rect(kPadding, y + double(k) * (kButtonHeight + kGap), inner, kButtonHeight);
        auto b = View::make<Button>(f);
        b->setTitle(buttons_[size_t(index)]);
        b->setTitleColor(Color::whiteColor());
        b->setBackgroundColor(index == cancelIndex_ ? Color::whiteColor().withAlpha(0.12)
                                                    : Color::whiteColor().withAlpha(0.25));
        b->layer().setCornerRadius(6);
        b->layer().setBorderWidth(1);
        b->layer().setBorderColor(Color::whiteColor().withAlpha(0.5));
        // The target captures a weak reference. The alert owns the overlay, which holds the button
        // and its closure, so a strong capture would keep the alert alive forever.
        b->addTarget(TouchUpInside, [weak, index](Control&) {
            if (auto self = weak.lock()) self->dismissWithClickedButtonIndex(index);
        });
        box->addSubview(b);
        // buttonViews_ is indexed by button index, not by on-screen order.
        buttonViews_[size_t(index)] = b;
    }
    size_t rows = n == 2 ? 1 : n;
    // The height is the content plus the button rows and their gaps plus bottom padding; three
    // buttons add 3 × 43 + 2 × 8 + 16. With no buttons, y already includes the padding under the
    // message. The box is centred and its origin is rounded to whole points.
    double height = y + double(rows) * kButtonHeight + double(rows > 0 ? rows - 1 : 0) * kGap + kPadding;
    if (n == 0) height = y;
    box->setFrame(Rect(std::round((wb.width() - kBoxWidth) / 2), std::round((wb.height() - height) / 2), kBoxWidth,
                       height));
    overlay_->addSubview(box);
    window->addSubview(overlay_);
}

void AlertView::removeOverlay() {
    if (overlay_) overlay_->removeFromSuperview();
    overlay_.reset();
    buttonViews_.clear();
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    shown().push_back(shared_from_this());
    buildOverlay();
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    if (!visible_) return;
    // keep holds the alert alive across the erase, since the shown list may hold the last
    // reference. Callbacks run only after the alert is marked hidden and its views are removed,
    // and onClick_ runs before the delegate's clicked and did-dismiss calls.
    auto keep = shared_from_this();
    visible_ = false;
    auto& s = shown();
    s.erase(std::remove(s.begin(), s.end(), keep), s.end());
    removeOverlay();
    if (onClick_) onClick_(index);
    if (auto d = delegate_.lock()) {
        d->alertViewClickedButtonAtIndex(*this, index);
        d->alertViewDidDismissWithButtonIndex(*this, index);
    }
}

// This returns a copy, so callers can dismiss alerts while iterating over it.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shown(); }

// The list is copied before it is cleared, which keeps each alert alive while its overlay is
// removed. No click handler or delegate is called.
void AlertView::dismissAllWithoutTelling() {
    auto all = shown();
    shown().clear();
    for (auto& a : all) {
        a->visible_ = false;
        a->removeOverlay();
    }
}

}  // namespace ui
