#include "platform/ui/AlertView.h"

#include <algorithm>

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

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    shown().push_back(shared_from_this());
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    if (!visible_) return;
    auto keep = shared_from_this();
    visible_ = false;
    auto& s = shown();
    s.erase(std::remove(s.begin(), s.end(), keep), s.end());
    if (onClick_) onClick_(index);
    if (auto d = delegate_.lock()) {
        d->alertViewClickedButtonAtIndex(*this, index);
        d->alertViewDidDismissWithButtonIndex(*this, index);
    }
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shown(); }

void AlertView::dismissAllWithoutTelling() {
    for (auto& a : shown()) a->visible_ = false;
    shown().clear();
}

}  // namespace ui
