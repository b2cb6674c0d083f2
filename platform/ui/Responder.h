#pragma once
// The responder chain: touches that a responder does not handle go to its next
// responder (a view's controller or superview, a controller's view's superview, the
// window's application).

#include <memory>
#include <vector>

namespace ui {

class Touch;
class Event;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }

    // The defaults pass the touches on to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    virtual bool canBecomeFirstResponder() const { return false; }
    // Asked before the role is given up (a text field's delegate may refuse).
    virtual bool canResignFirstResponder() const { return true; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* firstResponder();
    // Called when this responder gains or loses the first-responder role.
    virtual void firstResponderChanged(bool /*isFirst*/) {}

protected:
    Responder() = default;
    // Forgets the first-responder role when the responder goes away.
    void forgetFirstResponder();
};

}  // namespace ui
