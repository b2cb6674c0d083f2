/*
 * Tests of TableView covering row geometry, cell reuse, headers and footers, selection, editing
 * and deletion, batch updates, scrolling and the section index. The Rows data source serves texts
 * from nested vectors, dequeues "Cell" cells before making new ones and counts what it makes, so
 * tests can measure reuse; EditableRows adds deletion commits. The Calls delegate logs each
 * callback as text and can redirect or cancel selection. makeTable places each table at (0, 20) in
 * a 768 × 1024 window, and TestDriver touches rows through that window.
 */
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Point;
using graphics::Rect;
using ui::IndexPath;

namespace {

// Rows are texts in sections; cells come from the reuse pool when it has one.
class Rows : public ui::TableViewDataSource {
public:
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headers, footers, index;
    // Incremented only when the reuse pool has no cell, so it counts cells ever created.
    int made = 0;
    // Records every index path the table asks a cell for, in order.
    std::vector<IndexPath> asked;
    ui::TableViewCellStyle style = ui::TableViewCellStyle::Default;

    int numberOfSectionsInTableView(ui::TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(ui::TableView&, int s) override { return int(sections[size_t(s)].size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, const IndexPath& p) override {
        asked.push_back(p);
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(style, "Cell");
            ++made;
        }
        cell->textLabel()->setText(sections[size_t(p.section)][size_t(p.row)]);
        return cell;
    }
    // Sections past the end of the vector get "", which the table treats as untitled.
    std::string titleForHeaderInSection(ui::TableView&, int s) override { return size_t(s) < headers.size() ? headers[size_t(s)] : ""; }
    std::string titleForFooterInSection(ui::TableView&, int s) override { return size_t(s) < footers.size() ? footers[size_t(s)] : ""; }
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return index; }

    // For example, numbered(2, "n") gives {"n0", "n1"}.
    static std::vector<std::string> numbered(int n, const std::string& prefix = "row ") {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
        return v;
    }
};

// Rows that can be deleted: committing a deletion removes the row and tells the table.
class EditableRows : public Rows, public ui::TableViewEditingDataSource {
public:
    std::vector<std::string> committed;
    // The model row is erased before deleteRowsAtIndexPaths, so the count the table rereads is
    // already one fewer, matching the deletion.
    void commitEditingStyle(ui::TableView& t, ui::TableViewCellEditingStyle style, const IndexPath& p) override {
        committed.push_back((style == ui::TableViewCellEditingStyle::Delete ? "delete " : "insert ") + p.description());
        // Insertions are only logged; the model is left unchanged.
        if (style != ui::TableViewCellEditingStyle::Delete) return;
        auto& rows = sections[size_t(p.section)];
        rows.erase(rows.begin() + p.row);
        t.deleteRowsAtIndexPaths({p}, ui::TableViewRowAnimation::Fade);
    }
};

class Calls : public ui::TableViewDelegate {
public:
    std::vector<std::string> log;
    // Returning another path selects that row instead; returning nullopt cancels the selection.
    std::function<std::optional<IndexPath>(const IndexPath&)> redirect;
    std::function<std::optional<IndexPath>(const IndexPath&)> deselectRedirect;
    std::optional<IndexPath> willSelectRowAtIndexPath(ui::TableView&, const IndexPath& p) override {
        log.push_back("willSelect " + p.description());
        return redirect ? redirect(p) : p;
    }
    void didSelectRowAtIndexPath(ui::TableView&, const IndexPath& p) override { log.push_back("didSelect " + p.description()); }
    std::optional<IndexPath> willDeselectRowAtIndexPath(ui::TableView&, const IndexPath& p) override {
        log.push_back("willDeselect " + p.description());
        return deselectRedirect ? deselectRedirect(p) : p;
    }
    void didDeselectRowAtIndexPath(ui::TableView&, const IndexPath& p) override { log.push_back("didDeselect " + p.description()); }
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView&, const IndexPath& p) override { log.push_back("accessory " + p.description()); }
    void willBeginEditingRowAtIndexPath(ui::TableView&, const IndexPath& p) override { log.push_back("willBeginEditing " + p.description()); }
    void didEndEditingRowAtIndexPath(ui::TableView&, const IndexPath& p) override { log.push_back("didEndEditing " + p.description()); }
};

