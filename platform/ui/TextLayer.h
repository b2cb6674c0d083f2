#pragma once
// A layer that draws one line of text: the comment overlay's layer. The text is drawn
// from the top of the bounds, aligned across their width, not wrapped and not cut (it may
// run past the bounds unless the layer clips). Its shadow, when the layer has no
// background, follows the glyphs. With shouldRasterize the renderer draws it once into a
// cached bitmap and reuses that while the layer moves.

#include <memory>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Layer.h"

namespace ui {

// The platform's alignment modes; natural is left here (the texts run left to right).
enum class TextAlignmentMode { Natural, Left, Right, Center, Justified };

class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> create();
    TextLayer() = default;

    const std::string& string() const { return string_; }
    void setString(std::string s) { string_ = std::move(s); }
    // The face; its size is fontSize().
    const graphics::Font& font() const { return font_; }
    void setFont(const graphics::Font& f) { font_ = f; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double s) { fontSize_ = s; }
    const graphics::Color& foregroundColor() const { return foreground_; }
    void setForegroundColor(const graphics::Color& c) { foreground_ = c; }
    TextAlignmentMode alignmentMode() const { return alignment_; }
    void setAlignmentMode(TextAlignmentMode m) { alignment_ = m; }

    // The font the text is drawn in: the face at fontSize().
    graphics::Font drawingFont() const { return font_.withSize(fontSize_); }

private:
    std::string string_;
    graphics::Font font_ = graphics::Font::systemFontOfSize(36);
    double fontSize_ = 36;
    graphics::Color foreground_ = graphics::Color::whiteColor();
    TextAlignmentMode alignment_ = TextAlignmentMode::Natural;
};

}  // namespace ui
