// The program's store: contexts per area, the file in the documents folder, the eight fetch
// templates and the entity operations of the model's classes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "core/models/Information.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieFolder.h"
#include "core/models/MovieTag.h"
#include "core/models/SearchHistory.h"
#include "core/models/TaskCache.h"
#include "platform/foundation/Paths.h"
#include "platform/store/FetchedResultsController.h"
#include "tests/support/TestSupport.h"

namespace {

using foundation::Value;

// A store of the program's model in a private folder, so that tests do not share rows.
class MovieStoreTest : public ::testing::Test {
protected:
    // Builds the store over the program's own model, so the entities match the program's, but with
    // a new coordinator and context on a file in a fresh temp folder.
    void SetUp() override {
        dir_ = testsupport::makeTempDir("ornivo-moviestore");
        // The manager hands the model out as const, and the cast lets a coordinator be built from
        // it.
        auto model = std::const_pointer_cast<store::Model>(DataManager::sharedManager().getManagedObjectModel());
        ASSERT_TRUE(model);
        coordinator_ = std::make_shared<store::PersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator_->addSQLiteStore(dir_ + "/MovieManage.sqlite"));
        ctx_ = store::ManagedObjectContext::create(coordinator_);
    }
    void TearDown() override {
        // The context is released before its coordinator, and both before the folder is removed.
        // Removal errors go into ec and are ignored.
        ctx_.reset();
        coordinator_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // An empty path leaves the movie path unset rather than storing an empty string, as sm7 shows
    // in the folder test.
    std::shared_ptr<MovieDetail> movie(const std::string& id, const std::string& path) {
        auto m = ctx_->insert<MovieDetail>("MovieDetail");
        m->setMovieId(id);
        if (!path.empty()) m->setMoviePath(path);
        return m;
    }
    // The ids are sorted so that comparisons do not depend on the order the store returns rows in.
    std::vector<std::string> ids(const std::vector<store::ManagedObject::Ptr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(std::dynamic_pointer_cast<MovieDetail>(o)->movieId());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir_;
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<store::ManagedObjectContext> ctx_;
};

TEST(DataManager, OneContextPerAreaAndTheFileInTheDocumentsFolder) {
    auto& dm = DataManager::sharedManager();
    EXPECT_EQ(&dm, &DataManager::sharedManager());
    // Without an area name there is no context.
    EXPECT_EQ(dm.managedObjectContext(std::nullopt), nullptr);
    // The same area gives back the same context. A different area gets another context, but the
    // next checks show both share one coordinator and so one file.
    auto task = dm.managedObjectContext("Task");
    ASSERT_TRUE(task);
    EXPECT_EQ(dm.managedObjectContext("Task"), task);
    auto taskCache = dm.managedObjectContext("TaskCache");
    EXPECT_NE(taskCache, task);
    // Asking for contexts has created MovieManage.sqlite in the documents folder.
    EXPECT_TRUE(std::filesystem::exists(foundation::paths::documentsDirectory() + "/MovieManage.sqlite"));
    EXPECT_EQ(task->persistentStoreCoordinator(), taskCache->persistentStoreCoordinator());

    // A save in one area is not seen by objects already fetched in the other until fetched again.
    auto t = task->insert<TaskCache>("TaskCache");
    t->setMovieId("sm1");
    t->setTaskStatus(TASK_STATE_DOWNLOAD);
    ASSERT_TRUE(task->save());
    // The other area fetches its own object for the saved row, while the task is still in the
    // download state.
    auto seen = taskCache->fetchTemplate("findTaskCacheByMovieId", Value::dict({{"movieId", "sm1"}}));
    ASSERT_EQ(seen.size(), 1u);
    t->setTaskStatus(TASK_STATE_FINISHED);
    ASSERT_TRUE(task->save());
    auto other = std::dynamic_pointer_cast<TaskCache>(seen[0]);
    // The object fetched in the other area still shows the download state after the second save.
    EXPECT_EQ(other->taskStatus(), TASK_STATE_DOWNLOAD);
    // Fetching by state 3 finds the saved row. Once it has been fetched again, the already held
    // object shows the finished state.
    EXPECT_EQ(taskCache->fetchTemplate("findTaskCacheByTaskStatus", Value::dict({{"taskStatus", 3}})).size(), 1u);
    EXPECT_EQ(other->taskStatus(), TASK_STATE_FINISHED);
}

// Runs only as the child of the test below, in a fresh process: a new run of the program.
TEST(DataManagerInChild, GoesOnWithoutItsStore) {
    // Skips unless the parent test set the variable, so an ordinary run of the suite reports this
    // test as skipped.
    if (!std::getenv("ORNIVO_STORE_CHILD")) GTEST_SKIP() << "run by StoreThatCannotBeOpenedIsKept";
    // The context is handed out even though the store file could not be opened.
    auto ctx = DataManager::sharedManager().managedObjectContext("Folder");
    ASSERT_TRUE(ctx);
    store::Error e;
    // The fetch gives no rows and reports StoreNotOpen through the error pointer.
    EXPECT_TRUE(ctx->fetchTemplate("findSystemFolder", Value(), &e).empty());
    EXPECT_EQ(e.code, store::ErrorCode::StoreNotOpen);
    ctx->insert<MovieFolder>("MovieFolder")->setPath(".all");
    // The save fails instead of writing, which is what leaves the file's bytes as they were for
    // the parent to compare.
    EXPECT_FALSE(ctx->save());
}

TEST(DataManager, StoreThatCannotBeOpenedIsKept) {
    const std::string home = testsupport::makeTempDir("ornivo-badstore");
    std::filesystem::create_directories(home + "/Documents");
    const std::string file = home + "/Documents/MovieManage.sqlite";
    // 4096 copies of one byte, which is not a SQLite file.
    const std::string garbage(4096, '\x5a');
    std::ofstream(file, std::ios::binary) << garbage;
    // Fork and exec give the child a new run of the program with fresh statics. In this process
    // the shared manager has already opened the real store.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set only in the child. The home is the temp folder, whose Documents folder holds the
        // unreadable file.
        setenv("ORNIVO_HOME", home.c_str(), 1);
        setenv("ORNIVO_STORE_CHILD", "1", 1);
        const char* argv[] = {"test_core_store", "--gtest_filter=DataManagerInChild.*", nullptr};
        // Reruns this same test binary on Linux, with the filter selecting only the child test.
        // argv[0] is only a name.
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        // Reached only if execv returns. _exit leaves without running the parent's gtest exit
        // handlers in the child.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must end normally with code 0, which means its test ran and passed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(file, std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A byte-for-byte match: the program neither replaced nor rewrote the store it could not open.
    EXPECT_EQ(after, garbage);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

// An installation without its store model: a process that needs the store ends saying which
// file is missing, where its contexts would be null. In a fresh process, since the model is
// looked for once.
TEST(DataManager, AMissingModelEndsWithAClearMessage) {
    // The threadsafe style runs the statement in a re-executed child process, so the model has not
    // been looked for there yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement would exit with 0 if requireManagedObjectModel returned. The test wants code 1
    // and a message naming the caller and the missing model file under the resources folder.
    EXPECT_EXIT(
        {
            const std::string nowhere = foundation::paths::documentsDirectory() + "/no-resources";
            setenv("ORNIVO_RESOURCES", nowhere.c_str(), 1);
            DataManager::sharedManager().requireManagedObjectModel("the test");
            std::exit(0);
        },
        testing::ExitedWithCode(1), "the test: no store model: .*/no-resources/MovieManage.model.json is missing");
}

// findByPrefixPath treats the folder as a literal prefix, so % and _ in names do not act as
// wildcards, and the trailing slash keeps DownloadedOld out of Downloaded.
TEST_F(MovieStoreTest, FolderTemplatesTestLiteralPrefixes) {
    for (auto [id, path] : std::vector<std::pair<const char*, const char*>>{
             {"sm1", "Movies/Downloaded/sm1"},
             {"sm2", "Movies/Encoded/sm2.mp4"},
             {"sm3", "Movies/DownloadedOld/sm3.mp4"},  // a user folder whose name starts like the system one
             {"sm4", "Movies/100%_fun/sm4.mp4"},
             {"sm5", "Movies/100a_fun/sm5.mp4"},
             {"sm6", "Movies/100%_funny/sm6.mp4"},
             {"sm7", ""}}) {  // known, not saved yet
        // Inserted unsaved; the single save below writes all seven.
        movie(id, path);
    }
    ASSERT_TRUE(ctx_->save());
    struct Case {
        std::string folder;
        std::vector<std::string> expected;
    };
    // "Movies/100_" and "Movies/%" must find nothing. If they were read as patterns, they would
    // match the 100 folders of sm4, sm5 and sm6.
    const std::vector<Case> cases = {
        {"Movies/Downloaded", {"sm1"}},
        {"Movies/Encoded", {"sm2"}},
        {"Movies/100%_fun", {"sm4"}},
        {"Movies/100_", {}},
        {"Movies/%", {}},
    };
    for (const auto& c : cases) {
        auto got = ctx_->fetchTemplate("findByPrefixPath", Value::dict({{"moviePath", c.folder + "/"}}));
        EXPECT_EQ(ids(got), c.expected) << c.folder;
    }
    // Every saved movie whose path does not start with the downloaded folder, sm3's DownloadedOld
    // included. sm7 has no path and is not returned.
    EXPECT_EQ(ids(ctx_->fetchTemplate("findByNotPrefixDownloaded", Value())),
              (std::vector<std::string>{"sm2", "sm3", "sm4", "sm5", "sm6"}));
}

TEST_F(MovieStoreTest, OtherTemplatesFindWhatTheySay) {
    movie("sm9", "Movies/Encoded/sm9.mp4");
    // One system folder and one user folder, so findSystemFolder has to pick by the flag and not
    // just return a folder.
    for (auto [path, system] : std::vector<std::pair<const char*, bool>>{{".all", true}, {"Movies/Mine", false}}) {
        auto f = ctx_->insert<MovieFolder>("MovieFolder");
        f->setPath(path);
        f->setIsSystem(system);
    }
    // Two rows share the keyword "cat" with different types, so findByKeyword must match both
    // keyword and type.
    for (auto [kw, type] : std::vector<std::pair<const char*, int>>{{"cat", 0}, {"cat", 1}, {"dog", 0}}) {
        auto h = ctx_->insert<SearchHistory>("SearchHistory");
        h->setKeyword(kw);
        h->setSearchType(type);
    }
    auto t = ctx_->insert<TaskCache>("TaskCache");
    t->setMovieId("sm9");
    ASSERT_TRUE(ctx_->save());
    auto system = ctx_->fetchTemplate("findSystemFolder", Value());
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<MovieFolder>(system[0])->path(), ".all");
    EXPECT_EQ(ctx_->fetchTemplate("findByFolderPath", Value::dict({{"folderPath", "Movies/Mine"}})).size(), 1u);
    EXPECT_EQ(ctx_->fetchTemplate("findByMovieId", Value::dict({{"movieId", "sm9"}})).size(), 1u);
    EXPECT_EQ(ctx_->fetchTemplate("findTaskCacheByMovieId", Value::dict({{"movieId", "sm9"}})).size(), 1u);
    // A task without a state is not in state 0 as far as the store's query goes.
    EXPECT_EQ(ctx_->fetchTemplate("findTaskCacheByTaskStatus", Value::dict({{"taskStatus", 0}})).size(), 0u);
    EXPECT_EQ(ctx_->fetchTemplate("findByKeyword", Value::dict({{"keyword", "cat"}, {"searchType", 1}})).size(), 1u);
    EXPECT_EQ(ctx_->fetchTemplate("findByKeyword", Value::dict({{"keyword", "cat"}, {"searchType", 2}})).size(), 0u);
    // The keyword is passed as a value, so SQL-shaped text is only a keyword that matches nothing.
    // The table still has its three rows, as the next check shows.
    EXPECT_EQ(ctx_->fetchTemplate("findByKeyword", Value::dict({{"keyword", "'; DROP TABLE SearchHistory; --"}, {"searchType", 0}})).size(), 0u);
    // A request with nothing but the entity name set returns every row of that entity.
    EXPECT_EQ(ctx_->executeFetchRequest({"SearchHistory", {}, {}, 0}).size(), 3u);
}

TEST_F(MovieStoreTest, DeletingAMovieTakesItsCommentsAndTagsAlong) {
    auto m = movie("sm1", "Movies/Encoded/sm1.mp4");
    for (int i = 0; i < 5; ++i) {
        auto c = ctx_->insert<Comment>("Comment");
        c->setVpos(i * 100);
        c->setBody("c" + std::to_string(i));
        m->addComment(c);
    }
    auto tag = ctx_->insert<MovieTag>("MovieTag");
    tag->setText("music");
    tag->setDomain("jp");
    m->addTag(tag);
    ASSERT_TRUE(ctx_->save());

    // A new context reads from the file, so the counts below are of saved rows, not of the
    // inserting context's objects.
    auto fresh = store::ManagedObjectContext::create(coordinator_);
    auto found = fresh->fetch<MovieDetail>(*fresh->model().fetchRequestFromTemplate("findByMovieId", Value::dict({{"movieId", "sm1"}})));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->comments().size(), 5u);
    EXPECT_EQ(found[0]->tags().size(), 1u);
    // The tag's detail relation points back to the very object fetched for the movie.
    EXPECT_EQ(found[0]->tags()[0]->detail(), found[0]);
    fresh->deleteObject(found[0]);
    ASSERT_TRUE(fresh->save());

    auto check = store::ManagedObjectContext::create(coordinator_);
    // Checked from yet another context after the deletion was saved: no Comment or MovieTag row
    // remains.
    EXPECT_TRUE(check->executeFetchRequest({"Comment", {}, {}, 0}).empty());
    EXPECT_TRUE(check->executeFetchRequest({"MovieTag", {}, {}, 0}).empty());
}

TEST_F(MovieStoreTest, ReplacedCommentsAreNotLeftBehind) {
    auto m = movie("sm1", "Movies/Encoded/sm1.mp4");
    auto old = ctx_->insert<Comment>("Comment");
    old->setBody("old");
    m->addComment(old);
    ASSERT_TRUE(ctx_->save());
    // The way new comments replace the stored ones: detach the old set, attach the new.
    m->removeAllComments();
    auto fresh = ctx_->insert<Comment>("Comment");
    fresh->setBody("new");
    fresh->setDetail(m);
    // A comment without a movie is not stored either, which is why the count below is 1 and not 2.
    auto directPlay = ctx_->insert<Comment>("Comment");  // built for playing, belongs to no movie
    directPlay->setBody("shown only");
    ASSERT_TRUE(ctx_->save());
    auto all = store::ManagedObjectContext::create(coordinator_)->fetch<Comment>({"Comment", {}, {}, 0});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->body(), "new");
    // Objects left out of the store are still readable in memory after the save.
    EXPECT_EQ(directPlay->body(), "shown only");  // still usable by its player
    EXPECT_EQ(old->body(), "old");
}

