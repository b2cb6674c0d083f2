/*
 * Runs the dialog's life. Loading the view puts a clear full-size backdrop on the root view and,
 * when content is set, wraps that content in a navigation controller whose hidden 600-point box
 * waits at the centre. showDialogView darkens the backdrop, then pushDiaglogView raises the box
 * from below. hideDialogView drops the box, fadeOutDiaglogView clears the backdrop, and removeView
 * takes the view away, clears the content's back reference and tells the delegate. Each step's
 * completion holds the dialog, so it lives through the chain even when nothing else owns it.
 */
#include "screens/shell/ModalPopupViewController.h"

#include "platform/ui/ViewAnimation.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"

using graphics::Color;
using graphics::Rect;

void ModalPopupViewController::loadView() {
    auto root = OrnivoAppDelegate::rootView();
    Rect b = root ? root->bounds() : Rect(0, 0, 768, 1004);
    auto v = ui::View::make(Rect(0, 0, b.width(), b.height()));
    setView(v);
}

void ModalPopupViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::blackColor().withAlpha(0));
    v->setTag(VIEW_TAG_FULLSCREEN_OVERLAY);
    v->setAutoresizingMask(ui::FlexibleSize);
    if (auto root = OrnivoAppDelegate::rootView()) root->addSubview(v);
    // Without content the backdrop is all there is; showing then only darkens it and closing only
    // fades it.
    if (!content_) return;
    // From here the content owns the dialog until removeView clears the reference.
    content_->setModalPopupViewController(std::static_pointer_cast<ModalPopupViewController>(shared_from_this()));
    navigation_ = std::make_shared<ui::NavigationController>(contentController_);
    auto box = navigation_->view();
    box->setAutoresizingMask(ui::FlexibleMargins);
    navigation_->navigationBar().setBarStyle(ui::BarStyle::Default);
    Rect b = v->bounds();
    box->setFrame({b.width() / 2 - kBoxSize / 2, b.height() / 2 - kBoxSize / 2, kBoxSize, kBoxSize});
    box->setHidden(true);
    box->layer().setShadowRadius(12);
    box->layer().setShadowOpacity(0.3);
    box->layer().setShadowOffset({0, 0});
    v->addSubview(box);
}

void ModalPopupViewController::showDialogView() {
    auto v = view();
    auto self = std::static_pointer_cast<ModalPopupViewController>(shared_from_this());
    ui::AnimationOptions ease{ui::AnimationCurve::EaseOut, false};
    ui::ViewAnimation::animate(0.1, 0, ease, [&] { v->setBackgroundColor(Color::blackColor().withAlpha(kBackdropAlpha)); },
                               [self](bool) { self->pushDiaglogView(); });
}

void ModalPopupViewController::pushDiaglogView() {
    if (!navigation_) return;
    auto box = navigation_->view();
    double h = view()->bounds().height();
    box->setHidden(false);
    Rect f = box->frame();
    // The box starts with its top at the bottom edge and rises to the centre: with a 1004-high
    // backdrop and the 600-point box, it moves from y 1004 to 202.
    box->setFrame({f.x(), h, f.width(), f.height()});
    ui::AnimationOptions ease{ui::AnimationCurve::EaseOut, false};
    ui::ViewAnimation::animate(0.2, 0, ease, [&] { box->setFrame({f.x(), h / 2 - f.height() / 2, f.width(), f.height()}); });
}

void ModalPopupViewController::hideDialogView() {
    // A dialog whose view never loaded was never shown, so there is nothing to close.
    if (!isViewLoaded()) return;
    // The closing chain holds the dialog until its delegate has been told.
    auto self = std::static_pointer_cast<ModalPopupViewController>(shared_from_this());
    ui::AnimationOptions ease{ui::AnimationCurve::EaseIn, false};
    if (!navigation_) {
        fadeOutDiaglogView();
        return;
    }
    auto box = navigation_->view();
    Rect f = box->frame();
    double h = view()->bounds().height();
    ui::ViewAnimation::animate(0.2, 0, ease, [&] { box->setFrame({f.x(), h, f.width(), f.height()}); },
                               [self](bool) { self->fadeOutDiaglogView(); });
}

void ModalPopupViewController::fadeOutDiaglogView() {
    auto self = std::static_pointer_cast<ModalPopupViewController>(shared_from_this());
    auto v = view();
    ui::AnimationOptions ease{ui::AnimationCurve::EaseIn, false};
    ui::ViewAnimation::animate(0.1, 0, ease, [&] { v->setBackgroundColor(Color::blackColor().withAlpha(0)); },
                               [self](bool) { self->removeView(); });
}

void ModalPopupViewController::removeView() {
    // Clearing the content's back reference may drop the last other owner; this reference keeps
    // the dialog alive until the delegate has been told.
    auto self = std::static_pointer_cast<ModalPopupViewController>(shared_from_this());
    view()->removeFromSuperview();
    if (content_) content_->setModalPopupViewController(nullptr);
    if (auto d = delegate_.lock()) d->didCloseDialogView(*this);
}
