// Start-up and termination against the real store, caches folder and task engine: the
// system folders, the registered user agent, stored tasks queued again, finished tasks
// deleted at termination; and the touches that the root controller passes to the side bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/DataManager.h"
#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/models/MovieFolder.h"
#include "core/models/TaskCache.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TestDriver.h"
#include "screens/shell/LoadingViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "ShellTestFixture.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;

std::shared_ptr<store::ManagedObjectContext> context(const char* area) {
    return DataManager::sharedManager().managedObjectContext(std::string(area));
}

struct FolderRow {
    std::string path;
    std::int64_t sortIndex;
    bool isSystem;
    friend bool operator==(const FolderRow&, const FolderRow&) = default;
};

std::ostream& operator<<(std::ostream& os, const FolderRow& r) {
    return os << "{" << r.path << " " << r.sortIndex << (r.isSystem ? " system" : "") << "}";
}

// Every folder row, by path.
std::vector<FolderRow> folderRows() {
    store::FetchRequest request;
    request.entityName = "MovieFolder";
    std::vector<FolderRow> rows;
    for (auto& f : context("Folder")->fetch<MovieFolder>(request)) {
        EXPECT_TRUE(f->createdAt()) << f->path();
        rows.push_back({f->path(), f->sortIndex(), f->isSystem()});
    }
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return rows;
}

void storeTask(const std::string& movieId, std::int64_t state) {
    auto c = context("Task");
    auto row = c->insert<TaskCache>("TaskCache");
    row->setMovieId(movieId);
    row->setTaskStatus(state);
    row->setCreatedAt(foundation::Date::now());
    ASSERT_TRUE(c->save());
}

std::vector<std::string> storedTaskIds() {
    store::FetchRequest request;
    request.entityName = "TaskCache";
    std::vector<std::string> ids;
    for (auto& t : context("Task")->fetch<TaskCache>(request)) ids.push_back(t->movieId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void clearRows(const char* area, const char* entity) {
    auto c = context(area);
    store::FetchRequest request;
    request.entityName = entity;
    for (auto& o : c->executeFetchRequest(request)) c->deleteObject(o);
    ASSERT_TRUE(c->save());
}

// The store stays open for the whole test program: each test starts from empty folder and
// task tables, as a first start does.
class StartupTest : public LaunchFixture {
protected:
    void SetUp() override {
        LaunchFixture::SetUp();
        clearRows("Folder", "MovieFolder");
        clearRows("Task", "TaskCache");
    }
    void TearDown() override {
        // No operation outlives its test; cancelled ones leave the queue once the main loop
        // has served what they handed it.
        auto& queue = TaskManager::sharedManager().taskOperationQueue();
        queue.cancelAllOperations();
        EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return queue.operationCount() == 0; }, 30));
        LaunchFixture::TearDown();
    }
};

TEST_F(StartupTest, FirstStartMakesTheSystemFoldersAndRegistersOnlyDirectories) {
    const std::string caches = UtilEx::cachesDirectory();
    fs::create_directories(caches + "/Movies/Anime");
    std::ofstream(caches + "/Movies/notes.txt") << "not a folder";
    launch();
    EXPECT_EQ(folderRows(), (std::vector<FolderRow>{{".all", 0, true},
                                                    {"Movies/Anime", 0, false},
                                                    {"Movies/Downloaded", 1, true},
                                                    {"Movies/Encoded", 2, true}}));
    EXPECT_TRUE(fs::is_directory(caches + "/Movies/Downloaded"));
    EXPECT_TRUE(fs::is_directory(caches + "/Movies/Encoded"));
    EXPECT_FALSE(fs::exists(caches + "/.all"));

    // Once per store: a directory made later is not registered by another start.
    fs::create_directories(caches + "/Movies/Later");
    OrnivoAppDelegate::createDefaultDatas(*context("Folder"), caches);
    EXPECT_EQ(folderRows().size(), 4u);
}

TEST_F(StartupTest, AFailedFolderFetchMakesNoFolderAndNoDirectory) {
    // A store that could not be opened: the fetch fails, and nothing is made on a guess.
    auto closed = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    auto unopened = store::ManagedObjectContext::create(closed);
    const std::string caches = testsupport::makeTempDir("ornivo-caches");
    fs::create_directories(caches + "/Movies/Anime");
    OrnivoAppDelegate::createDefaultDatas(*unopened, caches);
    EXPECT_FALSE(unopened->hasChanges());
    EXPECT_FALSE(fs::exists(caches + "/Movies/Downloaded"));
    EXPECT_FALSE(fs::exists(caches + "/Movies/Encoded"));
    fs::remove_all(caches);
}