// A task with no state reads like state 0. States 4 and 21 share the name of state 0 but have
// their own status texts, states 5 and -1 have no texts, and only 11 to 13 count as errors.
TEST(StoreEntities, TaskStateTexts) {
    struct Case {
        std::optional<int> state;
        std::optional<std::string> name, statusStr;
        bool error;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "準備中", "準備中...", false},
        {0, "準備中", "準備中...", false},
        {1, "ダウンロード中", "ダウンロード中...", false},
        {2, "変換中", "変換中...", false},
        {3, "完了", "完了", false},
        {4, "準備中", "リトライ", false},
        {11, "エラー", "ダウンロードエラー", true},
        {12, "エラー", "変換エラー", true},
        {13, "エラー", "アカウントエラー", true},
        {21, "準備中", "ダウンロード完了", false},
        {5, std::nullopt, std::nullopt, false},
        {-1, std::nullopt, std::nullopt, false},
    };
    // The inserted tasks are never saved, and the rollback at the end discards them.
    auto ctx = DataManager::sharedManager().initManagedObjectContext();
    ASSERT_TRUE(ctx);
    for (const auto& c : cases) {
        auto t = ctx->insert<TaskCache>("TaskCache");
        if (c.state) t->setTaskStatus(*c.state);
        SCOPED_TRACE(c.state ? std::to_string(*c.state) : "none");
        EXPECT_EQ(t->taskName(), c.name);
        EXPECT_EQ(t->taskStatusStr(), c.statusStr);
        EXPECT_EQ(t->isError(), c.error);
        // The name is also reachable by key, which is how the controller later builds sections
        // from "taskName". No name gives a null value.
        EXPECT_EQ(t->valueForKey("taskName"), c.name ? Value(*c.name) : Value());
    }
    ctx->rollback();
}

