// The engine as a program of its own, for the tests that kill it: runs against the local
// service named by the environment and the home folder ORNIVO_HOME, then prints the store.
//   ornivo-engine-runner add <movieId>   queue a new download of the movie and run it
//   ornivo-engine-runner resume          re-queue the stored tasks (as at start-up) and run them
//   ornivo-engine-runner dump            only print the store
// Environment for the tests:
//   ORNIVO_RUNNER_HOLD=<kind>:<path>     at the first progress report of that step (1 download,
//                                        once bytes arrived; 2 conversion) create <path> and stop
//                                        there, to be killed
//   ORNIVO_RUNNER_FSIZE=<bytes>          the largest file this process may write (RLIMIT_FSIZE)
// Output lines: "task <id> <state>" and "movie <id> <moviePath> comments=<n> tags=<n>".
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/WebRequest.h"
#include "core/models/MovieDetail.h"
#include "core/models/TaskCache.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/RunLoop.h"
#include "tests/engine/support/MemoryKeychain.h"
#include "tests/fake_service/FakeService.h"

namespace {

void installHold() {
    const char* hold = std::getenv("ORNIVO_RUNNER_HOLD");
    if (!hold) return;
    std::string spec = hold;
    auto colon = spec.find(':');
    if (colon == std::string::npos) return;
    const int kind = std::atoi(spec.substr(0, colon).c_str());
    const std::string marker = spec.substr(colon + 1);
    TaskOperation::setProgressObserver([kind, marker](const std::string&, int step, double fraction) {
        if (step != kind || (step == TASK_TYPE_DOWNLOAD && fraction <= 0)) return;
        std::ofstream(marker) << "here\n";
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
}

void limitFileSize() {
    const char* size = std::getenv("ORNIVO_RUNNER_FSIZE");
    if (!size) return;
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::strtoull(size, nullptr, 10);
    setrlimit(RLIMIT_FSIZE, &limit);
}

void dump() {
    auto& data = DataManager::sharedManager();
    store::FetchRequest tasks;
    tasks.entityName = "TaskCache";
    tasks.sortDescriptors = {{"movieId", true}};
    for (auto& t : data.managedObjectContext(std::string("Task"))->fetch<TaskCache>(tasks))
        std::printf("task %s %lld\n", t->movieId().c_str(), static_cast<long long>(t->taskStatus()));
    store::FetchRequest movies;
    movies.entityName = "MovieDetail";
    movies.sortDescriptors = {{"movieId", true}};
    for (auto& m : data.managedObjectContext(std::string("MovieDetail"))->fetch<MovieDetail>(movies))
        std::printf("movie %s %s comments=%zu tags=%zu\n", m->movieId().c_str(), m->moviePath().c_str(), m->comments().size(),
                    m->tags().size());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s add <movieId> | resume | dump\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    foundation::RunLoop::main().bindToCurrentThread();
    DataManager::sharedManager().requireManagedObjectModel("ornivo-engine-runner");
    limitFileSize();
    WebRequest::setTimeoutScale(0.01);
    UserConfig::setKeychain(std::make_shared<enginetest::MemoryKeychain>());
    UserConfig::createUserDefaults();
    UserConfig::saveNicoAccount(foundation::Value::dict({{"USERNAME", fakeservice::kUser}, {"PASSWORD", fakeservice::kPassword}}));
    installHold();

    auto& manager = TaskManager::sharedManager();
    if (command == "add" && argc > 2) {
        const std::string movieId = argv[2];
        foundation::Value detail = WebRequest::getMovieDetail(foundation::Value::dict({{RequestParams::movieId, movieId}}));
        if (!manager.addTask(TaskRecord::make(movieId, TASK_TYPE_NEW), detail, foundation::Value())) {
            std::fprintf(stderr, "refused\n");
            return 4;
        }
    } else if (command == "resume") {
        manager.resumeTask();
    } else if (command != "dump") {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    }
    bool done = foundation::RunLoop::main().runUntil([&] { return manager.taskOperationQueue().operationCount() == 0; }, 120);
    dump();
    // Leave at once: nothing is running, and the singletons are not torn down.
    std::_Exit(done ? 0 : 3);
}
