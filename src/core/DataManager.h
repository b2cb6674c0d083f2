#pragma once
// The owner of the local store: the model "MovieManage", one coordinator over the file
// "MovieManage.sqlite" in the documents folder, and one context per area name ("Folder",
// "Task", "TaskCache", "MovieDetail", "SearchHistory", "Information"). Everything is made
// on first use. A store that cannot be opened is logged and kept on disk untouched; the
// contexts then fetch nothing and their saves fail. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Model.h"
#include "platform/store/PersistentStoreCoordinator.h"

class DataManager {
public:
    static DataManager& sharedManager();
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // The context of the area, made on first use; null for no name (or without a model).
    std::shared_ptr<store::ManagedObjectContext> managedObjectContext(const std::optional<std::string>& areaName);
    std::shared_ptr<const store::Model> getManagedObjectModel();
    // Why there is no model ("" while there is one or before it was looked for): the file
    // that was looked for, and what was wrong with it.
    const std::string& modelProblem() const { return modelProblem_; }
    // For a process that cannot go on without the store (the program, a benchmark): the
    // model, or the process ends here with status 1 and `who`: <the problem> on stderr.
    std::shared_ptr<const store::Model> requireManagedObjectModel(const char* who);
    std::shared_ptr<store::PersistentStoreCoordinator> getPersistentStoreCoordinator();
    std::shared_ptr<store::ManagedObjectContext> initManagedObjectContext();

    // Makes fetched and inserted objects of the model's entities the entity classes.
    static void registerEntityClasses(store::Model& model);

private:
    DataManager() = default;

    std::shared_ptr<const store::Model> managedObjectModel_;
    bool modelTried_ = false;
    std::string modelProblem_;
    std::shared_ptr<store::PersistentStoreCoordinator> persistentStoreCoordinator_;
    std::map<std::string, std::shared_ptr<store::ManagedObjectContext>> contextList_;
};
