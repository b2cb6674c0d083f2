/*
 * Reads and sets a tag's movie through the store's to-one relation named detail, cast to
 * MovieDetail.
 */
#include "core/models/MovieTag.h"

#include "core/models/MovieDetail.h"

std::shared_ptr<MovieDetail> MovieTag::detail() const { return std::dynamic_pointer_cast<MovieDetail>(toOne("detail")); }

void MovieTag::setDetail(const std::shared_ptr<MovieDetail>& movie) { setToOne("detail", movie); }
