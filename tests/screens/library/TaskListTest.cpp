// The task list over the real store: sections by state in the order of states, rows that
// follow the manager's writes, the bar that a task's own operation drives (and no other),
// retry of a failed task, deleting chosen tasks and every finished task.
#include <gtest/gtest.h>

#include "engine/TaskOperation.h"
#include "platform/ui/TestDriver.h"
#include "screens/library/TaskCell.h"
#include "screens/library/TaskTableViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/screens/library/LibraryStore.h"
#include "tests/screens/library/LibraryTestFixture.h"
#include "tests/support/Snapshot.h"

namespace {

using foundation::RunLoop;
using foundation::Value;
using librarytest::addTaskRow;
using ui::IndexPath;

// Each test starts and ends with no running task and an empty library; the subclass below adds a
// stall fault on top of this.
class TaskListTest : public ServiceLaunchFixture {
protected:
    // Order matters: tasks are drained first (asserted, so no test begins with leftovers), the
    // library is cleared, then the app launches over the empty store and the main run loop
    // advances one step.
    void SetUp() override {
        ServiceLaunchFixture::SetUp();
        ASSERT_TRUE(librarytest::drainTasks());
        librarytest::clearLibrary();
        launch();
        RunLoop::main().advance(1);
    }
    // The screen is dropped first, and faults are cleared before draining, because a stall
    // injected by a test keeps its operation from finishing. EXPECT rather than ASSERT lets the
    // cleanup that follows still run.
    void TearDown() override {
        screen_.reset();
        libraryService().clearFaults();
        EXPECT_TRUE(librarytest::drainTasks());
        librarytest::clearLibrary();
        ServiceLaunchFixture::TearDown();
    }
    // Selects the tasks group in the side bar and takes the slide's first controller, which must
    // be a TaskTableViewController. Calling view() loads it, and one run-loop step lets the table
    // fill.
    void open() {
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_TASKS);
        screen_ = std::dynamic_pointer_cast<TaskTableViewController>(slide().getFirstViewController());
        ASSERT_TRUE(screen_);
        screen_->view();
        RunLoop::main().advance(1);
    }
    // Header titles in section order. Names may repeat, as several sections are titled 準備中.
    std::vector<std::string> sectionNames() {
        std::vector<std::string> out;
        auto table = screen_->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) out.push_back(screen_->titleForHeaderInSection(*table, s));
        return out;
    }
    // Scrolls first, because cellForRowAtIndexPath answers null for a row off screen (checked
    // below). The result is null if the cell is not a TaskCell.
    std::shared_ptr<TaskCell> cellAt(const IndexPath& p) {
        ui::TestDriver().scrollToRow(*screen_->tableView(), p);
        return std::dynamic_pointer_cast<TaskCell>(screen_->tableView()->cellForRowAtIndexPath(p));
    }
    // Row texts, section by section: "movieId state".
    std::vector<std::string> rows() {
        // A missing cell becomes "?", so the list always has one entry per row.
        std::vector<std::string> out;
        auto table = screen_->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
                auto cell = cellAt(IndexPath::forRow(r, s));
                out.push_back(cell ? cell->movieIdLabel()->text() + " " + cell->taskLabel()->text() : "?");
            }
        return out;
    }
    // Writes through the shared TaskManager with only movieId and taskStatus, the same path that
    // moves rows live.
    void setState(const std::string& movieId, int state) {
        TaskManager::sharedManager().updateTask(Value::dict({{"movieId", movieId}, {"taskStatus", state}}));
    }
    std::shared_ptr<TaskTableViewController> screen_;
};

// Values below 1 show one decimal, so 0.9999 rounds to "100.0%", while exactly 1.0 gives "100%".
TEST(TaskCellText, PercentagesOfTheBar) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0%"}, {0.425, "42.5%"}, {0.999, "99.9%"}, {0.9999, "100.0%"}, {1.0, "100%"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(TaskCell::percentText(value), text) << value;
}

