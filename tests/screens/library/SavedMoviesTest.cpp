// The saved-movies screen over the real store and real files: the one-time notice, the
// folder column with its counts and the movie list of the chosen folder, folders added
// (names checked) and deleted (only empty ones), movies deleted with their files, marks
// that follow their movies through live changes, and the folder picker's move.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/UserConfig.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/TestDriver.h"
#include "screens/browse/RankingCell.h"
#include "screens/library/MovieFolderSelectTableViewController.h"
#include "screens/library/MovieFolderTableViewController.h"
#include "screens/library/MovieFolderViewController.h"
#include "screens/library/MovieListTableViewController.h"
#include "screens/library/SavedMoviePage.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/screens/library/LibraryStore.h"
#include "tests/screens/library/LibraryTestFixture.h"
#include "tests/support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
using foundation::RunLoop;
using foundation::Value;
using librarytest::addMovie;
using librarytest::cachesPath;
using librarytest::readFile;
using ui::IndexPath;

// Movies added with these bytes get a real file at their path; movies added without them have no
// file, and readFile compares against them after a move.
const std::string kBytes = "movie bytes";

// Launches the app against the fake service with an empty library; each test then opens the
// saved-movies section itself.
class SavedMoviesTest : public ServiceLaunchFixture {
protected:
    void SetUp() override {
        ServiceLaunchFixture::SetUp();
        // Pending library tasks are drained before the store is cleared, so none of them can write
        // into the library after it has been emptied.
        ASSERT_TRUE(librarytest::drainTasks());
        librarytest::clearLibrary();
        launch();
        // Lets the main run loop run after the launch, so start-up work is done before the test
        // begins.
        RunLoop::main().advance(1);
    }
    void TearDown() override {
        // The screen is released before the library is cleared and the app is torn down, so it
        // does not outlive them.
        screen_.reset();
        librarytest::clearLibrary();
        ServiceLaunchFixture::TearDown();
    }
    // Opens the section; the one-time notice is answered unless asked to stay.
    void open(bool answerNotice = true) {
        // The section is reached through the side bar, as a user would reach it; the slide's first
        // controller is then taken as the screen.
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SAVED_MOVIES);
        screen_ = std::dynamic_pointer_cast<MovieFolderViewController>(slide().getFirstViewController());
        ASSERT_TRUE(screen_);
        // view() loads the screen, and the run-loop step lets the notice alert appear before it is
        // checked.
        screen_->view();
        RunLoop::main().advance(1);
        // Only the alert with the notice's title is answered; any other alert stays up for the
        // test to inspect.
        if (answerNotice && driver_.visibleAlert() && driver_.visibleAlert()->title() == "保存動画の確認") {
            ASSERT_TRUE(driver_.answerAlert(0));
        }
    }
    std::shared_ptr<ui::TableView> folders() { return screen_->movieFolderTableViewController()->tableView(); }
    std::shared_ptr<ui::TableView> movies() { return screen_->movieListTableViewController()->tableView(); }
    // "title 動画数：n" of every folder row, in order.
    std::vector<std::string> folderRows() {
        std::vector<std::string> out;
        auto t = folders();
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r) {
                // Each row is scrolled into view before its cell is read; a missing cell is
                // recorded as "?", so the result still has one entry per row.
                driver_.scrollToRow(*t, IndexPath::forRow(r, s));
                auto c = t->cellForRowAtIndexPath(IndexPath::forRow(r, s));
                out.push_back(c ? c->textLabel()->text() + " " + c->detailTextLabel()->text() : "?");
            }
        return out;
    }
    // Titles of every movie row in table order, read from each RankingCell's title label.
    std::vector<std::string> movieTitles() {
        std::vector<std::string> out;
        auto t = movies();
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r) {
                driver_.scrollToRow(*t, IndexPath::forRow(r, s));
                auto c = std::dynamic_pointer_cast<RankingCell>(t->cellForRowAtIndexPath(IndexPath::forRow(r, s)));
                out.push_back(c ? c->titleLabel()->text() : "?");
            }
        return out;
    }
    // Shows the folder of that path in the movie list, as a tap on its row does.
    void showFolder(const std::string& path) {
        auto t = folders();
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r) {
                // Rows are matched by folder path, not by position, because user folders follow
                // the system ones and shift as folders are added.
                auto f = screen_->movieFolderTableViewController()->folderAt(IndexPath::forRow(r, s));
                if (f && f->path() == path) {
                    t->tapRowAtIndexPath(IndexPath::forRow(r, s));
                    return;
                }
            }
        // A folder that is not found fails the test but lets it go on.
        ADD_FAILURE() << "no folder " << path;
    }
    // Same search as showFolder but without the tap; nullopt means the folder is not in the
    // column, which the deletion checks rely on.
    std::optional<IndexPath> folderRow(const std::string& path) {
        auto t = folders();
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r) {
                auto f = screen_->movieFolderTableViewController()->folderAt(IndexPath::forRow(r, s));
                if (f && f->path() == path) return IndexPath::forRow(r, s);
            }
        return std::nullopt;
    }
    // Matches by title through the list's own model, so the row is still found after rows shift,
    // as when a new movie sorts first.
    std::optional<IndexPath> movieRow(const std::string& title) {
        auto t = movies();
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r) {
                auto m = screen_->movieListTableViewController()->movieAt(IndexPath::forRow(r, s));
                if (m && m->title() == title) return IndexPath::forRow(r, s);
            }
        return std::nullopt;
    }
    // Opens the add popover, types the name into its field and calls addFolder directly, with the
    // add button as the sender.
    void addFolderNamed(const std::string& name) {
        screen_->addButton()->tap();
        ASSERT_TRUE(screen_->folderNameField());
        screen_->folderNameField()->setText(name);
        ui::Control& c = *screen_->addButton();
        screen_->addFolder(c);
    }
    // Held for the whole test and reset in TearDown.
    std::shared_ptr<MovieFolderViewController> screen_;
    // Reads and answers visible alerts, scrolls rows into view and taps them as touches.
    ui::TestDriver driver_;
};

