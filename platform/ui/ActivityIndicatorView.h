#pragma once
// The spinner: large white, white or grey; hidden when stopped unless told otherwise.

#include "platform/ui/View.h"

namespace ui {

class ActivityIndicatorView : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };
    explicit ActivityIndicatorView(Style style = Style::White);

    Style style() const { return style_; }
    void setStyle(Style s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    // 37 for the large style, 20 otherwise.
    static double sideFor(Style style) { return style == Style::WhiteLarge ? 37 : 20; }

private:
    Style style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace ui
