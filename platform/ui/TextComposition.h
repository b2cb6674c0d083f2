#pragma once
// What a text input (see TextInput in TextField.h) may offer besides the keys: the
// composition still being typed (Japanese is composed before it is committed) and where
// the caret is, so that the input method's candidate list can sit beside it. Without it
// the window host lets the input method show the composition in a window of its own.

#include <string>

#include "platform/graphics/Geometry.h"

namespace ui {

class TextComposition {
public:
    virtual ~TextComposition() = default;
    // The composition shown at the caret; cursor is a byte offset into it. An empty text
    // ends the composition without committing anything.
    virtual void setMarkedText(const std::string& text, int cursor) = 0;
    // The caret in window coordinates.
    virtual graphics::Rect caretRectInWindow() const = 0;
};

}  // namespace ui