class Heights : public Calls, public ui::TableViewRowHeightDelegate {
public:
    // Row 1 of every section is 100 tall and the rest are 30, which gives the layout traced in the
    // height test.
    double heightForRowAtIndexPath(ui::TableView&, const IndexPath& p) override { return p.row == 1 ? 100 : 30; }
};

std::vector<int> rowsOf(const std::vector<IndexPath>& paths) {
    std::vector<int> v;
    for (auto& p : paths) v.push_back(p.row);
    return v;
}

}  // namespace

class TableViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
        window->makeKeyAndVisible();
    }
    // A 320 × 440 table (ten default rows high) in the window at (0, 20).
    std::shared_ptr<ui::TableView> makeTable(std::shared_ptr<Rows> rows, ui::TableViewStyle style = ui::TableViewStyle::Plain) {
        auto t = std::make_shared<ui::TableView>(Rect(0, 20, 320, 440), style);
        t->setDataSource(rows);
        t->setDelegate(calls);
        window->addSubview(t);
        return t;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    ui::TestDriver driver;
};

TEST_F(TableViewTest, CellsExistForVisibleRowsOnlyAndAreReusedWhileScrolling) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(100)};
    auto t = makeTable(rows);
    // 100 rows × 44 points = 4400.
    EXPECT_EQ(t->contentSize().height, 4400);
    EXPECT_EQ(rowsOf(t->indexPathsForVisibleRows()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rows->made, 10);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 10}), nullptr);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 9})->textLabel()->text(), "row 9");

    // Half a row down: row 10 comes into view, row 0 is still partly there.
    t->setContentOffset({0, 22});
    EXPECT_EQ(t->indexPathsForVisibleRows().size(), 11u);
    EXPECT_EQ(rows->made, 11);
    // A drag through the whole list makes no more cells than a screenful plus one.
    for (double y = 22; y <= 3960; y += 17) t->setContentOffset({0, y});
    t->setContentOffset({0, 3960});
    EXPECT_EQ(rows->made, 11);
    // 3960 / 44 = 90, so rows 90–99 fill the view exactly.
    EXPECT_EQ(rowsOf(t->indexPathsForVisibleRows()), (std::vector<int>{90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 95})->textLabel()->text(), "row 95");
    // Every visible cell sits in the table at its row's rectangle.
    for (auto& p : t->indexPathsForVisibleRows()) {
        auto c = t->cellForRowAtIndexPath(p);
        EXPECT_EQ(c->superview().get(), t.get());
        EXPECT_EQ(c->frame(), t->rectForRowAtIndexPath(p));
    }
    EXPECT_EQ(t->visibleCells().size(), 10u);
}

TEST_F(TableViewTest, AReusedCellForgetsItsSelection) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(30)};
    auto t = makeTable(rows);
    t->selectRowAtIndexPath({0, 0}, false, ui::TableViewScrollPosition::None);
    auto first = t->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first->isSelected());
    // Scrolling exactly one screen shows rows 10–19, so row 0's cell goes back to the pool and
    // comes out again for one of those rows.
    t->setContentOffset({0, 440});
    // Row 0's cell went back to the pool and came out for a row further down.
    EXPECT_FALSE(first->isSelected());
    EXPECT_TRUE(first->superview() != nullptr);
    // Selection is kept by the table rather than the cell, so whichever cell now shows row 0 is
    // selected again.
    t->setContentOffset({0, 0});
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 0})->isSelected());
}

