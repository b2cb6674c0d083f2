/*
 * A single file-scope pointer records which responder, if any, holds the first-responder role for
 * all responders. becomeFirstResponder asks the current holder to resign before taking over. Touch
 * methods by default walk the chain of nextResponder until one is null.
 */
#include "platform/ui/Responder.h"

namespace ui {

namespace {
// The pointer does not own its responder; forgetFirstResponder clears it so it does not point at a
// destroyed object.
Responder* gFirst = nullptr;
}

void Responder::touchesBegan(const TouchSet& t, const Event& e) {
    // Where nextResponder is null the chain ends and the touches are dropped.
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}

bool Responder::becomeFirstResponder() {
    // Asking again while already first succeeds without calling firstResponderChanged a second
    // time.
    if (gFirst == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // If the current holder refuses, it keeps the role and this call fails.
    if (gFirst && !gFirst->resignFirstResponder()) return false;
    gFirst = this;
    firstResponderChanged(true);
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirst != this) return true;
    if (!canResignFirstResponder()) return false;
    gFirst = nullptr;
    firstResponderChanged(false);
    return true;
}

bool Responder::isFirstResponder() const { return gFirst == this; }
Responder* Responder::firstResponder() { return gFirst; }

// The role is dropped without asking canResignFirstResponder and without calling
// firstResponderChanged.
void Responder::forgetFirstResponder() {
    if (gFirst == this) gFirst = nullptr;
}

}  // namespace ui
