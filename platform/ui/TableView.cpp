/*
 * Shows a vertically scrolling list of sectioned rows fed by a weakly held data source and
 * delegate. computeGeometry asks them for counts and heights and caches each section's top, bottom
 * and row tops in sections_. layoutVisible uses that cache to place only the rows, headers and
 * footers that meet the bounds, and returns cells that go off screen to a pool keyed by reuse
 * identifier. Selection, the touched row and the swiped row are kept as index paths, and
 * configureCell pushes them onto cells. Row and section updates queue between beginUpdates and
 * endUpdates, and applyUpdates either remaps cells or falls back to reloadData; needsReload_ and
 * inLayout_ defer reloads until layout finishes.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"

namespace ui {

using graphics::Color;
using graphics::Point;
using graphics::Rect;

namespace {

// A horizontal stroke across a row: the swipe that offers the delete button. It never
// takes the row's touches itself (the scroll view's drag already cancels them).
class RowSwipeRecognizer : public GestureRecognizer {
public:
    explicit RowSwipeRecognizer(TableView* owner) : owner_(owner) { setCancelsTouchesInView(false); }
    // Both limits are in the owner's coordinates. A stroke from (100,50) to (135,60) travels 35
    // across and drifts 10 down, so it ends the gesture and swipes; the same stroke ending at
    // (135,70) drifts 20 and fails.
    static constexpr double kMinimumTravel = 30;
    static constexpr double kMaximumDrift = 15;

protected:
    void began(const TouchSet&, const Event&) override {
        // start_ is recorded only when exactly one touch is tracked.
        if (trackedTouches().size() != 1) return;
        start_ = locationInView(owner_);
    }
    void moved(const TouchSet&, const Event&) override {
        // Once the gesture has failed or ended, later moves are ignored, so one stroke swipes at
        // most one row.
        if (state() != GestureState::Possible) return;
        Point p = locationInView(owner_);
        // Drift is tested before travel, so a diagonal stroke that drifts more than 15 fails even
        // if it has also gone far sideways.
        if (std::abs(p.y - start_.y) > kMaximumDrift) {
            setState(GestureState::Failed);
            return;
        }
        // The absolute value is taken, so a stroke to the left and one to the right both count.
        if (std::abs(p.x - start_.x) < kMinimumTravel) return;
        setState(GestureState::Ended);
        // The start point is in content coordinates of the moment the touch began.
        if (auto row = owner_->indexPathForRowAtPoint(start_)) owner_->swipeRow(*row);
    }
    void ended(const TouchSet&, const Event&) override {
        // A touch lifted before travelling 30 points sideways fails the gesture.
        if (state() == GestureState::Possible) setState(GestureState::Failed);
    }

private:
    TableView* owner_;
    Point start_;
};

// The titles of the section index down the right edge, one line each from the top (they
// share out the height only when there are too many for that); a touch picks the title
// under it.
class SectionIndexView : public View {
public:
    // kTop is the margin above the first title and below the last; kLine is the largest height a
    // title line may take.
    static constexpr double kTop = 6;
    static constexpr double kLine = 16;
    explicit SectionIndexView(TableView* owner) : owner_(owner) { setBackgroundColor(std::nullopt); setOpaque(false); }
    void drawRect(graphics::DrawingContext& ctx, const Rect& r) override {
        const auto& titles = owner_->sectionIndexTitles();
        if (titles.empty()) return;
        double step = this->step(titles.size());
        ctx.setFillColor(Color::rgba(0.4, 0.43, 0.48));
        for (size_t i = 0; i < titles.size(); ++i)
            ctx.drawText(titles[i], Rect(0, kTop + step * double(i), r.width(), step),
                         graphics::Font::kSystemFamily + std::string(" Bold"), 12);
    }
    // The height left after both margins is divided by the count and capped at kLine. With a
    // height of 400 and 10 titles, 388/10 is 38.8, so the step is 16; with 30 titles it is about
    // 12.93. A view shorter than 12 gives 0.
    double step(size_t count) const {
        return std::min(kLine, std::max(0.0, bounds().height() - 2 * kTop) / double(count));
    }
    // Both a new touch and a moving touch pick a title, so dragging along the index jumps through
    // the sections continuously.
    void touchesBegan(const TouchSet& t, const Event&) override { pick(t); }
    void touchesMoved(const TouchSet& t, const Event&) override { pick(t); }
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    void pick(const TouchSet& t) {
        const auto& titles = owner_->sectionIndexTitles();
        if (t.empty() || titles.empty() || bounds().height() <= 0) return;
        // y is measured from the top of the first title, not from the view's top edge.
        double y = t.front()->locationInView(this).y - kTop;
        double step = this->step(titles.size());
        // With step 16, y = 40 gives floor(2.5) = 2, the third title. A step of 0 (no room) always
        // picks the first title.
        int i = step > 0 ? int(std::floor(y / step)) : 0;
        // Touches above the first title or below the last give an index outside the list, so it is
        // clamped to the nearest end.
        owner_->selectSectionIndex(std::clamp(i, 0, int(titles.size()) - 1));
    }
    TableView* owner_;
};

// Joins the counts with ", ", so {3, 0, 5} gives "3, 0, 5" and an empty vector gives an empty
// string. It is used only in the batch-update log line.
std::string joinCounts(const std::vector<int>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s;
}

}  // namespace

// Plain tables default header and footer heights to kPlainHeaderHeight and grouped tables to
// kGroupedSpacing. computeGeometry falls back on these when the delegate supplies no height.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedSpacing),
      sectionFooterHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedSpacing),
      separatorStyle_(style == TableViewStyle::Plain ? TableViewCellSeparatorStyle::SingleLine
                                                     : TableViewCellSeparatorStyle::SingleLineEtched) {
    setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color::groupTableViewBackgroundColor());
    setAlwaysBounceVertical(true);
    // The recognizer holds a raw pointer back to this table, and swipe_ keeps it alive alongside
    // the view's own list.
    swipe_ = std::make_shared<RowSwipeRecognizer>(this);
    addGestureRecognizer(swipe_);
}

// Cells can outlive the table, so the back pointer table_ is cleared both for on-screen cells and
// for pooled ones.
TableView::~TableView() {
    for (auto& [p, c] : visible_) c->table_ = nullptr;
    for (auto& [id, cells] : reuse_)
        for (auto& c : cells) c->table_ = nullptr;
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
    // A new data source only marks a reload. The reload runs now only when the table is in a
    // window; otherwise didMoveToWindow or layoutSubviews runs it later.
    dataSource_ = std::move(d);
    needsReload_ = true;
    if (window()) reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    // The same object serves as the table delegate and, converted, as the scroll view delegate.
    // Heights may come from it, so geometry is redone unless a full reload is already pending.
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
    if (!needsReload_) invalidateGeometry();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    // Cells hold their own copy of the separator settings, which configureCell writes, so
    // on-screen cells are reconfigured now. Pooled cells get the new settings the next time they
    // are configured.
    separatorStyle_ = s;
    for (auto& [p, c] : visible_) configureCell(*c, p);
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    for (auto& [p, cell] : visible_) configureCell(*cell, p);
}

// The header view's height shifts every section down, so geometry is recomputed.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    invalidateGeometry();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    invalidateGeometry();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 keeps the background view behind everything. layoutVisible offsets its cell
    // insertions by one to stay above it.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    if (!needsReload_) layoutVisible();
}

void TableView::setAllowsMultipleSelectionDuringEditing(bool a) {
    // This flag decides in configureCell whether an editable row shows a mark or an editing
    // control.
    if (allowsMultipleSelectionDuringEditing_ == a) return;
    allowsMultipleSelectionDuringEditing_ = a;
    for (auto& [p, c] : visible_) configureCell(*c, p);
}

// ---- loading and geometry ----

void TableView::reloadData() {
    // A reload during layoutVisible would rebuild visible_ while that pass walks it. The reload is
    // deferred here, and layoutVisible runs it when it finishes.
    if (inLayout_) {
        needsReload_ = true;
        return;
    }
    // This strong reference keeps the table alive through the data source calls below.
    auto keep = shared_from_this();
    // The map is copied so it can be cleared before the cells go to the pool. Headers, footers,
    // selection, swipe and touch state are all dropped, because old index paths may no longer name
    // the same rows.
    auto cells = visible_;
    visible_.clear();
    for (auto& [p, c] : cells) recycle(c);
    for (auto& [s, h] : headers_) h->removeFromSuperview();
    for (auto& [s, f] : footers_) f->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    selected_.clear();
    swipedRow_.reset();
    touchedRow_.reset();
    // The flag is cleared before computeGeometry and layoutVisible, because layoutVisible returns
    // at once while it is set.
    needsReload_ = false;
    auto ds = dataSource_.lock();
    // Index titles are read once per reload, and the list is empty without a data source.
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    computeGeometry();
    layoutVisible();
}

// Public queries call this so they answer from current counts even before the first layout. A
// pending reload runs in full; otherwise only the heights are recomputed and cells stay as they
// are.
void TableView::ensureGeometry() {
    if (needsReload_) reloadData();
    else if (!geometryValid_) computeGeometry();
}

void TableView::invalidateGeometry() {
    // While a reload is pending or a layout is running, only the flag is cleared; a later reload
    // or layout pass recomputes from it.
    geometryValid_ = false;
    if (needsReload_ || inLayout_) return;
    computeGeometry();
    layoutVisible();
}

// Walks the sections top to bottom while accumulating y. For example, with a 44-point table header
// and one plain, untitled section of three 44-point rows: top 44, header 0, row tops 44, 88 and
// 132, bottom 176, and content height 176 plus the table footer's height.
void TableView::computeGeometry() {
    auto ds = dataSource_.lock();
    auto del = delegate_.lock();
    // Height delegates are optional interfaces found by dynamic_cast. Without them, heights come
    // from views, titles or the defaults.
    auto* rowHeights = dynamic_cast<TableViewRowHeightDelegate*>(del.get());
    auto* sectionHeights = dynamic_cast<TableViewSectionHeightDelegate*>(del.get());
    bool grouped = style_ == TableViewStyle::Grouped;
    std::vector<SectionGeometry> out;
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    // A negative section count is treated as zero, as are negative row counts below.
    int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int s = 0; s < n; ++s) {
        SectionGeometry g;
        g.top = y;
        g.headerTitle = ds->titleForHeaderInSection(*this, s);
        g.footerTitle = ds->titleForFooterInSection(*this, s);
        if (sectionHeights) {
            // When the section-height delegate exists, its numbers are used as given (negatives
            // become 0) and no header or footer views are requested.
            g.headerHeight = std::max(0.0, sectionHeights->heightForHeaderInSection(*this, s));
            g.footerHeight = std::max(0.0, sectionHeights->heightForFooterInSection(*this, s));
        } else {
            auto hv = del ? del->viewForHeaderInSection(*this, s) : nullptr;
            auto fv = del ? del->viewForFooterInSection(*this, s) : nullptr;
            // A view with zero height falls back to the default height. With only a title, grouped
            // tables use the title heights; with neither view nor title, grouped sections keep
            // their spacing and plain sections get 0.
            if (hv) g.headerHeight = hv->frame().height() > 0 ? hv->frame().height() : sectionHeaderHeight_;
            else if (!g.headerTitle.empty()) g.headerHeight = grouped ? kGroupedHeaderTitleHeight : sectionHeaderHeight_;
            else g.headerHeight = grouped ? sectionHeaderHeight_ : 0;
            if (fv) g.footerHeight = fv->frame().height() > 0 ? fv->frame().height() : sectionFooterHeight_;
            else if (!g.footerTitle.empty()) g.footerHeight = grouped ? kGroupedFooterTitleHeight : sectionFooterHeight_;
            else g.footerHeight = grouped ? sectionFooterHeight_ : 0;
        }
        y += g.headerHeight;
        int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        g.rowTops.reserve(size_t(rows));
        g.rowHeights.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            double h = rowHeights ? rowHeights->heightForRowAtIndexPath(*this, {s, r}) : rowHeight_;
            // NaN and infinite heights fall back to rowHeight_, and negative ones become 0.
            // Zero-height rows keep a top but are never reported as visible.
            h = std::isfinite(h) ? std::max(0.0, h) : rowHeight_;
            // Row tops never decrease within a section, which the upper_bound lookups below rely
            // on.
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        y += g.footerHeight;
        g.bottom = y;
        out.push_back(std::move(g));
    }
    double footer = tableFooterView_ ? tableFooterView_->frame().height() : 0;
    sections_ = std::move(out);
    geometryValid_ = true;
    // The content width follows the bounds, so only vertical scrolling is possible.
    setContentSize({bounds().width(), y + footer});
}

double TableView::cellInset() const {
    if (style_ == TableViewStyle::Plain) return 0;
    // Grouped cells are inset on both sides by 10 points, or by 45 when the table is wider than
    // 400. At a width of 320, a grouped cell is 300 wide starting at x 10.
    return bounds().width() > 400 ? 45 : 10;
}

// Checks against the cached geometry, not against the data source.
bool TableView::isValid(const IndexPath& p) const {
    return p.section >= 0 && p.section < int(sections_.size()) && p.row >= 0 &&
           p.row < int(sections_[size_t(p.section)].rowTops.size());
}

Rect TableView::rowFrame(const IndexPath& p) const {
    if (!isValid(p)) return {};
    const auto& g = sections_[size_t(p.section)];
    double inset = cellInset();
    // Plain tables with index titles narrow each row so the index does not cover it. An invalid
    // path gives an empty rect.
    double indexWidth = !indexTitles_.empty() && style_ == TableViewStyle::Plain ? kSectionIndexWidth : 0;
    return Rect(inset, g.rowTops[size_t(p.row)], std::max(0.0, bounds().width() - 2 * inset - indexWidth),
                g.rowHeights[size_t(p.row)]);
}

int TableView::numberOfSections() {
    ensureGeometry();
    return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return 0;
    return int(sections_[size_t(section)].rowTops.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& p) {
    ensureGeometry();
    return rowFrame(p);
}

Rect TableView::rectForSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(sections_.size())) return {};
    const auto& g = sections_[size_t(s)];
    // Spans the header, rows and footer at full width, ignoring the cell inset.
    return Rect(0, g.top, bounds().width(), g.bottom - g.top);
}

Rect TableView::rectForHeaderInSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(sections_.size())) return {};
    const auto& g = sections_[size_t(s)];
    return Rect(0, g.top, bounds().width(), g.headerHeight);
}

Rect TableView::rectForFooterInSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(sections_.size())) return {};
    const auto& g = sections_[size_t(s)];
    // The footer occupies the last footerHeight points of the section.
    return Rect(0, g.bottom - g.footerHeight, bounds().width(), g.footerHeight);
}

// Sections are scanned in order as half-open ranges [top, bottom), and rows are found by binary
// search. With tops 44, 88 and 132 of height 44, y = 100 makes upper_bound point at 132, so the
// candidate is row 1, and 100 < 132 confirms it. A point exactly on a row's top selects that row;
// points in a header or footer give nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureGeometry();
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& g = sections_[s];
        if (p.y < g.top || p.y >= g.bottom) continue;
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), p.y);
        if (it == g.rowTops.begin()) return std::nullopt;
        size_t r = size_t(it - g.rowTops.begin()) - 1;
        if (p.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{int(s), int(r)};
        return std::nullopt;
    }
    return std::nullopt;
}

// Starts at the row containing minY and walks down while row tops stay above maxY. Rows of zero
// height and rows ending exactly at minY are left out.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
    ensureGeometry();
    std::vector<IndexPath> out;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& g = sections_[s];
        if (g.bottom <= rect.minY() || g.top >= rect.maxY()) continue;
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), rect.minY());
        // When minY lies above the section's first row, the walk starts at row 0.
        size_t r = it == g.rowTops.begin() ? 0 : size_t(it - g.rowTops.begin()) - 1;
        for (; r < g.rowTops.size() && g.rowTops[r] < rect.maxY(); ++r)
            if (g.rowHeights[r] > 0 && g.rowTops[r] + g.rowHeights[r] > rect.minY()) out.push_back({int(s), int(r)});
    }
    return out;
}

// ---- cells ----

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // Returns the most recently pooled cell for the identifier, after prepareForReuse. It gives
    // nullptr when there is none, and the caller must then create a cell.
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Cells with an empty identifier are not pooled and lose their table pointer; pooled cells keep it
// until reuse or until the table is destroyed.
void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->setHighlighted(false);
    cell->removeFromSuperview();
    if (cell->reuseIdentifier().empty()) {
        cell->table_ = nullptr;
        return;
    }
    reuse_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& p) {
    auto ds = dataSource_.lock();
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRowAtIndexPath(*this, p) : nullptr;
    // A missing data source or a null cell becomes a placeholder with an empty identifier, so it
    // is later discarded rather than pooled.
    if (!cell) {
        foundation::logLine("TableView: the data source gave no cell for row " + p.description() + "; showing an empty one");
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    }
    return cell;
}

// Copies table state onto the cell. Each setter runs only when the value differs, so unchanged
// cells don't redo their state changes.
void TableView::configureCell(TableViewCell& cell, const IndexPath& p) {
    cell.table_ = this;
    // Plain tables pass their style through unchanged. Grouped tables show SingleLine unless the
    // style is None, so SingleLineEtched on a grouped table gives SingleLine.
    cell.separatorStyle_ = style_ == TableViewStyle::Plain || separatorStyle_ == TableViewCellSeparatorStyle::None
                               ? separatorStyle_ : TableViewCellSeparatorStyle::SingleLine;
    cell.separatorColor_ = separatorColor_;
    auto ds = dataSource_.lock();
    auto del = delegate_.lock();
    bool canEdit = ds && ds->canEditRowAtIndexPath(*this, p);
    TableViewCellEditingStyle es = TableViewCellEditingStyle::None;
    bool mark = false;
    // With multiple selection during editing, an editable row shows a mark and no editing style.
    // Otherwise the delegate picks the style, and Delete is used when there is no delegate.
    if (editing_ && canEdit) {
        if (allowsMultipleSelectionDuringEditing_) mark = true;
        else es = del ? del->editingStyleForRowAtIndexPath(*this, p) : TableViewCellEditingStyle::Delete;
    }
    if (cell.editing_ != editing_ || cell.editingStyle_ != es || cell.showsMark_ != mark) cell.setEditingState(editing_, es, mark);
    bool sel = selected_.count(p) > 0;
    if (cell.selected_ != sel) cell.setSelected(sel, false);
    // Only the swiped row shows the confirmation button. Its title comes from the delegate, or
    // from a fixed default without one.
    bool confirm = swipedRow_ && *swipedRow_ == p;
    if (confirm != cell.showingDeleteConfirmation())
        cell.showDeleteConfirmation(confirm, del ? del->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, p) : "削除");
    cell.setNeedsDisplay();
}

// A view from the delegate takes priority. Otherwise a section title is wrapped in a label inside
// a box, and with no title nullptr tells layoutVisible to skip the slot. s must lie within
// sections_.
std::shared_ptr<View> TableView::makeHeaderFooter(int s, bool header) {
    auto del = delegate_.lock();
    if (del) {
        auto v = header ? del->viewForHeaderInSection(*this, s) : del->viewForFooterInSection(*this, s);
        if (v) return v;
    }
    const auto& g = sections_[size_t(s)];
    const std::string& title = header ? g.headerTitle : g.footerTitle;
    if (title.empty()) return nullptr;
    auto box = View::make();
    auto label = std::make_shared<Label>();
    label->setText(title);
    label->setOpaque(false);
    if (style_ == TableViewStyle::Plain) {
        box->setBackgroundColor(Color::rgba(0.6, 0.65, 0.7, 0.9));
        label->setBackgroundColor(Color::clearColor());
        label->setTextColor(Color::whiteColor());
        label->setFont(graphics::Font::boldSystemFontOfSize(18));
        label->setShadowColor(Color::gray(0, 0.4));
    } else {
        box->setBackgroundColor(std::nullopt);
        box->setOpaque(false);
        label->setBackgroundColor(Color::clearColor());
        label->setTextColor(Color::rgba(0.3, 0.34, 0.42));
        label->setFont(header ? graphics::Font::boldSystemFontOfSize(17) : graphics::Font::systemFontOfSize(15));
        label->setShadowColor(Color::whiteColor());
        if (!header) label->setTextAlignment(TextAlignment::Center);
    }
    // The label's frame is left for layoutVisible, which finds it as the box's first subview.
    box->addSubview(label);
    return box;
}

// The main layout pass. inLayout_ makes a reload or invalidation that arrives while the pass runs
// wait instead of rebuilding visible_ midway. The order is background and table header/footer,
// then cells, then section headers and footers, then the index, with any deferred reload run last.
void TableView::layoutVisible() {
    if (needsReload_ || inLayout_) return;
    if (!geometryValid_) computeGeometry();
    auto keep = shared_from_this();
    inLayout_ = true;
    Rect visibleRect = bounds();
    double width = visibleRect.width();
    // The bounds are the visible part of the content, so the background stays fixed on screen
    // while the content scrolls.
    if (backgroundView_) backgroundView_->setFrame(visibleRect);
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame(Rect(0, 0, width, f.height()));
    }
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        // The table footer sits below the last section, or right under the table header when there
        // are no sections.
        double top = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().height() : 0) : sections_.back().bottom;
        tableFooterView_->setFrame(Rect(0, top, width, f.height()));
    }

    // Cells: the rows that meet the visible rectangle; the others go back to the pool.
    auto wanted = indexPathsForRowsInRect(visibleRect);
    std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());
    // Rows that went off screen are pooled before any new cell is requested, so the data source
    // can dequeue them in this same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!wantedSet.count(it->first)) {
            auto cell = it->second;
            it = visible_.erase(it);
            recycle(cell);
        } else {
            ++it;
        }
    }
    // New cells go just above the background view, below the headers, footers and index, which are
    // added or raised later.
    size_t base = backgroundView_ ? 1 : 0;
    auto del = delegate_.lock();
    for (const auto& p : wanted) {
        auto it = visible_.find(p);
        // A row already on screen only has its frame updated, without asking the data source
        // again.
        if (it != visible_.end()) {
            Rect f = rowFrame(p);
            if (it->second->frame() != f) it->second->setFrame(f);
            continue;
        }
        auto cell = makeCell(p);
        // A data source that hands out a cell that is on screen for another row breaks the
        // one-cell-per-row rule; that row loses it.
        for (auto v = visible_.begin(); v != visible_.end(); ++v)
            if (v->second == cell) {
                // The old entry is dropped without pooling, because the cell now serves row p.
                visible_.erase(v);
                break;
            }
        cell->setFrame(rowFrame(p));
        insertSubview(cell, base);
        visible_[p] = cell;
        // The cell is configured after it has a frame and a superview, and before its own layout
        // and the willDisplayCell callback.
        configureCell(*cell, p);
        cell->layoutIfNeeded();
        if (del) del->willDisplayCell(*this, *cell, p);
    }

    // Headers and footers of the sections on screen; plain headers stay at the top while
    // their section is visible.
    std::map<int, std::shared_ptr<View>> headers, footers;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const auto& g = sections_[size_t(s)];
        // Sections outside the visible rect get no header or footer views at all.
        if (g.bottom <= visibleRect.minY() || g.top >= visibleRect.maxY()) continue;
        for (int pass = 0; pass < 2; ++pass) {
            bool header = pass == 0;
            double h = header ? g.headerHeight : g.footerHeight;
            if (h <= 0) continue;
            auto& current = header ? headers_ : footers_;
            std::shared_ptr<View> v;
            // Views kept from the last pass are reused; only sections newly on screen are asked
            // for views.
            if (auto it = current.find(s); it != current.end()) v = it->second;
            else v = makeHeaderFooter(s, header);
            if (!v) continue;
            double y = header ? g.top : g.bottom - g.footerHeight;
            if (header && style_ == TableViewStyle::Plain)
                y = std::clamp(visibleRect.minY() + contentInset().top, g.top, std::max(g.top, g.bottom - g.footerHeight - h));
            double inset = style_ == TableViewStyle::Grouped ? cellInset() : 0;
            v->setFrame(Rect(0, y, width, h));
            // Any view whose first subview is a Label gets that label framed with 12 points of
            // padding inside the inset. A grouped table 320 wide has inset 10, giving the label x
            // 22 and width 276.
            if (!v->subviews().empty() && dynamic_cast<Label*>(v->subviews().front().get()))
                v->subviews().front()->setFrame(Rect(inset + 12, 0, std::max(0.0, width - 2 * inset - 24), h));
            // Views already present are raised so they stay above cells inserted lower in the
            // stack.
            if (v->superview().get() != this) addSubview(v);
            else bringSubviewToFront(v.get());
            (header ? headers : footers)[s] = v;
        }
    }
    // Views from the previous pass that are not kept for the same section are removed before the
    // maps are replaced.
    for (auto& [s, v] : headers_)
        if (!headers.count(s) || headers[s] != v) v->removeFromSuperview();
    for (auto& [s, v] : footers_)
        if (!footers.count(s) || footers[s] != v) v->removeFromSuperview();
    headers_ = std::move(headers);
    footers_ = std::move(footers);

    // The section index floats over the right edge.
    std::shared_ptr<View> index;
    // The index view is not stored; it is found among the subviews by type.
    for (auto& v : subviews())
        if (dynamic_cast<SectionIndexView*>(v.get())) index = v;
    if (!indexTitles_.empty()) {
        if (!index) {
            index = std::make_shared<SectionIndexView>(this);
            addSubview(index);
        }
        // The index is framed to the visible rect, so it stays pinned to the right edge while the
        // content scrolls.
        index->setFrame(Rect(visibleRect.maxX() - kSectionIndexWidth, visibleRect.minY(), kSectionIndexWidth, visibleRect.height()));
        bringSubviewToFront(index.get());
        index->setNeedsDisplay();
    } else if (index) {
        index->removeFromSuperview();
    }
    inLayout_ = false;
    // The flag is cleared first so that a reload requested during the pass can now run.
    if (needsReload_) reloadData();
}

void TableView::layoutSubviews() {
    // A pending reload waits until a data source is alive. Otherwise geometry is recomputed
    // because the width, and with it insets and content size, may have changed.
    if (needsReload_) {
        if (dataSource_.lock()) reloadData();
        return;
    }
    geometryValid_ = false;
    layoutVisible();
}

void TableView::didMoveToWindow() {
    // Entering a window is the first point at which a reload deferred by setDataSource runs.
    if (window() && needsReload_ && dataSource_.lock()) reloadData();
}

void TableView::didChangeContentOffset() {
    // Dragging hides an open delete button. Every offset change re-lays the rows so new ones
    // appear.
    if (swipedRow_ && isDragging()) hideDeleteConfirmation();
    if (!needsReload_) layoutVisible();
}

// Only on-screen rows have cells, so a valid row that is off screen gives nullptr.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& p) {
    ensureGeometry();
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

// A linear search by identity over the on-screen cells; it does not refresh geometry.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [p, c] : visible_)
        if (c.get() == &cell) return p;
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureGeometry();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureGeometry();
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

std::shared_ptr<View> TableView::headerViewForSection(int s) {
    ensureGeometry();
    auto it = headers_.find(s);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int s) {
    ensureGeometry();
    auto it = footers_.find(s);
    return it == footers_.end() ? nullptr : it->second;
}

// Each position picks a target offset, which is then clamped to the scroll limits; None moves only
// as far as needed. With bounds at y 0 and height 400, a row at 500 of height 44 gives, under
// None, 544 − 400 = 144.
void TableView::scrollToRowAtIndexPath(const IndexPath& p, TableViewScrollPosition position, bool animated) {
    ensureGeometry();
    if (!isValid(p)) {
        foundation::logLine("TableView: cannot scroll to row " + p.description() + ": no such row");
        return;
    }
    Rect r = rowFrame(p);
    Rect b = bounds();
    double y = b.y();
    switch (position) {
        case TableViewScrollPosition::Top: y = r.y(); break;
        case TableViewScrollPosition::Middle: y = r.midY() - b.height() / 2; break;
        case TableViewScrollPosition::Bottom: y = r.maxY() - b.height(); break;
        case TableViewScrollPosition::None:
            if (r.y() < b.y()) y = r.y();
            else if (r.maxY() > b.maxY()) y = r.maxY() - b.height();
            break;
    }
    y = std::clamp(y, minimumOffset().y, maximumOffset().y);
    // Nothing is scrolled when the offset is already right.
    if (y != b.y()) setContentOffset({b.x(), y}, animated);
}

bool TableView::selectSectionIndex(int index) {
    ensureGeometry();
    if (index < 0 || index >= int(indexTitles_.size())) return false;
    auto ds = dataSource_.lock();
    // The data source maps the title to a section; without one, the index itself is used as the
    // section. An out-of-range result returns false, and a valid one jumps to the section top
    // without animation.
    int s = ds ? ds->sectionForSectionIndexTitle(*this, indexTitles_[size_t(index)], index) : index;
    if (s < 0 || s >= int(sections_.size())) return false;
    double y = std::clamp(sections_[size_t(s)].top, minimumOffset().y, maximumOffset().y);
    setContentOffset({contentOffset().x, y}, false);
    return true;
}

// ---- selection ----

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // selected_ is a std::set, so this is the smallest selected path in IndexPath order.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::setCellSelected(const IndexPath& p, bool s, bool animated) {
    // Off-screen rows only change the set; configureCell applies it when their cells appear.
    if (s) selected_.insert(p);
    else selected_.erase(p);
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(s, animated);
}

void TableView::selectRowAtIndexPath(const IndexPath& p, bool animated, TableViewScrollPosition position) {
    ensureGeometry();
    if (!isValid(p)) return;
    // Programmatic selection makes no delegate callbacks. In single selection, the other rows are
    // cleared first, iterating a copy because setCellSelected erases from the set.
    if (!multipleMarks()) {
        auto old = selected_;
        for (auto& q : old)
            if (q != p) setCellSelected(q, false, animated);
    }
    setCellSelected(p, true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(p, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& p, bool animated) {
    if (!selected_.count(p)) return;
    setCellSelected(p, false, animated);
}

// The user-driven path. The delegate can redirect or veto each selection and deselection, and in
// mark mode a tap on a marked row toggles it off.
void TableView::userSelect(const IndexPath& p) {
    auto keep = shared_from_this();
    ensureGeometry();
    if (!isValid(p)) return;
    // While editing without marks, taps select only if allowsSelectionDuringEditing_ is set.
    if (editing_ && !multipleMarks() && !allowsSelectionDuringEditing_) return;
    if (!editing_ && !allowsSelection_) return;
    auto del = delegate_.lock();
    if (multipleMarks() && selected_.count(p)) {
        auto q = del ? del->willDeselectRowAtIndexPath(*this, p) : std::optional<IndexPath>(p);
        // A redirected deselect is ignored when its target is not selected.
        if (!q || !selected_.count(*q)) return;
        setCellSelected(*q, false, false);
        if (del) del->didDeselectRowAtIndexPath(*this, *q);
        return;
    }
    auto target = del ? del->willSelectRowAtIndexPath(*this, p) : std::optional<IndexPath>(p);
    if (!target) return;
    if (!isValid(*target)) {
        foundation::logLine("TableView: the delegate chose row " + target->description() + ", which does not exist");
        return;
    }
    if (!multipleMarks()) {
        auto old = selected_;
        for (const auto& q : old) {
            if (q == *target) continue;
            // Each previously selected row is offered for deselection; a delegate that returns
            // nullopt keeps that row selected alongside the new one.
            auto d = del ? del->willDeselectRowAtIndexPath(*this, q) : std::optional<IndexPath>(q);
            if (!d || !selected_.count(*d)) continue;
            setCellSelected(*d, false, false);
            if (del) del->didDeselectRowAtIndexPath(*this, *d);
        }
    }
    setCellSelected(*target, true, false);
    if (del) del->didSelectRowAtIndexPath(*this, *target);
}

void TableView::highlight(const std::optional<IndexPath>& p) {
    // The highlight moves between rows, and nullopt clears it. Off-screen rows only update
    // touchedRow_.
    if (touchedRow_ && touchedRow_ != p)
        if (auto it = visible_.find(*touchedRow_); it != visible_.end()) it->second->setHighlighted(false);
    touchedRow_ = p;
    if (p)
        if (auto it = visible_.find(*p); it != visible_.end()) it->second->setHighlighted(true);
}

void TableView::touchesBegan(const TouchSet& t, const Event&) {
    if (t.empty()) return;
    Point at = t.front()->locationInView(this);
    // touchedRow_ is what touchesEnded acts on; clearing it here means this touch selects nothing.
    if (swipedRow_) {
        // A touch anywhere but on the delete button puts the button away.
        hideDeleteConfirmation();
        touchedRow_.reset();
        return;
    }
    auto row = indexPathForRowAtPoint(at);
    bool selectable = row && (editing_ ? (multipleMarks() || allowsSelectionDuringEditing_) : allowsSelection_);
    if (!row) {
        touchedRow_.reset();
        return;
    }
    if (!selectable) {
        // The row is remembered without a highlight; touchesEnded may route the tap to the editing
        // control.
        touchedRow_ = row;  // may still be a tap on the editing control
        return;
    }
    // Mark mode remembers the row but shows no highlight.
    if (multipleMarks()) {
        touchedRow_ = row;
        return;
    }
    highlight(row);
}

void TableView::touchesMoved(const TouchSet& t, const Event&) {
    if (t.empty() || !touchedRow_) return;
    auto row = indexPathForRowAtPoint(t.front()->locationInView(this));
    // Leaving the row cancels the tap, because highlight(nullopt) also clears touchedRow_ and
    // touchesEnded then does nothing.
    if (row != touchedRow_) {
        highlight(std::nullopt);
    }
}

void TableView::touchesEnded(const TouchSet& t, const Event&) {
    if (t.empty() || !touchedRow_) return;
    auto keep = shared_from_this();
    IndexPath row = *touchedRow_;
    highlight(std::nullopt);
    Point at = t.front()->locationInView(this);
    // A tap counts only when lifted over the same row it began on.
    if (indexPathForRowAtPoint(at) != row) return;
    // In editing without marks, a tap within kEditingControlWidth of the cell's left edge on a row
    // with an editing style goes to the editing control instead of selecting.
    if (editing_ && !multipleMarks()) {
        auto cell = cellForRowAtIndexPath(row);
        if (cell && cell->editingStyle() != TableViewCellEditingStyle::None &&
            cell->convertPointFromView(at, this).x < TableViewCell::kEditingControlWidth) {
            deleteControlTapped(row);
            return;
        }
    }
    userSelect(row);
}

// A cancelled touch, such as one taken by scrolling, drops both the highlight and touchedRow_.
void TableView::touchesCancelled(const TouchSet&, const Event&) { highlight(std::nullopt); }

void TableView::tapRowAtIndexPath(const IndexPath& p) {
    // While a delete button is showing, a tap only hides it.
    if (swipedRow_) {
        hideDeleteConfirmation();
        return;
    }
    userSelect(p);
}

void TableView::accessoryButtonTapped(TableViewCell& cell) {
    // Cells that are not on screen have no index path, and nothing is reported for them.
    auto p = indexPathForCell(cell);
    auto del = delegate_.lock();
    if (p && del) del->accessoryButtonTappedForRowWithIndexPath(*this, *p);
}

// ---- editing ----

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing) return;
    auto keep = shared_from_this();
    // The delete button is hidden while editing_ still holds its old value, so leaving swipe mode
    // still sends didEndEditing.
    hideDeleteConfirmation();
    editing_ = editing;
    // Marks and selections of normal use do not carry across the change.
    if (editing ? !allowsSelectionDuringEditing_ || allowsMultipleSelectionDuringEditing_
                : allowsMultipleSelectionDuringEditing_) {
        // Entering editing clears the selection unless single selection during editing is allowed;
        // leaving editing clears it only when marks were in use.
        auto old = selected_;
        for (auto& p : old) setCellSelected(p, false, animated);
    }
    // Every on-screen cell is reconfigured to show or hide its editing controls.
    for (auto& [p, c] : visible_) configureCell(*c, p);
}

bool TableView::swipeRow(const IndexPath& p) {
    auto keep = shared_from_this();
    ensureGeometry();
    // A swipe needs normal mode, a valid row, an editing data source, an editable row and a
    // delegate style of Delete (or no delegate). Swiping the row that is already open just returns
    // true.
    if (editing_ || !isValid(p)) return false;
    auto ds = dataSource_.lock();
    auto del = delegate_.lock();
    if (!dynamic_cast<TableViewEditingDataSource*>(ds.get()) || !ds->canEditRowAtIndexPath(*this, p)) return false;
    if (del && del->editingStyleForRowAtIndexPath(*this, p) != TableViewCellEditingStyle::Delete) return false;
    if (swipedRow_ == p) return true;
    // Any other open row is closed and any highlight is dropped before this row opens.
    hideDeleteConfirmation();
    highlight(std::nullopt);
    swipedRow_ = p;
    if (del) del->willBeginEditingRowAtIndexPath(*this, p);
    if (auto c = cellForRowAtIndexPath(p)) configureCell(*c, p);
    return true;
}

void TableView::hideDeleteConfirmation() {
    if (!swipedRow_) return;
    IndexPath p = *swipedRow_;
    // The row is cleared before configureCell so the cell sees no confirmation. didEndEditing is
    // sent only outside editing, matching willBeginEditing in swipeRow.
    swipedRow_.reset();
    if (auto it = visible_.find(p); it != visible_.end()) configureCell(*it->second, p);
    auto del = delegate_.lock();
    if (!editing_ && del) del->didEndEditingRowAtIndexPath(*this, p);
}

void TableView::deleteControlTapped(const IndexPath& p) {
    auto cell = cellForRowAtIndexPath(p);
    if (!cell) return;
    // An insert control commits at once. A delete control toggles the confirmation button on its
    // row, which needs an editing data source.
    if (cell->editingStyle() == TableViewCellEditingStyle::Insert) {
        auto ds = dataSource_.lock();
        if (auto* e = dynamic_cast<TableViewEditingDataSource*>(ds.get())) e->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, p);
        return;
    }
    if (swipedRow_ == p) {
        hideDeleteConfirmation();
        return;
    }
    if (!dynamic_cast<TableViewEditingDataSource*>(dataSource_.lock().get())) return;
    hideDeleteConfirmation();
    swipedRow_ = p;
    configureCell(*cell, p);
}

void TableView::deleteConfirmationTapped(TableViewCell& cell) {
    auto keep = shared_from_this();
    auto p = indexPathForCell(cell);
    if (!p) return;
    auto ds = dataSource_.lock();
    auto* editor = dynamic_cast<TableViewEditingDataSource*>(ds.get());
    // The mode is captured and the swipe cleared before the commit, which may change rows.
    bool wasSwipe = !editing_;
    swipedRow_.reset();
    if (editor) editor->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *p);
    // If the row is still on screen after the commit, its cell is reconfigured to drop the button.
    if (auto it = visible_.find(*p); it != visible_.end()) configureCell(*it->second, *p);
    auto del = delegate_.lock();
    if (wasSwipe && del) del->didEndEditingRowAtIndexPath(*this, *p);
}

// ---- batch updates ----

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    // An unmatched end is ignored, and only the outermost end applies the queued updates together.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    // pending_ is emptied first so updates issued while applying start a fresh list.
    auto updates = std::move(pending_);
    pending_.clear();
    applyUpdates(std::move(updates));
}

namespace {
// Inside begin/end the update is queued; outside, it is applied alone at once.
template <class F>
void queueOrApply(int depth, std::vector<F>& pending, F update, const std::function<void(std::vector<F>)>& apply) {
    if (depth > 0) pending.push_back(std::move(update));
    else apply({std::move(update)});
}
}  // namespace

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    // The animation argument is not used; only the kind and the paths or sections are recorded.
    queueOrApply<Update>(updateDepth_, pending_, {Update::InsertRows, paths, {}}, [this](auto u) { applyUpdates(std::move(u)); });
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    queueOrApply<Update>(updateDepth_, pending_, {Update::DeleteRows, paths, {}}, [this](auto u) { applyUpdates(std::move(u)); });
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    queueOrApply<Update>(updateDepth_, pending_, {Update::ReloadRows, paths, {}}, [this](auto u) { applyUpdates(std::move(u)); });
}
void TableView::insertSections(const std::set<int>& s, TableViewRowAnimation) {
    queueOrApply<Update>(updateDepth_, pending_, {Update::InsertSections, {}, s}, [this](auto u) { applyUpdates(std::move(u)); });
}
void TableView::deleteSections(const std::set<int>& s, TableViewRowAnimation) {
    queueOrApply<Update>(updateDepth_, pending_, {Update::DeleteSections, {}, s}, [this](auto u) { applyUpdates(std::move(u)); });
}
void TableView::reloadSections(const std::set<int>& s, TableViewRowAnimation) {
    queueOrApply<Update>(updateDepth_, pending_, {Update::ReloadSections, {}, s}, [this](auto u) { applyUpdates(std::move(u)); });
}

// Checks that the data source's new counts agree with the old cached counts and the recorded
// changes. On any mismatch, it logs and reloads everything; otherwise it remaps on-screen cells,
// selection and the swiped row to their new paths.
void TableView::applyUpdates(std::vector<Update> updates) {
    auto keep = shared_from_this();
    // With no cached counts to compare against, a full reload is used.
    if (needsReload_ || !geometryValid_) {
        // Nothing shown yet (or the counts were never read): the new counts are all there is.
        reloadData();
        return;
    }
    std::vector<int> oldCounts;
    for (auto& g : sections_) oldCounts.push_back(int(g.rowTops.size()));
    int oldN = int(oldCounts.size());
    std::set<int> delSec, insSec, relSec;
    std::set<IndexPath> delRows, insRows, relRows;
    for (auto& u : updates) {
        switch (u.kind) {
            case Update::InsertRows: insRows.insert(u.rows.begin(), u.rows.end()); break;
            case Update::DeleteRows: delRows.insert(u.rows.begin(), u.rows.end()); break;
            case Update::ReloadRows: relRows.insert(u.rows.begin(), u.rows.end()); break;
            case Update::InsertSections: insSec.insert(u.sections.begin(), u.sections.end()); break;
            case Update::DeleteSections: delSec.insert(u.sections.begin(), u.sections.end()); break;
            case Update::ReloadSections: relSec.insert(u.sections.begin(), u.sections.end()); break;
        }
    }
    auto ds = dataSource_.lock();
    int newN = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    std::vector<int> newCounts;
    for (int s = 0; s < newN; ++s) newCounts.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));

    std::string error;
    auto fail = [&](const std::string& e) {
        if (error.empty()) error = e;
    };
    // Deletes and reloads refer to old indices, while inserts refer to new ones.
    for (int s : delSec) if (s < 0 || s >= oldN) fail("deleting section " + std::to_string(s) + " of " + std::to_string(oldN));
    for (int s : relSec) if (s < 0 || s >= oldN) fail("reloading section " + std::to_string(s) + " of " + std::to_string(oldN));
    for (int s : insSec) if (s < 0 || s >= newN) fail("inserting section " + std::to_string(s) + " of " + std::to_string(newN));
    // With 3 old sections, deleting {1} and inserting {0, 2} requires 4 new sections.
    if (error.empty() && newN != oldN - int(delSec.size()) + int(insSec.size()))
        fail("invalid number of sections: there are " + std::to_string(newN) + " after the update, " + std::to_string(oldN) +
             " before, " + std::to_string(insSec.size()) + " inserted and " + std::to_string(delSec.size()) + " deleted");
    // Surviving old sections fill the new indices, skipping the inserted ones. With 3 old
    // sections, deleting {1} and inserting {0}: old 0 maps to 1, old 1 to −1, and old 2 to 2.
    std::vector<int> oldToNew(size_t(std::max(0, oldN)), -1);
    if (error.empty()) {
        int n = 0;
        for (int o = 0; o < oldN; ++o) {
            if (delSec.count(o)) continue;
            while (insSec.count(n)) ++n;
            oldToNew[size_t(o)] = n++;
        }
        // Rows deleted inside a deleted section skip the row-count check.
        for (auto& p : delRows)
            if (p.section < 0 || p.section >= oldN || p.row < 0 || (!delSec.count(p.section) && p.row >= oldCounts[size_t(p.section)]))
                fail("deleting row " + p.description() + ", which did not exist");
        for (auto& p : relRows)
            if (p.section < 0 || p.section >= oldN || p.row < 0 || (!delSec.count(p.section) && p.row >= oldCounts[size_t(p.section)]))
                fail("reloading row " + p.description() + ", which did not exist");
        for (auto& p : insRows)
            if (p.section < 0 || p.section >= newN || p.row < 0 || p.row >= newCounts[size_t(p.section)])
                fail("inserting row " + p.description() + ", beyond the new rows");
        // Reloaded and deleted sections are exempt from the row-count rule. Otherwise, 5 old rows
        // with 2 deleted and 1 inserted require 4 new rows.
        for (int o = 0; o < oldN && error.empty(); ++o) {
            int n = oldToNew[size_t(o)];
            if (n < 0 || relSec.count(o)) continue;
            int deleted = int(std::count_if(delRows.begin(), delRows.end(), [o](auto& p) { return p.section == o; }));
            int inserted = int(std::count_if(insRows.begin(), insRows.end(), [n](auto& p) { return p.section == n; }));
            if (newCounts[size_t(n)] != oldCounts[size_t(o)] - deleted + inserted)
                fail("invalid number of rows in section " + std::to_string(n) + ": there are " + std::to_string(newCounts[size_t(n)]) +
                     " after the update and " + std::to_string(oldCounts[size_t(o)]) + " before, with " + std::to_string(inserted) +
                     " inserted and " + std::to_string(deleted) + " deleted");
        }
    }
    if (!error.empty()) {
        foundation::logLine("TableView: invalid batch update (" + error + "); counts before [" + joinCounts(oldCounts) +
                            "], after [" + joinCounts(newCounts) + "]; reloading the whole table");
        reloadData();
        return;
    }

    // Where each surviving old row goes.
    auto mapRow = [&](const IndexPath& p) -> std::optional<IndexPath> {
        if (p.section < 0 || p.section >= oldN) return std::nullopt;
        int n = oldToNew[size_t(p.section)];
        // Deleted and reloaded rows, and rows in deleted or reloaded sections, have no survivor;
        // their cells are pooled and new ones are requested.
        if (n < 0 || relSec.count(p.section) || delRows.count(p) || relRows.count(p)) return std::nullopt;
        // With old rows 0 to 4, row 1 deleted and rows 0 and 3 inserted, old row 3 has survivor
        // index 2. The walk skips r0, counts r1 and r2, skips r3 and stops at r4, so old row 3
        // becomes row 4.
        int before = int(std::count_if(delRows.begin(), delRows.end(), [&](auto& d) { return d.section == p.section && d.row < p.row; }));
        int survivorIndex = p.row - before;
        // The survivor takes the survivorIndex-th new row that was not inserted.
        int r = 0, seen = 0;
        // The loop ends because only finitely many paths are inserted, so uncounted rows
        // eventually appear.
        for (;; ++r) {
            if (insRows.count({n, r})) continue;
            if (seen == survivorIndex) break;
            ++seen;
        }
        return IndexPath{n, r};
    };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    std::vector<std::shared_ptr<TableViewCell>> gone;
    for (auto& [p, c] : visible_) {
        if (auto q = mapRow(p)) moved[*q] = c;
        else gone.push_back(c);
    }
    std::set<IndexPath> selected;
    for (auto& p : selected_)
        if (auto q = mapRow(p)) selected.insert(*q);
    // The open delete button follows its row, or closes when the row has no survivor.
    if (swipedRow_) swipedRow_ = mapRow(*swipedRow_);
    visible_ = std::move(moved);
    selected_ = std::move(selected);
    for (auto& c : gone) recycle(c);
    // Every header and footer view is dropped, because section indices may have shifted;
    // layoutVisible rebuilds them.
    for (auto& [s, h] : headers_) h->removeFromSuperview();
    for (auto& [s, f] : footers_) f->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    computeGeometry();
    // Kept cells are reconfigured for their new paths before layoutVisible moves them and fetches
    // cells for new rows.
    for (auto& [p, c] : visible_) configureCell(*c, p);
    layoutVisible();
}

}  // namespace ui