TEST_F(TableViewTest, RowHeightsAndPointsToRows) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(3), Rows::numbered(2)};
    rows->headers = {"A", "B"};
    auto heights = std::make_shared<Heights>();
    auto t = makeTable(rows);
    t->setDelegate(heights);
    // Plain: 22-point headers. Section 0: header 0-22, rows 22-52, 52-152, 152-182.
    // Section 1: header 182-204, rows 204-234, 234-334.
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 1}), Rect(0, 52, 320, 100));
    EXPECT_EQ(t->rectForRowAtIndexPath({1, 1}), Rect(0, 234, 320, 100));
    EXPECT_EQ(t->rectForSection(1), Rect(0, 182, 320, 152));
    EXPECT_EQ(t->contentSize().height, 334);
    struct Case { double y; std::optional<IndexPath> row; };
    // Rows are half-open ranges: 151.9 falls in row 1 and 152 in row 2. Header areas (0–22,
    // 182–204), the content's end (334) and negative y all give no row.
    const Case cases[] = {
        {0, std::nullopt}, {21.9, std::nullopt}, {22, IndexPath{0, 0}}, {151.9, IndexPath{0, 1}},
        {152, IndexPath{0, 2}}, {190, std::nullopt}, {333, IndexPath{1, 1}}, {334, std::nullopt}, {-5, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(t->indexPathForRowAtPoint({10, c.y}), c.row) << "y " << c.y;
    // A fixed height applies without the height delegate.
    t->setDelegate(calls);
    t->setRowHeight(50);
    // Section 0's header is 22, its three rows at 50 each add 150, section 1's header adds 22, and
    // row 0 adds 50, so row 1 starts at 244.
    EXPECT_EQ(t->rectForRowAtIndexPath({1, 1}), Rect(0, 22 + 150 + 22 + 50, 320, 50));
}

TEST_F(TableViewTest, HeadersFootersAndGroupedInsets) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(2), Rows::numbered(1)};
    rows->headers = {"First", ""};
    rows->footers = {"", "The end"};
    struct Case {
        ui::TableViewStyle style;
        Rect header0, header1, footer1, row0;
    };
    const Case cases[] = {
        // Plain: only titled headers and footers take room.
        {ui::TableViewStyle::Plain, Rect(0, 0, 320, 22), Rect(0, 88 + 22, 320, 0), Rect(0, 154, 320, 22), Rect(0, 22, 320, 44)},
        // Grouped: a titled header is 46, an untitled one 10, footers 10 (36 with a title); rows are inset.
        {ui::TableViewStyle::Grouped, Rect(0, 0, 320, 46), Rect(0, 46 + 88 + 10, 320, 10), Rect(0, 198, 320, 36), Rect(10, 46, 300, 44)},
    };
    for (const auto& c : cases) {
        auto t = makeTable(rows, c.style);
        EXPECT_EQ(t->rectForHeaderInSection(0), c.header0);
        EXPECT_EQ(t->rectForHeaderInSection(1), c.header1);
        EXPECT_EQ(t->rectForFooterInSection(1), c.footer1);
        EXPECT_EQ(t->rectForRowAtIndexPath({0, 0}), c.row0);
        auto h = t->headerViewForSection(0);
        ASSERT_TRUE(h);
        // The header view's first subview is expected to be the Label carrying the title.
        auto label = std::dynamic_pointer_cast<ui::Label>(h->subviews().front());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "First");
        // An untitled header gets no view at all.
        EXPECT_EQ(t->headerViewForSection(1), nullptr);
        ASSERT_TRUE(t->footerViewForSection(1));
        // Removing the table keeps the next case's table alone in the window.
        t->removeFromSuperview();
    }
}

TEST_F(TableViewTest, PlainHeadersStayAtTheTopWhileTheirSectionShows) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(20), Rows::numbered(20)};
    rows->headers = {"A", "B"};
    auto t = makeTable(rows);
    t->setContentOffset({0, 300});
    // At offset 300 the section 0 header is pinned at the visible top.
    EXPECT_EQ(t->headerViewForSection(0)->frame().y(), 300);
    // Near the end of section 0 its header is pushed up by the section's end.
    double end0 = t->rectForSection(0).maxY();
    t->setContentOffset({0, end0 - 10});
    EXPECT_EQ(t->headerViewForSection(0)->frame().y(), end0 - 22);
    EXPECT_EQ(t->headerViewForSection(1)->frame().y(), end0);
    // Off screen, no header view.
    t->setContentOffset({0, end0 + 200});
    EXPECT_EQ(t->headerViewForSection(0), nullptr);
}

