/*
 * Declares Label, a View with its text style fields and accessors. Setting the text or font asks
 * for a redraw, and so does a change of highlighting or of the highlight colour while highlighted.
 * The other style setters only store their value.
 */
#pragma once
// A label: one text in a font and colour, aligned in its bounds, optionally shrinking to
// fit its width. It draws its text into the recording.

#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/View.h"

namespace ui {

// Each alignment is given a fixed integer value.
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Label : public View {
public:
    // An empty frame by default, for a caller or an interface file to size later.
    explicit Label(const graphics::Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& t) { text_ = t; setNeedsDisplay(); }
    const graphics::Font& font() const { return font_; }
    void setFont(const graphics::Font& f) { font_ = f; setNeedsDisplay(); }
    graphics::Color textColor() const { return textColor_; }
    void setTextColor(const graphics::Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    graphics::LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(graphics::LineBreakMode m) { lineBreak_ = m; }
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n) { lines_ = n; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }
    std::optional<graphics::Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<graphics::Color> c) { shadowColor_ = c; }
    graphics::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(graphics::Size s) { shadowOffset_ = s; }
    bool isHighlighted() const { return highlighted_; }
    // An unchanged state returns early, so no needless redraw is requested.
    void setHighlighted(bool h) {
        if (highlighted_ == h) return;
        highlighted_ = h;
        setNeedsDisplay();
    }
    graphics::Color highlightedTextColor() const { return highlightedColor_; }
    // The highlight colour is drawn only while highlighted, so only then does a change need a
    // redraw.
    void setHighlightedTextColor(const graphics::Color& c) {
        highlightedColor_ = c;
        if (highlighted_) setNeedsDisplay();
    }

    // The font size the text is drawn at: shrunk to the width when asked to.
    double displayedFontSize() const;
    graphics::Size sizeThatFits(graphics::Size size) const override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

private:
    std::string text_;
    graphics::Font font_ = graphics::Font::systemFontOfSize(17);
    graphics::Color textColor_ = graphics::Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    // In multi-line layout this mode breaks at words, and only the last line drawn is truncated.
    graphics::LineBreakMode lineBreak_ = graphics::LineBreakMode::TailTruncation;
    // 1 draws one line, 0 allows as many lines as fit the height, and a larger value caps the
    // count.
    int lines_ = 1;
    bool adjusts_ = false;
    // Zero or below means a floor of 1 point when shrinking.
    double minimumFontSize_ = 0;
    // No shadow unless one is set; the offset defaults to one unit up.
    std::optional<graphics::Color> shadowColor_;
    graphics::Size shadowOffset_{0, -1};
    bool highlighted_ = false;
    graphics::Color highlightedColor_ = graphics::Color::whiteColor();
};

}  // namespace ui
