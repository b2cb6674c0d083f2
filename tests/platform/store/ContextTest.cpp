// Contexts: identity, pending changes in fetches, isolation between contexts, delete rules,
// failed saves and literal matching of values that look like SQL.
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/store/StoreFixture.h"

namespace storetest {
namespace {

using foundation::Value;
using store::FetchRequest;
using store::Predicate;

// Builds a request for every Item, or those matching p, sorted ascending by text; the trailing 0
// is passed on unchanged.
FetchRequest items(Predicate p = Predicate(), std::vector<store::SortDescriptor> sort = {{"text", true}}) {
    return FetchRequest{"Item", std::move(p), std::move(sort), 0};
}

// Returns the text of each object in the order given, for comparing fetch results as plain lists.
std::vector<std::string> texts(const std::vector<store::ManagedObject::Ptr>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->value("text").str());
    return out;
}

// setValue returns false for a value of the wrong type or an unknown key and keeps the old value,
// so count is still 42 when it is saved.
TEST_F(StoreTest, SavedValuesOfEveryTypeComeBackInAnotherContext) {
    auto a = newContext();
    auto item = a->insertNewObject("Item");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->setValue("text", "日本語 text"));
    EXPECT_TRUE(item->setValue("count", 42));
    EXPECT_TRUE(item->setValue("ratio", 0.25));
    EXPECT_TRUE(item->setValue("when", foundation::Date{1234.5}));
    EXPECT_TRUE(item->setValue("blob", foundation::Bytes{0, 1, 2, 255}));
    EXPECT_FALSE(item->setValue("count", "not a number"));  // refused, value kept
    EXPECT_FALSE(item->setValue("nosuchkey", 1));
    store::Error e;
    ASSERT_TRUE(a->save(&e)) << e.description();
    // A saved object has a positive objectID; an object that was never stored keeps 0, as the
    // failed-save test shows.
    EXPECT_GT(item->objectID(), 0);

    auto b = newContext();
    auto got = b->executeFetchRequest(items());
    ASSERT_EQ(got.size(), 1u);
    // Another context builds its own object for the same row, with every value read back from the
    // store; an attribute that was never set reads as null.
    EXPECT_NE(got[0].get(), item.get());
    EXPECT_EQ(got[0]->value("text"), Value("日本語 text"));
    EXPECT_EQ(got[0]->value("count"), Value(42));
    EXPECT_EQ(got[0]->value("ratio"), Value(0.25));
    EXPECT_EQ(got[0]->value("when"), Value(foundation::Date{1234.5}));
    EXPECT_EQ(got[0]->value("blob"), Value(foundation::Bytes{0, 1, 2, 255}));
    EXPECT_TRUE(got[0]->value("group").isNull());
    // One object per row within a context.
    EXPECT_EQ(b->executeFetchRequest(items())[0].get(), got[0].get());
    EXPECT_EQ(a->executeFetchRequest(items())[0].get(), item.get());
}

