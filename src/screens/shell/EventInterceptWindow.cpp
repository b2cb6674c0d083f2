/*
 * Offers each event to a living delegate first; events it reports handled stop there.
 */
#include "screens/shell/EventInterceptWindow.h"

void EventInterceptWindow::sendEvent(const ui::Event& event) {
    if (auto d = delegate_.lock(); d && d->interceptEvent(event)) return;
    Window::sendEvent(event);
}
