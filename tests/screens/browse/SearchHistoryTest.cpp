// The search screen: searches from the bar open their results and are remembered once per
// text and kind, the history's two sections follow the store through the fetched-results
// controller, and entries are marked and deleted in the edit mode or all at once, each
// after a confirmation.
#include "BrowseTestFixture.h"
#include "core/DataManager.h"
#include "engine/DataWrapper.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/browse/SearchMovieTableViewController.h"

namespace browsetest {
namespace {

// Clears the search history after launch and again in teardown, so no entry carries over between
// tests. It also opens the search group and keeps its first panel as screen_.
class SearchHistoryTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        launch();
        DataWrapper::deleteAllHistory();
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
        screen_ = std::dynamic_pointer_cast<SearchMovieTableViewController>(slide().getFirstViewController());
        ASSERT_TRUE(screen_);
    }
    void TearDown() override {
        // The fixture's reference to the screen is released before the history is cleared and the
        // base teardown runs.
        screen_.reset();
        DataWrapper::deleteAllHistory();
        BrowseTest::TearDown();
    }
    // Types into the bar and presses the search key, with the kind chosen first.
    void search(const std::string& text, int type) {
        // The kind is chosen before the text is set and the search key pressed, so the search uses
        // it. becomeFirstResponder lets the tests check that the keyboard closes again.
        screen_->typeSegmented()->tapSegment(type);
        auto bar = screen_->searchBar();
        bar->becomeFirstResponder();
        bar->setText(text);
        bar->tapSearchButton();
    }
    std::vector<std::string> section(int s) {
        std::vector<std::string> out;
        auto table = screen_->tableView();
        // Each row is scrolled into view before its cell is asked for, since rows off screen have
        // no cell. "?" marks a missing cell.
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
            ui::TestDriver().scrollToRow(*table, ui::IndexPath::forRow(r, s));
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(r, s));
            out.push_back(cell ? cell->textLabel()->text() : "?");
        }
        return out;
    }
    std::shared_ptr<SearchMovieListViewController> latestResults() { return topPanel<SearchMovieListViewController>(GROUP_TAG_SEARCH); }
    // Finishes whatever the opened results screens are loading.
    void finishLoads() { ASSERT_TRUE(settle()); }

    std::shared_ptr<SearchMovieTableViewController> screen_;
};

TEST_F(SearchHistoryTest, ASearchOpensItsResultsAndIsRememberedOncePerTextAndKind) {
    EXPECT_EQ(screen_->title(), "動画を探す");
    EXPECT_EQ(screen_->tableView()->numberOfSections(), 2);
    search("猫", 0);
    auto results = latestResults();
    ASSERT_TRUE(results);
    // The results title is the text followed by キーワード for a keyword search, or タグ for a tag
    // search.
    EXPECT_EQ(results->title(), "猫キーワード");
    EXPECT_EQ(results->searchText(), "猫");
    EXPECT_EQ(results->selectedSegmentIndex(), 0);
    EXPECT_FALSE(screen_->searchBar()->isFirstResponder()) << "the keyboard closes";
    finishLoads();

    search("ピアノ", 0);
    finishLoads();
    auto context = DataManager::sharedManager().managedObjectContext(std::string("SearchHistory"));
    // Fetched by keyword and kind: exactly one keyword entry for 猫 exists.
    auto first = context->fetchTemplate("findByKeyword", Value::dict({{"keyword", "猫"}, {"searchType", Value(std::int64_t(0))}}));
    ASSERT_EQ(first.size(), 1u);
    auto createdAt = std::dynamic_pointer_cast<SearchHistory>(first[0])->createdAt();
    search("猫", 0);  // again: no second entry, and it keeps its place
    finishLoads();
    EXPECT_EQ(section(0), (std::vector<std::string>{"ピアノ", "猫"}));
    // Searching the same text and kind again adds no entry and keeps createdAt. So with the newest
    // first, ピアノ stays ahead of 猫.
    EXPECT_EQ(std::dynamic_pointer_cast<SearchHistory>(first[0])->createdAt(), createdAt);

    // The same text as a tag is an entry of its own and is listed in section 1.
    search("猫", 1);  // as a tag: an entry of its own in the other section
    EXPECT_EQ(latestResults()->title(), "猫タグ");
    EXPECT_EQ(latestResults()->selectedSegmentIndex(), 1);
    finishLoads();
    EXPECT_EQ(section(1), (std::vector<std::string>{"猫"}));
    EXPECT_EQ(screen_->titleForHeaderInSection(*screen_->tableView(), 0), "キーワード");
    EXPECT_EQ(screen_->titleForHeaderInSection(*screen_->tableView(), 1), "タグ");
}

