#pragma once
// A row of a table: its section and its row within the section, ordered section first.

#include <compare>
#include <string>

namespace ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return {section, row}; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    // Appended in place: GCC 12 at -O3 takes a text put before a temporary for an oversized copy.
    std::string description() const {
        std::string text = "[";
        text += std::to_string(section);
        text += ", ";
        text += std::to_string(row);
        text += "]";
        return text;
    }
};

}  // namespace ui
