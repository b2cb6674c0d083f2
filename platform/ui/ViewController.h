#pragma once
// The view controller: loads its view on first use, hears of appearance, rotation and
// memory warnings, and sits in the responder chain after its view.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Screen.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class NavigationItem;

// The platform's orientation values (foundation::isLandscape tells the two kinds apart).
using InterfaceOrientation = foundation::InterfaceOrientation;
inline bool isPortrait(InterfaceOrientation o) { return !foundation::isLandscape(o); }

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use: loadView, then viewDidLoad.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const std::shared_ptr<View>& view);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    NavigationItem& navigationItem();
    // The navigation controller this controller is in (not owned), or null.
    NavigationController* navigationController() const { return navigation_; }
    ViewController* parentViewController() const { return parent_; }
    void setParentViewController(ViewController* parent) { parent_ = parent; }
    InterfaceOrientation interfaceOrientation() const;
    // The size a popover shows this controller at.
    // Virtual so that containers (the navigation controller) answer their top controller's.
    virtual graphics::Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(graphics::Size s) { popoverSize_ = s; }

    // Overridable steps.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // The platform's default answers YES for portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o);
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
    // The default lets go of the view when it is not in a window (viewDidUnload follows).
    virtual void didReceiveMemoryWarning();

    Responder* nextResponder() const override;

    // Every live controller, oldest first (memory warnings reach all of them).
    static std::vector<std::shared_ptr<ViewController>> liveControllers();

private:
    friend class NavigationController;
    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    NavigationController* navigation_ = nullptr;
    ViewController* parent_ = nullptr;
    graphics::Size popoverSize_{320, 1100};
    bool loading_ = false;
};

}  // namespace ui