TEST_F(StoreTest, MemberRowsReadOnAnotherThreadBecomeTheContextsObjectsInTheirOrder) {
    auto ctx = newContext();
    auto parent = ctx->insertNewObject("Parent");
    auto other = ctx->insertNewObject("Parent");
    std::vector<store::ManagedObject::Ptr> children;
    const int ranks[] = {3, 1, 2, 1, 3};
    for (int i = 0; i < 5; ++i) {
        auto c = ctx->insertNewObject("Child");
        c->setValue("name", "c" + std::to_string(i));
        c->setValue("rank", ranks[i]);
        c->setToOne("parent", parent);
        children.push_back(c);
    }
    // This child belongs to the other parent, so it must not show up among the five rows read for
    // parent.
    ctx->insertNewObject("Child")->setToOne("parent", other);
    ASSERT_TRUE(ctx->save());

    std::optional<store::ManagedObjectContext::StoredRows> rows, unknownLink, unknownKey;
    std::thread([&] {
        // readMemberRows is static and reads through the coordinator, so it can run on a worker
        // thread; an unknown relationship or sort key yields nullopt.
        rows = store::ManagedObjectContext::readMemberRows(*coordinator_, "Parent", parent->objectID(), "children", "rank");
        unknownLink = store::ManagedObjectContext::readMemberRows(*coordinator_, "Parent", parent->objectID(), "kids", "rank");
        unknownKey = store::ManagedObjectContext::readMemberRows(*coordinator_, "Parent", parent->objectID(), "children", "size");
    }).join();
    ASSERT_TRUE(rows);
    EXPECT_FALSE(unknownLink);
    EXPECT_FALSE(unknownKey);
    ASSERT_EQ(rows->rows.size(), 5u);
    // By rank, ties as first stored; one deleted here (not saved) is left out; the objects
    // are the context's own, in two pieces.
    ctx->deleteObject(children[2]);
    // The ranges index the rows, not the remaining objects: 0 to 2 gives c1 and c3, while 2 to 99
    // covers c2 (left out), c0 and c4, with the end past the last row.
    auto objects = ctx->objectsForRows(*rows, 0, 2);
    for (auto& o : ctx->objectsForRows(*rows, 2, 99)) objects.push_back(o);
    ASSERT_EQ(objects.size(), 4u);
    std::vector<std::string> names;
    for (const auto& o : objects) names.push_back(o->value("name").str());
    EXPECT_EQ(names, (std::vector<std::string>{"c1", "c3", "c0", "c4"}));
    EXPECT_EQ(objects[0].get(), children[1].get());
    // A context that has not seen them makes them from the rows.
    auto fresh = newContext();
    std::optional<store::ManagedObjectContext::StoredRows> again;
    std::thread([&] {
        again = store::ManagedObjectContext::readMemberRows(*coordinator_, "Parent", parent->objectID(), "children", "rank");
    }).join();
    ASSERT_TRUE(again);
    // This context has not deleted c2, so all five come back and made[2] is c2. existingObject
    // then finds that same object, which shows objectsForRows registered the objects it made.
    auto made = fresh->objectsForRows(*again, 0, 5);
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[2]->value("name").str(), "c2");
    EXPECT_EQ(made[2].get(), fresh->existingObject("Child", children[2]->objectID()).get());
}

