/*
 * A folder record in the store. Its path, creation date, system flag and sort position are read
 * and written by key.
 */
#pragma once
// One saved-movie folder: a path below the caches folder, or ".all" for every movie.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

class MovieFolder : public store::ManagedObject {
public:
    std::string path() const { return stringValue("path"); }
    void setPath(std::string v) { setValue("path", std::move(v)); }
    std::optional<foundation::Date> createdAt() const { return dateValue("createdAt"); }
    // An absent date is written as a null Value.
    void setCreatedAt(std::optional<foundation::Date> v) { setValue("createdAt", v ? foundation::Value(*v) : foundation::Value()); }
    // Written as 1 or 0. Any nonzero stored number reads back as true.
    bool isSystem() const { return numberValue("isSystem") != 0; }
    void setIsSystem(bool v) { setValue("isSystem", v ? 1 : 0); }
    std::int64_t sortIndex() const { return numberValue("sortIndex"); }
    // Written as a plain number; any ordering by it is left to whoever reads the folders.
    void setSortIndex(std::int64_t v) { setValue("sortIndex", static_cast<long long>(v)); }
};
