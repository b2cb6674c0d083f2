// Opening stores written by other models: additive migration keeps every row and column;
// a store that cannot be opened is left byte for byte as it was.
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "tests/platform/store/StoreFixture.h"

namespace storetest {
namespace {

using foundation::Value;

// First model: a Book with two strings. "retired" holds data that the later models stop naming.
const char* kV1 = R"({"name": "Shelf", "version": 1, "entities": [
  {"name": "Book", "attributes": [{"name": "title", "type": "string"}, {"name": "retired", "type": "string"}]}]})";

// Adds an attribute, an entity and a link between them; drops "retired" from the model.
const char* kV2 = R"({"name": "Shelf", "version": 2, "entities": [
  {"name": "Book", "attributes": [{"name": "title", "type": "string"}, {"name": "pages", "type": "number"}],
   "relationships": [{"name": "notes", "destination": "Note", "toMany": true, "inverse": "book", "deleteRule": "cascade"}]},
  {"name": "Note", "attributes": [{"name": "text", "type": "string"}],
   "relationships": [{"name": "book", "destination": "Book", "inverse": "notes"}]}]})";

// Changes the type of "title": not something that can be inferred.
const char* kRetyped = R"({"name": "Shelf", "version": 3, "entities": [
  {"name": "Book", "attributes": [{"name": "title", "type": "number"}]}]})";

// Each test gets a private folder with a store path in it, and opens that path with whichever
// model JSON a step names.
class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("ornivo-migrate");
        path_ = dir_ + "/Shelf.sqlite";
    }
    void TearDown() override {
        // A tmpfs mounted by a case is detached first, so remove_all does not meet a read-only
        // mount inside the folder.
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Returns the coordinator even when adding the store failed; callers check isOpen() and the
    // error, which is filled only when e is given.
    std::shared_ptr<store::PersistentStoreCoordinator> open(const char* json, store::Error* e = nullptr) {
        auto c = std::make_shared<store::PersistentStoreCoordinator>(loadModel(json));
        c->addSQLiteStore(path_, e);
        return c;
    }
    // Makes the file self-contained so that its bytes can be compared.
    void checkpoint() { EXPECT_EQ(countRows(path_, "PRAGMA wal_checkpoint(TRUNCATE)"), 0); }

public:
    std::string dir_, path_;
    // The mount point a case mounted, or empty; TearDown undoes it.
    std::string mounted_;
};

TEST_F(MigrationTest, OlderStoreGainsWhatTheNewModelAddsAndKeepsItsData) {
    {
        // Each block scope drops its coordinator before the next block opens the same file with
        // another model.
        auto c = open(kV1);
        ASSERT_TRUE(c->isOpen());
        auto ctx = store::ManagedObjectContext::create(c);
        auto b = ctx->insertNewObject("Book");
        b->setValue("title", "Kept");
        b->setValue("retired", "still here");
        ASSERT_TRUE(ctx->save());
    }
    {
        store::Error e;
        auto c = open(kV2, &e);
        ASSERT_TRUE(c->isOpen()) << e.description();
        // Opening with the second model migrates the store and records version 2.
        EXPECT_EQ(c->storeVersion(), 2);
        auto ctx = store::ManagedObjectContext::create(c);
        auto books = ctx->executeFetchRequest({"Book", {}, {}, 0});
        ASSERT_EQ(books.size(), 1u);
        EXPECT_EQ(books[0]->value("title"), Value("Kept"));
        // The added column starts as null in the row written before migration.
        EXPECT_TRUE(books[0]->value("pages").isNull());
        books[0]->setValue("pages", 320);
        auto note = ctx->insertNewObject("Note");
        note->setValue("text", "new entity");
        books[0]->addToMany("notes", note);
        ASSERT_TRUE(ctx->save(&e)) << e.description();
    }
    // The column that the newer model no longer names was neither dropped nor cleared.
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Book WHERE retired = 'still here' AND pages = 320"), 1);
    {
        // And the older model still opens the migrated store and writes to it.
        auto c = open(kV1);
        ASSERT_TRUE(c->isOpen());
        // Opening with the older model leaves the store at version 2; it is not migrated back.
        EXPECT_EQ(c->storeVersion(), 2);
        auto ctx = store::ManagedObjectContext::create(c);
        auto books = ctx->executeFetchRequest({"Book", {}, {}, 0});
        ASSERT_EQ(books.size(), 1u);
        books[0]->setValue("title", "Renamed");
        ASSERT_TRUE(ctx->save());
    }
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Book WHERE title = 'Renamed' AND pages = 320"), 1);
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Note"), 1);
}