TEST_F(TableViewTest, ATapSelectsInThePlatformsOrderOfCalls) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(5)};
    auto t = makeTable(rows);
    ASSERT_TRUE(driver.tapRow(*t, {0, 1}));
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willSelect [0, 1]", "didSelect [0, 1]"}));
    calls->log.clear();
    ASSERT_TRUE(driver.tapRow(*t, {0, 3}));
    // The order is: willSelect on the new row, willDeselect and didDeselect on the old row, then
    // didSelect on the new row.
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willSelect [0, 3]", "willDeselect [0, 1]", "didDeselect [0, 1]",
                                                    "didSelect [0, 3]"}));
    EXPECT_EQ(t->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 3})->isSelected());
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 1})->isSelected());
    // A second tap on the selected row selects it again, deselecting nothing.
    calls->log.clear();
    driver.tapRow(*t, {0, 3});
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willSelect [0, 3]", "didSelect [0, 3]"}));
}

TEST_F(TableViewTest, WillSelectRedirectsOrCancelsAndCodeCallsNoDelegate) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(5)};
    auto t = makeTable(rows);
    calls->redirect = [](const IndexPath& p) -> std::optional<IndexPath> {
        if (p.row == 4) return std::nullopt;
        if (p.row == 2) return IndexPath{0, 0};
        return p;
    };
    // The redirect makes the tap on row 2 select row 0, and the tap on row 4 stops after
    // willSelect, leaving row 4 neither selected nor highlighted.
    driver.tapRow(*t, {0, 2});
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willSelect [0, 2]", "didSelect [0, 0]"}));
    EXPECT_EQ(t->indexPathForSelectedRow(), (IndexPath{0, 0}));
    calls->log.clear();
    driver.tapRow(*t, {0, 4});
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willSelect [0, 4]"}));
    EXPECT_EQ(t->indexPathForSelectedRow(), (IndexPath{0, 0}));
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 4})->isHighlighted());

    calls->log.clear();
    // Programmatic selection and deselection call no delegate method, animated or not.
    t->selectRowAtIndexPath({0, 3}, true, ui::TableViewScrollPosition::None);
    t->deselectRowAtIndexPath({0, 3}, true);
    t->selectRowAtIndexPath({0, 1}, false, ui::TableViewScrollPosition::None);
    EXPECT_TRUE(calls->log.empty());
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));
}

TEST_F(TableViewTest, ATouchHighlightsAndADragCancelsTheSelection) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(50)};
    auto t = makeTable(rows);
    // Window y 86 is table y 66, which falls within row 1 (44–88).
    driver.touchDown({100, 20 + 66});
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 1})->isHighlighted());
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 1})->isSelected());
    // Moving 56 points turns the touch into a scroll, which drops the highlight and selects
    // nothing.
    driver.touchMove({100, 20 + 30});
    driver.touchMove({100, 20 + 10});
    driver.touchUp();
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 1})->isHighlighted());
    EXPECT_TRUE(calls->log.empty());
    EXPECT_FALSE(t->indexPathForSelectedRow());
}

TEST_F(TableViewTest, MultipleMarksWhileEditing) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(6)};
    auto t = makeTable(rows);
    // This selection is expected to be cleared by setEditing.
    t->selectRowAtIndexPath({0, 5}, false, ui::TableViewScrollPosition::None);
    t->setAllowsMultipleSelectionDuringEditing(true);
    t->setEditing(true, true);
    EXPECT_TRUE(t->indexPathsForSelectedRows().empty());
    auto cell = t->cellForRowAtIndexPath({0, 2});
    EXPECT_TRUE(cell->isEditing());
    EXPECT_TRUE(cell->showsMultipleSelectionMark());
    // While editing, the content view is shifted right by the editing control's width.
    EXPECT_EQ(cell->contentView()->frame().x(), ui::TableViewCell::kEditingControlWidth);
    driver.tapRow(*t, {0, 2});
    driver.tapRow(*t, {0, 4});
    driver.tapRow(*t, {0, 0});
    // In this mode taps toggle rows: 2, 4 and 0 are added, and the second tap on 4 removes it,
    // leaving rows 0 and 2.
    driver.tapRow(*t, {0, 4});
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}, {0, 2}}));
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willSelect [0, 2]", "didSelect [0, 2]", "willSelect [0, 4]",
                                                    "didSelect [0, 4]", "willSelect [0, 0]", "didSelect [0, 0]",
                                                    "willDeselect [0, 4]", "didDeselect [0, 4]"}));
    EXPECT_TRUE(cell->isSelected());
    // The mark shows the selection: no selection background in this mode.
    EXPECT_EQ(cell->selectedBackgroundView()->superview(), nullptr);
    // Leaving editing clears the multiple selection and slides the content back to x 0.
    t->setEditing(false, false);
    EXPECT_TRUE(t->indexPathsForSelectedRows().empty());
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(cell->contentView()->frame().x(), 0);
}

