#pragma once
// The pull-to-refresh header: a view placed above a table's content (its bottom edge at
// the content's top). Its owner passes on the table's scroll and end-of-drag events and
// tells it when the load it triggered is done.
//
// Normal: an arrow pointing down and "pull" text. Pulled down past kTriggerDistance while
// dragging: the arrow turns up and the text says to let go. Let go there: the delegate's
// trigger runs, a spinner replaces the arrow, and the table's top inset holds the header
// in view (kLoadingInset) until the owner reports the load finished. While the delegate
// says a load is running, pulling triggers nothing.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;
class RefreshTableHeaderView;

enum class RefreshState { Normal, Pulling, Loading };

class RefreshTableHeaderDelegate {
public:
    virtual ~RefreshTableHeaderDelegate() = default;
    // The user let go past the trigger distance: start loading.
    virtual void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView&) {}
    // Whether a load is running (no new trigger then).
    virtual bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView&) { return false; }
    // The date of the last update, or none when the delegate does not tell it.
    virtual std::optional<foundation::Date> refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView&) {
        return std::nullopt;
    }
};

class RefreshTableHeaderView : public View {
public:
    static constexpr double kTriggerDistance = 65;
    static constexpr double kLoadingInset = 60;
    static constexpr const char* kNormalText = "引っ張って更新...";
    static constexpr const char* kPullingText = "指を離すと更新します...";
    static constexpr const char* kLoadingText = "読み込み中...";

    // The arrow is a named image; the texts take the colour.
    explicit RefreshTableHeaderView(const graphics::Rect& frame, const std::string& arrowImageName = "grayArrow",
                                    const graphics::Color& textColor = graphics::Color::darkGrayColor());

    void setDelegate(std::weak_ptr<RefreshTableHeaderDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<RefreshTableHeaderDelegate> delegate() const { return delegate_.lock(); }
    RefreshState state() const { return state_; }

    Label& lastUpdatedLabel() const { return *lastUpdated_; }
    Label& statusLabel() const { return *status_; }
    ImageView& arrowView() const { return *arrow_; }
    ActivityIndicatorView& activityView() const { return *activity_; }
    // The arrow as drawn in each state: down while normal, up while pulled far enough.
    bool arrowPointsUp() const { return state_ == RefreshState::Pulling; }

    // Refreshes the last-update line from the delegate's date: here the date alone, or no
    // text without one. Called whenever the header returns to its normal state.
    virtual void refreshLastUpdatedDate();

    // The table's events, passed on by its owner.
    void refreshScrollViewDidScroll(ScrollView& scrollView);
    void refreshScrollViewDidEndDragging(ScrollView& scrollView);
    void refreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView);

private:
    void setState(RefreshState state, bool refreshDate = true);
    bool delegateIsLoading();

    RefreshState state_ = RefreshState::Normal;
    std::weak_ptr<RefreshTableHeaderDelegate> delegate_;
    std::shared_ptr<Label> lastUpdated_;
    std::shared_ptr<Label> status_;
    std::shared_ptr<ImageView> arrow_;
    std::shared_ptr<ActivityIndicatorView> activity_;
    std::shared_ptr<graphics::Image> arrowDown_, arrowUp_;
};

}  // namespace ui
