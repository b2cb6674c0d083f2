/*
 * Keeps copied text in the process, forwards each copy to the system clipboard when one is set,
 * and reads pastes from the system reader when one is set, else from the kept text.
 */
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

void Pasteboard::requestString(std::function<void(const std::string&)> take) {
    if (!take) return;
    if (reader_.read) {
        // Only the reader's answer is used here, even when it is empty and the process holds text.
        reader_.read([take = std::move(take)](const std::string& text) {
            if (!text.empty()) take(text);
        });
        return;
    }
    if (!text_.empty()) take(text_);
}

bool Pasteboard::mayHaveString() const {
    if (reader_.mayHaveText) return reader_.mayHaveText();
    return !text_.empty();
}

void Pasteboard::reset() {
    text_.clear();
    system_ = nullptr;
    reader_ = {};
}

}  // namespace ui