TEST_F(TaskListTest, SectionsFollowTheOrderOfStatesAndTheManagersWrites) {
    // Listed oldest first: t below gives sm21 1000 up to sm12 1007, so any order within a state
    // would show as newest first.
    const std::pair<const char*, int> tasks[] = {{"sm21", TASK_STATE_DOWNLOAD_FINISHED}, {"sm13", TASK_STATE_ACCOUNT_ERROR},
                                                 {"sm11", TASK_STATE_DOWNLOAD_ERROR},    {"sm4", TASK_STATE_DOWNLOAD_RETRY},
                                                 {"sm3", TASK_STATE_FINISHED},           {"sm2", TASK_STATE_TRANSCODE},
                                                 {"sm1", TASK_STATE_DOWNLOAD},           {"sm12", TASK_STATE_TRANSCODE_ERROR}};
    double t = 1000;
    for (const auto& [id, state] : tasks) addTaskRow(id, state, t++);
    open();
    EXPECT_EQ(screen_->title(), "タスク");
    EXPECT_EQ(screen_->view()->frame().width(), 500);
    EXPECT_EQ(screen_->tableView()->rowHeight(), 86);
    // States 4 and 21 share the name of state 0 but sort after the errors: sections of their own.
    EXPECT_EQ(sectionNames(), (std::vector<std::string>{"ダウンロード中", "変換中", "完了", "準備中", "エラー", "準備中"}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"sm1 ダウンロード中...", "sm2 変換中...", "sm3 完了", "sm4 リトライ",
                                                "sm11 ダウンロードエラー", "sm12 変換エラー", "sm13 アカウントエラー",
                                                "sm21 ダウンロード完了"}))
        << "by state, newest first within a state";

    // The manager's writes move rows live; a section that empties goes.
    setState("sm1", TASK_STATE_FINISHED);
    setState("sm2", TASK_STATE_FINISHED);
    EXPECT_EQ(sectionNames(), (std::vector<std::string>{"完了", "準備中", "エラー", "準備中"}));
    // sm1 is the newest of the three finished tasks, so it leads.
    EXPECT_EQ(rows().front(), "sm1 完了");
    // A READY task at 2000 opens its own 準備中 section at the front.
    addTaskRow("sm0", TASK_STATE_READY, 2000);
    EXPECT_EQ(sectionNames(), (std::vector<std::string>{"準備中", "完了", "準備中", "エラー", "準備中"}));
}

// A task whose operation is queued and stuck on its first request, so that it stays.
class RunningTaskTest : public TaskListTest {
protected:
    // Adds the row as READY, hands it to the manager, and answers its operation found by movieId.
    // Callers assert on this result, since it may be null.
    std::shared_ptr<TaskOperation> startStuck(const std::string& movieId, double createdAt) {
        auto task = addTaskRow(movieId, TASK_STATE_READY, createdAt);
        TaskManager::sharedManager().addTaskOperation(task);
        return TaskManager::sharedManager().taskOperationFromMovieId(movieId);
    }
    void SetUp() override {
        TaskListTest::SetUp();
        // Every request path under "/" stalls, so the operation stays alive and its bar moves only
        // through updateProgress.
        libraryService().injectFault("/", fakeservice::Fault::stall(6));
    }
};

TEST_F(RunningTaskTest, TheBarFollowsItsOwnTasksOperationOnly) {
    // At 5000 it is newer than every other row and alone in section 0, row 0. The thirty finished
    // rows in section 1 make the table long enough to scroll it away.
    auto running = startStuck("sm100", 5000);
    ASSERT_TRUE(running);
    for (int i = 0; i < 30; ++i) addTaskRow("sm" + std::to_string(200 + i), TASK_STATE_FINISHED, 1000 + i);
    open();
    auto cell = cellAt(IndexPath::forRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->movieIdLabel()->text(), "sm100");
    // A cell that has never been updated shows "0%", while updateProgress(0) gives "0.0%".
    EXPECT_EQ(cell->progressLabel()->text(), "0%") << "a new cell before its bar first moves";
    const std::pair<float, const char*> steps[] = {{0.0f, "0.0%"}, {0.425f, "42.5%"}, {0.999f, "99.9%"}, {1.0f, "100%"}};
    for (const auto& [value, text] : steps) {
        running->updateProgress(value);
        EXPECT_FLOAT_EQ(cell->taskProgressView()->progress(), value);
        EXPECT_EQ(cell->progressLabel()->text(), text);
    }
    // This value is overwritten by 0.6 before the row comes back, so 60.0% is expected there.
    running->updateProgress(0.25f);

    // The cell scrolls away and comes back for a finished task: the running operation no
    // longer reaches it, and it shows 0 for a task without an operation.
    const int last = screen_->tableView()->numberOfRowsInSection(1) - 1;
    auto bottom = cellAt(IndexPath::forRow(last, 1));
    ASSERT_TRUE(bottom);
    ASSERT_FALSE(screen_->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0))) << "the first row is off screen";
    // Searches the visible cells for the very object that showed sm100. The test relies on the
    // table reusing it for a finished row.
    bool reused = false;
    for (const auto& visible : screen_->tableView()->visibleCells()) {
        auto c = std::dynamic_pointer_cast<TaskCell>(visible);
        if (c.get() != cell.get()) continue;
        reused = true;
        EXPECT_NE(c->movieIdLabel()->text(), "sm100");
        EXPECT_EQ(c->progressLabel()->text(), "0%");
        EXPECT_FLOAT_EQ(c->taskProgressView()->progress(), 0);
    }
    ASSERT_TRUE(reused) << "the first row's cell is used again further down";
    // This update goes to sm100's operation while its old cell shows another task, and must leave
    // that cell untouched.
    running->updateProgress(0.6f);
    EXPECT_EQ(cell->progressLabel()->text(), "0%") << "the old operation drives a reused cell";
    EXPECT_FLOAT_EQ(cell->taskProgressView()->progress(), 0);

    // Back on screen, the running task's row shows its latest value and follows it again.
    auto again = cellAt(IndexPath::forRow(0, 0));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->progressLabel()->text(), "60.0%");
    running->updateProgress(0.75f);
    EXPECT_EQ(again->progressLabel()->text(), "75.0%");
}

