/*
 * A white view of the given width and of the screen's height in the current orientation.
 */
#include "screens/shell/PlaceholderViewController.h"

#include "core/UtilEx.h"

void PlaceholderViewController::loadView() {
    auto v = ui::View::make(graphics::Rect(0, 0, width_, UtilEx::sizeInOrientation().height));
    v->setBackgroundColor(graphics::Color::whiteColor());
    setView(v);
}
