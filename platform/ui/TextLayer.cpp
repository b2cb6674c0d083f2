/*
 * Makes a text layer owned by a shared pointer.
 */
#include "platform/ui/TextLayer.h"

namespace ui {

std::shared_ptr<TextLayer> TextLayer::create() { return std::make_shared<TextLayer>(); }

}  // namespace ui