TEST_F(SavedMoviesTest, TheNoticeIsShownOnceAndTheListStartsWithAllMovies) {
    // The config flag must be unset at the start, otherwise the notice would not be shown.
    ASSERT_FALSE(UserConfig::getConfig("ALERT_FOLDER").boolValue());
    // The notice is left up so that its texts can be read.
    open(false);
    auto notice = driver_.visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title(), "保存動画の確認");
    EXPECT_EQ(notice->message(), "ダウンロードした動画は一時的に保存されます。不定期に削除される場合がありますのでご注意ください。");
    EXPECT_EQ(notice->buttonTitleAtIndex(0), "OK");
    // The flag is already saved while the notice is still up, before any answer is given.
    EXPECT_TRUE(UserConfig::getConfig("ALERT_FOLDER").boolValue()) << "saved when shown";
    ASSERT_TRUE(driver_.answerAlert(0));
    EXPECT_EQ(screen_->title(), "保存動画");
    EXPECT_EQ(screen_->view()->frame().width(), 711);
    // The list starts on .all, the column's first row, and that row is selected.
    EXPECT_EQ(screen_->movieListTableViewController()->folderPath(), std::optional<std::string>(".all"));
    EXPECT_EQ(folders()->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath::forRow(0, 0)}));

    // Another screen of the same kind later: no notice.
    auto again = std::make_shared<MovieFolderViewController>();
    again->view();
    EXPECT_FALSE(driver_.visibleAlert());
}

TEST_F(SavedMoviesTest, FoldersCountAndListOnlyTheirOwnMovies) {
    // Movies are spread over both system folders and two user folders whose names are prefixes of
    // one another; a count by bare prefix would also put sm4 under ab.
    addMovie("sm1", "ダウンロードだけ", "Movies/Downloaded/sm1", &kBytes);
    addMovie("sm2", "変換済み", "Movies/Encoded/sm2.mp4", &kBytes);
    addMovie("sm3", "abの動画", "Movies/ab/sm3.mp4", &kBytes);
    addMovie("sm4", "abcの動画", "Movies/abc/sm4.mp4", &kBytes);
    open();
    addFolderNamed("ab");
    addFolderNamed("abc");
    // すべて counts 3 of the 4 movies, because the raw download in Downloaded is left out, as the
    // list below shows.
    EXPECT_EQ(folderRows(), (std::vector<std::string>{"すべて 動画数：3", "ダウンロード済み 動画数：1", "エンコード済み 動画数：1",
                                                      "ab 動画数：1", "abc 動画数：1"}));
    auto t = folders();
    // Section 0 holds the system folders and section 1 holds the user folders.
    EXPECT_EQ(screen_->movieFolderTableViewController()->titleForHeaderInSection(*t, 0), "システム");
    EXPECT_EQ(screen_->movieFolderTableViewController()->titleForHeaderInSection(*t, 1), "ユーザ");

    // "abcの動画" comes before "abの動画" because the order goes by bytes, and 'c' is below the UTF-8
    // bytes of 'の'.
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"abcの動画", "abの動画", "変換済み"})) << "all movies but raw downloads";
    showFolder("Movies/Downloaded");
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"ダウンロードだけ"}));
    showFolder("Movies/ab");
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"abの動画"}));
    auto list = screen_->movieListTableViewController();
    // Inside a user folder the list has no section index and an empty header, unlike the
    // all-movies view.
    EXPECT_TRUE(list->sectionIndexTitlesForTableView(*movies()).empty());
    EXPECT_EQ(list->titleForHeaderInSection(*movies(), 0), "");

    // One movie row as the list fills it.
    auto cell = std::dynamic_pointer_cast<RankingCell>(movies()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    // Row 0 of the ab folder is sm3; its duration, count and date texts are the values addMovie
    // stores, shown in the list's formats.
    EXPECT_EQ(cell->movieId(), "sm3");
    EXPECT_EQ(cell->durationLabel()->text(), "再生時間: 01:02:05");
    EXPECT_EQ(cell->viewCounterLabel()->text(), "1,234,567");
    EXPECT_EQ(cell->commentNumLabel()->text(), "8,901");
    EXPECT_EQ(cell->dateLabel()->text(), "2012年01月01日 00：00：00");
}