TEST_F(SearchHistoryTest, EmptyTextSearchesNothingAndSpacesAreSearchedAsTyped) {
    size_t before = panels(GROUP_TAG_SEARCH).size();
    // Empty text opens no panel and stores nothing, but the keyboard still closes.
    search("", 0);
    EXPECT_EQ(panels(GROUP_TAG_SEARCH).size(), before);
    EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(screen_->searchBar()->isFirstResponder());
    search("   ", 0);
    finishLoads();
    // Spaces are not trimmed: they are stored and searched as typed.
    EXPECT_EQ(section(0), (std::vector<std::string>{"   "}));
    EXPECT_EQ(latestResults()->searchText(), "   ");
}

TEST_F(SearchHistoryTest, TagEntriesAloneFillSectionOneAndATapOpensATagSearch) {
    search("猫", 1);
    search("旅", 1);
    finishLoads();
    EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(section(1), (std::vector<std::string>{"旅", "猫"}));
    service().clearRequests();
    // Row 1 of section 1 is 猫, the older tag entry. It opens a tag search, which sends one request
    // under /tag/.
    screen_->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(1, 1));
    auto results = latestResults();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->title(), "猫タグ");
    finishLoads();
    EXPECT_EQ(count("/tag/"), 1u);
    // A first keyword search inserts into section 0; the tag rows stay where they are.
    search("ゲーム", 0);
    finishLoads();
    EXPECT_EQ(section(0), (std::vector<std::string>{"ゲーム"}));
    EXPECT_EQ(section(1), (std::vector<std::string>{"旅", "猫"}));
}

TEST_F(SearchHistoryTest, MarkedEntriesAreDeletedAfterTheConfirmationAndOnlyThose) {
    // Entries are newest first, so a, b, c, d are listed in reverse order.
    for (const char* text : {"a", "b", "c", "d"}) search(text, 0);
    finishLoads();
    ASSERT_EQ(section(0), (std::vector<std::string>{"d", "c", "b", "a"}));
    auto edit = screen_->editButton();
    EXPECT_TRUE(screen_->deleteButton()->isHidden());
    edit->tap();
    EXPECT_TRUE(screen_->tableView()->isEditing());
    EXPECT_EQ(edit->currentTitle(), "編集終了");
    EXPECT_FALSE(screen_->deleteButton()->isHidden());
    EXPECT_FALSE(screen_->deleteAllButton()->isHidden());

    size_t panelsBefore = panels(GROUP_TAG_SEARCH).size();
    ui::TestDriver driver;
    // The results panels cover the screen: its rows are tapped without the touches.
    screen_->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(1, 0));  // c
    screen_->tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(3, 0));  // a
    // In edit mode a tap marks the row instead of opening its results.
    EXPECT_EQ(panels(GROUP_TAG_SEARCH).size(), panelsBefore) << "a tap marks in edit mode";
    ASSERT_EQ(screen_->selectedRows().size(), 2u);
    // The first mark is c, the row tapped first.
    EXPECT_EQ(screen_->selectedRows()[0]->keyword(), "c");

    // Cancel deletes nothing and keeps the marks.
    screen_->deleteButton()->tap();
    auto alert = driver.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "削除の確認");
    EXPECT_EQ(alert->message(), "本当に削除してもよろしいですか？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "キャンセル");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "削除する");
    // Button 0 cancels.
    ASSERT_TRUE(driver.answerAlert(0));
    EXPECT_EQ(section(0).size(), 4u);
    EXPECT_EQ(screen_->selectedRows().size(), 2u);

    screen_->deleteButton()->tap();
    ASSERT_TRUE(driver.answerAlert(1));
    // Only c and a are removed, and d and b keep their order. The marks are cleared, but the edit
    // mode stays.
    EXPECT_EQ(section(0), (std::vector<std::string>{"d", "b"}));
    EXPECT_TRUE(screen_->selectedRows().empty());
    EXPECT_TRUE(screen_->tableView()->isEditing()) << "the edit mode stays";
    screen_->deleteButton()->tap();
    // With no marks, the delete button asks nothing.
    EXPECT_FALSE(driver.visibleAlert()) << "no marks, no alert";

    edit->tap();
    EXPECT_FALSE(screen_->tableView()->isEditing());
    // Leaving edit mode restores the button's title and hides the delete button.
    EXPECT_EQ(edit->currentTitle(), "検索履歴の編集");
    EXPECT_TRUE(screen_->deleteButton()->isHidden());
}

TEST_F(SearchHistoryTest, DeleteAllEmptiesBothSectionsAfterTheConfirmation) {
    ui::TestDriver driver;
    screen_->deleteAllButton()->tap();
    // Delete all on an empty history shows no confirmation.
    EXPECT_FALSE(driver.visibleAlert()) << "an empty history asks nothing";
    search("x", 0);
    search("y", 1);
    finishLoads();
    screen_->deleteAllButton()->tap();
    ASSERT_TRUE(driver.answerAlert(1));
    EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(1), 0);
    // Both sections remain, empty, so their headers stay.
    EXPECT_EQ(screen_->tableView()->numberOfSections(), 2) << "both headers stay";
}

}  // namespace
}  // namespace browsetest
