/*
 * Stacks one cell per row as subviews from top to bottom, building every cell eagerly on each
 * reload, and turns short touches into row selections. reloadData and reloadRow get cells from the
 * data source and heights from the delegate, or 44 without one. layoutRows then places the cells
 * and sets the content size to the summed heights. Old cells can be reused through
 * dequeueReusableCell only while the data source is being asked.
 */
#include "platform/ui/BasicTableView.h"

#include <cmath>

#include "platform/ui/Touch.h"

namespace ui {

BasicTableViewCell::BasicTableViewCell(std::string reuseIdentifier)
    : View(graphics::Rect(0, 0, 320, 44)), reuseIdentifier_(std::move(reuseIdentifier)) {
    textLabel_ = View::make<BasicLabel>();
    textLabel_->setFont(Font::boldSystemFont(18));
    textLabel_->setBackgroundColor(graphics::Color::clearColor());
    imageView_ = View::make<BasicImageView>();
}

// The cell is not shared yet while it is being made, so its labels join it here.
void BasicTableViewCell::willMoveToSuperview(View*) {
    // These checks keep a later move to a new superview from adding the same subview twice.
    if (imageView_->superview().get() != this) addSubview(imageView_);
    if (textLabel_->superview().get() != this) addSubview(textLabel_);
}

void BasicTableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    setNeedsDisplay();
}

// Example: a 44-point row with a 30x30 image puts the image at (10, 7) and the text at x 50. The
// text is then 260 points wide in a 320-point cell with no accessory, or 240 with one. Without an
// image, the image view gets an empty frame and the text starts at 10.
void BasicTableViewCell::layoutSubviews() {
    double h = bounds().height();
    double x = 10;
    if (imageView_->image()) {
        auto s = imageView_->image()->size();
        imageView_->setFrame({x, (h - s.height) / 2, s.width, s.height});
        x += s.width + 10;
    } else {
        imageView_->setFrame({0, 0, 0, 0});
    }
    double right = accessory_ == Accessory::None ? 10 : 30;
    textLabel_->setFrame({x, 0, std::max(0.0, bounds().width() - x - right), h});
}

BasicTableView::BasicTableView(const graphics::Rect& frame, Style style) : BasicScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
}

void BasicTableView::reloadData() {
    // Current cells are prepared and moved to the reuse pool, so the data source can take them
    // back through dequeueReusableCell during the loop below.
    for (auto& c : cells_) {
        c->removeFromSuperview();
        c->prepareForReuse();
        reusable_.push_back(c);
    }
    cells_.clear();
    heights_.clear();
    auto source = dataSource_.lock();
    if (!source) return;
    int n = source->numberOfRows(*this);
    auto delegate = tableDelegate_.lock();
    for (int row = 0; row < n; ++row) {
        heights_.push_back(delegate ? delegate->heightForRow(*this, row) : 44);
        auto cell = source->cellForRow(*this, row);
        if (!cell) cell = View::make<BasicTableViewCell>("");
        cells_.push_back(cell);
    }
    // Any cells the data source did not reuse are released here.
    reusable_.clear();
    // A selection past the new last row is dropped; one still in range is kept.
    if (selected_ && *selected_ >= n) selected_.reset();
    layoutRows();
}

void BasicTableView::reloadRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    auto source = dataSource_.lock();
    if (!source) return;
    auto delegate = tableDelegate_.lock();
    // Every height is asked for again, because a new height for this row shifts all the rows below
    // it.
    for (int r = 0; r < numberOfRows(); ++r) heights_[r] = delegate ? delegate->heightForRow(*this, r) : 44;
    cells_[row]->removeFromSuperview();
    // The old cell can be reused only during this one cellForRow call.
    reusable_.push_back(cells_[row]);
    auto cell = source->cellForRow(*this, row);
    reusable_.clear();
    if (!cell) cell = View::make<BasicTableViewCell>("");
    cells_[row] = cell;
    layoutRows();
}