TEST_F(SavedMoviesTest, AllMoviesComeInSectionsByFirstCharacterWithAnIndex) {
    // The titles cover lowercase, uppercase, kana and a character outside the Basic Multilingual
    // Plane, which takes four UTF-8 bytes.
    for (auto [id, title] : {std::pair{"sm1", "apple"}, {"sm2", "Banana"}, {"sm3", "あいう"}, {"sm4", "avocado"}, {"sm5", "𠮷野家"}})
        addMovie(id, title, std::string("Movies/Encoded/") + id + ".mp4");
    open();
    auto list = screen_->movieListTableViewController();
    auto t = movies();
    // Sections are made from each title's first whole character, with its case kept, in byte
    // order: "B" comes before "a", and 𠮷 stays whole rather than being cut to its first byte.
    const std::vector<std::string> expected{"B", "a", "あ", "𠮷"};
    EXPECT_EQ(list->sectionIndexTitlesForTableView(*t), expected) << "names unchanged, whole characters";
    std::vector<std::string> headers;
    for (int s = 0; s < t->numberOfSections(); ++s) headers.push_back(list->titleForHeaderInSection(*t, s));
    EXPECT_EQ(headers, expected);
    // Section 1, "a", holds both apple and avocado.
    EXPECT_EQ(t->numberOfRowsInSection(1), 2);
    // The index title "あ" at index 2 leads to section 2.
    EXPECT_EQ(list->sectionForSectionIndexTitle(*t, "あ", 2), 2);
}

TEST_F(SavedMoviesTest, FoldersAreAddedOnceAndBadNamesAreRefusedWithAMessage) {
    open();
    // Typed symbols are refused; a pasted text gets through to the check.
    auto typeRule = [&](const std::string& s) { return screen_->shouldChangeCharactersInRange(*screen_->folderNameField(), 0, 0, s); };
    screen_->addButton()->tap();
    // Tapping add shows the popover with the name field focused.
    ASSERT_TRUE(screen_->popoverController() && screen_->popoverController()->isPopoverVisible());
    EXPECT_TRUE(screen_->folderNameField()->isFirstResponder());
    EXPECT_EQ(screen_->folderNameField()->placeholder(), "作成するフォルダ名を入力");
    for (const char* s : {"\\", "/", "*", "?"}) EXPECT_FALSE(typeRule(s)) << s;
    EXPECT_TRUE(typeRule("a"));
    // Only single typed symbols are refused here; "a/b" is caught later by the name check in the
    // loop below.
    EXPECT_TRUE(typeRule("a/b"));
    screen_->popoverController()->dismissPopoverAnimated(false);

    // Row count before the refused names, compared again after them.
    const size_t before = folderRows().size();
    for (const char* bad : {"", "..", ".all", "a/b", "Downloaded"}) {
        // Each bad name raises the name alert and adds no row; the popover is closed by hand
        // before the next name.
        addFolderNamed(bad);
        auto alert = driver_.visibleAlert();
        ASSERT_TRUE(alert) << bad;
        EXPECT_EQ(alert->title(), "フォルダ名の確認");
        ASSERT_TRUE(driver_.answerAlert(0));
        EXPECT_TRUE(screen_->popoverController() && screen_->popoverController()->isPopoverVisible()) << "stays open to mend the name";
        screen_->popoverController()->dismissPopoverAnimated(false);
    }
    EXPECT_EQ(folderRows().size(), before);
    // The slash name created no directory, not even its first part.
    EXPECT_FALSE(fs::exists(cachesPath("Movies/a")));

    addFolderNamed("Clips");
    // A good name closes the popover and creates the folder's directory under Movies.
    EXPECT_FALSE(screen_->popoverController());
    EXPECT_TRUE(fs::is_directory(cachesPath("Movies/Clips")));
    addFolderNamed("Clips");
    EXPECT_FALSE(driver_.visibleAlert()) << "an existing folder closes quietly";
    EXPECT_EQ(folderRows().size(), before + 1);
    // The new folder is the last row and starts with no movies.
    EXPECT_EQ(folderRows().back(), "Clips 動画数：0");
}