// Titles are given so they appear in the image. sm7 is moved to DOWNLOAD while its operation
// stalls at 42.5%, and one run-loop step lets it draw before the window is captured.
TEST_F(RunningTaskTest, SnapshotOfARunningDownload) {
    addTaskRow("sm9", TASK_STATE_FINISHED, 1000, "保存済みの動画");
    addTaskRow("sm8", TASK_STATE_DOWNLOAD_ERROR, 1001, "取得できなかった動画");
    auto running = startStuck("sm7", 5000);
    ASSERT_TRUE(running);
    setState("sm7", TASK_STATE_DOWNLOAD);
    open();
    running->updateProgress(0.425f);
    RunLoop::main().advance(1);
    testsupport::expectSnapshot(*delegate_->window(), "task-list-running");
}

TEST_F(TaskListTest, ARetryAsksFirstAndRetriesTheTappedTaskIfItStillFailed) {
    // The stall keeps the retried sm11 from finishing, so it stays 準備中... for the checks below.
    libraryService().injectFault("/", fakeservice::Fault::stall(6));
    addTaskRow("sm11", TASK_STATE_DOWNLOAD_ERROR, 1000);
    addTaskRow("sm3", TASK_STATE_FINISHED, 1001);
    open();
    ui::TestDriver driver;
    auto table = screen_->tableView();
    // Finished and running rows do nothing when tapped.
    table->tapRowAtIndexPath(IndexPath::forRow(0, 0));
    EXPECT_FALSE(driver.visibleAlert());

    table->tapRowAtIndexPath(IndexPath::forRow(0, 1));
    auto alert = driver.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "リトライの確認");
    EXPECT_EQ(alert->message(), "選択タスクをリトライしますか？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "キャンセル");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "リトライ");
    // Button 0 cancels, and the failed row stays as it was.
    ASSERT_TRUE(driver.answerAlert(0));
    EXPECT_EQ(rows().back(), "sm11 ダウンロードエラー");

    // A newer failure takes the tapped row's place while the alert is up: the task that
    // was tapped is retried, not the row now there.
    table->tapRowAtIndexPath(IndexPath::forRow(0, 1));
    // sm12 at 2000 is newer, so it takes row 0 of the error section while the alert for sm11 is
    // still up.
    addTaskRow("sm12", TASK_STATE_DOWNLOAD_ERROR, 2000);
    ASSERT_TRUE(driver.answerAlert(1));
    // sm11 now leads in its own section, which pushes the error section to index 2.
    EXPECT_EQ(rows(), (std::vector<std::string>{"sm11 準備中...", "sm3 完了", "sm12 ダウンロードエラー"}));
    EXPECT_TRUE(TaskManager::sharedManager().taskOperationFromMovieId("sm11"));
    EXPECT_FALSE(TaskManager::sharedManager().taskOperationFromMovieId("sm12"));

    // A failed task that finished meanwhile is not started again.
    auto errorRow = IndexPath::forRow(0, 2);
    table->tapRowAtIndexPath(errorRow);
    ASSERT_TRUE(driver.visibleAlert());
    // The task changes state between the tap and the answer, so the retry must check it again.
    setState("sm12", TASK_STATE_FINISHED);
    ASSERT_TRUE(driver.answerAlert(1));
    EXPECT_FALSE(TaskManager::sharedManager().taskOperationFromMovieId("sm12"));
    // sm11 is row 0; among finished tasks sm12 (2000) comes before sm3 (1001).
    EXPECT_EQ(rows()[1], "sm12 完了");
}

