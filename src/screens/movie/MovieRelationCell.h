#pragma once
// The related-movies pane's row: the ranking row's labels laid out compactly to fit the
// 256-wide pane (the thumbnail with the length under it, the title, the posting time and
// the three counts), from the interface file "MovieRelationCell".

#include <memory>

#include "screens/browse/RankingCell.h"

class MovieRelationCell : public RankingCell {
public:
    static constexpr const char* kReuseIdentifier = "MovieRelationCell";
    static constexpr double kRowHeight = 115;

    // A free cell of the table, else a new one from the interface file.
    static std::shared_ptr<MovieRelationCell> dequeue(ui::TableView& table);
    // A cell without labels when the file is faulty (the loader has logged why).
    static std::shared_ptr<MovieRelationCell> make();

    MovieRelationCell() : RankingCell(kReuseIdentifier) {}
};
