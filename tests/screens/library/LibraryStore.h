#pragma once
// The saved-movie and task rows of the shared store emptied around each test (the store
// outlives a test's home folder), rows made the way the engine stores them, and the main
// loop pumped while operations reach the store through it.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/UtilEx.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieFolder.h"
#include "core/models/TaskCache.h"
#include "engine/TaskManager.h"
#include "platform/foundation/RunLoop.h"

namespace librarytest {

inline std::shared_ptr<store::ManagedObjectContext> area(const char* name) {
    return DataManager::sharedManager().managedObjectContext(std::string(name));
}

inline bool drainTasks(double seconds = 30) {
    auto& queue = TaskManager::sharedManager().taskOperationQueue();
    queue.cancelAllOperations();
    return foundation::RunLoop::main().runUntil([&] { return queue.operationCount() == 0; }, seconds);
}

// Every task, movie and user folder row goes; the system folders stay.
inline void clearLibrary() {
    for (auto [name, entity] : {std::pair{"Task", "TaskCache"}, std::pair{"MovieDetail", "MovieDetail"}}) {
        auto context = area(name);
        ASSERT_TRUE(context);
        for (auto& o : context->executeFetchRequest({entity, {}, {}, 0})) context->deleteObject(o);
        ASSERT_TRUE(context->save());
    }
    auto folders = area("Folder");
    ASSERT_TRUE(folders);
    for (auto& o : folders->executeFetchRequest({"MovieFolder", {}, {}, 0}))
        if (auto f = std::dynamic_pointer_cast<MovieFolder>(o); f && !f->isSystem()) folders->deleteObject(o);
    ASSERT_TRUE(folders->save());
}

// A task row as the manager stores it, in the task list's area.
inline std::shared_ptr<TaskCache> addTaskRow(const std::string& movieId, std::int64_t state, double createdAt,
                                             const std::string& title = "") {
    auto context = area("Task");
    auto task = context->insert<TaskCache>("TaskCache");
    task->setMovieId(movieId);
    task->setTitle(title.empty() ? "動画 " + movieId : title);
    task->setTaskStatus(state);
    task->setCreatedAt(foundation::Date{createdAt});
    EXPECT_TRUE(context->save());
    return task;
}

inline std::string cachesPath(const std::string& relative) { return UtilEx::cachesDirectory() + "/" + relative; }

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A saved movie at a path relative to the caches folder; with bytes, its file too.
inline std::shared_ptr<MovieDetail> addMovie(const std::string& movieId, const std::string& title,
                                             const std::string& moviePath, const std::string* bytes = nullptr) {
    auto context = area("MovieDetail");
    auto movie = context->insert<MovieDetail>("MovieDetail");
    movie->setMovieId(movieId);
    movie->setTitle(title);
    movie->setMoviePath(moviePath);
    movie->setLength(3725);
    movie->setViewCounter(1234567);
    movie->setCommentNum(8901);
    movie->setMylistCounter(23);
    movie->setFirstRetrieve(foundation::Date{1325376000});
    EXPECT_TRUE(context->save());
    if (bytes) writeFile(cachesPath(moviePath), *bytes);
    return movie;
}

}  // namespace librarytest
