/*
 * Builds the tagged loading overlay and adds or removes it on a host view; showOver always uses
 * the gray-spinner, dark-gray-text form, and removeFrom finds the overlay again by its tag.
 */
#include "screens/shell/LoadingView.h"

#include "platform/graphics/Font.h"
#include "screens/shell/ShellTags.h"

using graphics::Color;
using graphics::Rect;

LoadingView::LoadingView(const Rect& frame) : View(frame) {
    build(frame, ui::ActivityIndicatorView::Style::Gray, Color::darkGrayColor());
}

LoadingView::LoadingView(const Rect& frame, const Color& textColor) : View(frame) {
    build(frame, ui::ActivityIndicatorView::Style::White, textColor);
}

void LoadingView::showOver(ui::View& view) {
    // The tag check keeps repeated calls from stacking overlays on the same view.
    if (view.viewWithTag(VIEW_TAG_LOADING)) return;
    auto loading = ui::View::make<LoadingView>(Rect(0, 0, view.bounds().width(), view.bounds().height()));
    loading->setAutoresizingMask(ui::FlexibleSize);
    view.addSubview(loading);
}

void LoadingView::removeFrom(ui::View& view) {
    if (auto loading = view.viewWithTag(VIEW_TAG_LOADING)) loading->removeFromSuperview();
}

void LoadingView::build(const Rect& frame, ui::ActivityIndicatorView::Style style, const Color& textColor) {
    double w = frame.width(), h = frame.height();
    // The background stays clear so the covered view remains visible around the spinner and text.
    setBackgroundColor(Color::clearColor());
    setTag(VIEW_TAG_LOADING);
    indicator_ = ui::View::make<ui::ActivityIndicatorView>(style);
    // The 24-point spinner is centred across the width and at a quarter of the height; in a 256 x
    // 600 frame it sits at (116, 138), with the label's top at 160.
    indicator_->setFrame({w / 2 - 12, h / 4 - 12, 24, 24});
    indicator_->setAutoresizingMask(ui::FlexibleMargins);
    indicator_->setTag(1);
    addSubview(indicator_);
    indicator_->startAnimating();
    loadingLabel_ = ui::View::make<ui::Label>(Rect(0, h / 4 + 10, w, 44));
    loadingLabel_->setAutoresizingMask(ui::FlexibleMargins);
    loadingLabel_->setFont(graphics::Font::boldSystemFontOfSize(14));
    loadingLabel_->setTextColor(textColor);
    loadingLabel_->setTextAlignment(ui::TextAlignment::Center);
    loadingLabel_->setBackgroundColor(Color::clearColor());
    loadingLabel_->setText(kLoadingText);
    loadingLabel_->setTag(2);
    addSubview(loadingLabel_);
}