TEST_F(StoreTest, FetchesSeeThisContextsPendingChanges) {
    auto ctx = newContext();
    for (auto t : {"b", "d"}) ctx->insertNewObject("Item")->setValue("text", t);
    ASSERT_TRUE(ctx->save());
    auto pending = ctx->insertNewObject("Item");
    pending->setValue("text", "c");
    EXPECT_EQ(texts(ctx->executeFetchRequest(items())), (std::vector<std::string>{"b", "c", "d"}));
    // A changed stored object is matched and sorted by its new values.
    auto d = ctx->executeFetchRequest(items(Predicate::equal("text", "d")));
    ASSERT_EQ(d.size(), 1u);
    // The row still stores d, but the fetch uses the pending value, so a matches first and a
    // search for d finds nothing.
    d[0]->setValue("text", "a");
    EXPECT_EQ(texts(ctx->executeFetchRequest(items())), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(ctx->executeFetchRequest(items(Predicate::equal("text", "d"))).empty());
    // A pending delete is left out; another context sees only what was saved.
    ctx->deleteObject(ctx->executeFetchRequest(items(Predicate::equal("text", "b")))[0]);
    // The pending delete of b is already left out here, while a new context still reads the stored
    // b and d until the save.
    EXPECT_EQ(texts(ctx->executeFetchRequest(items())), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(texts(newContext()->executeFetchRequest(items())), (std::vector<std::string>{"b", "d"}));
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(texts(newContext()->executeFetchRequest(items())), (std::vector<std::string>{"a", "c"}));
}

TEST_F(StoreTest, ContextsDoNotMergeEachOthersSaves) {
    auto a = newContext();
    auto b = newContext();
    a->insertNewObject("Item")->setValue("text", "old");
    ASSERT_TRUE(a->save());
    auto inB = b->executeFetchRequest(items());
    ASSERT_EQ(inB.size(), 1u);
    auto inA = a->executeFetchRequest(items())[0];
    inA->setValue("text", "new");
    ASSERT_TRUE(a->save());
    // a's save does not reach b's object, which keeps the value it was fetched with.
    EXPECT_EQ(inB[0]->value("text"), Value("old"));  // not merged
    auto again = b->executeFetchRequest(items());     // fetched again: the stored state
    ASSERT_EQ(again.size(), 1u);
    // Fetching again returns the same object as before, now holding the stored value.
    EXPECT_EQ(again[0].get(), inB[0].get());
    EXPECT_EQ(inB[0]->value("text"), Value("new"));
}

TEST_F(StoreTest, ObjectDeletedThroughAnotherContextStaysReadable) {
    auto a = newContext();
    auto b = newContext();
    auto parent = a->insertNewObject("Parent");
    parent->setValue("name", "p");
    auto child = a->insertNewObject("Child");
    child->setValue("name", "c");
    child->setToOne("parent", parent);
    ASSERT_TRUE(a->save());

    auto bParent = b->executeFetchRequest(FetchRequest{"Parent", {}, {}, 0})[0];
    a->deleteObject(parent);
    ASSERT_TRUE(a->save());
    // After the save the deleted object is gone from the store but still reads its last values.
    EXPECT_TRUE(parent->isGone());
    EXPECT_EQ(parent->value("name"), Value("p"));
    // In b the object still reads; its members are no longer stored.
    EXPECT_EQ(bParent->value("name"), Value("p"));
    // The row is gone, so the relationship reads empty in b even though b never saw the delete.
    EXPECT_TRUE(bParent->toMany("children").empty());
    // A change saved to the vanished row does not bring it back, and the save goes through.
    bParent->setValue("name", "changed");
    store::Error e;
    // The save succeeds without writing the row back, and the Child row is gone as well, since
    // deleting the parent also removed its child.
    EXPECT_TRUE(b->save(&e)) << e.description();
    EXPECT_TRUE(bParent->isGone());
    EXPECT_TRUE(b->executeFetchRequest(FetchRequest{"Parent", {}, {}, 0}).empty());
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Parent"), 0);
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Child"), 0);
}

// Deleting the parent removes its children but keeps its note with the link set to null. That
// happens even in a context that never loaded those members.
TEST_F(StoreTest, DeleteRulesLeaveNoOrphansAndNullifyWhatTheySay) {
    auto ctx = newContext();
    auto parent = ctx->insertNewObject("Parent");
    for (int i = 0; i < 3; ++i) {
        auto c = ctx->insertNewObject("Child");
        c->setValue("rank", i);
        ASSERT_TRUE(parent->addToMany("children", c));
    }
    auto note = ctx->insertNewObject("Note");
    note->setValue("text", "kept");
    note->setToOne("parent", parent);
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(parent->toMany("children").size(), 3u);

    // A fresh context deletes the parent without having loaded its members.
    auto other = newContext();
    auto p = other->executeFetchRequest(FetchRequest{"Parent", {}, {}, 0});
    ASSERT_EQ(p.size(), 1u);
    other->deleteObject(p[0]);
    ASSERT_TRUE(other->save());
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Child"), 0);
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Note"), 1);
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Note WHERE parent IS NULL"), 1);
}

TEST_F(StoreTest, DetachedMembersWithARequiredOwnerAreNotStored) {
    auto ctx = newContext();
    auto parent = ctx->insertNewObject("Parent");
    std::vector<store::ManagedObject::Ptr> children;
    for (int i = 0; i < 2; ++i) {
        children.push_back(ctx->insertNewObject("Child"));
        parent->addToMany("children", children.back());
    }
    // A Child needs a parent, so this unattached one is not written at the save, although its
    // values still read.
    auto loose = ctx->insertNewObject("Child");  // never attached
    loose->setValue("name", "loose");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Child"), 2);
    EXPECT_EQ(loose->value("name"), Value("loose"));  // still readable

    // Emptying the relationship leaves both children without a parent, so the next save removes
    // their rows and marks them gone.
    parent->removeAllFromMany("children");
    EXPECT_TRUE(parent->toMany("children").empty());
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Child"), 0);
    EXPECT_TRUE(children[0]->isGone());
}

TEST_F(StoreTest, FailedSaveReportsAndKeepsTheContextUsable) {
    auto ctx = newContext();
    auto holder = ctx->insertNewObject("Holder");
    auto kept = ctx->insertNewObject("Kept");
    // Kept refers to holder, so the database refuses to delete holder while kept exists.
    kept->setToOne("holder", holder);
    ASSERT_TRUE(ctx->save());

    // The database refuses to delete a holder that still has members.
    ctx->deleteObject(holder);
    auto extra = ctx->insertNewObject("Item");
    extra->setValue("text", "with the failed save");
    store::Error e;
    // The failed save reports a Database error and keeps every pending change. It writes nothing:
    // the new Item has no ID and no row, and Holder still has its row.
    EXPECT_FALSE(ctx->save(&e));
    EXPECT_EQ(e.code, store::ErrorCode::Database);
    EXPECT_FALSE(e.description().empty());
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(extra->objectID(), 0);  // nothing was half-written
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Item"), 0);
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Holder"), 1);

    // Rolled back, the context works on; the next save goes through.
    ctx->rollback();
    // rollback drops all pending changes: the delete of holder is undone, and extra, which was
    // never stored, is gone.
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(holder->isDeleted());
    EXPECT_TRUE(extra->isGone());
    auto item = ctx->insertNewObject("Item");
    item->setValue("text", "after");
    ASSERT_TRUE(ctx->save(&e)) << e.description();
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Item"), 1);
    EXPECT_EQ(ctx->executeFetchRequest(FetchRequest{"Holder", {}, {}, 0}).size(), 1u);
}

TEST_F(StoreTest, ValuesThatLookLikeSqlAreStoredAndMatchedLiterally) {
    // The values include the LIKE wildcards % and _, quotes, a backslash and text shaped like an
    // SQL statement; equality must find each one exactly once.
    const std::vector<std::string> values = {"%", "_", "a%", "a_c", "abc", "'; DROP TABLE Item; --",
                                             "O'Brien", "\"quoted\"", "back\\slash", "100%_fun/x"};
    auto ctx = newContext();
    for (const auto& v : values) ctx->insertNewObject("Item")->setValue("text", v);
    ASSERT_TRUE(ctx->save());
    auto fresh = newContext();
    for (const auto& v : values) {
        auto eq = fresh->executeFetchRequest(items(Predicate::equal("text", v)));
        ASSERT_EQ(eq.size(), 1u) << v;
        EXPECT_EQ(eq[0]->value("text").str(), v);
    }
    struct Case {
        std::string prefix;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"%", {"%"}},
        {"_", {"_"}},
        {"a%", {"a%"}},
        {"a_", {"a_c"}},
        {"a", {"a%", "a_c", "abc"}},
        {"'", {"'; DROP TABLE Item; --"}},
        {"100%_", {"100%_fun/x"}},
        {"", {}},  // every text: checked by count below
    };
    // The prefix is matched literally: "a_" finds only a_c and not abc, while "a" finds all three
    // texts starting with a.
    for (const auto& c : cases) {
        if (c.prefix.empty()) continue;
        auto got = fresh->fetchTemplate("itemsWithPrefix", Value::dict({{"prefix", c.prefix}}));
        auto want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(texts(got), want) << c.prefix;
        // The same test in memory agrees with the database.
        for (const auto& o : fresh->executeFetchRequest(items()))
            EXPECT_EQ(Predicate::beginsWith("text", c.prefix).matches(*o),
                      std::find(want.begin(), want.end(), o->value("text").str()) != want.end());
    }
    EXPECT_EQ(fresh->fetchTemplate("itemsWithPrefix", Value::dict({{"prefix", ""}})).size(), values.size());
    EXPECT_EQ(countRows(path_, "SELECT count(*) FROM Item"), static_cast<long long>(values.size()));
}

TEST_F(StoreTest, DatabaseAndMemoryAgreeOnEveryPredicate) {
    auto ctx = newContext();
    struct Row {
        Value text, count, group;
    };
    const std::vector<Row> rows = {{"a", 1, "x"}, {"b", 2, Value()}, {Value(), 3, "x"}, {"d", Value(), "y"}, {"e", 5, "y"}};
    for (const auto& r : rows) {
        auto o = ctx->insertNewObject("Item");
        o->setValue("text", r.text);
        o->setValue("count", r.count);
        o->setValue("group", r.group);
    }
    ASSERT_TRUE(ctx->save());
    using Op = Predicate::Op;
    // The rows cover null text, null count and null group, so each predicate is tried against
    // nulls in the database and in memory.
    const std::vector<Predicate> predicates = {
        Predicate(),
        Predicate::equal("group", "x"),
        Predicate::compare("group", Op::NotEqual, "x"),
        Predicate::equal("group", Value()),
        Predicate::compare("group", Op::NotEqual, Value()),
        !Predicate::equal("group", "x"),
        Predicate::compare("count", Op::Less, 3),
        Predicate::compare("count", Op::GreaterEqual, 2) && Predicate::equal("group", "y"),
        Predicate::compare("count", Op::Greater, 4) || Predicate::equal("text", "a"),
        !Predicate::beginsWith("text", "a"),
        Predicate::equal("count", true),  // a bool is the number 1
        Predicate::equal("count", "1"),   // text never equals a number
    };
    // Every Item in ctx, unsorted, to be filtered in memory with Predicate::matches.
    auto all = ctx->executeFetchRequest(items(Predicate(), {}));
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < predicates.size(); ++i) {
        // A new context holds no pending changes, so this result comes from the database alone,
        // sorted by count.
        auto fromDb = newContext()->executeFetchRequest(items(predicates[i], {{"count", true}}));
        std::vector<std::string> db, mem;
        // The counts 1,2,3,5 and one null are all different, so ordering by count gives one order;
        // a null count is written as "-".
        for (const auto& o : fromDb) db.push_back(o->value("count").isNull() ? "-" : std::to_string(o->value("count").intValue()));
        auto sorted = all;
        std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
            return store::compareValues(x->value("count"), y->value("count")) < 0;
        });
        for (const auto& o : sorted)
            if (predicates[i].matches(*o))
                mem.push_back(o->value("count").isNull() ? "-" : std::to_string(o->value("count").intValue()));
        EXPECT_EQ(db, mem) << "predicate " << i;
    }
}