TEST_F(SavedMoviesTest, OnlyEmptyUserFoldersAreDeleted) {
    // Full has a movie with a file, Gone has a movie without one, and Empty has no movie.
    addMovie("sm1", "残る動画", "Movies/Full/sm1.mp4", &kBytes);
    addMovie("sm2", "ファイルなし", "Movies/Gone/sm2.mp4");
    open();
    addFolderNamed("Empty");
    addFolderNamed("Full");
    addFolderNamed("Gone");
    // Gone's directory is removed from disk while its row stays in the column.
    fs::remove_all(cachesPath("Movies/Gone"));
    screen_->editButton()->tap();
    EXPECT_EQ(screen_->editButton()->currentTitle(), "編集終了");
    EXPECT_FALSE(screen_->deleteButton()->isHidden());
    screen_->deleteButton()->tap();
    EXPECT_FALSE(driver_.visibleAlert()) << "nothing marked";
    // Row 0 of section 0 is すべて.
    folders()->tapRowAtIndexPath(IndexPath::forRow(0, 0));
    EXPECT_TRUE(screen_->movieFolderTableViewController()->selectedRows().empty()) << "a system folder cannot be marked";
    for (const char* p : {"Movies/Empty", "Movies/Full", "Movies/Gone"}) folders()->tapRowAtIndexPath(*folderRow(p));
    ASSERT_EQ(screen_->movieFolderTableViewController()->selectedRows().size(), 3u);

    // Button 1 of the confirmation deletes; the error then reports Full, the only folder still
    // holding a movie.
    screen_->deleteButton()->tap();
    ASSERT_TRUE(driver_.answerAlert(1));
    auto error = driver_.visibleAlert();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->title(), "削除エラー");
    EXPECT_EQ(error->message(), "いくつかのフォルダは削除されませんでした。\nフォルダ内の動画をすべて削除する必要があります。");
    ASSERT_TRUE(driver_.answerAlert(0));
    // Empty and Gone leave the column and Empty leaves the disk; Full keeps its row, its file and
    // its mark, and edit mode stays on.
    EXPECT_FALSE(folderRow("Movies/Empty"));
    EXPECT_FALSE(folderRow("Movies/Gone")) << "a missing directory counts as empty";
    EXPECT_FALSE(fs::exists(cachesPath("Movies/Empty")));
    ASSERT_TRUE(folderRow("Movies/Full"));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Full/sm1.mp4")));
    ASSERT_EQ(screen_->movieFolderTableViewController()->selectedRows().size(), 1u);
    EXPECT_EQ(screen_->movieFolderTableViewController()->selectedRows()[0]->path(), "Movies/Full");
    EXPECT_EQ(folders()->indexPathsForSelectedRows(), (std::vector<IndexPath>{*folderRow("Movies/Full")})) << "still marked";
    EXPECT_TRUE(folders()->isEditing());
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"ファイルなし", "残る動画"})) << "its movies show under すべて";
}

