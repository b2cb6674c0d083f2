/*
 * Implements the comment's movie link through the store's to-one relation, and its ordering by
 * playback position.
 */
#include "core/models/Comment.h"

#include "core/models/MovieDetail.h"

// Answers null when the related object is not a MovieDetail.
std::shared_ptr<MovieDetail> Comment::detail() const { return std::dynamic_pointer_cast<MovieDetail>(toOne("detail")); }

void Comment::setDetail(const std::shared_ptr<MovieDetail>& movie) { setToOne("detail", movie); }

// Equal vpos answers 0, so ties are left to the caller's sort.
int Comment::sortComments(const Comment& other) const {
    auto a = vpos(), b = other.vpos();
    return a < b ? -1 : (a > b ? 1 : 0);
}
