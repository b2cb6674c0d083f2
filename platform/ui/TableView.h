#pragma once
// The table view: a scroll view of rows in sections, in the plain or the grouped style.
// Its data source tells the counts and makes the cells; it holds cells for the visible
// rows only (a row off screen has none) and hands the cells that scroll away back to the
// data source through dequeueReusableCellWithIdentifier. Selection, editing with delete
// or multiple-selection marks, swipe to delete, batch updates of rows and sections,
// section headers, footers and the section index are the platform's.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int /*section*/) { return 0; }
    // A null cell is a fault of the data source: the table logs it and shows an empty cell.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) { return nullptr; }
    // An empty title means no title.
    virtual std::string titleForHeaderInSection(TableView&, int /*section*/) { return {}; }
    virtual std::string titleForFooterInSection(TableView&, int /*section*/) { return {}; }
    // The titles down the right edge; none when empty.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) { return index; }
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
};

// A data source that implements this lets rows be deleted (swipe to delete, the delete
// control in editing mode) or inserted; without it no row offers a delete button.
class TableViewEditingDataSource {
public:
    virtual ~TableViewEditingDataSource() = default;
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Answers the row to select instead (the same one by default), or none to cancel.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& p) { return p; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    // Answers the row to deselect instead, or none to leave the selected row as it is.
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, const IndexPath& p) { return p; }
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
    // A null view falls back to the title (or no header).
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int /*section*/) { return nullptr; }
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) { return "削除"; }
    // Around a swipe to delete.
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {}
};

// A delegate that implements this gives each row its own height; otherwise every row is
// rowHeight high.
class TableViewRowHeightDelegate {
public:
    virtual ~TableViewRowHeightDelegate() = default;
    virtual double heightForRowAtIndexPath(TableView&, const IndexPath&) = 0;
};

// A delegate that implements this gives the header and footer heights; otherwise they
// follow from the titles and views and the style.
class TableViewSectionHeightDelegate {
public:
    virtual ~TableViewSectionHeightDelegate() = default;
    virtual double heightForHeaderInSection(TableView&, int section) = 0;
    virtual double heightForFooterInSection(TableView&, int section) = 0;
};

class TableView : public ScrollView {
public:
    explicit TableView(const graphics::Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // The delegate also hears the scroll view's calls.
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; invalidateGeometry(); }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; invalidateGeometry(); }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; invalidateGeometry(); }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    graphics::Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const graphics::Color& c);
    // Views above the first section and below the last (their heights are their own).
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    // Counts and cells.
    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    // A cell handed back when its row scrolled away or was reloaded, after prepareForReuse;
    // null when there is none for the identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell of a visible row, else null.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& p);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // The visible cells top to bottom, and their rows.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();

    // Geometry, in the table's content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(graphics::Point p);
    std::vector<IndexPath> indexPathsForRowsInRect(const graphics::Rect& r);
    graphics::Rect rectForRowAtIndexPath(const IndexPath& p);
    graphics::Rect rectForSection(int section);
    graphics::Rect rectForHeaderInSection(int section);
    graphics::Rect rectForFooterInSection(int section);
    // The header or footer view shown for a visible section (made from the title or given
    // by the delegate), else null.
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);
    void scrollToRowAtIndexPath(const IndexPath& p, TableViewScrollPosition position, bool animated);

    // The section index: the titles the data source gave at the last reload. Choosing one
    // scrolls its section (as the data source maps it) to the top.
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    bool selectSectionIndex(int index);

    // Selection. Code that selects or deselects calls no delegate.
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleSelectionDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool a);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    void selectRowAtIndexPath(const IndexPath& p, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& p, bool animated);

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The row whose delete button a swipe (or the delete control) shows, if any.
    std::optional<IndexPath> rowShowingDeleteConfirmation() const { return swipedRow_; }
    // A swipe across a row: shows its delete button when the row may be deleted.
    bool swipeRow(const IndexPath& p);
    void hideDeleteConfirmation();

    // Batch updates. Outside beginUpdates / endUpdates each call is a batch of its own.
    // Deletions and reloads name rows as they were, insertions as they will be. The data
    // source must already answer the new counts; when they do not match, the table logs
    // the mismatch and reloads everything.
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertSections(const std::set<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<int>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::set<int>& sections, TableViewRowAnimation animation);

    // Interaction: a touch highlights its row, lifting it inside selects (the platform's
    // order of calls); a drag cancels the highlight.
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void touchesCancelled(const TouchSet& t, const Event& e) override;
    // What a tap on a row does, without the touches (the test driver and the host's
    // keyboard use it).
    void tapRowAtIndexPath(const IndexPath& p);

    void layoutSubviews() override;

    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kPlainHeaderHeight = 22;
    static constexpr double kGroupedHeaderTitleHeight = 46;
    static constexpr double kGroupedSpacing = 10;
    static constexpr double kGroupedFooterTitleHeight = 36;
    static constexpr double kSectionIndexWidth = 30;

protected:
    void didChangeContentOffset() override;
    // A table that enters a window with its data source set loads its rows then.
    void didMoveToWindow() override;

private:
    friend class TableViewCell;
    struct SectionGeometry {
        double top = 0;
        double headerHeight = 0;
        std::vector<double> rowTops;   // relative to the table's content top
        std::vector<double> rowHeights;
        double footerHeight = 0;
        double bottom = 0;
        std::string headerTitle, footerTitle;
    };
    struct Update {
        enum Kind { InsertRows, DeleteRows, ReloadRows, InsertSections, DeleteSections, ReloadSections } kind;
        std::vector<IndexPath> rows;
        std::set<int> sections;
    };

    void invalidateGeometry();
    void ensureGeometry();
    void computeGeometry();
    void layoutVisible();
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& p);
    void configureCell(TableViewCell& cell, const IndexPath& p);
    std::shared_ptr<View> makeHeaderFooter(int section, bool header);
    graphics::Rect rowFrame(const IndexPath& p) const;
    double cellInset() const;
    bool isValid(const IndexPath& p) const;
    bool multipleMarks() const { return editing_ && allowsMultipleSelectionDuringEditing_; }
    void userSelect(const IndexPath& p);
    void setCellSelected(const IndexPath& p, bool selected, bool animated);
    void applyUpdates(std::vector<Update> updates);
    void accessoryButtonTapped(TableViewCell& cell);
    void deleteConfirmationTapped(TableViewCell& cell);
    void deleteControlTapped(const IndexPath& p);
    void highlight(const std::optional<IndexPath>& p);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    TableViewCellSeparatorStyle separatorStyle_;
    graphics::Color separatorColor_ = graphics::Color::gray(0.88);
    std::shared_ptr<View> tableHeaderView_, tableFooterView_, backgroundView_;

    bool geometryValid_ = false;
    bool needsReload_ = true;
    bool inLayout_ = false;
    std::vector<SectionGeometry> sections_;
    std::vector<std::string> indexTitles_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_, footers_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;

    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool allowsMultipleSelectionDuringEditing_ = false;
    std::set<IndexPath> selected_;
    bool editing_ = false;
    std::optional<IndexPath> swipedRow_;
    std::optional<IndexPath> touchedRow_;
    std::shared_ptr<class GestureRecognizer> swipe_;

    int updateDepth_ = 0;
    std::vector<Update> pending_;
};

}  // namespace ui
