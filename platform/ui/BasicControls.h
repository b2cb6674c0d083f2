/*
 * Declares the font value, the text alignment and line-break modes, the text-measuring hook and
 * three simple views. The label asks for a redraw when its text changes and draws its text in one
 * colour. The indicator only records whether it animates, and the image view holds a shared image.
 */
#pragma once
// Small controls: a label (with a replaceable text measurer, so that tests can fix the
// metrics), an activity indicator and an image view. What they show is kept as values for
// tests and the window host.

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

// Compared member by member, so two fonts match only with the same name, size and boldness.
struct Font {
    std::string name = "system";
    double size = 17;
    bool bold = false;
    static Font systemFont(double size) { return {"system", size, false}; }
    static Font boldSystemFont(double size) { return {"system", size, true}; }
    friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
// The mode is handed to a set measurer; the built-in estimate ignores it.
enum class LineBreakMode { WordWrap = 0, CharacterWrap = 1, Clip = 2, HeadTruncation = 3,
                           TailTruncation = 4, MiddleTruncation = 5 };

// Measures a text in a font within a bounding size.
using TextMeasurer = std::function<graphics::Size(const std::string& text, const Font& font,
                                                  graphics::Size constrained, LineBreakMode mode)>;
// The measurer in use; replaceable (fonts from the graphics layer, or fixed metrics in tests).
graphics::Size measureText(const std::string& text, const Font& font, graphics::Size constrained,
                           LineBreakMode mode = LineBreakMode::WordWrap);
void setTextMeasurer(TextMeasurer measurer);  // empty: the built-in estimate

class BasicLabel : public View {
public:
    explicit BasicLabel(const graphics::Rect& frame = {});
    const std::string& text() const { return text_; }
    // Only text changes request a redraw; the font, colour and other setters leave the view as
    // drawn until something else marks it.
    void setText(const std::string& t) { text_ = t; setNeedsDisplay(); }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    graphics::Color textColor() const { return textColor_; }
    void setTextColor(const graphics::Color& c) { textColor_ = c; }
    std::optional<graphics::Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<graphics::Color> c) { shadowColor_ = c; }
    graphics::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(graphics::Size s) { shadowOffset_ = s; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    void drawRect(graphics::DrawingContext& context, const graphics::Rect& rect) override;

private:
    std::string text_;
    // The default 17-point system font matches Font's own defaults.
    Font font_ = Font::systemFont(17);
    graphics::Color textColor_ = graphics::Color::blackColor();
    std::optional<graphics::Color> shadowColor_;
    graphics::Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    // Defaults to tail truncation, while measureText's own default mode is word wrap.
    LineBreakMode lineBreak_ = LineBreakMode::TailTruncation;
    bool adjusts_ = false;
};

class BasicActivityIndicator : public View {
public:
    // WhiteLarge makes a 37-point square view; the other styles make a 20-point one.
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };
    explicit BasicActivityIndicator(Style style);
    Style style() const { return style_; }
    bool isAnimating() const { return animating_; }
    // Only records the flag; nothing is animated or redrawn here.
    void startAnimating() { animating_ = true; }
    void stopAnimating() { animating_ = false; }

private:
    Style style_;
    bool animating_ = false;
};

class BasicImageView : public View {
public:
    explicit BasicImageView(const graphics::Rect& frame = {});
    const std::shared_ptr<graphics::Image>& image() const { return image_; }
    // Setting an image does not request a redraw.
    void setImage(std::shared_ptr<graphics::Image> i) { image_ = std::move(i); }

private:
    // Shared with the caller, so later changes to the image object are seen here.
    std::shared_ptr<graphics::Image> image_;
};

}  // namespace ui
