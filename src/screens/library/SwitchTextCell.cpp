/*
 * Registers SwitchTextCell as a type the interface file can create. load reads the file with the
 * "titleLabel" and "switchItem" outlets bound, then moves the label and the switch into the new
 * cell.
 */
#include "screens/library/SwitchTextCell.h"

#include "platform/ui/InterfaceFile.h"

namespace {
const bool registered = ui::registerInterfaceFileType("SwitchTextCell", [] { return ui::View::make<SwitchTextCell>(); });
}  // namespace

std::shared_ptr<SwitchTextCell> SwitchTextCell::load() {
    (void)registered;
    std::shared_ptr<ui::Label> first;
    std::shared_ptr<ui::Switch> second;
    ui::OutletTable outlets;
    outlets.outlet("titleLabel", first);
    outlets.outlet("switchItem", second);
    auto cell = std::dynamic_pointer_cast<SwitchTextCell>(ui::loadInterfaceFile("SwitchTextCell", &outlets));
    // Null when the file's root is not a SwitchTextCell.
    if (!cell) return nullptr;
    cell->titleLabel_ = std::move(first);
    cell->switchItem_ = std::move(second);
    return cell;
}
