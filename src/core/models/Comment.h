#pragma once
// One stored viewer comment; without a movie for the comments built for direct play,
// which are never stored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

class MovieDetail;

class Comment : public store::ManagedObject {
public:
    std::int64_t no() const { return numberValue("no"); }
    void setNo(std::int64_t v) { setValue("no", static_cast<long long>(v)); }
    // Playback position in hundredths of a second.
    std::int64_t vpos() const { return numberValue("vpos"); }
    void setVpos(std::int64_t v) { setValue("vpos", static_cast<long long>(v)); }
    std::optional<foundation::Date> date() const { return dateValue("date"); }
    void setDate(std::optional<foundation::Date> v) { setValue("date", v ? foundation::Value(*v) : foundation::Value()); }
    std::string mail() const { return stringValue("mail"); }
    void setMail(std::string v) { setValue("mail", std::move(v)); }
    std::string user_id() const { return stringValue("user_id"); }
    void setUser_id(std::string v) { setValue("user_id", std::move(v)); }
    std::string body() const { return stringValue("body"); }
    void setBody(std::string v) { setValue("body", std::move(v)); }
    std::int64_t anonymity() const { return numberValue("anonymity"); }
    void setAnonymity(std::int64_t v) { setValue("anonymity", static_cast<long long>(v)); }

    std::shared_ptr<MovieDetail> detail() const;
    void setDetail(const std::shared_ptr<MovieDetail>& movie);

    // Orders by vpos: -1 when this comes first, 1 when other does, 0 for the same position.
    int sortComments(const Comment& other) const;
};