TEST_F(StoreTest, TemplatesNeedTheirVariablesAndRequestsTheirKeys) {
    auto ctx = newContext();
    ctx->insertNewObject("Item")->setValue("text", "t");
    ASSERT_TRUE(ctx->save());
    store::Error e;
    // A template called without the variables it needs returns nothing and sets InvalidRequest,
    // and with text given it finds the item.
    EXPECT_TRUE(ctx->fetchTemplate("itemsByText", Value(), &e).empty());
    EXPECT_EQ(e.code, store::ErrorCode::InvalidRequest);
    EXPECT_EQ(ctx->fetchTemplate("itemsByText", Value::dict({{"text", "t"}})).size(), 1u);
    // The error is reset before each call, so each code checked comes from that call alone.
    e = {};
    EXPECT_TRUE(ctx->fetchTemplate("noSuchTemplate", Value(), &e).empty());
    EXPECT_EQ(e.code, store::ErrorCode::InvalidRequest);
    e = {};
    EXPECT_TRUE(ctx->executeFetchRequest(items(Predicate::equal("nosuch", 1)), &e).empty());
    EXPECT_EQ(e.code, store::ErrorCode::InvalidRequest);
    e = {};
    EXPECT_TRUE(ctx->executeFetchRequest(FetchRequest{"Nope", {}, {}, 0}, &e).empty());
    EXPECT_EQ(e.code, store::ErrorCode::InvalidRequest);
    // An unknown entity yields no object rather than a typed one.
    EXPECT_EQ(ctx->insertNewObject("Nope"), nullptr);
}

