// The real program in a window under Xvfb, against the local service: a TERM that comes while
// a hostile notice feed is being stored ends the program through its termination steps
// (exit code 0), not through the stuck-thread exit, and the store stays readable.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "tests/fake_service/FakeService.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ProgramWindow;

// Notices stored so far, read past the program through a connection of our own; -1 while
// the store cannot be read.
long storedNotices(const std::string& storeFile) {
    sqlite3* db = nullptr;
    long n = -1;
    if (sqlite3_open_v2(storeFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"Information\"", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = static_cast<long>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

TEST(InformationWindowTest, ATermWhileAHostileFeedIsStoredEndsTheProgramThroughItsTerminationSteps) {
    if (auto why = ProgramWindow::unavailable()) GTEST_SKIP() << *why;
    // 30,000 items of 1.6 MB: one save after each on the main thread.
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><information>";
    for (int i = 0; i < 30000; ++i)
        feed += "<item createdAt=\"2012/01/01 00:00:00\" title=\"t" + std::to_string(i) + "\">" + std::string(12, 'b') + "</item>";
    feed += "</information>";
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    service.serveXml("/information.xml", feed);
    ProgramWindow::Options options;
    options.environment = service.environment();
    const std::string home = testsupport::makeTempDir("ornivo-notices-home");
    options.environment.push_back({"ORNIVO_HOME", home});
    ProgramWindow window(options);
    ASSERT_TRUE(window.started()) << window.log();

    window.clickAt(130, 345);  // お知らせ
    // The first notices are in the store: the replacement runs.
    bool storing = false;
    for (int i = 0; i < 600 && !storing; ++i) {
        storing = storedNotices(home + "/Documents/MovieManage.sqlite") > 0;
        if (!storing) usleep(50 * 1000);
    }
    ASSERT_TRUE(storing) << "the feed was never stored; requests: " << service.requests("/information.xml").size() << "\n"
                         << window.log();
    EXPECT_EQ(window.stop(), 0) << window.log();
    EXPECT_EQ(window.log().find("not ended in time"), std::string::npos) << window.log();
    EXPECT_GT(storedNotices(home + "/Documents/MovieManage.sqlite"), 0);
}

}  // namespace
