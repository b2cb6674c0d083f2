#pragma once
// An ordered list of HTTP header fields whose names are looked up without regard to case.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class HttpHeaders {
public:
    using Entry = std::pair<std::string, std::string>;

    void add(std::string name, std::string value);
    // Replaces every field of that name by one.
    void set(std::string name, std::string value);
    void remove(std::string_view name);
    // Continues the last field's value (a folded line); nothing when there is no field yet.
    void appendToLast(std::string_view more);
    void clear() { entries_.clear(); }

    // The first field of that name.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> getAll(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace net