TEST_F(TableViewTest, SwipeToDeleteCommitsThroughTheDataSource) {
    auto rows = std::make_shared<EditableRows>();
    rows->sections = {Rows::numbered(4)};
    auto t = makeTable(rows);
    // swipeRow is expected to return true here, and false for a data source that cannot commit
    // deletions.
    ASSERT_TRUE(driver.swipeRow(*t, {0, 1}));
    EXPECT_EQ(calls->log, (std::vector<std::string>{"willBeginEditing [0, 1]"}));
    auto cell = t->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell->deleteConfirmationButton());
    EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "削除");
    // A tap elsewhere puts the button away without selecting.
    driver.tapRow(*t, {0, 3});
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_FALSE(t->indexPathForSelectedRow());
    // Swipe again and tap the button: the row is gone, the rows below move up.
    ASSERT_TRUE(driver.swipeRow(*t, {0, 1}));
    auto button = t->cellForRowAtIndexPath({0, 1})->deleteConfirmationButton();
    driver.tap(button->convertPointToView(button->bounds().center(), window.get()));
    EXPECT_EQ(rows->committed, (std::vector<std::string>{"delete [0, 1]"}));
    // Four rows minus one leaves three; "row 2" moves up to index 1 and index 3 no longer exists.
    EXPECT_EQ(t->numberOfRowsInSection(0), 3);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "row 2");
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 3}), nullptr);
    EXPECT_FALSE(t->rowShowingDeleteConfirmation());

    // A data source that cannot commit deletions offers no button.
    auto plain = std::make_shared<Rows>();
    plain->sections = {Rows::numbered(4)};
    auto other = makeTable(plain);
    // Moving the second table to x 400 keeps it out from under the first, so the swipe reaches it.
    other->setFrame(Rect(400, 20, 320, 440));
    EXPECT_FALSE(driver.swipeRow(*other, {0, 1}));
}

TEST_F(TableViewTest, TheDeleteControlWhileEditingShowsTheConfirmation) {
    auto rows = std::make_shared<EditableRows>();
    rows->sections = {Rows::numbered(3)};
    auto t = makeTable(rows);
    t->setEditing(true, false);
    auto cell = t->cellForRowAtIndexPath({0, 0});
    EXPECT_EQ(cell->editingStyle(), ui::TableViewCellEditingStyle::Delete);
    // The point (10, 22) lies in the left editing control, halfway down a 44-point row.
    driver.tap(cell->convertPointToView({10, 22}, window.get()));
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    auto button = cell->deleteConfirmationButton();
    driver.tap(button->convertPointToView(button->bounds().center(), window.get()));
    EXPECT_EQ(rows->committed, (std::vector<std::string>{"delete [0, 0]"}));
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "row 1");
    // Taps on the row itself select nothing while editing.
    driver.tapRow(*t, {0, 1});
    EXPECT_FALSE(t->indexPathForSelectedRow());
}

namespace {
struct BatchCase {
    const char* name;
    // The data source's contents after the update, set before the updates are applied.
    std::vector<std::vector<std::string>> after;
    std::function<void(ui::TableView&)> updates;
    // False when the update is expected to log "invalid batch update" and fall back to a full
    // reload.
    bool valid;
    // Texts of the visible rows after the update, and the selected row's text.
    std::vector<std::string> visibleTexts;
    std::string selectedText;
};
}  // namespace

