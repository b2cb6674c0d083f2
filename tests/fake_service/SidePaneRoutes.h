#pragma once
// The landscape side panes' part of the sample service: the related movies of every sample
// movie (40 of them, 15 a page, in the kind and direction asked for) and the public tweet
// search for "#<id>" of a sample movie and for the default hash tag, with profile pictures.

#include <string>

namespace httplib { struct Response; }

namespace fakeservice {

struct RecordedRequest;

inline constexpr int kSampleRelatedCount = 40;
inline constexpr const char* kSampleDefaultHash = "#nicovideo";
// The related movies of this id (no sample movie) include a row whose address has no watch path.
inline constexpr const char* kSampleRelationWithoutWatchPath = "sm8";

// Answers a request of these routes; false when the path is not one of them.
bool routeSidePanes(const RecordedRequest& request, httplib::Response& response, const std::string& site);

}  // namespace fakeservice
