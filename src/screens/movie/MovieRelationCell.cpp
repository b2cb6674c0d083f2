/*
 * Supplies the related-movies row cell: its type is registered under the reuse identifier so the
 * interface file can build it, a free cell of the table is reused when it has this type, and
 * otherwise one is loaded from the file, with a bare cell as the last resort.
 */
#include "screens/movie/MovieRelationCell.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableView.h"

namespace {
const bool registered = ui::registerInterfaceFileType(MovieRelationCell::kReuseIdentifier,
                                                      [] { return ui::View::make<MovieRelationCell>(); });
}  // namespace

std::shared_ptr<MovieRelationCell> MovieRelationCell::dequeue(ui::TableView& table) {
    if (auto reused = std::dynamic_pointer_cast<MovieRelationCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<MovieRelationCell> MovieRelationCell::make() {
    (void)registered;
    // The loader can give back null or another type when the file is faulty; the cast then fails
    // and a plain cell stands in.
    auto cell = std::dynamic_pointer_cast<MovieRelationCell>(load(kReuseIdentifier));
    return cell ? cell : ui::View::make<MovieRelationCell>();
}
