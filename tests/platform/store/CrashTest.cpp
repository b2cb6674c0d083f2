// A writer killed with SIGKILL in the middle of its saves leaves the last committed state:
// whole saves only, never a part of one, and the file passes SQLite's integrity check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/store/StoreFixture.h"

namespace storetest {
namespace {

constexpr int kChildrenPerSave = 2000;

// The writer: each save stores one parent with all its children, then reports its number.
[[noreturn]] void writer(const std::string& path, int firstBatch, int reportFd) {
    auto c = std::make_shared<store::PersistentStoreCoordinator>(store::Model::fromJson(kModel));
    if (!c->addSQLiteStore(path)) _exit(2);
    auto ctx = store::ManagedObjectContext::create(c);
    for (int batch = firstBatch;; ++batch) {
        auto parent = ctx->insertNewObject("Parent");
        parent->setValue("name", "batch " + std::to_string(batch));
        for (int i = 0; i < kChildrenPerSave; ++i) {
            auto child = ctx->insertNewObject("Child");
            child->setValue("rank", i);
            child->setToOne("parent", parent);
        }
        if (!ctx->save()) _exit(3);
        if (write(reportFd, &batch, sizeof batch) != sizeof batch) _exit(4);
    }
}

TEST(StoreCrash, KilledDuringSavesLeavesTheLastCommittedState) {
    const std::string dir = testsupport::makeTempDir("ornivo-crash");
    const std::string path = dir + "/Crash.sqlite";
    std::mt19937 random(12345);
    int committed = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            writer(path, committed + 1, fds[1]);
        }
        close(fds[1]);
        int reported = committed;
        int batch = 0;
        // Wait for the first save of this round, then kill at a random point of the later ones.
        ASSERT_EQ(read(fds[0], &batch, sizeof batch), static_cast<ssize_t>(sizeof batch));
        reported = batch;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status);
        while (read(fds[0], &batch, sizeof batch) == static_cast<ssize_t>(sizeof batch)) reported = batch;
        close(fds[0]);

        // Every reported save is there, and at most the one in flight besides; each whole.
        long long parents = countRows(path, "SELECT count(*) FROM Parent");
        EXPECT_GE(parents, reported);
        EXPECT_LE(parents, reported + 1);
        EXPECT_EQ(countRows(path, "SELECT count(*) FROM Child"), parents * kChildrenPerSave);
        EXPECT_EQ(countRows(path, "SELECT count(*) FROM Child WHERE parent IS NULL OR parent NOT IN (SELECT Z_PK FROM Parent)"), 0);
        EXPECT_EQ(countRows(path, "SELECT count(*) FROM (SELECT parent FROM Child GROUP BY parent HAVING count(*) <> " +
                                      std::to_string(kChildrenPerSave) + ")"),
                  0);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
        sqlite3_finalize(s);
        sqlite3_close(db);
        committed = static_cast<int>(parents);
    }
    EXPECT_GT(committed, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace storetest
