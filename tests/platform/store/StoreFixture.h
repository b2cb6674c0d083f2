/*
 * Gives the store tests a shared model, helpers that look at a store file directly, and a fixture
 * that opens a fresh SQLite store in its own temporary folder. StoreTest::SetUp makes the folder,
 * loads the default model and opens one coordinator on it. Tests then make contexts on that
 * coordinator, while countRows and readFile inspect the file without any context. TearDown removes
 * the whole folder, so calling TearDown and then SetUp gives an empty store.
 */
#pragma once
// A small model of its own and a store file in a private folder, for the store's tests.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Model.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "tests/support/TestSupport.h"

namespace storetest {

// Parent -< Child (cascade), Parent -< Note (nullify), Holder -< Kept (no action, so a
// delete of a holder with members is refused by the database), Item with every type.
inline const char* kModel = R"({
  "name": "TestModel", "version": 1,
  "entities": [
    {"name": "Parent", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [
       {"name": "children", "destination": "Child", "toMany": true, "inverse": "parent", "deleteRule": "cascade"},
       {"name": "notes", "destination": "Note", "toMany": true, "inverse": "parent", "deleteRule": "nullify"}]},
    {"name": "Child", "attributes": [{"name": "name", "type": "string"}, {"name": "rank", "type": "number"}],
     "relationships": [{"name": "parent", "destination": "Parent", "inverse": "children", "deleteOrphan": true}]},
    {"name": "Note", "attributes": [{"name": "text", "type": "string"}],
     "relationships": [{"name": "parent", "destination": "Parent", "inverse": "notes"}]},
    {"name": "Holder", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "kept", "destination": "Kept", "toMany": true, "inverse": "holder", "deleteRule": "noAction"}]},
    {"name": "Kept", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "holder", "destination": "Holder", "inverse": "kept"}]},
    {"name": "Item", "attributes": [
       {"name": "text", "type": "string"}, {"name": "count", "type": "number"}, {"name": "ratio", "type": "real"},
       {"name": "when", "type": "date"}, {"name": "blob", "type": "data"}, {"name": "group", "type": "string"}]}
  ],
  "fetchTemplates": [
    {"name": "itemsByText", "entity": "Item", "predicate": {"key": "text", "op": "==", "variable": "text"}},
    {"name": "itemsWithPrefix", "entity": "Item", "predicate": {"key": "text", "op": "beginsWith", "variable": "prefix"},
     "sort": [{"key": "text"}]}
  ]
})";

// A parse failure fails the test without stopping it; the caller gets whatever fromJson returned.
inline std::shared_ptr<store::Model> loadModel(const std::string& json = kModel) {
    store::Error e;
    auto m = store::Model::fromJson(json, &e);
    EXPECT_TRUE(m) << e.description();
    return m;
}

// Reads the whole file as bytes; a missing file gives an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts rows with a raw connection of its own, past every context.
inline long long countRows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Stays -1 when the file cannot be opened read-only or the query yields no row; otherwise it
    // becomes the first column of the first row.
    long long n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        // finalize and close accept null handles, so both run whatever happened above.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

class StoreTest : public ::testing::Test {
protected:
    // A new folder each time, so the store is always created fresh with the default model.
    void SetUp() override {
        dir_ = testsupport::makeTempDir("ornivo-store");
        path_ = dir_ + "/Test.sqlite";
        model_ = loadModel();
        coordinator_ = openStore(model_);
        ASSERT_TRUE(coordinator_->isOpen());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Opens path_ with the given model on a new coordinator. A failure is recorded in the test,
    // and the coordinator is returned either way.
    std::shared_ptr<store::PersistentStoreCoordinator> openStore(std::shared_ptr<store::Model> model) {
        auto c = std::make_shared<store::PersistentStoreCoordinator>(model);
        store::Error e;
        EXPECT_TRUE(c->addSQLiteStore(path_, &e)) << e.description();
        return c;
    }
    // Every context made here shares coordinator_, whose handle the row counter traces.
    std::shared_ptr<store::ManagedObjectContext> newContext() { return store::ManagedObjectContext::create(coordinator_); }

    std::string dir_;
    std::string path_;
    std::shared_ptr<store::Model> model_;
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator_;
};

}  // namespace storetest