TEST_F(SavedMoviesTest, DeletingMarkedMoviesRemovesTheirFilesAndOnlyThem) {
    addMovie("sm1", "a1", "Movies/Encoded/sm1.mp4", &kBytes);
    addMovie("sm2", "a2", "Movies/Encoded/sm2.mp4", &kBytes);
    addMovie("sm3", "a3", "Movies/Encoded/sm3.mp4", &kBytes);
    // A movie with an empty path and no file, used in the last part.
    addMovie("sm4", "no file", "");
    open();
    showFolder("Movies/Encoded");
    // The movie page of a2 is open beside the list.
    movies()->tapRowAtIndexPath(*movieRow("a2"));
    auto panels = slide().listSlideViewController(GROUP_TAG_SAVED_MOVIES);
    // Two panels are open: the list and the movie page.
    ASSERT_TRUE(panels && panels->size() == 2);

    // Edit mode shows the move button, and taps on rows now mark them.
    screen_->listEditButton()->tap();
    EXPECT_FALSE(screen_->listMoveButton()->isHidden());
    movies()->tapRowAtIndexPath(*movieRow("a2"));
    movies()->tapRowAtIndexPath(*movieRow("a3"));
    // A conversion finishes meanwhile and its movie sorts first: the marks stay on a2 and a3.
    addMovie("sm0", "a0", "Movies/Encoded/sm0.mp4", &kBytes);
    // The rows are looked up by title after the insert: a0 takes row 0, so a2 and a3 move down one
    // row and their marks move with them.
    EXPECT_EQ(movies()->indexPathsForSelectedRows(), (std::vector<IndexPath>{*movieRow("a2"), *movieRow("a3")}));
    screen_->listDeleteButton()->tap();
    // Button 1 confirms: a2 and a3 go with their files, while a0 and a1 stay.
    ASSERT_TRUE(driver_.answerAlert(1));
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"a0", "a1"}));
    EXPECT_FALSE(fs::exists(cachesPath("Movies/Encoded/sm2.mp4")));
    EXPECT_FALSE(fs::exists(cachesPath("Movies/Encoded/sm3.mp4")));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/sm0.mp4")));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/sm1.mp4")));
    EXPECT_EQ(slide().listSlideViewController(GROUP_TAG_SAVED_MOVIES)->size(), 1u) << "the deleted movie's page closed";
    EXPECT_TRUE(screen_->movieListTableViewController()->selectedRows().empty());
    // Row 2 is エンコード済み: 3 movies, minus the 2 deleted, plus a0, gives 2.
    EXPECT_EQ(folderRows()[2], "エンコード済み 動画数：2");

    // A movie without a file: its row goes and the caches folder stays whole.
    showFolder(".all");
    // sm1's file still existing afterwards shows that deleting a movie with an empty path removed
    // nothing on disk.
    movies()->tapRowAtIndexPath(*movieRow("no file"));
    screen_->listDeleteButton()->tap();
    ASSERT_TRUE(driver_.answerAlert(1));
    EXPECT_FALSE(movieRow("no file"));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/sm1.mp4")));
}

// Adds opening the move dialog and finding a folder row in its picker.
class FolderPickerTest : public SavedMoviesTest {
protected:
    // Taps move and steps the run loop so the dialog can appear; returns its picker, or null when
    // no dialog opened. The reload fills the picker's rows before they are searched.
    std::shared_ptr<MovieFolderSelectTableViewController> openPicker() {
        screen_->listMoveButton()->tap();
        RunLoop::main().advance(1);
        auto dialog = screen_->moveDialog();
        if (!dialog) return nullptr;
        auto picker = std::dynamic_pointer_cast<MovieFolderSelectTableViewController>(dialog->modalContentViewController());
        if (picker) picker->tableView()->reloadData();
        return picker;
    }
    // Finds a picker row by folder path, as folderRow does on the column.
    std::optional<IndexPath> pickerRow(MovieFolderSelectTableViewController& picker, const std::string& path) {
        auto t = picker.tableView();
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r)
                if (auto f = picker.folderAt(IndexPath::forRow(r, s)); f && f->path() == path) return IndexPath::forRow(r, s);
        return std::nullopt;
    }
};