void BasicTableView::layoutRows() {
    // Rows stack from y 0 at the full bounds width. For example, heights 44 and 60 give frames at
    // y 0 and y 44 and a content height of 104.
    double y = 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        auto& c = cells_[i];
        c->setFrame({0, y, bounds().width(), heights_[i]});
        c->setAutoresizingMask(FlexibleWidth);
        if (c->superview().get() != this) addSubview(c);
        c->setSelected(selected_ && *selected_ == static_cast<int>(i), false);
        c->layoutSubviews();
        y += heights_[i];
    }
    setContentSize({bounds().width(), y});
}

std::shared_ptr<BasicTableViewCell> BasicTableView::cellForRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    return cells_[row];
}

std::optional<int> BasicTableView::rowForCell(const BasicTableViewCell* cell) const {
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].get() == cell) return static_cast<int>(i);
    return std::nullopt;
}

std::shared_ptr<BasicTableViewCell> BasicTableView::dequeueReusableCell(const std::string& identifier) {
    for (auto it = reusable_.begin(); it != reusable_.end(); ++it) {
        if ((*it)->reuseIdentifier() == identifier) {
            auto c = *it;
            reusable_.erase(it);
            return c;
        }
    }
    return nullptr;
}

graphics::Rect BasicTableView::rectForRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return {};
    double y = 0;
    // Sums the heights of the rows above, so the cost grows with the row index.
    for (int i = 0; i < row; ++i) y += heights_[i];
    return {0, y, bounds().width(), heights_[row]};
}

std::optional<int> BasicTableView::rowAtPoint(graphics::Point p) const {
    for (int i = 0; i < numberOfRows(); ++i)
        if (rectForRow(i).contains(p)) return i;
    return std::nullopt;
}

void BasicTableView::selectRow(int row, bool animated) {
    if (row < 0 || row >= numberOfRows()) return;
    // Only a different old row is cleared; reselecting the current row just sets it again.
    if (selected_ && *selected_ != row)
        if (auto c = cellForRow(*selected_)) c->setSelected(false, animated);
    selected_ = row;
    cells_[row]->setSelected(true, animated);
}

void BasicTableView::deselectRow(int row, bool animated) {
    if (!selected_ || *selected_ != row) return;
    selected_.reset();
    if (auto c = cellForRow(row)) c->setSelected(false, animated);
}

void BasicTableView::tapRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    // Delegate calls may remove the table, so it is kept alive until they return.
    auto keep = shared_from_this();
    auto delegate = tableDelegate_.lock();
    std::optional<int> target = row;
    if (delegate) target = delegate->willSelectRow(*this, row);
    // A refusal, or a redirect to a row outside the table, ends the tap with no further calls.
    if (!target || *target < 0 || *target >= numberOfRows()) return;
    if (selected_ && *selected_ != *target) {
        int old = *selected_;
        std::optional<int> deselect = delegate ? delegate->willDeselectRow(*this, old) : std::optional<int>(old);
        // If willDeselectRow refuses, no didDeselectRow is sent, but selectRow below still clears
        // the old cell's highlight.
        if (deselect) {
            deselectRow(*deselect, false);
            if (delegate) delegate->didDeselectRow(*this, *deselect);
        }
    }
    // Tapping the already selected row skips the deselect steps but still sends didSelectRow.
    selectRow(*target, false);
    if (delegate) delegate->didSelectRow(*this, *target);
}

void BasicTableView::touchesBegan(const TouchSet& touches, const Event&) {
    if (!touches.empty()) touchStart_ = touches.front()->locationInView(this);
}

void BasicTableView::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty() || isDragging()) return;
    auto p = touches.front()->locationInView(this);
    // A lift more than 10 points from touch-down, or one during a pan drag, is not a tap. For
    // example, a 6,8 move (exactly 10 points) still counts.
    if (std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) > 10) return;
    if (auto row = rowAtPoint(p)) tapRow(*row);
}

}  // namespace ui
