#pragma once
// The inline loading placeholder that list screens lay over their table while the first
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
    const std::shared_ptr<ui::Label>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }

private:
    void build(const graphics::Rect& frame, ui::ActivityIndicatorView::Style style, const graphics::Color& textColor);
    std::shared_ptr<ui::Label> loadingLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
};
