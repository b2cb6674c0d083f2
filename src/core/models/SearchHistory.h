#pragma once
// One search the user started: its text, keyword (0) or tag (1) search, and when.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

class SearchHistory : public store::ManagedObject {
public:
    std::int64_t searchType() const { return numberValue("searchType"); }
    void setSearchType(std::int64_t v) { setValue("searchType", static_cast<long long>(v)); }
    std::string keyword() const { return stringValue("keyword"); }
    void setKeyword(std::string v) { setValue("keyword", std::move(v)); }
    std::optional<foundation::Date> createdAt() const { return dateValue("createdAt"); }
    void setCreatedAt(std::optional<foundation::Date> v) { setValue("createdAt", v ? foundation::Value(*v) : foundation::Value()); }

    // "キーワード" for 0, "タグ" for 1, none otherwise.
    std::optional<std::string> typeName() const;

    foundation::Value valueForKey(std::string_view key) const override;
};
