/*
 * Runs a control's registered actions for the events its own touches produce, and tracks the
 * highlight as the finger moves in and out.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Touch.h"

namespace ui {

void Control::sendActionsForControlEvents(unsigned events) {
    auto keep = shared_from_this();
    // The actions run on copies of the list and of the control's reference, so an action may
    // change the targets or release the control mid-loop.
    auto actions = actions_;
    for (auto& [mask, action] : actions)
        if ((mask & events) && action) action(*this);
}

std::shared_ptr<View> Control::hitTest(graphics::Point p, const Event* e) {
    // A visible, disabled control containing the point reports no hit, so neither it nor its
    // subviews get the touch.
    if (!enabled_ && pointInside(p, e) && !isHidden()) return nullptr;
    return View::hitTest(p, e);
}

void Control::touchesBegan(const TouchSet&, const Event&) {
    highlighted_ = true;
    sendActionsForControlEvents(TouchDown);
}

void Control::touchesMoved(const TouchSet& t, const Event&) {
    if (!t.empty()) highlighted_ = bounds().contains(t.front()->locationInView(this));
}

void Control::touchesEnded(const TouchSet& t, const Event&) {
    highlighted_ = false;
    bool inside = !t.empty() && bounds().contains(t.front()->locationInView(this));
    sendActionsForControlEvents(inside ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event&) {
    highlighted_ = false;
    sendActionsForControlEvents(TouchCancel);
}

}  // namespace ui
