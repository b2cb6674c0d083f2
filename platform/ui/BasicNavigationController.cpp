/*
 * Keeps a stack of child controllers and shows only the top one's view below a 44-point bar,
 * swapping views directly on push and pop; the animated flag is ignored.
 */
#include "platform/ui/BasicNavigationController.h"

namespace ui {

BasicNavigationController::BasicNavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        // A null root leaves the stack empty, and showTop then does nothing.
        root->setParentViewController(this);
        stack_.push_back(std::move(root));
    }
}

void BasicNavigationController::loadView() {
    auto v = View::make(graphics::Rect(0, 0, 320, 480));
    v->setClipsToBounds(true);
    bar_ = View::make(graphics::Rect(0, 0, 320, kBarHeight));
    bar_->setAutoresizingMask(FlexibleWidth);
    v->addSubview(bar_);
    setView(v);
    showTop();
}

void BasicNavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool) {
    if (!controller) return;
    controller->setParentViewController(this);
    stack_.push_back(std::move(controller));
    if (isViewLoaded()) showTop();
}

std::shared_ptr<ViewController> BasicNavigationController::popViewController(bool) {
    // The root is never popped: with fewer than two controllers nothing changes and null comes
    // back.
    if (stack_.size() < 2) return nullptr;
    auto top = stack_.back();
    stack_.pop_back();
    if (top->isViewLoaded()) top->view()->removeFromSuperview();
    top->setParentViewController(nullptr);
    if (isViewLoaded()) showTop();
    return top;
}

void BasicNavigationController::showTop() {
    auto top = topViewController();
    if (!top) return;
    auto v = view();
    for (auto& c : stack_)
        if (c != top && c->isViewLoaded()) c->view()->removeFromSuperview();
    auto content = top->view();
    // In a 320x480 view the top view gets the frame 0,44,320,436 and then resizes with its parent.
    content->setFrame({0, kBarHeight, v->bounds().width(), v->bounds().height() - kBarHeight});
    content->setAutoresizingMask(FlexibleSize);
    // Inserting below the bar keeps the bar drawn over the content.
    v->insertSubviewBelow(content, bar_.get());
}

}  // namespace ui