TEST(StoreEntities, SearchTypeNamesAndTitleInitials) {
    auto ctx = DataManager::sharedManager().initManagedObjectContext();
    auto h = ctx->insert<SearchHistory>("SearchHistory");
    // Only types 0 and 1 have a name; type 2 has none.
    const std::vector<std::pair<int, std::optional<std::string>>> types = {{0, "キーワード"}, {1, "タグ"}, {2, std::nullopt}};
    for (const auto& [type, name] : types) {
        h->setSearchType(type);
        EXPECT_EQ(h->typeName(), name) << type;
    }
    auto m = ctx->insert<MovieDetail>("MovieDetail");
    // The initial is the first whole character as a reader sees it: a full emoji, a base letter
    // with its combining accent, and both halves of the flag pair. An empty title has no initial.
    const std::vector<std::pair<std::string, std::optional<std::string>>> titles = {
        {"abc", "a"},
        {"", std::nullopt},
        {"あいう", "あ"},
        {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80"},  // outside the basic plane
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81"},              // e with a combining accent
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 flag", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},
    };
    for (const auto& [title, initial] : titles) {
        m->setTitle(title);
        EXPECT_EQ(m->sectionIndexTitle(), initial) << title;
    }
    ctx->rollback();
}

TEST(StoreEntities, CommentsSortByPosition) {
    auto ctx = DataManager::sharedManager().initManagedObjectContext();
    std::vector<std::shared_ptr<Comment>> comments;
    for (int v : {300, 100, 200, 100}) {
        comments.push_back(ctx->insert<Comment>("Comment"));
        comments.back()->setVpos(v);
    }
    // Ordering is by vpos: equal positions give 0, a smaller one -1, a larger one 1.
    EXPECT_EQ(comments[1]->sortComments(*comments[3]), 0);
    EXPECT_EQ(comments[1]->sortComments(*comments[0]), -1);
    EXPECT_EQ(comments[0]->sortComments(*comments[2]), 1);
    // The stable sort keeps the two comments at 100 in the order they were made.
    std::stable_sort(comments.begin(), comments.end(),
                     [](const auto& a, const auto& b) { return a->sortComments(*b) < 0; });
    std::vector<std::int64_t> order;
    for (const auto& c : comments) order.push_back(c->vpos());
    EXPECT_EQ(order, (std::vector<std::int64_t>{100, 100, 200, 300}));
    ctx->rollback();
}

// The task list: sections by the computed "taskName" in the order of the states.
TEST_F(MovieStoreTest, TaskListSectionsFollowTheStates) {
    // createdAt grows with insertion order, so each task's time is distinct.
    double when = 1000;
    for (int state : {0, 1, 3, 11, 21}) {
        auto t = ctx_->insert<TaskCache>("TaskCache");
        t->setMovieId("sm" + std::to_string(state));
        t->setTaskStatus(state);
        t->setCreatedAt(foundation::Date{when++});
    }
    ASSERT_TRUE(ctx_->save());
    // Rows sort by state ascending, then by newest first. Sections break where consecutive rows
    // change name, so state 21 after the errors forms a second 準備中 section instead of joining
    // state 0's.
    auto frc = store::FetchedResultsController::create(
        {"TaskCache", {}, {{"taskStatus", true}, {"createdAt", false}}, 0}, ctx_, "taskName");
    ASSERT_TRUE(frc->performFetch());
    std::vector<std::string> names;
    for (const auto& s : frc->sections()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"準備中", "ダウンロード中", "完了", "エラー", "準備中"}));
    // A task that finishes moves from its section to "完了".
    auto downloading = std::dynamic_pointer_cast<TaskCache>(frc->objectAtIndexPath({1, 0}));
    downloading->setTaskStatus(TASK_STATE_FINISHED);
    // After the save the controller's sections follow the change with no new performFetch: the
    // download section empties and goes away.
    ASSERT_TRUE(ctx_->save());
    names.clear();
    for (const auto& s : frc->sections()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"準備中", "完了", "エラー", "準備中"}));
    // The finished section now holds two tasks, the one made in state 3 and the one just finished.
    EXPECT_EQ(frc->sections()[1].numberOfObjects(), 2u);
}

}  // namespace
