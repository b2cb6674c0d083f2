/*
 * Stored tag record with string attributes text and domain, and a to-one relation detail to its
 * movie. The accessors read and write these by key on the managed object, and detail() gives null
 * whenever the related object cannot be cast to MovieDetail.
 */
#pragma once
// One tag of a saved movie.

#include <memory>
#include <string>

#include "platform/store/ManagedObject.h"

class MovieDetail;

class MovieTag : public store::ManagedObject {
public:
    std::string text() const { return stringValue("text"); }
    void setText(std::string v) { setValue("text", std::move(v)); }
    std::string domain() const { return stringValue("domain"); }
    void setDomain(std::string v) { setValue("domain", std::move(v)); }
    std::shared_ptr<MovieDetail> detail() const;
    void setDetail(const std::shared_ptr<MovieDetail>& movie);
};
