// The fetched-results controller: its sections, and the changes it reports after a save,
// checked by replaying them on the old sections as a table view would.
#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/store/FetchedResultsController.h"
#include "tests/platform/store/StoreFixture.h"

namespace storetest {
namespace {

using foundation::Value;
using store::ChangeType;
using store::FetchedResultsController;
using store::IndexPath;
using Ptr = store::ManagedObject::Ptr;

// Formats an index path as "section.row", or "-" when there is no path, to match the expected
// event strings such as "ins a15 0.2".
std::string path(const std::optional<IndexPath>& p) {
    return p ? std::to_string(p->section) + "." + std::to_string(p->row) : "-";
}

// Delegate that keeps every report in two forms: readable event strings to compare with expected
// lists, and raw section and object changes for replay(). It also counts the will/did calls that
// bracket a batch.
class Recorder : public store::FetchedResultsControllerDelegate {
public:
    // One object report as received: deletes use from, inserts use to, and moves and updates carry
    // both paths.
    struct ObjectChange {
        Ptr object;
        std::optional<IndexPath> from, to;
        ChangeType type;
    };
    std::vector<std::string> events;
    std::vector<std::pair<std::size_t, ChangeType>> sectionChanges;
    std::vector<ObjectChange> objectChanges;
    // A save that touches the list is expected to bring exactly one will-change and one did-change
    // call.
    int wills = 0, dids = 0;

    void controllerWillChangeContent(FetchedResultsController&) override { ++wills; }
    void controllerDidChangeContent(FetchedResultsController&) override { ++dids; }
    // Writes "sec+ i name" for an insert; any other type is written as a removal, "sec- i name".
    void didChangeSection(FetchedResultsController&, const store::SectionInfo& s, std::size_t i, ChangeType t) override {
        events.push_back(std::string(t == ChangeType::Insert ? "sec+ " : "sec- ") + std::to_string(i) + " " + s.name);
        sectionChanges.emplace_back(i, t);
    }
    void didChangeObject(FetchedResultsController&, const Ptr& o, std::optional<IndexPath> from, ChangeType t,
                         std::optional<IndexPath> to) override {
        // The label is picked by the ChangeType's integer value, so the labels follow the order of
        // the enumerators.
        static const char* names[] = {"ins", "del", "move", "upd"};
        std::string e = std::string(names[static_cast<int>(t)]) + " " + o->value("text").str();
        // An insert shows only its new path and a delete only its old one; moves and updates show
        // both, as "old->new".
        if (t == ChangeType::Insert) e += " " + path(to);
        else if (t == ChangeType::Delete) e += " " + path(from);
        else e += " " + path(from) + "->" + path(to);
        events.push_back(e);
        objectChanges.push_back({o, from, to, t});
    }
    // Resets the events, both change lists and both counters at once by assigning a default-built
    // recorder.
    void clear() { *this = Recorder(); }
};

using Table = std::vector<std::vector<const store::ManagedObject*>>;

// Captures the sections as rows of raw object pointers, so two tables compare by object identity,
// not by value.
Table snapshot(const FetchedResultsController& frc) {
    Table t;
    for (const auto& s : frc.sections()) {
        t.emplace_back();
        for (const auto& o : s.objects) t.back().push_back(o.get());
    }
    return t;
}

// Applies the reports as a table view applies a batch: removals at old paths, then
// insertions at new paths; moves are a removal and an insertion.
Table replay(Table t, const Recorder& r) {
    // Row removals come from deletes and moves, taken at their old paths.
    std::vector<std::pair<std::size_t, std::size_t>> removals;
    for (const auto& c : r.objectChanges)
        if (c.type == ChangeType::Delete || c.type == ChangeType::Move) removals.emplace_back(c.from->section, c.from->row);
    // Rows are erased from the highest path down, so each erase leaves the lower paths still to be
    // used unshifted. For example, with removals at 0.0 and 0.2, row 0.2 is erased first; erasing
    // 0.0 first would move the old 0.2 to 0.1.
    std::sort(removals.rbegin(), removals.rend());
    for (auto [s, row] : removals) t[s].erase(t[s].begin() + static_cast<long>(row));
    std::vector<std::size_t> deletedSections, insertedSections;
    // Section reports are split into deletions and insertions; their order among the reports does
    // not matter, because both lists are sorted below.
    for (auto [i, type] : r.sectionChanges) (type == ChangeType::Delete ? deletedSections : insertedSections).push_back(i);
    std::sort(deletedSections.rbegin(), deletedSections.rend());
    // Sections are deleted after their rows are gone, highest index first, so the old indices stay
    // valid. A deleted section that still holds rows means a row removal was never reported.
    for (auto i : deletedSections) {
        EXPECT_TRUE(t[i].empty()) << "a deleted section still had rows";
        t.erase(t.begin() + static_cast<long>(i));
    }
    // Inserted sections use the new numbering, so they go in ascending order: each index then
    // counts the sections already placed before it.
    std::sort(insertedSections.begin(), insertedSections.end());
    for (auto i : insertedSections) t.insert(t.begin() + static_cast<long>(i), std::vector<const store::ManagedObject*>());
    std::vector<std::pair<IndexPath, const store::ManagedObject*>> insertions;
    // Updates are in neither pass. They leave the table as it was, even when other rows shifted
    // the updated row's path.
    for (const auto& c : r.objectChanges)
        if (c.type == ChangeType::Insert || c.type == ChangeType::Move) insertions.emplace_back(*c.to, c.object.get());
    // Rows are placed in ascending section-then-row order, so each new path is final once the rows
    // before it exist. Example: b1 moves to a new group d, starting from [a:3][b:1][c:2]. Removing
    // 1.0 empties b; sec- 1 leaves [a][c]; sec+ 2 gives [a][c][d]; ins b1 2.0 fills d.
    std::sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) {
        return a.first.section != b.first.section ? a.first.section < b.first.section : a.first.row < b.first.row;
    });
    for (auto& [p, o] : insertions) t[p.section].insert(t[p.section].begin() + static_cast<long>(p.row), o);
    return t;
}

