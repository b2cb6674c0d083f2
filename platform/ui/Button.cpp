/*
 * Keeps a title, image and title color per state for a button and picks the one for its current
 * state, falling back to the normal state's entry.
 */
#include "platform/ui/Button.h"

namespace ui {

std::shared_ptr<Button> Button::withType(Type type) {
    // Custom and rounded-rect buttons start with an empty frame; every other type gets a 29x31
    // one.
    graphics::Rect f = type == Type::Custom || type == Type::RoundedRect ? graphics::Rect() : graphics::Rect(0, 0, 29, 31);
    return std::make_shared<Button>(f, type);
}

Button::Button(const graphics::Rect& frame, Type type)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(graphics::Font::boldSystemFontOfSize(15));
    titleLabel_->setBackgroundColor(std::nullopt);
}

unsigned Button::currentState() const {
    // One state wins in this order: a disabled and selected button reads as disabled, and a
    // highlighted and selected one reads as highlighted.
    if (!isEnabled()) return StateDisabled;
    if (isHighlighted()) return StateHighlighted;
    if (isSelected()) return StateSelected;
    return StateNormal;
}

std::string Button::titleForState(unsigned state) const {
    // Lookups match the exact state key, so a combined mask finds only an entry set for that same
    // mask.
    if (auto it = titles_.find(state); it != titles_.end()) return it->second;
    if (auto it = titles_.find(StateNormal); it != titles_.end()) return it->second;
    return {};
}

std::string Button::currentTitle() const { return titleForState(currentState()); }

void Button::setImage(std::shared_ptr<graphics::Image> image, const std::string& name, unsigned state) {
    images_[state] = {std::move(image), name};
}

std::shared_ptr<graphics::Image> Button::imageForState(unsigned state) const {
    if (auto it = images_.find(state); it != images_.end()) return it->second.first;
    if (auto it = images_.find(StateNormal); it != images_.end()) return it->second.first;
    return nullptr;
}

std::string Button::imageNameForState(unsigned state) const {
    if (auto it = images_.find(state); it != images_.end()) return it->second.second;
    if (auto it = images_.find(StateNormal); it != images_.end()) return it->second.second;
    return {};
}

graphics::Color Button::titleColorForState(unsigned state) const {
    if (auto it = colors_.find(state); it != colors_.end()) return it->second;
    if (auto it = colors_.find(StateNormal); it != colors_.end()) return it->second;
    // With neither entry set, a fixed default color is returned.
    return graphics::Color::rgba(0.196, 0.31, 0.522);
}

void Button::tap() {
    // A disabled button sends nothing, and the highlight is left as it is.
    if (!isEnabled()) return;
    sendActionsForControlEvents(TouchDown);
    sendActionsForControlEvents(TouchUpInside);
}

}  // namespace ui
