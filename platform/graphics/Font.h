#pragma once
// A font: the system face (Noto Sans CJK, which carries the Japanese texts) at a size in
// points, regular or bold.

#include <string>

namespace graphics {

class Font {
public:
    static Font systemFontOfSize(double size) { return Font(kSystemFamily, size, false); }
    static Font boldSystemFontOfSize(double size) { return Font(kSystemFamily, size, true); }
    Font(std::string family, double size, bool bold) : family_(std::move(family)), size_(size), bold_(bold) {}

    const std::string& familyName() const { return family_; }
    // "Noto Sans CJK JP" or "Noto Sans CJK JP Bold".
    std::string fontName() const { return bold_ ? family_ + " Bold" : family_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    Font withSize(double size) const { return Font(family_, size, bold_); }
    // The height of one line, as the measurer lays text out.
    double lineHeight() const;

    static constexpr const char* kSystemFamily = "Noto Sans CJK JP";
    friend bool operator==(const Font&, const Font&) = default;

private:
    std::string family_;
    double size_;
    bool bold_;
};

}  // namespace graphics
