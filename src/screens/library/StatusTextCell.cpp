/*
 * Registers StatusTextCell as a type the interface file can create. load reads the file with the
 * "textLabel" and "statusLabel" outlets bound, then moves both labels into the new cell.
 */
#include "screens/library/StatusTextCell.h"

#include "platform/ui/InterfaceFile.h"

namespace {
const bool registered = ui::registerInterfaceFileType("StatusTextCell", [] { return ui::View::make<StatusTextCell>(); });
}  // namespace

std::shared_ptr<StatusTextCell> StatusTextCell::load() {
    (void)registered;
    std::shared_ptr<ui::Label> first;
    std::shared_ptr<ui::Label> second;
    ui::OutletTable outlets;
    outlets.outlet("textLabel", first);
    outlets.outlet("statusLabel", second);
    auto cell = std::dynamic_pointer_cast<StatusTextCell>(ui::loadInterfaceFile("StatusTextCell", &outlets));
    // Null when the file's root is not a StatusTextCell.
    if (!cell) return nullptr;
    cell->textLabel_ = std::move(first);
    cell->statusLabel_ = std::move(second);
    return cell;
}