TEST_F(FolderPickerTest, MarkedMoviesMoveIntoTheChosenUserFolder) {
    addMovie("sm1", "a1", "Movies/Encoded/sm1.mp4", &kBytes);
    addMovie("sm2", "a2", "Movies/Encoded/sm2.mp4", &kBytes);
    addMovie("sm3", "a3", "Movies/Encoded/sm3.mp4", &kBytes);
    // A raw download without an extension, moved in the second part.
    addMovie("sm4", "raw", "Movies/Downloaded/sm4", &kBytes);
    open();
    addFolderNamed("Clips");
    showFolder("Movies/Encoded");
    // Move opens nothing, both before edit mode and in edit mode while nothing is marked.
    screen_->listMoveButton()->tap();
    EXPECT_FALSE(screen_->moveDialog()) << "hidden outside edit mode, and nothing marked";
    screen_->listEditButton()->tap();
    screen_->listMoveButton()->tap();
    EXPECT_FALSE(screen_->moveDialog()) << "nothing marked";
    // Marks rows 0 and 1 of Encoded, which are a1 and a2; a3 stays unmarked.
    movies()->tapRowAtIndexPath(IndexPath::forRow(0, 0));
    movies()->tapRowAtIndexPath(IndexPath::forRow(1, 0));

    auto picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "動画移動先の選択");
    auto t = picker->tableView();
    // A system folder cannot be chosen, and Done then asks nothing.
    t->tapRowAtIndexPath(*pickerRow(*picker, "Movies/Downloaded"));
    EXPECT_FALSE(t->indexPathForSelectedRow());
    picker->doClose();
    EXPECT_FALSE(driver_.visibleAlert());

    // With Clips chosen, doClose asks for confirmation; button 0 cancels and button 1 moves.
    t->tapRowAtIndexPath(*pickerRow(*picker, "Movies/Clips"));
    picker->doClose();
    auto confirm = driver_.visibleAlert();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "移動の確認");
    EXPECT_EQ(confirm->message(), "本当に移動してもよろしいですか？");
    EXPECT_EQ(confirm->buttonTitleAtIndex(1), "移動する");
    ASSERT_TRUE(driver_.answerAlert(0));
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/sm1.mp4"))) << "cancel moves nothing";
    // Asked a second time, the move is confirmed; the run-loop step lets the move finish and the
    // dialog close.
    picker->doClose();
    ASSERT_TRUE(driver_.answerAlert(1));
    RunLoop::main().advance(1);

    EXPECT_FALSE(screen_->moveDialog()) << "closed after the move";
    EXPECT_EQ(readFile(cachesPath("Movies/Clips/sm1.mp4")), kBytes);
    EXPECT_EQ(readFile(cachesPath("Movies/Clips/sm2.mp4")), kBytes);
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Encoded/sm3.mp4")));
    // Encoded now shows only a3; the marks are cleared, but edit mode stays on.
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"a3"})) << "exactly the two marked moved";
    EXPECT_TRUE(screen_->movieListTableViewController()->selectedRows().empty());
    EXPECT_TRUE(movies()->isEditing());
    // Counts after the move: すべて is still 3 because the raw download is left out, Encoded has 1
    // and Clips has 2.
    EXPECT_EQ(folderRows(), (std::vector<std::string>{"すべて 動画数：3", "ダウンロード済み 動画数：1", "エンコード済み 動画数：1",
                                                      "Clips 動画数：2"}));
    showFolder("Movies/Clips");
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"a1", "a2"}));

    // A raw download keeps its name and joins すべて.
    showFolder("Movies/Downloaded");
    movies()->tapRowAtIndexPath(IndexPath::forRow(0, 0));
    picker = openPicker();
    ASSERT_TRUE(picker);
    picker->tableView()->tapRowAtIndexPath(*pickerRow(*picker, "Movies/Clips"));
    picker->doClose();
    ASSERT_TRUE(driver_.answerAlert(1));
    RunLoop::main().advance(1);
    EXPECT_TRUE(fs::exists(cachesPath("Movies/Clips/sm4")));
    showFolder(".all");
    // With sm4 now in Clips under its own name, すべて lists all four titles.
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"a1", "a2", "a3", "raw"}));
}

TEST_F(FolderPickerTest, AMoveNeverReplacesAFileAndTellsOnce) {
    addMovie("sm1", "a1", "Movies/Encoded/sm1.mp4", &kBytes);
    addMovie("sm2", "a2", "Movies/Encoded/sm2.mp4", &kBytes);
    open();
    addFolderNamed("Clips");
    // Files with the same names already sit in Clips, so both moves must fail.
    librarytest::writeFile(cachesPath("Movies/Clips/sm1.mp4"), "someone else's");
    librarytest::writeFile(cachesPath("Movies/Clips/sm2.mp4"), "someone else's");
    showFolder("Movies/Encoded");
    screen_->listEditButton()->tap();
    movies()->tapRowAtIndexPath(IndexPath::forRow(0, 0));
    movies()->tapRowAtIndexPath(IndexPath::forRow(1, 0));
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    picker->tableView()->tapRowAtIndexPath(*pickerRow(*picker, "Movies/Clips"));
    picker->doClose();
    ASSERT_TRUE(driver_.answerAlert(1));
    RunLoop::main().advance(1);
    auto error = driver_.visibleAlert();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->title(), "移動エラー");
    ASSERT_TRUE(driver_.answerAlert(0));
    EXPECT_FALSE(driver_.visibleAlert()) << "told once for both";
    // Clips' file keeps its content, and the source stays in Encoded with its bytes.
    EXPECT_EQ(readFile(cachesPath("Movies/Clips/sm1.mp4")), "someone else's");
    EXPECT_EQ(readFile(cachesPath("Movies/Encoded/sm1.mp4")), kBytes);
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"a1", "a2"})) << "the stored paths stay with the files";
}

TEST_F(SavedMoviesTest, TheSideBarsSecondTapRecountsTheFolders) {
    addMovie("sm1", "a1", "Movies/Encoded/sm1.mp4", &kBytes);
    open();
    EXPECT_EQ(folderRows()[2], "エンコード済み 動画数：1");
    // A movie saved through another store area shows only once the column is reloaded.
    auto other = DataManager::sharedManager().initManagedObjectContext();
    auto movie = other->insert<MovieDetail>("MovieDetail");
    movie->setMovieId("sm2");
    movie->setTitle("a2");
    movie->setMoviePath("Movies/Encoded/sm2.mp4");
    ASSERT_TRUE(other->save());
    // The count stays at 1 until the side bar's second tap reloads the column.
    EXPECT_EQ(folderRows()[2], "エンコード済み 動画数：1");
    // The section is already active, so this is its second tap.
    delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SAVED_MOVIES);
    EXPECT_EQ(folderRows()[2], "エンコード済み 動画数：2");
    EXPECT_EQ(folders()->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath::forRow(0, 0)})) << "the shown folder stays selected";
}

