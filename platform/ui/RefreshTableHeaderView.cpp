/*
 * Builds a header from a date label, a status label, an arrow image view and a spinner, and
 * setState fills them in for each RefreshState. The owner forwards three scroll events. Scrolling
 * moves the state between Normal and Pulling while a finger drags. Letting go far enough calls the
 * delegate's trigger, enters Loading and raises the table's top inset. The finished-loading call
 * lowers the inset and returns to Normal. The delegate is held weakly and asked, each time it is
 * needed, whether a load runs and for the date.
 */
#include "platform/ui/RefreshTableHeaderView.h"

#include <algorithm>

#include "platform/foundation/DateFormatter.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/NamedImages.h"
#include "platform/ui/ScrollView.h"

namespace ui {

using graphics::Rect;

namespace {

// The image turned upside down (the arrow once pulled far enough).
std::shared_ptr<graphics::Image> upsideDown(const std::shared_ptr<graphics::Image>& image) {
    // A missing image gives a null result, so the up arrow is null too.
    if (!image) return nullptr;
    graphics::ImageContext ctx(image->size(), image->scale());
    // Translating by the height before flipping y maps each point (x, y) to (x, h - y), so the
    // mirrored drawing lands inside the same bounds instead of above them.
    ctx.translateCTM(0, image->size().height);
    ctx.scaleCTM(1, -1);
    ctx.drawImage(Rect(0, 0, image->size().width, image->size().height), *image);
    return ctx.image();
}

}  // namespace

RefreshTableHeaderView::RefreshTableHeaderView(const Rect& frame, const std::string& arrowImageName,
                                               const graphics::Color& textColor)
    : View(frame) {
    double w = frame.width(), h = frame.height();
    setBackgroundColor(graphics::Color::clearColor());
    setOpaque(false);
    setAutoresizingMask(FlexibleWidth);

    // The subviews are placed from the bottom edge, which is the part shown first as the table is
    // pulled down: with a height of 60 the date line spans y 30 to 50.
    lastUpdated_ = View::make<Label>(Rect(0, h - 30, w, 20));
    lastUpdated_->setAutoresizingMask(FlexibleWidth);
    lastUpdated_->setFont(graphics::Font::systemFontOfSize(12));
    lastUpdated_->setTextColor(textColor);
    lastUpdated_->setBackgroundColor(graphics::Color::clearColor());
    lastUpdated_->setTextAlignment(TextAlignment::Center);
    addSubview(lastUpdated_);

    status_ = View::make<Label>(Rect(0, h - 48, w, 20));
    status_->setAutoresizingMask(FlexibleWidth);
    status_->setFont(graphics::Font::boldSystemFontOfSize(13));
    status_->setTextColor(textColor);
    status_->setBackgroundColor(graphics::Color::clearColor());
    status_->setTextAlignment(TextAlignment::Center);
    addSubview(status_);

    // A name without a dot gets ".png" added, so "grayArrow" loads "grayArrow.png", while
    // "arrow.jpg" is used as given.
    arrowDown_ = graphics::imageNamed(arrowImageName.find('.') == std::string::npos ? arrowImageName + ".png"
                                                                                      : arrowImageName);
    arrowUp_ = upsideDown(arrowDown_);
    arrow_ = View::make<ImageView>(Rect(25, h - 52, 30, 30));
    arrow_->setContentMode(ContentMode::ScaleAspectFit);
    arrow_->setBackgroundColor(std::nullopt);
    arrow_->setOpaque(false);
    addSubview(arrow_);

    activity_ = View::make<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
    activity_->setFrame(Rect(30, h - 47, 20, 20));
    addSubview(activity_);

    // No delegate can be set yet, so the date line is not refreshed here and starts with no text.
    setState(RefreshState::Normal, false);
}

void RefreshTableHeaderView::refreshLastUpdatedDate() {
    std::optional<foundation::Date> date;
    // If the delegate is gone or gives no date, the line is emptied rather than left showing an
    // older date.
    if (auto d = delegate()) date = d->refreshTableHeaderDataSourceLastUpdated(*this);
    lastUpdated_->setText(date ? foundation::DateFormatter("yyyy/MM/dd HH:mm").stringFromDate(*date) : "");
}

void RefreshTableHeaderView::setState(RefreshState state, bool refreshDate) {
    // The state is stored before the subviews change, so arrowPointsUp agrees with the image set
    // below.
    state_ = state;
    switch (state) {
        case RefreshState::Normal:
            status_->setText(kNormalText);
            arrow_->setImage(arrowDown_);
            arrow_->setHidden(false);
            activity_->stopAnimating();
            // Only the return to Normal refreshes the date, and only when the caller asks for it.
            if (refreshDate) refreshLastUpdatedDate();
            break;
        case RefreshState::Pulling:
            status_->setText(kPullingText);
            arrow_->setImage(arrowUp_);
            arrow_->setHidden(false);
            activity_->stopAnimating();
            break;
        case RefreshState::Loading:
            status_->setText(kLoadingText);
            // The arrow's image is left as it was; the next Normal or Pulling sets it again and
            // shows it.
            arrow_->setHidden(true);
            activity_->startAnimating();
            break;
    }
    setNeedsDisplay();
}

bool RefreshTableHeaderView::delegateIsLoading() {
    auto d = delegate();
    // Having no delegate counts as not loading.
    return d && d->refreshTableHeaderDataSourceIsLoading(*this);
}

void RefreshTableHeaderView::refreshScrollViewDidScroll(ScrollView& scrollView) {
    double y = scrollView.contentOffset().y;
    if (state_ == RefreshState::Loading) {
        // While loading the header stays in view, less of it as the list is scrolled up.
        auto inset = scrollView.contentInset();
        // For example, an offset of -40 gives an inset of 40, -80 gives 60, and a positive offset
        // gives 0.
        inset.top = std::clamp(-y, 0.0, kLoadingInset);
        scrollView.setContentInset(inset);
        return;
    }
    // State changes only while a finger drags, so a spring-back after letting go does not switch
    // the arrow.
    if (!scrollView.isDragging()) return;
    bool loading = delegateIsLoading();
    // With the trigger distance 65, an offset of -70 turns Normal into Pulling, and -30 turns
    // Pulling back into Normal; exactly -65 changes neither.
    if (state_ == RefreshState::Pulling && y > -kTriggerDistance && y < 0 && !loading)
        setState(RefreshState::Normal);
    else if (state_ == RefreshState::Normal && y < -kTriggerDistance && !loading)
        setState(RefreshState::Pulling);
    // Outside Loading, any leftover top inset is cleared as soon as a drag moves the table.
    if (scrollView.contentInset().top != 0) {
        auto inset = scrollView.contentInset();
        inset.top = 0;
        scrollView.setContentInset(inset);
    }
}

void RefreshTableHeaderView::refreshScrollViewDidEndDragging(ScrollView& scrollView) {
    // A header already loading, or a delegate that reports a load, blocks a second trigger.
    if (state_ == RefreshState::Loading || delegateIsLoading()) return;
    // The offset must be -65 or lower: -70 triggers, -60 does not.
    if (scrollView.contentOffset().y > -kTriggerDistance) return;
    // A strong reference keeps the header alive through the delegate's call. It requires the
    // header to be owned by a shared_ptr.
    auto keep = std::static_pointer_cast<RefreshTableHeaderView>(shared_from_this());
    if (auto d = delegate()) d->refreshTableHeaderDidTriggerRefresh(*this);
    setState(RefreshState::Loading);
    auto inset = scrollView.contentInset();
    // The scroll view's end-of-drag handling sees this inset change and brings the content to rest
    // within it, leaving the header in view.
    inset.top = kLoadingInset;
    scrollView.setContentInset(inset);
}

void RefreshTableHeaderView::refreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView) {
    // The inset is cleared before the state changes, so the header no longer holds itself in view
    // once it reads Normal.
    auto inset = scrollView.contentInset();
    inset.top = 0;
    scrollView.setContentInset(inset);
    // Going to Normal this way also refreshes the date line from the delegate.
    setState(RefreshState::Normal);
    // The list goes back up over the header unless a finger holds it.
    if (!scrollView.isDragging() && scrollView.contentOffset().y < scrollView.minimumOffset().y)
        scrollView.setContentOffset({scrollView.contentOffset().x, scrollView.minimumOffset().y}, true);
}

}  // namespace ui
