/*
 * Keeps a touch's current and previous window locations and converts them into any view's
 * coordinates through the window; an event picks its touches for a view by each touch's hit view.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

Touch::Touch(std::shared_ptr<Window> window, graphics::Point locationInWindow, double timestamp)
    : window_(window), location_(locationInWindow), previous_(locationInWindow), timestamp_(timestamp) {}

graphics::Point Touch::locationInView(const View* view) const {
    auto w = window_.lock();
    if (!view || !w) return location_;
    return view->convertPointFromView(location_, w.get());
}

graphics::Point Touch::previousLocationInView(const View* view) const {
    auto w = window_.lock();
    if (!view || !w) return previous_;
    return view->convertPointFromView(previous_, w.get());
}

// Each move keeps only the last step; the constructor starts previous_ at the location, so both
// points agree until the first move.
void Touch::moveTo(graphics::Point p) {
    previous_ = location_;
    location_ = p;
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    for (const auto& t : touches_)
        if (t->view().get() == view) out.push_back(t);
    return out;
}

}  // namespace ui
