#include "screens/movie/MovieRelationCell.h"

#include "platform/ui/TableView.h"

std::shared_ptr<MovieRelationCell> MovieRelationCell::dequeue(ui::TableView& table) {
    if (auto reused = std::dynamic_pointer_cast<MovieRelationCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return reused;
    return make();
}

std::shared_ptr<MovieRelationCell> MovieRelationCell::make() {
    auto cell = ui::View::make<MovieRelationCell>();
    cell->loadInterfaceFile("MovieRelationCell");
    return cell;
}
