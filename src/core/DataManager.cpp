/*
 * Builds the local store on first use, on the main thread only. The model is loaded once from the
 * bundled resource and gets its entity factories, the coordinator wraps it and opens the SQLite
 * file in the documents folder, and each area name gets its own context over that one coordinator.
 * Every getter calls the one before it, so asking for a context builds whatever is still missing.
 * A model that failed to load is not tried again, and its reason stays in modelProblem_.
 */
#include "core/DataManager.h"

#include <cstdio>
#include <cstdlib>

#include "core/models/Comment.h"
#include "core/models/Information.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieFolder.h"
#include "core/models/MovieTag.h"
#include "core/models/SearchHistory.h"
#include "core/models/TaskCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include "platform/store/Threading.h"

DataManager& DataManager::sharedManager() {
    // A function-local static: it is built on the first call and handed out by reference from then
    // on.
    static DataManager instance;
    return instance;
}

// Called on the mutable model before it is stored, because from then on it is only handed out as
// const.
void DataManager::registerEntityClasses(store::Model& model) {
    model.setFactory("MovieDetail", [] { return std::make_shared<MovieDetail>(); });
    model.setFactory("Comment", [] { return std::make_shared<Comment>(); });
    model.setFactory("MovieTag", [] { return std::make_shared<MovieTag>(); });
    model.setFactory("MovieFolder", [] { return std::make_shared<MovieFolder>(); });
    model.setFactory("TaskCache", [] { return std::make_shared<TaskCache>(); });
    model.setFactory("SearchHistory", [] { return std::make_shared<SearchHistory>(); });
    model.setFactory("Information", [] { return std::make_shared<Information>(); });
}

std::shared_ptr<const store::Model> DataManager::getManagedObjectModel() {
    store::assertMainThread("DataManager::getManagedObjectModel");
    // modelTried_ makes a failed load final for the process: later calls return null at once,
    // without touching the disk or logging again.
    if (managedObjectModel_ || modelTried_) return managedObjectModel_;
    modelTried_ = true;
    auto path = foundation::bundle::pathForResource("MovieManage", "model.json");
    store::Error error;
    // Without a resource path no load is tried and error stays empty, which is why the message
    // below tells the two cases apart by path.
    std::shared_ptr<store::Model> model = path ? store::Model::loadFromFile(*path, &error) : nullptr;
    if (!model) {
        if (!path)
            modelProblem_ = "no store model: " + foundation::bundle::resourcesDirectory() +
                            "/MovieManage.model.json is missing (the resources are looked for beside the program, "
                            "or in $ORNIVO_RESOURCES)";
        else
            modelProblem_ = "the store model " + *path + " cannot be read: " + error.message +
                            (error.detail.empty() ? "" : " (" + error.detail + ")");
        foundation::logLine("Unresolved error " + modelProblem_);
        return nullptr;
    }
    registerEntityClasses(*model);
    managedObjectModel_ = std::move(model);
    return managedObjectModel_;
}

std::shared_ptr<const store::Model> DataManager::requireManagedObjectModel(const char* who) {
    auto model = getManagedObjectModel();
    if (model) return model;
    std::fprintf(stderr, "%s: %s\n", who, modelProblem_.c_str());
    // Flushes every output stream, so the message and any earlier buffered output are written
    // before the status-1 exit.
    std::fflush(nullptr);
    std::exit(1);
}

std::shared_ptr<store::PersistentStoreCoordinator> DataManager::getPersistentStoreCoordinator() {
    store::assertMainThread("DataManager::getPersistentStoreCoordinator");
    if (persistentStoreCoordinator_) return persistentStoreCoordinator_;
    auto model = getManagedObjectModel();
    if (!model) return nullptr;
    // Kept even when adding the store fails, so the open is tried once per run and later calls
    // return this same coordinator.
    persistentStoreCoordinator_ = std::make_shared<store::PersistentStoreCoordinator>(model);
    const std::string path = foundation::paths::documentsDirectory() + "/MovieManage.sqlite";
    store::Error error;
    if (!persistentStoreCoordinator_->addSQLiteStore(path, &error)) {
        // The file stays as it is for a later run; this run goes on without a store.
        foundation::logf("Unresolved error %s, %s", error.message.c_str(), error.detail.c_str());
    } else if (persistentStoreCoordinator_->isReadOnly()) {
        // What is stored is shown; every change of this run is refused and logged by its caller.
        foundation::logf("MovieManage store can only be read this run: %s (%s)", error.message.c_str(), error.detail.c_str());
    }
    return persistentStoreCoordinator_;
}

std::shared_ptr<store::ManagedObjectContext> DataManager::initManagedObjectContext() {
    auto coordinator = getPersistentStoreCoordinator();
    if (!coordinator) return nullptr;
    return store::ManagedObjectContext::create(coordinator);
}

std::shared_ptr<store::ManagedObjectContext> DataManager::managedObjectContext(const std::optional<std::string>& areaName) {
    store::assertMainThread("DataManager::managedObjectContext");
    // No name gives null, and nothing is cached for it.
    if (!areaName) return nullptr;
    auto it = contextList_.find(*areaName);
    if (it != contextList_.end()) return it->second;
    auto context = initManagedObjectContext();
    // A null context is not cached, so a later call tries again; with no model that retry returns
    // null at once because of modelTried_.
    if (context) contextList_[*areaName] = context;
    return context;
}
