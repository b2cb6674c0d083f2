#pragma once
// The inline loading view that list screens lay over their table while the first
// request runs: a spinner and "読み込み中..." on a clear background, tagged VIEW_TAG_LOADING.

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class LoadingView : public ui::View {
public:
    static constexpr const char* kLoadingText = "読み込み中...";

    explicit LoadingView(const graphics::Rect& frame);
    LoadingView(const graphics::Rect& frame, const graphics::Color& textColor);
    // Lays one over the whole of the view (unless one is there already), following its size.
    static void showOver(ui::View& view);
    // Takes the view's loading view away, if it has one.
    static void removeFrom(ui::View& view);

    const std::shared_ptr<ui::Label>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }

private:
    void build(const graphics::Rect& frame, ui::ActivityIndicatorView::Style style, const graphics::Color& textColor);
    std::shared_ptr<ui::Label> loadingLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
};
