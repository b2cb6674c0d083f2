/*
 * Store queries shared by the engine and the screens, each getting its context from DataManager by
 * entity name and returning null or false when that context is missing. Movie lookups go through a
 * named fetch template; finished tasks are found by template but removed one by one through
 * TaskManager; search history is fetched with a plain request, deleted in place and saved once.
 */
#include "engine/DataWrapper.h"

#include "core/DataManager.h"
#include "core/UtilEx.h"
#include "core/models/MovieDetail.h"
#include "core/models/TaskCache.h"
#include "engine/TaskManager.h"
#include "platform/foundation/Log.h"

namespace DataWrapper {

using foundation::Value;

std::shared_ptr<MovieDetail> movieDetailByMovieId(const std::string& movieId) {
    // An id that fails the check never reaches the store.
    if (!UtilEx::isAcceptedMovieId(std::string_view(movieId))) return nullptr;
    auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
    if (!context) return nullptr;
    // The template's movieId variable takes the given id.
    auto found = context->fetchTemplate("findByMovieId", Value::dict({{"movieId", movieId}}));
    // Results that are not a MovieDetail are skipped; the first one that is wins.
    for (auto& o : found)
        if (auto movie = std::dynamic_pointer_cast<MovieDetail>(o)) return movie;
    return nullptr;
}

bool deleteFinishedTask() {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("TaskCache"));
    if (!context) return false;
    // Only tasks whose state is exactly TASK_STATE_FINISHED match; errors and other states stay.
    auto found = context->fetchTemplate("findTaskCacheByTaskStatus", Value::dict({{"taskStatus", TASK_STATE_FINISHED}}));
    if (found.empty()) return false;
    // Ids first: deleting goes through the task context, which may drop these objects.
    std::vector<std::string> ids;
    for (auto& o : found)
        if (auto task = std::dynamic_pointer_cast<TaskCache>(o)) ids.push_back(task->movieId());
    // Still returns true when none of the found objects was a TaskCache and so nothing was
    // deleted.
    for (const auto& id : ids) TaskManager::sharedManager().deleteTaskCache(id);
    return true;
}

bool deleteAllHistory() {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("SearchHistory"));
    if (!context) return false;
    store::FetchRequest request;
    request.entityName = "SearchHistory";
    auto found = context->executeFetchRequest(request);
    // Nothing is deleted or saved when the history is empty.
    if (found.empty()) return false;
    for (auto& o : found) context->deleteObject(o);
    store::Error error;
    // A failed save is only logged; the function still reports true.
    if (!context->save(&error)) foundation::logf("moSearchHistory delete error. - %s", error.description().c_str());
    return true;
}

}  // namespace DataWrapper
