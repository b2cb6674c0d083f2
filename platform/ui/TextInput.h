#pragma once
// What a responder that takes typed text offers the window host's input method: committed
// text, the composition still being typed (Japanese is composed before it is committed),
// the editing keys, and where the caret is so that the candidate list can sit beside it.
// The host sends these to the first responder when it offers them.

#include <string>

#include "platform/graphics/Geometry.h"

namespace ui {

class TextInputClient {
public:
    virtual ~TextInputClient() = default;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The composition (pre-edit) shown at the caret; cursor is a byte offset into it. An
    // empty text ends the composition without committing anything.
    virtual void setMarkedText(const std::string& /*text*/, int /*cursor*/) {}
    virtual void returnKey() {}
    // The caret in window coordinates.
    virtual graphics::Rect caretRectInWindow() const { return {}; }
};

}  // namespace ui