// Each test starts from a fetched list of six items in three sections, with a recorder as the
// delegate: a: a1 a2 a3 | b: b1 | c: c1 c2.
class FrcTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ctx_ = newContext();
        // Items sectioned by group, ordered by count; "text" names them.
        for (auto [name, group, count] : std::vector<std::tuple<const char*, const char*, int>>{
                 {"a1", "a", 1}, {"a2", "a", 2}, {"a3", "a", 3}, {"b1", "b", 1}, {"c1", "c", 1}, {"c2", "c", 2}}) {
            auto o = ctx_->insertNewObject("Item");
            o->setValue("text", name);
            o->setValue("group", group);
            o->setValue("count", count);
        }
        ASSERT_TRUE(ctx_->save());
        // The sort is by group, then by count, both ascending, so the "group" section key sees
        // each group as one contiguous run.
        store::FetchRequest req{"Item", {}, {{"group", true}, {"count", true}}, 0};
        frc_ = FetchedResultsController::create(req, ctx_, "group");
        recorder_ = std::make_shared<Recorder>();
        frc_->setDelegate(recorder_);
        ASSERT_TRUE(frc_->performFetch());
    }
public:
    // Finds an item by its text with a fresh fetch; returns nullptr when no item has that text.
    Ptr item(const std::string& text) {
        auto r = ctx_->executeFetchRequest(store::FetchRequest{"Item", store::Predicate::equal("text", text), {}, 0});
        return r.empty() ? nullptr : r[0];
    }

public:
    // Inserts without saving; the controller sees the item only at the caller's next save.
    void add(const char* name, const char* group, int count) {
        auto o = ctx_->insertNewObject("Item");
        o->setValue("text", name);
        o->setValue("group", group);
        o->setValue("count", count);
    }
    std::shared_ptr<store::ManagedObjectContext> ctx_;
    std::shared_ptr<FetchedResultsController> frc_;
    std::shared_ptr<Recorder> recorder_;
};

