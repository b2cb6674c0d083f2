/*
 * Registers InputTextCell as the type the interface file builds, and loads one cell from it,
 * taking the title label and the text field from the file's outlets.
 */
#include "screens/library/InputTextCell.h"

#include "platform/ui/InterfaceFile.h"

namespace {
const bool registered = ui::registerInterfaceFileType("InputTextCell", [] { return ui::View::make<InputTextCell>(); });
}  // namespace

std::shared_ptr<InputTextCell> InputTextCell::load() {
    (void)registered;
    std::shared_ptr<ui::Label> first;
    std::shared_ptr<ui::TextField> second;
    ui::OutletTable outlets;
    outlets.outlet("titleLabel", first);
    outlets.outlet("textField", second);
    auto cell = std::dynamic_pointer_cast<InputTextCell>(ui::loadInterfaceFile("InputTextCell", &outlets));
    // A file whose root is not an InputTextCell yields null.
    if (!cell) return nullptr;
    cell->titleLabel_ = std::move(first);
    cell->textField_ = std::move(second);
    return cell;
}
