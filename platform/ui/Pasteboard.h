#pragma once
// The general pasteboard: the text last copied by the program. Headless it lives in the
// process; in the window the host also puts it on the desktop's clipboard. Main thread only.

#include <functional>
#include <string>

namespace ui {

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    const std::string& string() const { return text_; }
    void setString(const std::string& text);

    // Where copied text goes besides the process (the desktop's clipboard); none headless.
    using SystemClipboard = std::function<void(const std::string&)>;
    void setSystemClipboard(SystemClipboard clipboard) { system_ = std::move(clipboard); }
    bool hasSystemClipboard() const { return static_cast<bool>(system_); }

    // Test isolation: empty, and no system clipboard.
    void reset();

private:
    Pasteboard() = default;
    std::string text_;
    SystemClipboard system_;
};

}  // namespace ui
