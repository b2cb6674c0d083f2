/*
 * Builds the root view and, once it loads, the side bar and the panel container, with the side bar
 * set as the container's delegate. It then serves as the window's touch interceptor: touches on
 * the side bar's bare strip are also sent to the side bar's view. Because interceptEvent returns
 * false on every path, normal dispatch always goes on as well. Memory warnings drop inactive
 * panels, and rotations are passed to both children before the right pane is rebuilt.
 */
#include "screens/shell/OrnivoViewController.h"

#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "platform/ui/Touch.h"
#include "screens/movie/MovieRelationTableViewController.h"
#include "screens/movie/TwitterTableViewController.h"
#include "screens/shell/BaseView.h"
#include "screens/shell/ShellTags.h"

using graphics::Color;

// The base view is sized to the screen in the current orientation.
void OrnivoViewController::loadView() {
    auto size = UtilEx::sizeInOrientation();
    auto v = ui::View::make<BaseView>(graphics::Rect(0, 0, size.width, size.height));
    v->setBackgroundColor(Color::scrollViewTexturedBackgroundColor());
    setView(v);
}

// The side bar is added before the container, so the container lies above it, and interceptEvent
// passes on the touches the container would take. setSlideViewController has to come before
// sideBar_->view(), because loading that view adds a panel to the container.
void OrnivoViewController::viewDidLoad() {
    auto v = view();
    graphics::Rect f = v->frame();
    slide_ = std::make_shared<SlideViewController>();
    slide_->view()->setFrame(f);
    sideBar_ = std::make_shared<SideBarTableViewController>();
    sideBar_->setSlideViewController(slide_);
    // This aliasing pointer makes the container's delegate share ownership of the side bar.
    slide_->setDelegate(std::shared_ptr<SlideViewControllerDelegate>(sideBar_, sideBar_.get()));
    // Loading the side bar's view opens the ranking section.
    auto bar = sideBar_->view();
    bar->setFrame({0, 0, SideBarTableViewController::kWidth, f.height()});
    v->addSubview(bar);
    v->addSubview(slide_->view());
}

void OrnivoViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // Removes every inactive panel except those of the tasks group. The alert is then shown unless
    // the user has asked not to see it again.
    if (slide_) slide_->removeInactiveSlideViewController({GROUP_TAG_TASKS});
    if (UserConfig::getConfig("ALERT_MEMORY").boolValue()) return;
    // Index 1 is the single extra button; alertViewClickedButtonAtIndex stores that choice in
    // ALERT_MEMORY.
    auto alert = ui::AlertView::make(
        "メモリ不足",
        "メモリ不足のため未使用のスライドビューが開放されました。\n何度も表示される場合は他のアプリを終了してください。",
        std::shared_ptr<ui::AlertViewDelegate>(shared_from_this(), this), "OK", {"今後表示しない"});
    alert->show();
}

void OrnivoViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex) {
    if (buttonIndex == 1) UserConfig::saveConfig("ALERT_MEMORY", foundation::Value(true));
}

// The children are told of the rotation but their answers are ignored; only the
// AUTOROTATE_DISABLED setting decides.
bool OrnivoViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    if (slide_) slide_->shouldAutorotateToInterfaceOrientation(o);
    if (sideBar_) sideBar_->shouldAutorotateToInterfaceOrientation(o);
    return !UserConfig::getConfig("AUTOROTATE_DISABLED").boolValue();
}

void OrnivoViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    if (slide_) slide_->didRotateFromInterfaceOrientation(from);
    if (sideBar_) sideBar_->didRotateFromInterfaceOrientation(from);
    // The right pane is rebuilt after every rotation.
    switchSlideRightView();
}

void OrnivoViewController::switchSlideRightView() {
    if (!slide_) return;
    // Any value other than "twitter" or "relation", empty included, removes the pane.
    std::string kind = UserConfig::getConfig("SLIDE_RIGHT_VIEW").str();
    // A fresh pane every time: it starts again from the movie on top of the current section.
    if (kind == "twitter") slide_->setRightContentView(std::make_shared<TwitterTableViewController>());
    else if (kind == "relation") slide_->setRightContentView(std::make_shared<MovieRelationTableViewController>());
    else slide_->removeRightContentView();
}

// Returns false on every path, so the event always continues to normal dispatch. For a qualifying
// touch, the side bar's view also receives the matching touch call.
bool OrnivoViewController::interceptEvent(const ui::Event& event) {
    auto t = event.anyTouch();
    if (!t || !isViewLoaded()) return false;  // nothing to forward: dispatch as usual
    auto root = view();
    for (auto& s : root->subviews())
        if (s->tag() == VIEW_TAG_FULLSCREEN_OVERLAY) return false;
    graphics::Point p = t->locationInView(root.get());
    // A point over a panel belongs to the container. Only points on the side bar's frame, with its
    // menu not showing, are passed on.
    if (slide_->hitTestViewController(p)) return false;
    if (!sideBar_->hitTestPoint(p)) return false;
    auto bar = sideBar_->view();
    // Stationary touches are not passed on.
    switch (t->phase()) {
        case ui::TouchPhase::Began: bar->touchesBegan(event.allTouches(), event); break;
        case ui::TouchPhase::Moved: bar->touchesMoved(event.allTouches(), event); break;
        case ui::TouchPhase::Ended: bar->touchesEnded(event.allTouches(), event); break;
        case ui::TouchPhase::Cancelled: bar->touchesCancelled(event.allTouches(), event); break;
        case ui::TouchPhase::Stationary: break;
    }
    return false;
}
