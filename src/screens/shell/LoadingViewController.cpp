/*
 * Shows the busy box and fading messages over the application's root view. Loading the view builds
 * a full-size overlay that takes touches and is tagged as a full-screen overlay, and it already
 * adds that overlay to the root view. Inside is a dark rounded 120-point box holding a large
 * spinner and a centred label. showDialogView puts the overlay on the root view again after a
 * removeView. showFadeOutView turns the same box into a message that lets touches through, widens
 * to fit its text and fades out, and the controller keeps itself in a static list until the fade
 * completes.
 */
#include "screens/shell/LoadingViewController.h"

#include <algorithm>
#include <vector>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ViewAnimation.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"

using graphics::Color;
using graphics::Rect;

namespace {
std::vector<std::shared_ptr<LoadingViewController>>& fadingMessages() {
    // The list is allocated once and never freed; it owns each message controller from the start
    // of its fade until the fade's completion erases it.
    static auto* list = new std::vector<std::shared_ptr<LoadingViewController>>();
    return *list;
}
}

void LoadingViewController::loadView() {
    auto root = OrnivoAppDelegate::rootView();
    // Without a root view the overlay falls back to a 768 x 1004 frame.
    Rect b = root ? root->bounds() : Rect(0, 0, 768, 1004);
    setView(ui::View::make(Rect(0, 0, b.width(), b.height())));
}

void LoadingViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::clearColor());
    v->setTag(VIEW_TAG_FULLSCREEN_OVERLAY);
    v->setUserInteractionEnabled(true);
    v->setAutoresizingMask(ui::FlexibleSize);
    if (auto root = OrnivoAppDelegate::rootView()) root->addSubview(v);

    Rect b = v->bounds();
    baseView_ = ui::View::make(Rect(b.width() / 2 - kBoxSize / 2, b.height() / 2 - kBoxSize / 2, kBoxSize, kBoxSize));
    baseView_->setAutoresizingMask(ui::FlexibleMargins);
    baseView_->setBackgroundColor(Color::darkGrayColor().withAlpha(0.48));
    baseView_->layer().setCornerRadius(5);
    baseView_->setClipsToBounds(true);
    v->addSubview(baseView_);

    auto spinner = ui::View::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::WhiteLarge);
    // The 48-point spinner is centred in the 120-point box, at 36 on each axis.
    spinner->setFrame({60 - 24, 60 - 24, 48, 48});
    spinner->setAutoresizingMask(ui::FlexibleMargins);
    spinner->setTag(1);
    baseView_->addSubview(spinner);
    spinner->startAnimating();

    loadingLabel_ = ui::View::make<ui::Label>(Rect(0, 75, kBoxSize, 44));
    loadingLabel_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleMargins);
    loadingLabel_->setFont(graphics::Font::boldSystemFontOfSize(14));
    loadingLabel_->setTextColor(Color::whiteColor());
    loadingLabel_->setTextAlignment(ui::TextAlignment::Center);
    loadingLabel_->setBackgroundColor(Color::clearColor());
    loadingLabel_->setText(LoadingView::kLoadingText);
    loadingLabel_->setTag(2);
    baseView_->addSubview(loadingLabel_);
}

void LoadingViewController::showDialogView() {
    auto v = view();
    if (auto root = OrnivoAppDelegate::rootView()) root->addSubview(v);
}

void LoadingViewController::removeView() {
    if (isViewLoaded()) view()->removeFromSuperview();
}

void LoadingViewController::showFadeOutView(const std::string& text) {
    showDialogView();
    auto v = view();
    v->setUserInteractionEnabled(false);
    // With tag 0 the fading message no longer carries the full-screen overlay tag.
    v->setTag(0);
    loadingLabel_->setText(text);
    graphics::Size s = graphics::TextMeasurer::sizeConstrained(text, loadingLabel_->font(), v->bounds().size,
                                                               loadingLabel_->lineBreakMode());
    // The box widens to the text plus 15 points on each side, never below 120: a text 150 wide
    // gives 180, placed at x 294 on a 768-wide root.
    double w = std::max(kBoxSize, s.width + 30);
    Rect box = baseView_->frame();
    baseView_->setFrame({v->bounds().width() / 2 - w / 2, v->bounds().height() / 2 - box.height() / 2, w, box.height()});
    // The messages on screen hold themselves here until their fade ends; the animation holds
    // only a weak reference, so that a message cut short (the interface torn down) is no cycle.
    auto self = std::static_pointer_cast<LoadingViewController>(shared_from_this());
    fadingMessages().push_back(self);
    std::weak_ptr<LoadingViewController> weak = self;
    ui::ViewAnimation::animate(kFadeDuration, 0, {ui::AnimationCurve::EaseIn, true}, [&] { v->setAlpha(0); },
                               [weak](bool) {
                                   // A message already destroyed can no longer be in the list,
                                   // which held it strongly, so there is nothing to remove.
                                   auto me = weak.lock();
                                   if (!me) return;
                                   me->removeView();
                                   auto& list = fadingMessages();
                                   list.erase(std::remove(list.begin(), list.end(), me), list.end());
                               });
}
