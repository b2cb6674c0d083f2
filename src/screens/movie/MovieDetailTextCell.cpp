/*
 * Builds MovieDetailTextCell from its interface file, wiring the file's two labels to the cell's
 * own title and value labels.
 */
#include "screens/movie/MovieDetailTextCell.h"

namespace {
// Registers at static initialisation a factory that makes the cell class when the file names this
// identifier.
const bool kRegistered = ui::registerInterfaceFileType(MovieDetailTextCell::kReuseIdentifier,
                                                       [] { return ui::View::make<MovieDetailTextCell>(); });
}

std::shared_ptr<MovieDetailTextCell> MovieDetailTextCell::loadFromInterfaceFile() {
    (void)kRegistered;
    // The outlets are the new cell's own; a table binds them once the file is accepted.
    struct Outlets : ui::OutletTable {
        std::shared_ptr<ui::Label> title, text;
        Outlets() {
            outlet("titleLabel", title);
            outlet("textLabel", text);
        }
    } outlets;
    auto cell = std::dynamic_pointer_cast<MovieDetailTextCell>(
        ui::loadCellFromInterfaceFile(kReuseIdentifier, &outlets));
    // A cell whose type differs, or whose outlets were not bound, is refused as a whole, so
    // callers never get a cell with a null label.
    if (!cell || !outlets.title || !outlets.text) return nullptr;
    cell->titleLabel_ = outlets.title;
    cell->textLabel_ = outlets.text;
    return cell;
}
