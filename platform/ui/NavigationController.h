#pragma once
// The navigation controller: a stack of controllers, the top one's view shown under a
// navigation bar. Pushes and pops slide the views sideways on the run loop's clock
// (kTransitionDuration) and deliver the appearance calls in the platform's order: the
// delegate's willShow, the leaving controller's viewWillDisappear, the coming one's
// viewWillAppear, then after the slide viewDidDisappear, viewDidAppear and the
// delegate's didShow. Appearance calls go to the children only while the navigation
// controller's view is in a window (its own appearance calls reach the top controller).

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    std::shared_ptr<ViewController> visibleViewController() const { return topViewController(); }

    // A controller already in the stack is not pushed again.
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The root stays: popping it answers null.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    bool isTransitioning() const { return static_cast<bool>(finishTransition_); }

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    // Where the top controller's view is placed, in this controller's view.
    graphics::Rect contentFrame();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override;
    // The top controller's size in a popover.
    graphics::Size contentSizeForViewInPopover() const override;

    static constexpr double kTransitionDuration = 0.35;

private:
    enum class Direction { Push, Pop, None };
    void adopt(ViewController& c);
    void release(ViewController& c);
    bool onScreen();
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, Direction direction,
                    bool animated, std::vector<std::shared_ptr<ViewController>> released);
    void finishPendingTransition();
    void syncBar();
    void layoutContent();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    bool barHidden_ = false;
    std::function<void()> finishTransition_;
    int transitionId_ = 0;
};

}  // namespace ui
