#pragma once
// A button: a title and an image per state, of a system type. Its title label carries the
// title's font (bold 15 points unless set); the button draws its title itself with it.

#include <map>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace ui {

enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

class Button : public Control {
public:
    enum class Type { Custom = 0, RoundedRect = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };
    static std::shared_ptr<Button> withType(Type type);
    explicit Button(const graphics::Rect& frame = {}, Type type = Type::Custom);

    Type buttonType() const { return type_; }
    void setTitle(const std::string& title, unsigned state = StateNormal) { titles_[state] = title; }
    // The title for a state, falling back to the normal one.
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const;
    void setImage(std::shared_ptr<graphics::Image> image, const std::string& name, unsigned state = StateNormal);
    std::shared_ptr<graphics::Image> imageForState(unsigned state) const;
    std::string imageNameForState(unsigned state) const;
    void setTitleColor(const graphics::Color& c, unsigned state = StateNormal) { colors_[state] = c; }
    graphics::Color titleColorForState(unsigned state) const;
    // The label whose font the title is measured and drawn with (not a subview).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const graphics::Font& titleFont() const { return titleLabel_->font(); }
    // A soft white glow over the button's middle while it is touched.
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }
    // A tap in code, as a finger would: TouchDown, then TouchUpInside.
    void tap();

private:
    unsigned currentState() const;
    Type type_;
    bool showsTouch_ = false;
    std::shared_ptr<Label> titleLabel_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, std::pair<std::shared_ptr<graphics::Image>, std::string>> images_;
    std::map<unsigned, graphics::Color> colors_;
};

}  // namespace ui
