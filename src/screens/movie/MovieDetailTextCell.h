#pragma once
// A caption and its value on one row of the movie page; built from the interface file
// "MovieDetailTextCell".

#include <memory>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class MovieDetailTextCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MovieDetailTextCell";
    MovieDetailTextCell() : TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

    // A new cell from the interface file; null (logged) when the file is unusable.
    static std::shared_ptr<MovieDetailTextCell> loadFromInterfaceFile();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    // The value. It stands in for the platform's text label, which this cell does not show.
    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }

private:
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> textLabel_;
};
