#pragma once
// A control: enabled, selected and highlighted states, and actions for its events. Its
// own touches drive the touch events; a touch that ends inside is TouchUpInside.

#include <functional>
#include <map>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1 << 0,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
};

class Control : public View {
public:
    using Action = std::function<void(Control&)>;
    explicit Control(const graphics::Rect& frame = {}) : View(frame) {}

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool isSelected() const { return selected_; }
    void setSelected(bool s) { selected_ = s; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }

    void addTarget(unsigned events, Action action) { actions_.push_back({events, std::move(action)}); }
    void removeAllTargets() { actions_.clear(); }
    // Runs the actions registered for any of the events.
    void sendActionsForControlEvents(unsigned events);

    std::shared_ptr<View> hitTest(graphics::Point p, const Event* e) override;
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void touchesCancelled(const TouchSet& t, const Event& e) override;

private:
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::vector<std::pair<unsigned, Action>> actions_;
};

}  // namespace ui
