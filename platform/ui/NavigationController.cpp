/*
 * Keeps a stack of view controllers, each adopted (parent and navigation link set) while it is on
 * the stack. The top controller's view is shown beneath a NavigationBar, inside a container view
 * that loads on first use. Push, pop and setViewControllers first finish any pending transition,
 * then edit stack_, then call transition. transition sends the appearance calls and mirrors the
 * stack onto the bar through syncBar; when it slides, it keeps the finishing work in
 * finishTransition_ until the animation completes. transitionId_ ties each completion to its own
 * transition, and leaving controllers are released only in that finishing step.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace ui {

using graphics::Rect;

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        stack_.push_back(root);
        adopt(*root);
    }
}

NavigationController::~NavigationController() {
    for (auto& c : stack_) release(*c);
}

void NavigationController::adopt(ViewController& c) {
    c.navigation_ = this;
    c.setParentViewController(this);
}

void NavigationController::release(ViewController& c) {
    // Only links that still point here are cleared, so a controller adopted by another controller
    // since then keeps its new links.
    if (c.navigation_ == this) c.navigation_ = nullptr;
    if (c.parentViewController() == this) c.setParentViewController(nullptr);
}

NavigationBar& NavigationController::navigationBar() {
    // Called to load the view, which creates bar_, so the returned reference is never to a null
    // bar.
    view();
    return *bar_;
}

void NavigationController::loadView() {
    auto v = View::make(Screen::main().applicationFrame(Application::shared().statusBarOrientation()));
    v->setAutoresizingMask(FlexibleSize);
    v->setClipsToBounds(true);
    setView(v);
    bar_ = std::make_shared<NavigationBar>(Rect(0, 0, v->bounds().width(), NavigationBar::kHeight));
    v->addSubview(bar_);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The back button pops through this controller. The controller is held weakly because the
    // controller's view owns the bar.
    bar_->popHandler_ = [weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->popViewControllerAnimated(true);
    };
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setAutoresizingMask(FlexibleSize);
        // Index 0 puts the content view beneath the bar.
        v->insertSubview(tv, 0);
    }
    syncBar();
    layoutContent();
}

Rect NavigationController::contentFrame() {
    Rect b = view()->bounds();
    // Example: with the bar shown on a 320×460 view the content frame is (0, 44, 320, 416); with
    // the bar hidden it is the full height.
    double top = barHidden_ ? 0 : NavigationBar::kHeight;
    return Rect(0, top, b.width(), std::max(0.0, b.height() - top));
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    bar_->setFrame(Rect(0, 0, b.width(), NavigationBar::kHeight));
    bar_->setHidden(barHidden_);
    // Only a top view already inside the container is resized; a view that transition has not yet
    // inserted is left alone.
    if (auto top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == view())
        top->view()->setFrame(contentFrame());
}

void NavigationController::syncBar() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : stack_) {
        auto& item = c->navigationItem();
        // The item is owned by its controller; the bar shares it.
        items.push_back(std::shared_ptr<NavigationItem>(c, &item));
    }
    // Each pointer built above shares its controller's ownership while pointing at the item, so
    // the bar keeps those controllers alive until its next setItems.
    bar_->setItems(std::move(items));
}

bool NavigationController::onScreen() { return isViewLoaded() && view()->window() != nullptr; }

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (barHidden_ == hidden) return;
    // Recorded even before the view loads, so contentFrame can read it when the view is later laid
    // out.
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
    auto apply = [this] { layoutContent(); };
    if (animated) ViewAnimation::animate(0.2, apply);
    else apply();
}

void NavigationController::finishPendingTransition() {
    if (!finishTransition_) return;
    // Moved out and cleared before the call so it cannot run twice. transitionId_ is bumped so
    // that the animation's own completion, when it arrives, sees a different id and does nothing.
    auto f = std::move(finishTransition_);
    finishTransition_ = nullptr;
    ++transitionId_;
    f();
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      Direction direction, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> released) {
    auto keep = shared_from_this();
    bool visible = onScreen();
    if (!isViewLoaded()) {
        // Nothing shown yet: the views follow when the view loads.
        for (auto& c : released) release(*c);
        return;
    }
    // A slide needs an animated, on-screen change between two distinct controllers with a
    // direction. Any other case finishes at once.
    bool slide = animated && visible && from && to && from != to && direction != Direction::None &&
                 ViewAnimation::areAnimationsEnabled();
    auto del = delegate_.lock();
    if (visible && to && del) del->willShowViewController(*this, *to, animated);
    if (visible && from && from != to) from->viewWillDisappear(animated);
    auto toView = to ? to->view() : nullptr;
    if (visible && to && from != to) to->viewWillAppear(animated);
    Rect content = contentFrame();
    if (toView && toView->superview() != view()) {
        toView->setAutoresizingMask(FlexibleSize);
        // size - 1 places the view just under the last subview. That is the bar, which loadView
        // added last and which every later insertion stays below.
        view()->insertSubview(toView, view()->subviews().size() - 1);  // below the bar
    }
    // A push starts the incoming view one content width to the right, and a pop one width to the
    // left.
    if (toView) toView->setFrame(slide ? content.offsetBy(direction == Direction::Push ? content.width() : -content.width(), 0) : content);
    syncBar();

    std::weak_ptr<ViewController> weakFrom = from, weakTo = to;
    // Weak references let a controller freed before the end be skipped. The order is: remove the
    // old view, viewDidDisappear, release the popped controllers, viewDidAppear, then the
    // delegate. When from equals to, the view is kept and no appearance calls are sent.
    auto finish = [this, weakFrom, weakTo, visible, animated, released] {
        auto f = weakFrom.lock();
        auto t = weakTo.lock();
        if (f && f != t && f->isViewLoaded() && f->view()->superview() == view()) f->view()->removeFromSuperview();
        if (f && f != t && visible) f->viewDidDisappear(animated);
        for (auto& c : released) release(*c);
        if (t && f != t && visible) t->viewDidAppear(animated);
        auto del = delegate_.lock();
        if (visible && t && del) del->didShowViewController(*this, *t, animated);
    };
    if (!slide) {
        finish();
        return;
    }
    // Example: a second push during the first slide finishes the first transition through
    // finishPendingTransition, which bumps the id, so the first completion compares unequal and
    // returns.
    int id = ++transitionId_;
    finishTransition_ = finish;
    auto fromView = from->view();
    // The outgoing view leaves on the side opposite the one the incoming view came from.
    ViewAnimation::animate(kTransitionDuration, [&] {
        toView->setFrame(content);
        fromView->setFrame(content.offsetBy(direction == Direction::Push ? -content.width() : content.width(), 0));
    }, [weak = std::weak_ptr<ViewController>(keep), id](bool) {
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        if (!self || self->transitionId_ != id || !self->finishTransition_) return;
        auto f = std::move(self->finishTransition_);
        self->finishTransition_ = nullptr;
        f();
    });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller) return;
    // A controller already on the stack is logged and ignored, so each controller appears on the
    // stack only once.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        foundation::logLine("NavigationController: a controller already in the stack was pushed again; ignored");
        return;
    }
    // Finished first so that from is read after any earlier transition has fully settled.
    finishPendingTransition();
    auto from = topViewController();
    stack_.push_back(controller);
    adopt(*controller);
    transition(from, controller, Direction::Push, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    // The target is the controller just below the top, so only the top is popped and it is the
    // front of the result.
    auto popped = popToViewController(stack_[stack_.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.front();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == target; });
    // An unknown target, or one already on top, pops nothing and starts no transition.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    finishPendingTransition();
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    // transition releases the popped controllers only after their views have gone.
    transition(from, topViewController(), Direction::Pop, animated, popped);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    finishPendingTransition();
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> released;
    for (auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) released.push_back(c);
    // The direction depends on whether the new top was already on the stack: [A, B, C] to [A, B]
    // slides as a pop, and [A] to [A, D] slides as a push. An empty list leaves no top controller,
    // so nothing slides.
    bool wasInStack = !controllers.empty() && std::find(stack_.begin(), stack_.end(), controllers.back()) != stack_.end();
    stack_ = std::move(controllers);
    for (auto& c : stack_) adopt(*c);
    transition(from, topViewController(), wasInStack ? Direction::Pop : Direction::Push, animated, released);
}

void NavigationController::viewWillAppear(bool animated) {
    // Loads the view so that layoutContent has a bar and a container to lay out. The container's
    // appearance calls go only to the top controller, with the delegate calls around them as in
    // transition.
    view();
    layoutContent();
    if (auto t = topViewController()) {
        if (auto d = delegate_.lock()) d->willShowViewController(*this, *t, animated);
        t->viewWillAppear(animated);
    }
}

void NavigationController::viewDidAppear(bool animated) {
    if (auto t = topViewController()) {
        t->viewDidAppear(animated);
        if (auto d = delegate_.lock()) d->didShowViewController(*this, *t, animated);
    }
}

void NavigationController::viewWillDisappear(bool animated) {
    if (auto t = topViewController()) t->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    if (auto t = topViewController()) t->viewDidDisappear(animated);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    auto t = topViewController();
    // With no top controller, the base class decides.
    return t ? t->shouldAutorotateToInterfaceOrientation(o) : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

void NavigationController::willRotateToInterfaceOrientation(InterfaceOrientation to, double d) {
    if (auto t = topViewController()) t->willRotateToInterfaceOrientation(to, d);
}

void NavigationController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double d) {
    // The content is laid out again for the new bounds before the top controller is told.
    layoutContent();
    if (auto t = topViewController()) t->willAnimateRotationToInterfaceOrientation(to, d);
}

void NavigationController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
    if (auto t = topViewController()) t->didRotateFromInterfaceOrientation(from);
}

graphics::Size NavigationController::contentSizeForViewInPopover() const {
    auto t = topViewController();
    return t ? t->contentSizeForViewInPopover() : ViewController::contentSizeForViewInPopover();
}

}  // namespace ui