TEST_F(SavedMoviesTest, TheReloadButtonRecountsTheFoldersAndKeepsTheShownOne) {
    addMovie("sm1", "a1", "Movies/Encoded/sm1.mp4", &kBytes);
    open();
    showFolder("Movies/Encoded");
    // The shown folder's row, kept to check that it stays selected after the reload.
    const auto shown = folderRow("Movies/Encoded");
    ASSERT_TRUE(shown);
    EXPECT_EQ(movieTitles(), (std::vector<std::string>{"a1"}));
    // A movie saved through another store area shows in the counts only once they are reloaded.
    auto other = DataManager::sharedManager().initManagedObjectContext();
    auto movie = other->insert<MovieDetail>("MovieDetail");
    movie->setMovieId("sm2");
    movie->setTitle("a2");
    movie->setMoviePath("Movies/Encoded/sm2.mp4");
    ASSERT_TRUE(other->save());
    EXPECT_EQ(folderRows()[2], "エンコード済み 動画数：1");

    std::shared_ptr<ui::BarButtonItem> reload;
    // The reload item is found by its system item among the toolbars of the screen's view.
    for (auto& v : screen_->view()->subviews())
        if (auto bar = std::dynamic_pointer_cast<ui::Toolbar>(v))
            for (auto& item : bar->items())
                if (item->systemItem() == ui::BarButtonItem::SystemItem::Refresh) reload = item;
    ASSERT_TRUE(reload) << "the movie toolbar's reload button";
    reload->tap();
    // Steps the run loop so the reload can complete.
    RunLoop::main().advance(0.5);
    // Downloaded now counts 0 and すべて counts 2, since both movies are in Encoded.
    EXPECT_EQ(folderRows(), (std::vector<std::string>{"すべて 動画数：2", "ダウンロード済み 動画数：0", "エンコード済み 動画数：2"}));
    EXPECT_EQ(folders()->indexPathsForSelectedRows(), (std::vector<IndexPath>{*shown})) << "the shown folder stays selected";
}

TEST_F(SavedMoviesTest, WhileTheAudioPanelIsShownATappedMovieGoesToIt) {
    addMovie("sm1", "a1", "Movies/Encoded/sm1.mp4", &kBytes);
    open();
    ui::Control& sender = *screen_->listEditButton();
    // doMusicMode toggles the audio panel; the list edit button serves only as the sender.
    screen_->doMusicMode(sender);
    RunLoop::main().advance(0.3);
    auto panel = screen_->musicControlView();
    ASSERT_TRUE(panel);
    // The panel sits at y 44, and the folder column moves down by the panel's height plus 2.
    EXPECT_EQ(panel->frame().y(), 44);
    EXPECT_EQ(screen_->movieFolderTableViewController()->view()->frame().y(), 44 + panel->frame().height() + 2);
    // Above the folder column only: the movie list's rows stay in reach of a touch.
    EXPECT_LE(panel->frame().maxX(), screen_->movieFolderTableViewController()->view()->frame().maxX());
    EXPECT_TRUE(driver_.tapRow(*movies(), IndexPath::forRow(0, 0))) << "the first movie row is under the panel";
    EXPECT_EQ(slide().listSlideViewController(GROUP_TAG_SAVED_MOVIES)->size(), 1u) << "no movie page";
    EXPECT_EQ(panel->moviePath(), cachesPath("Movies/Encoded/sm1.mp4"));
    // Playback is stopped before the panel is toggled off.
    panel->stopPlaying();

    screen_->doMusicMode(sender);
    RunLoop::main().advance(0.3);
    EXPECT_FALSE(screen_->musicControlView());
    // With the panel gone, the folder column is back at y 44 and a tap on a row opens the movie
    // page as panel 1.
    EXPECT_EQ(screen_->movieFolderTableViewController()->view()->frame().y(), 44);
    movies()->tapRowAtIndexPath(IndexPath::forRow(0, 0));
    auto panels = slide().listSlideViewController(GROUP_TAG_SAVED_MOVIES);
    ASSERT_EQ(panels->size(), 2u) << "the movie page opens again";
    auto page = (*panels)[1];
    ASSERT_TRUE(page);
    EXPECT_EQ(SavedMoviePage::movieIdOf(*page), "sm1");
    EXPECT_EQ(page->title(), "a1");
}

