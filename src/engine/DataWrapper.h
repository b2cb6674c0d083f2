#pragma once
// The store queries that the engine and the screens share. Main thread only.

#include <memory>
#include <string>

class MovieDetail;

namespace DataWrapper {

// The first stored movie of that id, or null (also for an id that is no movie id).
std::shared_ptr<MovieDetail> movieDetailByMovieId(const std::string& movieId);
// False when no task is finished; else deletes every finished task.
bool deleteFinishedTask();
// False when there is no search history; else deletes all of it with one save.
bool deleteAllHistory();

}  // namespace DataWrapper
