#pragma once
// A context on a coordinator's store: an identity map (one object per stored row), the
// pending inserts, changes and deletes, fetches that see those pending changes, deletes
// that follow the model's delete rules, and a save that writes everything in one
// transaction. A failed save reports its error and keeps the pending changes, so the
// caller may retry or roll back. Contexts do not merge each other's saves: a row that
// another context changed is read again only when it is fetched again.
// Contexts and their objects belong to the main thread; every entry asserts it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/store/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"

namespace store {

class FetchedResultsController;

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    using Ptr = std::shared_ptr<ManagedObject>;

    static std::shared_ptr<ManagedObjectContext> create(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~ManagedObjectContext();

    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const { return coordinator_; }
    const Model& model() const { return *coordinator_->managedObjectModel(); }

    // A new object of the entity, pending until the next save; null for an unknown entity.
    Ptr insertNewObject(const std::string& entityName);
    template <class T>
    std::shared_ptr<T> insert(const std::string& entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }

    // Stored rows matching the request, with this context's pending changes applied.
    // On failure: empty, with *error set.
    std::vector<Ptr> executeFetchRequest(const FetchRequest& request, Error* error = nullptr);
    template <class T>
    std::vector<std::shared_ptr<T>> fetch(const FetchRequest& request, Error* error = nullptr) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : executeFetchRequest(request, error))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }
    // The request of a template of this context's model, run here.
    std::vector<Ptr> fetchTemplate(const std::string& name, const foundation::Value& vars, Error* error = nullptr);

    // Marks the object (and what its delete rules reach) deleted; an object inserted and
    // not yet saved is simply dropped.
    void deleteObject(const Ptr& object);

    bool hasChanges() const;
    bool save(Error* error = nullptr);
    // Drops every pending change: inserted objects leave, changed and deleted ones get
    // their stored values back.
    void rollback();

    // The registered object of a stored row (loading it when needed), or null.
    Ptr existingObject(const std::string& entityName, std::int64_t objectID);

    // Rows as stored, read off the main thread: plain values, no objects.
    struct StoredRows {
        struct Row {
            std::int64_t pk = 0;
            std::vector<foundation::Value> values;
            std::vector<std::int64_t> links;
        };
        std::size_t entityIndex = 0;
        std::vector<Row> rows;
    };
    // Any thread: the stored members of an object's to-many link (the object given by its
    // entity and objectID), ordered by one of their attributes and then as first stored,
    // read through a read-only connection of the caller's own to the store's file. What a
    // context has not saved is not in them. Nothing (with *error) when the store cannot
    // be read.
    static std::optional<StoredRows> readMemberRows(const PersistentStoreCoordinator& coordinator,
                                                    const std::string& entityName, std::int64_t objectID,
                                                    const std::string& relationship, const std::string& sortKey,
                                                    Error* error = nullptr);
    // This context's objects for rows [from, to) in their order; a row whose object was
    // deleted here is left out. The rows taken are used up.
    std::vector<Ptr> objectsForRows(StoredRows& rows, std::size_t from, std::size_t to);

    // For fetched-results controllers: told after each successful save of this context.
    void addObserver(const std::shared_ptr<FetchedResultsController>& controller);

private:
    friend class ManagedObject;
    friend class FetchedResultsController;
    explicit ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator);

    Ptr objectForRow(std::size_t entityIndex, std::int64_t pk, std::vector<foundation::Value>&& values,
                     std::vector<std::int64_t>&& links, std::vector<ManagedObject*>* refreshed);
    Ptr loadObject(std::size_t entityIndex, std::int64_t pk);
    // Members of a to-many link as stored, merged with pending link changes.
    std::vector<Ptr> loadMembers(const ManagedObject& owner, std::size_t relIndex);
    std::vector<Ptr> fetchInternal(const FetchRequest& request, Error* error, std::vector<ManagedObject*>* refreshed);
    void markUpdated(ManagedObject& object);
    void deleteRecursive(const Ptr& object);
    void dropRegistered(ManagedObject& object);
    void compactInserted();
    bool writeChanges(Error* error, std::vector<std::pair<ManagedObject*, std::int64_t>>& assigned);

    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::vector<std::unordered_map<std::int64_t, Ptr>> registered_;  // per entity
    std::vector<Ptr> inserted_;
    std::vector<Ptr> updated_;
    std::vector<Ptr> deleted_;
    std::vector<std::weak_ptr<FetchedResultsController>> observers_;
};

}  // namespace store