// Every label of a row shows its whole text inside the row's content.
void expectWholeTexts(RankingCell& cell, const std::string& where) {
    const auto content = cell.contentView();
    for (const auto& view : content->subviews()) {
        auto label = std::dynamic_pointer_cast<ui::Label>(view);
        // Empty, multi-line and duration labels are skipped; every other label's text is measured
        // at the font size it is actually drawn at.
        if (!label || label->text().empty() || label->numberOfLines() != 1 || label == cell.durationLabel()) continue;
        const double drawn =
            graphics::TextMeasurer::sizeOfLine(label->text(), label->font().withSize(label->displayedFontSize())).width;
        // The 0.01 allows for rounding in the measured width.
        EXPECT_LE(drawn, label->bounds().width() + 0.01) << where << ": \"" << label->text() << "\" is cut";
        EXPECT_LE(label->frame().maxX(), content->bounds().width() + 0.01) << where << ": \"" << label->text() << "\" leaves the row";
        // Shrinking a label's text to fit must not go below the cell's smallest count font size.
        EXPECT_GE(label->displayedFontSize(), RankingCell::kSmallestCountFontSize) << where;
    }
}

TEST_F(SavedMoviesTest, InEditModeTheRowsShowWholeCountsAndTheEditButtonKeepsClearOfTheEdge) {
    // Large counts on sm1 and small ones on sm2 cover both wide and narrow count texts.
    auto movie = addMovie("sm1", "数の多い動画", "Movies/Clips/sm1.mp4", &kBytes);
    movie->setViewCounter(13851266);
    movie->setCommentNum(4727813);
    movie->setMylistCounter(156432);
    // Saved so that the list reads the new counts.
    ASSERT_TRUE(movie->managedObjectContext()->save());
    addMovie("sm2", "数の少ない動画", "Movies/Clips/sm2.mp4", &kBytes);
    open();
    addFolderNamed("Clips");
    // Browsing and editing, in the all-movies view (beside its index) and in a folder.
    for (bool editing : {false, true}) {
        // Edit mode is switched on once, before the second pass, and stays on after it.
        if (editing) screen_->listEditButton()->tap();
        RunLoop::main().advance(1);
        for (const char* folder : {".all", "Movies/Clips"}) {
            // Each folder is shown through a touch, and then every one of its rows is checked.
            ASSERT_TRUE(driver_.tapRow(*folders(), *folderRow(folder)));
            RunLoop::main().advance(1);
            auto table = movies();
            ASSERT_GT(table->numberOfSections(), 0);
            for (int sct = 0; sct < table->numberOfSections(); ++sct)
                for (int r = 0; r < table->numberOfRowsInSection(sct); ++r) {
                    auto cell = std::dynamic_pointer_cast<RankingCell>(table->cellForRowAtIndexPath(IndexPath::forRow(r, sct)));
                    ASSERT_TRUE(cell);
                    // Each cell follows the list's edit mode.
                    EXPECT_EQ(cell->isEditing(), editing);
                    expectWholeTexts(*cell, std::string(folder) + (editing ? ", editing" : "") + ", " + cell->titleLabel()->text());
                }
        }
    }

    // The movie toolbar's buttons in edit mode: apart, and clear of the panel's right edge.
    auto panel = screen_->view();
    std::vector<graphics::Rect> buttons;
    for (const auto& b : {screen_->listMoveButton(), screen_->listDeleteButton(), screen_->listEditButton()}) {
        EXPECT_FALSE(b->isHidden());
        buttons.push_back(b->convertRectToView(b->bounds(), panel.get()));
    }
    EXPECT_EQ(screen_->listEditButton()->currentTitle(), "編集終了");
    // Each button starts to the right of the previous one's end, so no two buttons overlap.
    for (size_t i = 1; i < buttons.size(); ++i) EXPECT_GT(buttons[i].minX(), buttons[i - 1].maxX());
    // The last button, edit, ends at least 6 points before the panel's right edge.
    EXPECT_LE(buttons.back().maxX(), panel->bounds().width() - 6) << "the edit button touches the panel's edge";
}

TEST_F(SavedMoviesTest, SnapshotInEditMode) {
    addMovie("sm1", "保存した動画 その一", "Movies/Encoded/sm1.mp4", &kBytes);
    addMovie("sm2", "保存した動画 その二", "Movies/Encoded/sm2.mp4", &kBytes);
    addMovie("sm3", "Clips の動画", "Movies/Clips/sm3.mp4", &kBytes);
    open();
    addFolderNamed("Clips");
    screen_->listEditButton()->tap();
    // One movie is marked and the folder column is also put in edit mode; the whole window is then
    // compared with the stored snapshot.
    movies()->tapRowAtIndexPath(*movieRow("保存した動画 その二"));
    screen_->editButton()->tap();
    RunLoop::main().advance(1);
    testsupport::expectSnapshot(*delegate_->window(), "saved-movies-edit");
}

}  // namespace
