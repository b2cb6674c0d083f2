/*
 * A spinner view whose visibility follows its animating state. It ignores touches and is hidden
 * until it is started. While hidesWhenStopped is set, stopping it hides it again.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(graphics::Rect(0, 0, sideFor(style), sideFor(style))), style_(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

// Only the stored style changes here. The frame keeps the side that was chosen at construction.
void ActivityIndicatorView::setStyle(Style s) { style_ = s; }

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // When the spinner is stopped, the new setting takes effect at once, so turning it off shows a
    // stopped spinner.
    if (!animating_) setHidden(h);
}

}  // namespace ui