TEST_F(FrcTest, ReportsEveryKindOfChangeInTheRightNumbering) {
    struct Case {
        const char* what;
        std::function<void(FrcTest&)> change;
        std::vector<std::string> expected;  // sorted
    };
    // Each path is numbered on its own side: deletes and move sources use the old table, inserts
    // and move targets the new one. In "many at once", a3 lands at 1.1 because b1 (count 1) stays
    // at 1.0, and c2 goes from 2.1 to 2.0 because c1 goes.
    const std::vector<Case> cases = {
        {"insert inside a section", [](FrcTest& t) { t.add("a15", "a", 2); }, {"ins a15 0.2"}},
        {"delete", [](FrcTest& t) { t.ctx_->deleteObject(t.item("a2")); }, {"del a2 0.1"}},
        {"a section empties", [](FrcTest& t) { t.ctx_->deleteObject(t.item("b1")); }, {"del b1 1.0", "sec- 1 b"}},
        {"a section appears", [](FrcTest& t) { t.add("bb", "bb", 0); }, {"ins bb 2.0", "sec+ 2 bb"}},
        {"move between sections", [](FrcTest& t) { t.item("a1")->setValue("group", "c"); }, {"move a1 0.0->2.0"}},
        {"move within a section", [](FrcTest& t) { t.item("a1")->setValue("count", 9); }, {"move a1 0.0->0.2"}},
        {"update in place", [](FrcTest& t) { t.item("c2")->setValue("ratio", 0.5); }, {"upd c2 2.1->2.1"}},
        {"update of a row that others shift", [](FrcTest& t) {
             // a3 slides from 0.2 to 0.1 only because a1 is deleted, yet it is still reported as
             // an update, with both paths.
             t.ctx_->deleteObject(t.item("a1"));
             t.item("a3")->setValue("ratio", 1.5);
         }, {"del a1 0.0", "upd a3 0.2->0.1"}},
        {"move into a new section out of one that empties", [](FrcTest& t) { t.item("b1")->setValue("group", "d"); },
         {"del b1 1.0", "ins b1 2.0", "sec+ 2 d", "sec- 1 b"}},
        {"many at once", [](FrcTest& t) {
             t.ctx_->deleteObject(t.item("c1"));
             t.add("a0", "a", 0);
             t.item("a3")->setValue("group", "b");
             t.item("c2")->setValue("ratio", 2.0);
         }, {"del c1 2.0", "ins a0 0.0", "move a3 0.2->1.1", "upd c2 2.1->2.0"}},
        {"an unrelated save", [](FrcTest& t) { t.ctx_->insertNewObject("Parent"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown removes the store folder and SetUp builds a new store, context, controller and
        // recorder, so no case sees another's changes.
        TearDown();  // a fresh store for every case
        SetUp();
        // Taken before the change, so that replay can rebuild the new table from the reports
        // alone.
        Table before = snapshot(*frc_);
        c.change(*this);
        ASSERT_TRUE(ctx_->save());
        // Events are compared as sorted lists, because this test does not check the order in which
        // reports arrive.
        auto events = recorder_->events;
        std::sort(events.begin(), events.end());
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(events, expected);
        // A save with nothing for this list must not open an empty batch: zero will and did calls.
        EXPECT_EQ(recorder_->wills, expected.empty() ? 0 : 1);
        EXPECT_EQ(recorder_->dids, expected.empty() ? 0 : 1);
        EXPECT_EQ(replay(before, *recorder_), snapshot(*frc_));
    }
}

TEST_F(FrcTest, SectionsPathsAndIndexTitles) {
    ASSERT_EQ(frc_->sections().size(), 3u);
    EXPECT_EQ(frc_->sections()[0].name, "a");
    EXPECT_EQ(frc_->sections()[0].numberOfObjects(), 3u);
    EXPECT_EQ(frc_->objectAtIndexPath({2, 1})->value("text"), Value("c2"));
    // A path past the last section, or past a section's last row, gives nullptr.
    EXPECT_EQ(frc_->objectAtIndexPath({3, 0}), nullptr);
    EXPECT_EQ(frc_->objectAtIndexPath({0, 3}), nullptr);
    auto p = frc_->indexPathForObject(item("b1").get());
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (IndexPath{1, 0}));
    // The titles are the section names a, b and c in upper case.
    EXPECT_EQ(frc_->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));
    // A known title maps to its section's index; an unknown title gives an empty result.
    EXPECT_EQ(frc_->sectionForSectionIndexTitle("C", 2), 2u);
    EXPECT_FALSE(frc_->sectionForSectionIndexTitle("Z", 0));
}

// A number key names its sections by their decimal text; a name that comes back after
// another section forms a section of its own, and both are reported apart.
TEST_F(StoreTest, NumberSectionsAndANameThatComesBack) {
    auto ctx = newContext();
    for (auto [name, count, group] : std::vector<std::tuple<const char*, int, const char*>>{
             {"r0", 0, "ready"}, {"e11", 11, "error"}, {"r21", 21, "ready"}}) {
        auto o = ctx->insertNewObject("Item");
        o->setValue("text", name);
        o->setValue("count", count);
        o->setValue("group", group);
    }
    ASSERT_TRUE(ctx->save());
    // Sorted by count descending, the rows r21, e11 and r0 each form a section, named "21", "11"
    // and "0".
    auto byCount = FetchedResultsController::create({"Item", {}, {{"count", false}}, 0}, ctx, "count");
    ASSERT_TRUE(byCount->performFetch());
    ASSERT_EQ(byCount->sections().size(), 3u);
    EXPECT_EQ(byCount->sections()[0].name, "21");

    // Sorted by count ascending, the groups run ready, error, ready. Sections follow runs in sort
    // order, so "ready" appears twice.
    auto byGroup = FetchedResultsController::create({"Item", {}, {{"count", true}}, 0}, ctx, "group");
    auto rec = std::make_shared<Recorder>();
    byGroup->setDelegate(rec);
    ASSERT_TRUE(byGroup->performFetch());
    ASSERT_EQ(byGroup->sections().size(), 3u);
    EXPECT_EQ(byGroup->sections()[0].name, "ready");
    EXPECT_EQ(byGroup->sections()[2].name, "ready");
    Table before = snapshot(*byGroup);
    // The error row goes: the two "ready" runs become one.
    ctx->deleteObject(ctx->executeFetchRequest({"Item", store::Predicate::equal("text", "e11"), {}, 0})[0]);
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(byGroup->sections().size(), 1u);
    EXPECT_EQ(replay(before, *rec), snapshot(*byGroup));
}

TEST_F(StoreTest, FailedFetchLeavesTheListEmpty) {
    // The predicate names a key the model lacks, so the fetch fails with InvalidRequest; the empty
    // section key means no sections.
    auto frc = FetchedResultsController::create({"Item", store::Predicate::equal("nosuch", 1), {}, 0}, newContext(), "");
    store::Error e;
    EXPECT_FALSE(frc->performFetch(&e));
    EXPECT_TRUE(frc->sections().empty());
    EXPECT_EQ(e.code, store::ErrorCode::InvalidRequest);
}


// Rows the store's connection hands out, while counting.
class RowCounter {
public:
    // Registers SQLite's per-row trace on this connection, so onRow runs for each result row that
    // any statement on it steps to. The destructor removes the trace with a zero mask.
    explicit RowCounter(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_ROW, &RowCounter::onRow, this); }
    ~RowCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    long rows = 0;
    // Lets check() pause counting while it fetches a fresh list on the same connection, so only
    // the followed list's own reads are counted.
    bool counting = true;

private:
    // self is the counter passed when the trace was registered.
    static int onRow(unsigned, void* self, void*, void*) {
        auto* c = static_cast<RowCounter*>(self);
        if (c->counting) ++c->rows;
        return 0;
    }
    sqlite3* db_;
};