TEST_F(StartupTest, StartUpRegistersTheDesktopUserAgent) {
    launch();
    EXPECT_EQ(foundation::UserDefaults::standard()->objectForKey("UserAgent").str(),
              std::string(ServiceURLs::DesktopUserAgent));
}

TEST_F(StartupTest, StartUpQueuesStoredTasksAgain) {
    storeTask("sm9", TASK_STATE_READY);
    storeTask("sm10", TASK_STATE_FINISHED);
    storeTask("sm11", TASK_STATE_DOWNLOAD_ERROR);
    auto& manager = TaskManager::sharedManager();
    ASSERT_EQ(manager.taskOperationQueue().operationCount(), 0u);
    launch();
    EXPECT_TRUE(manager.taskOperationFromMovieId("sm9"));
    EXPECT_FALSE(manager.taskOperationFromMovieId("sm10"));  // done: nothing to resume
    EXPECT_FALSE(manager.taskOperationFromMovieId("sm11"));  // failed: waits for a retry
}

TEST_F(StartupTest, TerminationDeletesFinishedTasksOnlyWhenAsked) {
    launch();
    for (bool autoremove : {false, true}) {
        SCOPED_TRACE(autoremove ? "AUTOREMOVE_TASK on" : "AUTOREMOVE_TASK off");
        storeTask("sm1", TASK_STATE_FINISHED);
        storeTask("sm2", TASK_STATE_DOWNLOAD_ERROR);
        UserConfig::saveConfig("AUTOREMOVE_TASK", Value(autoremove));
        ui::Application::shared().setApplicationIconBadgeNumber(4);
        ui::Application::shared().terminate();
        EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
        const std::vector<std::string> left = autoremove ? std::vector<std::string>{"sm2"}
                                                         : std::vector<std::string>{"sm1", "sm2"};
        EXPECT_EQ(storedTaskIds(), left);
        for (auto& id : storedTaskIds()) TaskManager::sharedManager().deleteTaskCache(id);
    }
}

// A tap on the side bar's strip reaches the side bar only when nothing covers it: no
// full-screen overlay (tag 302) on the root view and no panel under the finger.
enum class Cover { Nothing, TaggedView, BusyBox, StackedPanel };

struct TouchCase {
    const char* name;
    Cover cover;
    bool forwarded;
};

void PrintTo(const TouchCase& c, std::ostream* os) { *os << c.name; }

class TouchForwarding : public LaunchFixture, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(TouchForwarding, TapOnTheStrip) {
    launch();
    UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", Value(true));
    auto root = delegate_->viewController()->view();
    std::shared_ptr<LoadingViewController> busy;
    switch (GetParam().cover) {
        case Cover::Nothing: break;
        case Cover::TaggedView: {
            // Small and untouchable: only its tag keeps the touch from the side bar.
            auto overlay = ui::View::make(graphics::Rect(0, 0, 10, 10));
            overlay->setUserInteractionEnabled(false);
            overlay->setTag(VIEW_TAG_FULLSCREEN_OVERLAY);
            root->addSubview(overlay);
            break;
        }
        case Cover::BusyBox:
            busy = std::make_shared<LoadingViewController>();
            busy->showDialogView();
            break;
        case Cover::StackedPanel:
            slide().addSlideViewController(std::make_shared<TestPanel>(500, "二"), GROUP_TAG_RANKING, false);
            ASSERT_TRUE(slide().hitTestViewController({100, 125}));
            break;
    }
    ui::TestDriver().tap({100, 125});  // the browser row: rows are 50 high
    bool forwarded = GetParam().forwarded;
    EXPECT_EQ(slide().currentGroupTag(), forwarded ? GROUP_TAG_BROWSER : GROUP_TAG_RANKING);
    EXPECT_EQ(delegate_->sideBarTableViewController()->cellForTag(GROUP_TAG_BROWSER)->selectedItem(), forwarded);
    EXPECT_EQ(delegate_->sideBarTableViewController()->cellForTag(GROUP_TAG_RANKING)->selectedItem(), !forwarded);
}

INSTANTIATE_TEST_SUITE_P(Covers, TouchForwarding,
                         ::testing::Values(TouchCase{"Uncovered", Cover::Nothing, true},
                                           TouchCase{"TaggedOverlay", Cover::TaggedView, false},
                                           TouchCase{"BusyBox", Cover::BusyBox, false},
                                           TouchCase{"StackedPanel", Cover::StackedPanel, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
