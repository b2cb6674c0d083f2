#include "screens/shell/SlideScrollView.h"

#include "platform/ui/Touch.h"

namespace {
// Whether a touch landed on the scroll view itself, beside its panel; touches on the panel
// only pass through on their way up the responder chain.
bool onScrollViewItself(const ui::TouchSet& touches, const ui::View* scrollView) {
    for (const auto& t : touches)
        if (t->view().get() == scrollView) return true;
    return false;
}
}  // namespace

// Touches on the scroll view itself (beside its panel) must not scroll until they move.
void SlideScrollView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    if (onScrollViewItself(touches, this)) setScrollEnabled(false);
    ScrollView::touchesBegan(touches, event);
}

void SlideScrollView::touchesMoved(const ui::TouchSet&, const ui::Event&) { setScrollEnabled(true); }

void SlideScrollView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    setScrollEnabled(true);
    ScrollView::touchesEnded(touches, event);
}
