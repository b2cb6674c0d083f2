#pragma once
// A small navigation controller: a 44-point bar showing the top controller's title and
// bar buttons over the top controller's view; pushing and popping without transitions.

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class BasicNavigationController : public ViewController {
public:
    enum class BarStyle { Default = 0, Black = 1 };
    static constexpr double kBarHeight = 44;

    explicit BasicNavigationController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { barStyle_ = s; }
    const std::shared_ptr<View>& navigationBar() { view(); return bar_; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }

private:
    void showTop();
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<View> bar_;
    BarStyle barStyle_ = BarStyle::Default;
};

}  // namespace ui