// What a list fetched anew shows, by the objects' names.
std::vector<std::vector<std::string>> namesOf(const FetchedResultsController& frc) {
    // Each section becomes its bracketed name followed by its objects' texts, so two controllers
    // compare by value.
    std::vector<std::vector<std::string>> out;
    for (const auto& s : frc.sections()) {
        out.emplace_back();
        out.back().push_back("[" + s.name + "]");
        for (const auto& o : s.objects) out.back().push_back(o->value("text").str());
    }
    return out;
}

// A list saved into once per item (as a feed's replacement does) follows each save from the
// objects it wrote, without reading the list again; after every save, in lists with and
// without sections, it shows what a fetch would and its reports replay onto the table.
TEST_F(StoreTest, OneSaveAtATimeIsFollowedWithoutReadingTheListAgain) {
    // An empty sectionKey gives one list without sections.
    struct Case {
        const char* what;
        std::vector<store::SortDescriptor> sort;
        std::string sectionKey;
    };
    const std::vector<Case> cases = {
        {"newest first, no sections", {{"when", false}}, ""},
        {"sections by group", {{"group", true}, {"count", true}}, "group"},
        {"sections by a number, descending", {{"count", false}}, "count"},
    };
    const int kItems = 120;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto ctx = newContext();
        store::FetchRequest request{"Item", {}, c.sort, 0};
        auto frc = FetchedResultsController::create(request, ctx, c.sectionKey);
        auto rec = std::make_shared<Recorder>();
        frc->setDelegate(rec);
        ASSERT_TRUE(frc->performFetch());
        // Counting starts after the empty list's first fetch, so only reads caused by the saves
        // are counted.
        RowCounter counter(coordinator_->handle());
        // A fixed seed makes every run take the same steps, so a failing step can be repeated.
        std::uint32_t seed = 7;
        // Gives a value from 0 to bound-1; bound must be positive.
        auto next = [&](std::uint32_t bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % bound;
        };
        std::vector<Ptr> live;
        auto check = [&](const Table& before, const std::string& step) {
            counter.counting = false;
            EXPECT_EQ(replay(before, *rec), snapshot(*frc)) << step;
            // The fresh controller is the reference. It reads the whole list, which is why
            // counting is off during check.
            auto fresh = FetchedResultsController::create(request, ctx, c.sectionKey);
            EXPECT_TRUE(fresh->performFetch());
            EXPECT_EQ(namesOf(*frc), namesOf(*fresh)) << step;
            counter.counting = true;
        };
        // The first kItems steps all insert, building the list; the 120 after them draw a kind at
        // random.
        for (int i = 0; i < kItems + 120; ++i) {
            Table before = snapshot(*frc);
            rec->clear();
            std::string step;
            const auto kind = i < kItems ? 0u : next(4);
            // Any kind drawn while no item is live also inserts, so the other branches can always
            // pick from live.
            if (kind == 0 || live.empty()) {  // one more item
                auto o = ctx->insertNewObject("Item");
                o->setValue("text", "i" + std::to_string(i));
                o->setValue("group", std::string(1, char('a' + next(5))));
                o->setValue("count", static_cast<int>(next(7)));
                o->setValue("when", foundation::Date{double(next(1000))});
                live.push_back(o);
                step = "insert " + std::to_string(i);
            } else if (kind == 1) {  // one goes
                auto at = next(static_cast<std::uint32_t>(live.size()));
                step = "delete " + live[at]->value("text").str();
                ctx->deleteObject(live[at]);
                live.erase(live.begin() + at);
            } else if (kind == 2) {  // one changes its place (or its section)
                auto& o = live[next(static_cast<std::uint32_t>(live.size()))];
                step = "move " + o->value("text").str();
                // Moves can reach group f and count 7, values no insert gives, so a move can open
                // a section of its own.
                o->setValue("group", std::string(1, char('a' + next(6))));
                o->setValue("count", static_cast<int>(next(8)));
                o->setValue("when", foundation::Date{double(next(1000))});
            } else {  // two change at once, one of them in place
                // a and b are drawn independently and may be the same item.
                auto& a = live[next(static_cast<std::uint32_t>(live.size()))];
                auto& b = live[next(static_cast<std::uint32_t>(live.size()))];
                step = "two " + a->value("text").str() + " " + b->value("text").str();
                a->setValue("ratio", double(i));
                b->setValue("count", static_cast<int>(next(8)));
            }
            ASSERT_TRUE(ctx->save()) << step;
            check(before, step);
            // Stops at the first wrong step, since every later step builds on a list that already
            // differs.
            if (testing::Test::HasFailure()) return;
        }
        // A fetch after each save would have read the list again each time: thousands of rows.
        EXPECT_LT(counter.rows, kItems) << "rows read in " << kItems + 120 << " saves";

        // Another context's saves are not merged, so the next save here reads the store again
        // and shows them too.
        auto other = newContext();
        // The first live item is deleted through another context; live is not updated, since the
        // loop is over.
        const std::string goneName = live.front()->value("text").str();
        auto gone = other->executeFetchRequest(store::FetchRequest{"Item", store::Predicate::equal("text", goneName), {}, 0});
        ASSERT_EQ(gone.size(), 1u);
        other->deleteObject(gone[0]);
        ASSERT_TRUE(other->save());
        Table before = snapshot(*frc);
        rec->clear();
        // This change is made in the followed context, so its save makes the controller report;
        // the checked list must also lack goneName.
        live.back()->setValue("ratio", -1.0);
        ASSERT_TRUE(ctx->save());
        check(before, "after another context deleted " + goneName);
    }
}

}  // namespace
}  // namespace storetest
