/*
 * A stored feed item whose attributes are read and written by key through the store object.
 */
#pragma once
// One item of the maker's information feed.

#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

class Information : public store::ManagedObject {
public:
    std::optional<foundation::Date> createdAt() const { return dateValue("createdAt"); }
    // An absent date is written as a null Value.
    void setCreatedAt(std::optional<foundation::Date> v) { setValue("createdAt", v ? foundation::Value(*v) : foundation::Value()); }
    std::string title() const { return stringValue("title"); }
    void setTitle(std::string v) { setValue("title", std::move(v)); }
    // HTML.
    std::string body() const { return stringValue("body"); }
    // Stored as given: nothing here escapes or cleans the HTML.
    void setBody(std::string v) { setValue("body", std::move(v)); }
};
