// The information list and the settings dialog as the renderer draws them.
#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/UserConfig.h"
#include "core/models/Information.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/RunLoop.h"
#include "screens/library/InformationTableViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/screens/library/LibraryTestFixture.h"
#include "tests/support/Snapshot.h"

namespace {

using foundation::Date;
using foundation::RunLoop;
using foundation::Value;

// Sets the time zone to UTC before launch so that the list's dates draw the same wherever the
// snapshot is compared.
class LibrarySnapshotTest : public ServiceLaunchFixture {
protected:
    void SetUp() override {
        ServiceLaunchFixture::SetUp();
        foundation::locale::setCurrentTimeZone("UTC");
        launch();
        RunLoop::main().advance(1);
    }
    void TearDown() override {
        foundation::locale::setCurrentTimeZone("");
        ServiceLaunchFixture::TearDown();
    }
};

TEST_F(LibrarySnapshotTest, InformationList) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("Information"));
    // Clears the stored notices first so that only the three below are shown. The deletions are
    // saved with the inserts by the single save that follows.
    for (auto& o : context->executeFetchRequest({"Information", {}, {}, 0})) context->deleteObject(o);
    // Times are seconds since 1970, drawn in UTC because of the fixture's time zone.
    const std::pair<const char*, double> notices[] = {
        {"バージョン 1.1 を公開しました", 1326596400}, {"新年のごあいさつ", 1325377800}, {"メンテナンスのお知らせ", 1324000000}};
    for (const auto& [title, when] : notices) {
        auto info = context->insert<Information>("Information");
        info->setTitle(title);
        info->setBody("<p>本文</p>");
        info->setCreatedAt(Date{when});
    }
    ASSERT_TRUE(context->save());
    // Fetched a minute ago: the list shows the stored notices and asks for nothing.
    UserConfig::saveConfig("INFO_LAST_CHECKED", Value(Date{Date::now().secondsSince1970 - 60}));
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_INFORMATION);
    auto list = std::dynamic_pointer_cast<InformationTableViewController>(slide().getFirstViewController());
    ASSERT_TRUE(list);
    list->view();
    // Waits up to 30 seconds for single-line separators, which mark the end of the list's load.
    // The extra second after that lets drawing settle before the snapshot.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return list->tableView()->separatorStyle() == ui::TableViewCellSeparatorStyle::SingleLine;
    }, 30));
    RunLoop::main().advance(1);
    testsupport::expectSnapshot(*delegate_->window(), "information-list");
    // Removes the notices again so that later tests do not find them in the shared store.
    for (auto& o : context->executeFetchRequest({"Information", {}, {}, 0})) context->deleteObject(o);
    context->save();
}

TEST_F(LibrarySnapshotTest, SettingsDialog) {
    // Row 8 of the side bar opens the settings dialog, which the side bar controller then holds as
    // its modal view controller.
    delegate_->sideBarTableViewController()->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(8, 0));
    RunLoop::main().advance(1);
    auto dialog = delegate_->sideBarTableViewController()->modalViewController();
    ASSERT_TRUE(dialog);
    testsupport::expectSnapshot(*delegate_->window(), "settings-dialog");
    // Closes the dialog through its own content so that it does not stay over the window for the
    // next test.
    dialog->modalContentViewController()->doClose();
    RunLoop::main().advance(1);
}

}  // namespace