TEST_F(TableViewTest, BatchUpdatesMoveCellsAndSelectionOrReloadOnMismatch) {
    using V = std::vector<std::string>;
    const std::vector<BatchCase> cases = {
        {"delete and insert rows",
         {{"a", "new", "c", "d"}, {"x", "y"}},
         [](ui::TableView& t) {
             t.beginUpdates();
             t.deleteRowsAtIndexPaths({{0, 1}}, ui::TableViewRowAnimation::Fade);
             t.insertRowsAtIndexPaths({{0, 1}}, ui::TableViewRowAnimation::Fade);
             t.endUpdates();
         },
         true, V{"a", "new", "c", "d", "x", "y"}, "c"},
        {"insert a section in front",
         {{"s"}, {"a", "b", "c", "d"}, {"x", "y"}},
         [](ui::TableView& t) { t.insertSections({0}, ui::TableViewRowAnimation::Fade); },
         true, V{"s", "a", "b", "c", "d", "x", "y"}, "c"},
        {"delete the first section",
         {{"x", "y"}},
         [](ui::TableView& t) { t.deleteSections({0}, ui::TableViewRowAnimation::Fade); },
         true, V{"x", "y"}, ""},
        {"reload a row",
         {{"a", "B", "c", "d"}, {"x", "y"}},
         [](ui::TableView& t) { t.reloadRowsAtIndexPaths({{0, 1}}, ui::TableViewRowAnimation::None); },
         true, V{"a", "B", "c", "d", "x", "y"}, "c"},
        {"counts that do not match the insertion",
         {{"a", "b", "c", "d", "e", "f"}, {"x", "y"}},
         [](ui::TableView& t) { t.insertRowsAtIndexPaths({{0, 4}}, ui::TableViewRowAnimation::Fade); },
         false, V{"a", "b", "c", "d", "e", "f", "x", "y"}, ""},
        {"deleting a row that is not there",
         {{"a", "b", "c"}, {"x", "y"}},
         [](ui::TableView& t) { t.deleteRowsAtIndexPaths({{0, 9}}, ui::TableViewRowAnimation::Fade); },
         false, V{"a", "b", "c", "x", "y"}, ""},
        {"a section count that does not match",
         {{"a", "b", "c", "d"}},
         [](ui::TableView& t) { t.reloadSections({1}, ui::TableViewRowAnimation::Fade); },
         false, V{"a", "b", "c", "d"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = std::make_shared<Rows>();
        rows->sections = {{"a", "b", "c", "d"}, {"x", "y"}};
        auto t = makeTable(rows);
        t->selectRowAtIndexPath({0, 2}, false, ui::TableViewScrollPosition::None);
        auto cellC = t->cellForRowAtIndexPath({0, 2});
        // The model changes before the updates so that the table checks the new counts against the
        // old counts plus the declared changes.
        rows->sections = c.after;
        testing::internal::CaptureStderr();
        c.updates(*t);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("TableView: invalid batch update") != std::string::npos, !c.valid) << log;
        V texts;
        for (auto& cell : t->visibleCells()) texts.push_back(cell->textLabel()->text());
        EXPECT_EQ(texts, c.visibleTexts);
        auto sel = t->indexPathForSelectedRow();
        // The selected row's text is read from the new model, so it shows which row the selection
        // followed.
        EXPECT_EQ(sel ? rows->sections[size_t(sel->section)][size_t(sel->row)] : "", c.selectedText);
        if (c.valid && !c.selectedText.empty()) {
            // The cell of a row that only moved is the same cell.
            EXPECT_EQ(t->cellForRowAtIndexPath(*sel), cellC);
            EXPECT_TRUE(cellC->isSelected());
        }
        t->removeFromSuperview();
    }
}

TEST_F(TableViewTest, ScrollToRowAndTheSectionIndex) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(20, "a"), Rows::numbered(20, "b"), Rows::numbered(20, "c")};
    rows->index = {"A", "B", "C"};
    auto t = makeTable(rows);
    struct Case { IndexPath row; ui::TableViewScrollPosition position; double y; };
    const Case cases[] = {
        {{0, 15}, ui::TableViewScrollPosition::Top, 660},
        {{0, 15}, ui::TableViewScrollPosition::Middle, 660 + 22 - 220},
        {{0, 15}, ui::TableViewScrollPosition::Bottom, 704 - 440},
        {{0, 12}, ui::TableViewScrollPosition::None, 704 - 440},  // already visible: no move
        {{0, 0}, ui::TableViewScrollPosition::None, 0},
        {{2, 19}, ui::TableViewScrollPosition::Top, 2640 - 440},  // clamped to the end
    };
    for (const auto& c : cases) {
        t->scrollToRowAtIndexPath(c.row, c.position, false);
        EXPECT_EQ(t->contentOffset().y, c.y) << c.row.description();
        EXPECT_TRUE(t->cellForRowAtIndexPath(c.row));
    }
    EXPECT_EQ(t->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(t->selectSectionIndex(1));
    // There are no headers here, so section 1 begins at 20 × 44 = 880.
    EXPECT_EQ(t->contentOffset().y, 880);
    // Index 3 is out of range for three titles and returns false.
    EXPECT_FALSE(t->selectSectionIndex(3));
    // Rows leave room for the index at the right edge.
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 0}).width(), 320 - ui::TableView::kSectionIndexWidth);
    // A tap on the index picks the title under it; the titles stand one 16-point line each
    // from 6 points below the top, not spread over the whole height.
    driver.tap({310, 20 + 440 - 5});
    EXPECT_EQ(t->contentOffset().y, 1760);
    // Table y 30 falls on the second 16-point line, which spans 22–38.
    driver.tap({310, 20 + 6 + 16 + 8});
    EXPECT_EQ(t->contentOffset().y, 880) << "B, the second line";
    driver.tap({310, 20 + 6 + 32 + 8});
    EXPECT_EQ(t->contentOffset().y, 1760) << "C, the third line";
}