TEST(StoreModel, RefusesMalformedModels) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "{"},
        {"no entities", R"({"name":"M"})"},
        {"bad entity name", R"({"name":"M","entities":[{"name":"a b"}]})"},
        {"quote in attribute", R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"x\"y","type":"string"}]}]})"},
        {"reserved column", R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"Z_PK","type":"number"}]}]})"},
        {"unknown type", R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"x","type":"float128"}]}]})"},
        {"duplicate key", R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"x","type":"string"},{"name":"x","type":"number"}]}]})"},
        {"unknown destination", R"({"name":"M","entities":[{"name":"E","relationships":[{"name":"r","destination":"F"}]}]})"},
        {"to-many without inverse", R"({"name":"M","entities":[{"name":"E","relationships":[{"name":"r","destination":"E","toMany":true}]}]})"},
        {"template on unknown key", R"({"name":"M","entities":[{"name":"E"}],"fetchTemplates":[{"name":"t","entity":"E","predicate":{"key":"x","op":"==","value":1}}]})"},
        {"prefix on a number", R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"n","type":"number"}]}],"fetchTemplates":[{"name":"t","entity":"E","predicate":{"key":"n","op":"beginsWith","value":"1"}}]})"},
    };
    // Each malformed model must give nullptr and InvalidModel, and the label names the case that
    // failed.
    for (const auto& [what, json] : cases) {
        store::Error e;
        EXPECT_EQ(store::Model::fromJson(json, &e), nullptr) << what;
        EXPECT_EQ(e.code, store::ErrorCode::InvalidModel) << what;
    }
}

}  // namespace
}  // namespace storetest

namespace storetest {
namespace {

TEST_F(StoreTest, UseOffTheMainThreadStopsTheProgram) {
    // The threadsafe style runs the death test in a new run of the test binary, so forking is not
    // done while other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ctx = newContext();
    // Using the context from a worker thread must end the process with a message containing "off
    // the main thread".
    EXPECT_DEATH(
        {
            std::thread worker([&] { ctx->executeFetchRequest(FetchRequest{"Item", {}, {}, 0}); });
            worker.join();
        },
        "off the main thread");
}

}  // namespace
}  // namespace storetest