TEST_F(TaskListTest, ChosenTasksAreDeletedAfterTheConfirmationEvenWhenRowsMoved) {
    // sm10 to sm13 at 1000 to 1003 show newest first: sm13, sm12, sm11, sm10.
    for (int i = 0; i < 4; ++i) addTaskRow("sm" + std::to_string(10 + i), TASK_STATE_FINISHED, 1000 + i);
    open();
    ui::TestDriver driver;
    auto table = screen_->tableView();
    EXPECT_TRUE(screen_->deleteButton()->isHidden());
    // Outside edit mode the hidden delete button does nothing.
    screen_->deleteButton()->tap();
    EXPECT_FALSE(driver.visibleAlert());
    screen_->editButton()->tap();
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(screen_->editButton()->currentTitle(), "編集終了");
    EXPECT_FALSE(screen_->deleteButton()->isHidden());
    screen_->deleteButton()->tap();
    EXPECT_FALSE(driver.visibleAlert()) << "nothing chosen, nothing asked";

    table->tapRowAtIndexPath(IndexPath::forRow(1, 0));  // sm12
    table->tapRowAtIndexPath(IndexPath::forRow(3, 0));  // sm10
    ASSERT_EQ(screen_->selectedRows().size(), 2u);
    // A new finished task lands above the chosen rows: the chosen tasks stay chosen.
    addTaskRow("sm99", TASK_STATE_FINISHED, 3000);
    auto marked = table->indexPathsForSelectedRows();
    EXPECT_EQ(marked, (std::vector<IndexPath>{IndexPath::forRow(2, 0), IndexPath::forRow(4, 0)}));

    screen_->deleteButton()->tap();
    auto alert = driver.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "削除の確認");
    EXPECT_EQ(alert->message(), "本当に削除してもよろしいですか？");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "削除する");
    // Button 0 cancels, and all five rows remain.
    ASSERT_TRUE(driver.answerAlert(0));
    EXPECT_EQ(rows().size(), 5u);
    screen_->deleteButton()->tap();
    ASSERT_TRUE(driver.answerAlert(1));
    // Only the two chosen tasks are gone, even though their rows moved.
    EXPECT_EQ(rows(), (std::vector<std::string>{"sm99 完了", "sm13 完了", "sm11 完了"}));
    EXPECT_TRUE(screen_->selectedRows().empty());
    EXPECT_TRUE(table->isEditing()) << "the edit mode stays";

    screen_->editButton()->tap();
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(screen_->editButton()->currentTitle(), "タスクの編集");
    EXPECT_TRUE(screen_->deleteButton()->isHidden());
}

TEST_F(TaskListTest, DeleteAllFinishedAsksAndLeavesTheOthers) {
    open();
    ui::TestDriver driver;
    // With no rows at all, tapping asks nothing.
    screen_->deleteAllButton()->tap();
    EXPECT_FALSE(driver.visibleAlert()) << "an empty list asks nothing";

    addTaskRow("sm1", TASK_STATE_DOWNLOAD_ERROR, 1000);
    addTaskRow("sm2", TASK_STATE_DOWNLOAD_FINISHED, 1001);
    // Neither DOWNLOAD_ERROR nor DOWNLOAD_FINISHED counts as finished, so confirming removes no
    // row.
    screen_->deleteAllButton()->tap();
    ASSERT_TRUE(driver.visibleAlert()) << "asked even when nothing is finished";
    ASSERT_TRUE(driver.answerAlert(1));
    EXPECT_EQ(rows().size(), 2u);

    addTaskRow("sm3", TASK_STATE_FINISHED, 1002);
    addTaskRow("sm4", TASK_STATE_FINISHED, 1003);
    screen_->deleteAllButton()->tap();
    // Cancelling keeps both new finished rows.
    ASSERT_TRUE(driver.answerAlert(0));
    EXPECT_EQ(rows().size(), 4u);
    screen_->deleteAllButton()->tap();
    ASSERT_TRUE(driver.answerAlert(1));
    // Only the two FINISHED tasks were deleted.
    EXPECT_EQ(rows(), (std::vector<std::string>{"sm1 ダウンロードエラー", "sm2 ダウンロード完了"}));
}

}  // namespace
