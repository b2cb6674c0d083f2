// The program as users try it: started by the run script beside the sample service, ended by
// a TERM that the script hands on, so that the program saves and leaves cleanly, through its
// termination steps.
#include <signal.h>

#include <filesystem>

#include "RoadFixture.h"
#include "core/DataManager.h"
#include "core/models/TaskCache.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace roads {
namespace {

using StartRoadTest = RoadTest;

TEST_F(StartRoadTest, TheRunScriptStartsTheProgramBesideTheSampleServiceAndHandsOnTheStop) {
    auto window = start();
    ASSERT_TRUE(window->started()) << window->log();
    EXPECT_GT(window->samplePort(), 0);
    cairo_surface_t* first = window->screenshot("first");
    EXPECT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(first);
    // The script's own TERM reaches the program, which ends as it does when the system stops it.
    EXPECT_EQ(window->stop(), 0) << window->log();
    EXPECT_NE(window->log().find("sample service: account"), std::string::npos) << window->log();
}

std::shared_ptr<store::ManagedObjectContext> storeOf(const std::string& home) {
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    if (!coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite")) return nullptr;
    return store::ManagedObjectContext::create(coordinator);
}

std::vector<std::string> storedTasks(const std::string& home) {
    std::vector<std::string> ids;
    if (auto context = storeOf(home))
        for (const auto& task : context->fetch<TaskCache>({"TaskCache", {}, {}, 0})) ids.push_back(task->movieId());
    return ids;
}

// A home whose last run left a finished task, with finished tasks removed at the end of a run:
// the TERM that ends this run removes it (and the task list still had it while running).
TEST_F(StartRoadTest, TermEndsThroughTheTerminationStepsAndRemovesFinishedTasks) {
    std::filesystem::create_directories(home() + "/Documents");
    {
        auto context = storeOf(home());
        ASSERT_TRUE(context);
        auto task = context->insert<TaskCache>("TaskCache");
        task->setMovieId("sm9");
        task->setTaskStatus(TASK_STATE_FINISHED);
        task->setCreatedAt(foundation::Date::now());
        ASSERT_TRUE(context->save());
    }
    {
        foundation::UserDefaults settings(home() + "/Documents/Preferences.json");
        settings.setObject("AUTOREMOVE_TASK", foundation::Value(true));
        ASSERT_TRUE(settings.synchronize());
    }
    ASSERT_EQ(storedTasks(home()), std::vector<std::string>{"sm9"});
    auto window = start();
    ASSERT_TRUE(window->started()) << window->log();
    EXPECT_EQ(storedTasks(home()), std::vector<std::string>{"sm9"}) << "kept while the program runs";
    EXPECT_EQ(window->stop(), 0) << window->log();
    EXPECT_TRUE(storedTasks(home()).empty()) << "the finished task goes at termination; output:\n" << window->log();
}

}  // namespace
}  // namespace roads
