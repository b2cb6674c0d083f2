#include "platform/ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(const std::string& text) {
    text_ = text;
    if (system_) system_(text);
}

void Pasteboard::reset() {
    text_.clear();
    system_ = nullptr;
}

}  // namespace ui