TEST_F(TableViewTest, ReloadDataReadsNewCountsAndClearsTheSelection) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(3)};
    auto t = makeTable(rows);
    t->selectRowAtIndexPath({0, 1}, false, ui::TableViewScrollPosition::None);
    rows->sections = {Rows::numbered(2, "n")};
    t->reloadData();
    EXPECT_FALSE(t->indexPathForSelectedRow());
    EXPECT_EQ(t->visibleCells().size(), 2u);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "n1");
    // A data source that lets go: the table shows nothing and does not crash.
    rows.reset();
    t->reloadData();
    EXPECT_EQ(t->numberOfSections(), 0);
    EXPECT_TRUE(t->visibleCells().empty());
}

TEST_F(TableViewTest, AccessoryButtonTellsTheDelegate) {
    auto rows = std::make_shared<Rows>();
    rows->sections = {Rows::numbered(3)};
    auto t = makeTable(rows);
    auto cell = t->cellForRowAtIndexPath({0, 2});
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
    auto button = cell->accessoryButton();
    ASSERT_TRUE(button);
    driver.tap(button->convertPointToView(button->bounds().center(), window.get()));
    // Only the accessory callback is logged; the tap selects nothing.
    EXPECT_EQ(calls->log, (std::vector<std::string>{"accessory [0, 2]"}));
}

TEST_F(TableViewTest, TheTableControllerLoadsOnAppearanceAndClearsTheSelection) {
    class Controller : public ui::TableViewController {
    public:
        Controller() : TableViewController(ui::TableViewStyle::Grouped) {}
        int numberOfRowsInSection(ui::TableView&, int) override { return 3; }
        std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const IndexPath&) override {
            // A fresh cell each time, with an empty reuse identifier, so no reuse is involved.
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "");
        }
    };
    auto c = std::make_shared<Controller>();
    auto table = c->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->style(), ui::TableViewStyle::Grouped);
    // The controller serves as the data source of its own table.
    EXPECT_EQ(table->dataSource().get(), static_cast<ui::TableViewDataSource*>(c.get()));
    window->addSubview(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    table->selectRowAtIndexPath({0, 1}, false, ui::TableViewScrollPosition::None);
    // Appearing is expected to clear the selection.
    c->viewWillAppear(false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}
