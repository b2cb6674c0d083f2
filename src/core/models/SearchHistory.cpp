/*
 * Derives a display name for a search's type and exposes it as the computed key typeName alongside
 * the stored attributes.
 */
#include "core/models/SearchHistory.h"

std::optional<std::string> SearchHistory::typeName() const {
    // Checked before searchType() so an unset type gives none instead of whatever number the empty
    // value reads as.
    if (value("searchType").isNull()) return std::nullopt;
    switch (searchType()) {
    case 0: return "キーワード";
    case 1: return "タグ";
    default: return std::nullopt;
    }
}

foundation::Value SearchHistory::valueForKey(std::string_view key) const {
    if (key == "typeName") {
        auto t = typeName();
        return t ? foundation::Value(*t) : foundation::Value();
    }
    return ManagedObject::valueForKey(key);
}
