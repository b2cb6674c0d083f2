#pragma once
// The progress bar: a fraction from 0 to 1 drawn as the filled part of a track.

#include "platform/ui/View.h"

namespace ui {

class ProgressView : public View {
public:
    enum class Style { Default = 0, Bar = 1 };
    explicit ProgressView(Style style = Style::Default);
    Style progressViewStyle() const { return style_; }
    double progress() const { return progress_; }
    // Clamped to [0, 1]; not-a-number counts as 0.
    void setProgress(double p, bool animated = false);
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;
    static constexpr double kHeight = 9;

private:
    Style style_;
    double progress_ = 0;
};

}  // namespace ui
