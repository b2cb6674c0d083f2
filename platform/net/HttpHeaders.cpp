/*
 * Implements the header list over one vector of name and value pairs kept in the order they were
 * added; every lookup and removal compares names with equalsIgnoringCase.
 */
#include "platform/net/HttpHeaders.h"

#include <algorithm>

namespace net {

// Only ASCII A to Z fold to lower case; any other byte, UTF-8 included, must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void HttpHeaders::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value) {
    // Removing first means set puts the one remaining field at the end of the list, not where the
    // old field stood.
    remove(name);
    add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& e) { return equalsIgnoringCase(e.first, name); });
}

void HttpHeaders::appendToLast(std::string_view more) {
    if (entries_.empty()) return;
    std::string& value = entries_.back().second;
    // A space joins the continuation unless either side is empty, so "a" then "b" gives "a b",
    // while "" then "b" gives "b".
    if (!value.empty() && !more.empty()) value += ' ';
    value += more;
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& e : entries_) {
        if (equalsIgnoringCase(e.first, name)) return e.second;
    }
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::getAll(std::string_view name) const {
    std::vector<std::string> out;
    // Values come back in the order the fields were added; no match gives an empty vector.
    for (const auto& e : entries_) {
        if (equalsIgnoringCase(e.first, name)) out.push_back(e.second);
    }
    return out;
}

}  // namespace net
