#pragma once
// The window's root controller: the side bar at the left under the panel container, the
// right info pane, memory clean-up, rotations, and the touches on the side bar's strip,
// which it passes to the side bar (the container lies on top and would take them).

#include <memory>

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/EventInterceptWindow.h"
#include "screens/shell/SideBarTableViewController.h"
#include "screens/shell/SlideViewController.h"

class OrnivoViewController : public ui::ViewController,
                             public EventInterceptWindowDelegate,
                             public ui::AlertViewDelegate {
public:
    const std::shared_ptr<SideBarTableViewController>& sideBarTableViewController() { view(); return sideBar_; }
    const std::shared_ptr<SlideViewController>& slideViewController() { view(); return slide_; }

    void switchSlideRightView();
    bool interceptEvent(const ui::Event& event) override;

    void loadView() override;
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    std::shared_ptr<SideBarTableViewController> sideBar_;
    std::shared_ptr<SlideViewController> slide_;
};