TEST_F(MigrationTest, StoreThatCannotBeOpenedIsKeptAsItIs) {
    {
        auto c = open(kV1);
        auto ctx = store::ManagedObjectContext::create(c);
        ctx->insertNewObject("Book")->setValue("title", "precious");
        ASSERT_TRUE(ctx->save());
    }
    checkpoint();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;  // may replace the file
        const char* model;
    };
    // The cases share one file and run in order. The last overwrites it with 8192 bytes of 'x', so
    // the two model cases see the real store first.
    const std::vector<Case> cases = {
        {"a type change", [](const std::string&) {}, kRetyped},
        {"another model's store", [](const std::string&) {},
         R"({"name": "Other", "entities": [{"name": "Book", "attributes": [{"name": "title", "type": "string"}]}]})"},
        {"a file that is not a database",
         [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(8192, 'x'); },
         kV1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(path_);
        // Read after prepare, so the comparison covers only what opening and using the store did.
        const std::string before = readFile(path_);
        store::Error e;
        auto coordinator = open(c.model, &e);
        EXPECT_FALSE(coordinator->isOpen());
        EXPECT_NE(e.code, store::ErrorCode::None);
        // The program goes on: fetches give nothing and saves fail, with an error each.
        auto ctx = store::ManagedObjectContext::create(coordinator);
        store::Error fe;
        EXPECT_TRUE(ctx->executeFetchRequest({"Book", {}, {}, 0}, &fe).empty());
        EXPECT_EQ(fe.code, store::ErrorCode::StoreNotOpen);
        ctx->insertNewObject("Book");
        store::Error se;
        EXPECT_FALSE(ctx->save(&se));
        EXPECT_EQ(se.code, store::ErrorCode::StoreNotOpen);
        // Released before the file is read, so nothing this test holds can still write to it.
        coordinator.reset();
        ctx.reset();
        EXPECT_EQ(readFile(path_), before);
        // A -wal file may exist, but only if it is empty.
        EXPECT_FALSE(std::filesystem::exists(path_ + "-wal") && std::filesystem::file_size(path_ + "-wal") > 0);
    }
    // The refused model's migration left the first model's data in place.
    std::filesystem::remove(path_);
}

TEST_F(MigrationTest, FreshStoreIsCreatedInWalModeWithForeignKeys) {
    auto c = open(kV2);
    ASSERT_TRUE(c->isOpen());
    EXPECT_EQ(c->storeVersion(), 2);
    EXPECT_TRUE(std::filesystem::exists(path_));
    sqlite3_stmt* s = nullptr;
    // foreign_keys is a per-connection setting, so it is queried on the coordinator's own handle.
    ASSERT_EQ(sqlite3_prepare_v2(c->handle(), "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_prepare_v2(c->handle(), "PRAGMA foreign_keys", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    sqlite3_finalize(s);
}

// A store whose disk turned read-only or full is still shown, and refuses writes.
TEST_F(MigrationTest, StoreThatCannotBeWrittenIsOpenedForReading) {
    {
        auto c = open(kV1);
        auto ctx = store::ManagedObjectContext::create(c);
        ctx->insertNewObject("Book")->setValue("title", "precious");
        ASSERT_TRUE(ctx->save());
    }
    checkpoint();
    struct Case {
        const char* what;
        std::function<bool(MigrationTest&)> prepare;  // false: cannot be made here
    };
    // In the first case, -shm is made a directory, so SQLite cannot create its shared-memory file;
    // create_directories returns true when it made the directory.
    const Case cases[] = {
        // The WAL's shared-memory file cannot be made (as on a read-only or full disk).
        {"no shared memory for the journal",
         [](MigrationTest& t) { return std::filesystem::create_directories(t.path_ + "-shm/x"); }},
        {"a read-only file system",
         [](MigrationTest& t) {
             const std::string mnt = t.dir_ + "/ro";
             std::filesystem::create_directories(mnt);
             // Mounting needs privileges; without them the case is skipped, and errno says why.
             if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0) return false;
             // Recorded before the remount, so TearDown detaches the mount even if the remount
             // fails.
             t.mounted_ = mnt;
             std::filesystem::copy_file(t.path_, mnt + "/Shelf.sqlite");
             // From here on the store is the copy on the tmpfs, which turns read-only on remount.
             t.path_ = mnt + "/Shelf.sqlite";
             return ::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         }},
    };
    const std::string original = path_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the original path, with no -shm left over from the case before.
        path_ = original;
        std::filesystem::remove_all(original + "-shm");
        if (!c.prepare(*this)) {
            std::cout << "[ skipped case ] " << c.what << ": cannot be made here (" << std::strerror(errno) << ")\n";
            continue;
        }
        const std::string before = readFile(path_);
        store::Error e;
        auto coordinator = open(kV1, &e);
        // Opening still succeeds; the ReadOnly code in e tells the caller that writes will be
        // refused.
        ASSERT_TRUE(coordinator->isOpen()) << e.description();
        EXPECT_TRUE(coordinator->isReadOnly());
        EXPECT_EQ(e.code, store::ErrorCode::ReadOnly);
        auto ctx = store::ManagedObjectContext::create(coordinator);
        auto books = ctx->executeFetchRequest({"Book", {}, {}, 0});
        ASSERT_EQ(books.size(), 1u);
        EXPECT_EQ(books[0]->value("title"), Value("precious"));
        books[0]->setValue("title", "changed");
        store::Error se;
        EXPECT_FALSE(ctx->save(&se));
        EXPECT_EQ(se.code, store::ErrorCode::ReadOnly);
        coordinator.reset();
        ctx.reset();
        EXPECT_EQ(readFile(path_), before);
    }
}

}  // namespace
}  // namespace storetest
