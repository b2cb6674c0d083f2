#pragma once
// The general pasteboard: the text last copied by the program. Headless it lives in the
// process; in the window the host also puts it on the desktop's clipboard and reads pastes
// from there, so that text copied in another program pastes here. Main thread only.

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

    // Reading the desktop's clipboard: it answers later, on the main thread (an empty text
    // when it holds none); and whether it may hold text now.
    struct SystemReader {
        std::function<void(std::function<void(const std::string&)>)> read;
        std::function<bool()> mayHaveText;
    };
    void setSystemReader(SystemReader reader) { reader_ = std::move(reader); }

    // The text to paste: the desktop's clipboard's when there is one, else the process's;
    // the closure runs with it (at once headless). An empty text is not handed on.
    void requestString(std::function<void(const std::string&)> take);
    bool mayHaveString() const;

    // Test isolation: empty, and no system clipboard.
    void reset();

private:
    Pasteboard() = default;
    std::string text_;
    SystemClipboard system_;
    SystemReader reader_;
};

}  // namespace ui
