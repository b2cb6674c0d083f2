#pragma once
// One SQLite store file opened for one model: WAL journal, foreign keys on, and the
// additive migration that brings a store written by an older model up to this one (new
// tables, new columns, new indexes; nothing is ever dropped). A store that cannot be
// opened is left exactly as it is on disk; the coordinator then reports StoreNotOpen for
// every fetch and save, and a later run tries again.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/store/Error.h"
#include "platform/store/Model.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const Model> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const std::shared_ptr<const Model>& managedObjectModel() const { return model_; }

    // Opens (creating when absent) and migrates the store. One store per coordinator. An
    // existing store that cannot be written (a read-only or full disk) is opened for reading:
    // what it holds is shown, saves answer ReadOnly, and *error tells why (the call still
    // answers true).
    bool addSQLiteStore(const std::string& path, Error* error = nullptr);
    bool isOpen() const { return db_ != nullptr; }
    bool isReadOnly() const { return readOnly_; }
    const std::string& path() const { return path_; }
    // The model version recorded in the store (after migration: the higher of the two).
    int storeVersion() const { return storeVersion_; }

    // For contexts: a cached prepared statement (reset, bindings cleared), or null with *error.
    sqlite3_stmt* statement(const std::string& sql, Error* error);
    bool exec(const char* sql, Error* error);
    Error databaseError(const std::string& message) const;
    sqlite3* handle() const { return db_; }
    // Saves of any context on this coordinator so far: a list that saw every one of them
    // knows the store without reading it again.
    std::uint64_t saveCount() const { return saves_; }
    void noteSaved() { ++saves_; }

    // Per-entity SQL built once from the model.
    struct EntitySql {
        std::string table;         // quoted table name
        std::string selectColumns; // Z_PK, attributes, to-one links
        std::string insert;
        std::string update;
        std::string remove;
        std::string selectByPk;
        std::vector<std::size_t> toOneRelationships;  // relationship indexes in column order
    };
    const EntitySql& entitySql(std::size_t entityIndex) const { return sql_[entityIndex]; }

private:
    bool migrate(Error* error);
    bool openForReading(Error* error);
    void closeDb();

    std::shared_ptr<const Model> model_;
    std::vector<EntitySql> sql_;
    sqlite3* db_ = nullptr;
    std::string path_;
    int storeVersion_ = 0;
    bool readOnly_ = false;
    std::uint64_t saves_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace store
