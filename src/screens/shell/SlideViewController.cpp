/*
 * Lays out sliding panels in groups keyed by a tag, keeping per group an ordered panel list, the
 * index of the active panel and, overall, which group is current. Adding a panel wraps its view in
 * a full-size SlideScrollView whose delegate is this controller. Horizontally dragging that scroll
 * view past kDragDistance steps the active panel forward or back. Earlier panels sit stacked at
 * the left, dimmed and offset by kStackStep each, while the active one sits right-aligned with a
 * shadow strip on its left edge. Only the current group's scroll views are visible, and a separate
 * right pane exists while the interface is in landscape.
 */
#include "screens/shell/SlideViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideBaseView.h"

using graphics::Rect;

namespace {

// Alpha of the black overlay that covers stacked, inactive panels.
constexpr double kDimAlpha = 0.48;
// Opacity of the shadow strip drawn on the left edge of the active panel's scroll view.
constexpr double kShadowOpacity = 0.3;

// Moves a view horizontally while keeping its y, width and height.
void setX(ui::View& v, double x) {
    Rect f = v.frame();
    f.origin.x = x;
    v.setFrame(f);
}

// Looks only at direct subviews and matches by tag, so at most the first overlay found is
// returned.
std::shared_ptr<ui::View> dimOverlayOf(ui::View& panelView) {
    for (auto& s : panelView.subviews())
        if (s->tag() == VIEW_TAG_DIM_OVERLAY) return s;
    return nullptr;
}

// Calling this twice adds no second overlay; an existing one is only raised above later subviews
// so it keeps covering the panel.
void addDimOverlay(ui::View& panelView) {
    if (auto existing = dimOverlayOf(panelView)) {
        panelView.bringSubviewToFront(existing.get());
        return;
    }
    // The overlay spans the panel's bounds and resizes with it, so the panel stays covered after
    // rotation.
    auto dim = ui::View::make(panelView.bounds());
    dim->setTag(VIEW_TAG_DIM_OVERLAY);
    dim->setBackgroundColor(graphics::Color::blackColor());
    dim->setAlpha(kDimAlpha);
    dim->setAutoresizingMask(ui::FlexibleSize);
    panelView.addSubview(dim);
}

// Does nothing when the panel has no overlay.
void removeDimOverlay(ui::View& panelView) {
    if (auto d = dimOverlayOf(panelView)) d->removeFromSuperview();
}

}  // namespace

// The container starts at the application frame for the current status bar orientation and then
// follows its parent's size.
void SlideViewController::loadView() {
    auto v = ui::View::make<SlideBaseView>(
        ui::Screen::main().applicationFrame(ui::Application::shared().statusBarOrientation()));
    v->setAutoresizingMask(ui::FlexibleSize);
    setView(v);
}

// Returns null for an unknown tag rather than creating a group; only addSlideViewController
// creates groups, through operator[].
std::vector<SlideViewController::Panel>* SlideViewController::group(int tag) {
    auto it = slideViewControllers_.find(tag);
    return it == slideViewControllers_.end() ? nullptr : &it->second;
}

const std::vector<SlideViewController::Panel>* SlideViewController::group(int tag) const {
    auto it = slideViewControllers_.find(tag);
    return it == slideViewControllers_.end() ? nullptr : &it->second;
}

// A tag that was never given an index counts as index 0.
int SlideViewController::currentIndex(int tag) const {
    auto it = currentIndexes_.find(tag);
    return it == currentIndexes_.end() ? 0 : it->second;
}

// Null when there is no panel, its view is not loaded, or its view is not inside a SlideScrollView
// (for example, after removal).
std::shared_ptr<SlideScrollView> SlideViewController::scrollViewOf(const Panel& panel) {
    if (!panel || !panel->isViewLoaded()) return nullptr;
    return std::dynamic_pointer_cast<SlideScrollView>(panel->view()->superview());
}

// Every block opened here must be closed with ViewAnimation::commit by the caller.
void SlideViewController::beginAnimation() {
    ui::ViewAnimation::begin();
    ui::ViewAnimation::setDuration(kDuration);
    ui::ViewAnimation::setCurve(ui::AnimationCurve::EaseOut);
}

// Order matters here: show the group first, then trim and stack what is already in it, then
// measure the target x while the group still lacks the new panel, and only then push it.
void SlideViewController::addSlideViewController(const Panel& panel, int tag, bool animated) {
    if (!panel) return;
    auto keep = shared_from_this();
    toggleSlideViewControllers(tag, true);
    fixViewController(tag);
    // Measured before the push: an empty group puts this panel beside the sidebar, a non-empty one
    // right-aligns it.
    double x = marginLeft(panel, tag);

    auto container = view();
    Rect bounds = container->bounds();
    auto pv = panel->view();
    Rect own = pv->frame();
    // The panel starts just past the container's right edge and keeps its own width, so it slides
    // in from the right.
    pv->setFrame({bounds.width(), 0, own.width(), own.height()});
    pv->setAutoresizingMask(ui::FlexibleHeight);
    pv->layer().setCornerRadius(5);
    pv->setClipsToBounds(true);

    // The scroll view covers the whole container, and its content size equals its bounds, so it
    // cannot scroll; it can only bounce horizontally, and scrollViewDidEndDragging reads that
    // bounce offset as a drag.
    auto scroll = ui::View::make<SlideScrollView>(Rect(0, 0, bounds.width(), bounds.height()));
    scroll->setAlwaysBounceHorizontal(true);
    // The aliasing pointer shares ownership with keep but points at this controller as the scroll
    // delegate.
    scroll->setDelegate(std::shared_ptr<ui::ScrollViewDelegate>(keep, this));
    // Delegate callbacks use the scroll view's tag to find the group it belongs to.
    scroll->setTag(tag);
    scroll->setAutoresizingMask(ui::FlexibleSize);
    scroll->setScrollsToTop(false);
    scroll->setContentSize(bounds.size);
    scroll->addSubview(pv);
    container->addSubview(scroll);
    // Keeps the landscape right pane above newly added panels.
    if (auto right = rightContainer()) container->bringSubviewToFront(right.get());

    auto& panels = slideViewControllers_[tag];
    panels.push_back(panel);
    // The panel just pushed becomes the active one.
    currentIndexes_[tag] = static_cast<int>(panels.size()) - 1;

    Rect target(x, 0, own.width(), bounds.height());
    if (animated) {
        beginAnimation();
        std::weak_ptr<ui::ViewController> weakSelf = keep;
        // The completion holds only a weak reference, so a controller released during the
        // animation is neither kept alive nor touched.
        ui::ViewAnimation::setDelegate(std::weak_ptr<void>(keep), [weakSelf](const std::string&, bool) {
            if (auto self = std::static_pointer_cast<SlideViewController>(weakSelf.lock())) self->drawSlideViewShadow();
        });
        pv->setFrame(target);
        ui::ViewAnimation::commit();
    } else {
        pv->setFrame(target);
        drawSlideViewShadow();
    }
    if (auto d = delegate_.lock()) d->didAddSlideViewController(*this);
}

// Drops panels to the right of the active one and caps the stack before an add, then moves the
// last remaining panel n-1 to its stacked slot kLeftLimit + kStackStep * n. Example: with 3 panels
// and active index 1, panel 2 is removed, n is 2, and panel 1 goes to kLeftLimit + 2 * kStackStep.
void SlideViewController::fixViewController(int tag) {
    auto* panels = group(tag);
    if (!panels || panels->empty()) return;
    unsigned n = removeRightSlideViewController(tag);
    if (n > kMaxPanelsBeforeAdd) n = removeFirstSlideViewController(tag);
    if (n == 0) return;
    auto& stacked = (*panels)[n - 1];
    auto pv = stacked->view();
    beginAnimation();
    if (auto s = scrollViewOf(stacked)) s->layer().setShadowOffset({0, 0});
    setX(*pv, kLeftLimit + kStackStep * n);
    ui::ViewAnimation::commit();
    // The overlay is added after commit, outside the animation block.
    addDimOverlay(*pv);
}

// A non-empty group right-aligns the panel at kRightEdge - w. The first panel of a group goes
// beside the sidebar if it fits before kRightEdge, and otherwise to kLeftLimit.
double SlideViewController::marginLeft(const Panel& panel, int tag) const {
    double w = panel->view()->frame().width();
    auto* panels = group(tag);
    if (panels && !panels->empty()) return kRightEdge - w;
    return kSideBarWidth + w <= kRightEdge ? kSideBarWidth : kLeftLimit;
}

// Draws the shadow on the last panel of the current group only, and skips a panel sitting at
// kLeftLimit. The path is a 10-point strip at the panel's x, cast leftwards by the -8 offset.
void SlideViewController::drawSlideViewShadow() {
    auto* panels = group(currentGroupTag_);
    if (!panels || panels->empty()) return;
    auto& last = panels->back();
    Rect f = last->view()->frame();
    if (f.x() == kLeftLimit) return;
    auto s = scrollViewOf(last);
    if (!s) return;
    s->layer().setShadowOpacity(kShadowOpacity);
    s->layer().setShadowOffset({-8, 0});
    s->layer().setShadowPath(Rect(f.x(), 0, 10, f.height()));
}

// Returns how many panels remain. Example: 4 panels with active index 1 removes indices 3 and 2
// and returns 2. Removing from the end keeps the lower indices valid during the loop.
unsigned SlideViewController::removeRightSlideViewController(int tag) {
    auto* panels = group(tag);
    if (!panels) return 0;
    int c = static_cast<int>(panels->size());
    int a = currentIndex(tag);
    if (a >= c - 1) return static_cast<unsigned>(c);
    for (int i = c - 1; i > a; --i) removeSlideViewController(static_cast<size_t>(i), tag);
    return static_cast<unsigned>(a + 1);
}

// Skips panels that are SlideViewLockable and removes only the first other one, shifting every
// later panel one kStackStep left. Returns the new size, which is unchanged when all panels are
// lockable.
unsigned SlideViewController::removeFirstSlideViewController(int tag) {
    auto* panels = group(tag);
    if (!panels) return 0;
    for (size_t i = 0; i < panels->size(); ++i) {
        if (dynamic_cast<SlideViewLockable*>((*panels)[i].get())) continue;
        removeSlideViewController(i, tag);
        for (size_t j = i; j < panels->size(); ++j) {
            auto pv = (*panels)[j]->view();
            setX(*pv, pv->frame().x() - kStackStep);
        }
        break;
    }
    return static_cast<unsigned>(panels->size());
}

// An out-of-range index is ignored. The scroll view must be looked up while the panel view is
// still inside it, so it is removed before the panel view.
void SlideViewController::removeSlideViewController(size_t index, int tag) {
    auto* panels = group(tag);
    if (!panels || index >= panels->size()) return;
    Panel panel = (*panels)[index];
    if (auto s = scrollViewOf(panel)) {
        s->layer().setShadowPath(std::nullopt);
        s->removeFromSuperview();
    }
    if (panel->isViewLoaded()) panel->view()->removeFromSuperview();
    panels->erase(panels->begin() + static_cast<long>(index));
}

unsigned SlideViewController::countSlideViewController(int tag) const {
    auto* panels = group(tag);
    return panels ? static_cast<unsigned>(panels->size()) : 0;
}

// Returns a copy of the list: nullopt for an unknown tag, an empty list for an emptied group.
std::optional<std::vector<SlideViewController::Panel>> SlideViewController::listSlideViewController(int tag) const {
    auto* panels = group(tag);
    if (!panels) return std::nullopt;
    return *panels;
}

SlideViewController::Panel SlideViewController::getFirstViewController() const {
    auto* panels = group(currentGroupTag_);
    return panels && !panels->empty() ? panels->front() : nullptr;
}

// Counts from the end, so n = 1 is the last panel. Example: with 3 panels, n = 3 is index 0, and n
// outside 1..3 gives null.
SlideViewController::Panel SlideViewController::getViewController(int n) const {
    auto* panels = group(currentGroupTag_);
    if (!panels || n < 1 || n > static_cast<int>(panels->size())) return nullptr;
    return (*panels)[panels->size() - static_cast<size_t>(n)];
}

// Tags are gathered before any removal. Emptied groups keep their map entries, so an already empty
// group that is neither current nor kept is counted again.
unsigned SlideViewController::removeInactiveSlideViewController(const std::vector<int>& keepTags) {
    unsigned emptied = 0;
    std::vector<int> tags;
    for (auto& [tag, panels] : slideViewControllers_) tags.push_back(tag);
    for (int tag : tags) {
        if (tag == currentGroupTag_ || std::find(keepTags.begin(), keepTags.end(), tag) != keepTags.end()) continue;
        removeAllSlideViewController(tag);
        ++emptied;
    }
    return emptied;
}

// Keeps only the last panel and makes it index 0. The loop starts at size - 2, so with 3 panels it
// removes index 1 and then index 0. The kept panel is not moved.
bool SlideViewController::removeLeftSlideViewController(int tag) {
    auto* panels = group(tag);
    if (!panels || panels->size() < 2) return false;
    for (size_t i = panels->size() - 1; i-- > 0;) removeSlideViewController(i, tag);
    currentIndexes_[tag] = 0;
    return true;
}

// Removes from the end and returns how many panels were removed; the group itself stays, empty.
unsigned SlideViewController::removeAllSlideViewController(int tag) {
    auto* panels = group(tag);
    if (!panels) return 0;
    unsigned n = static_cast<unsigned>(panels->size());
    for (size_t i = panels->size(); i-- > 0;) removeSlideViewController(i, tag);
    return n;
}

// Matches by the panel view's identity, and returns -1 when the group, the view or a match is
// missing.
int SlideViewController::viewControllerIndex(int tag, const ui::View* dragging) const {
    auto* panels = group(tag);
    if (!panels || !dragging) return -1;
    for (size_t i = 0; i < panels->size(); ++i)
        if ((*panels)[i]->isViewLoaded() && (*panels)[i]->view().get() == dragging) return static_cast<int>(i);
    return -1;
}

// Needs 1 <= i < size, which callers ensure, and runs inside the caller's animation block. Panel i
// moves to kRightEdge with no shadow or touches, and the panel beyond it is hidden. Panel i-1
// becomes active and undimmed: right-aligned, or placed beside the sidebar (kFirstAfterBack if it
// would pass kRightEdge) when it is the first panel.
void SlideViewController::backStep(int tag, size_t i) {
    auto& panels = *group(tag);
    if (i + 1 < panels.size()) panels[i + 1]->view()->setHidden(true);
    auto dragged = panels[i];
    auto p = panels[i - 1];
    if (auto s = scrollViewOf(dragged)) {
        s->setUserInteractionEnabled(false);
        s->layer().setShadowPath(std::nullopt);
    }
    setX(*dragged->view(), kRightEdge);
    if (auto s = scrollViewOf(p)) s->layer().setShadowOffset({-8, 0});
    double pw = p->view()->frame().width();
    double px = i == 1 ? (kSideBarWidth + pw > kRightEdge ? kFirstAfterBack : kSideBarWidth) : kRightEdge - pw;
    setX(*p->view(), px);
    currentIndexes_[tag] = static_cast<int>(i) - 1;
    removeDimOverlay(*p->view());
}

// The mirror of backStep, needing i + 1 < size. It re-shows panel i+2 hidden by an earlier
// backStep, stacks and dims panel i at kLeftLimit + kStackStep * (i + 1), and right-aligns,
// enables and undims panel i+1. Example: i = 0 puts panel 0 at kLeftLimit + kStackStep.
void SlideViewController::forwardStep(int tag, size_t i) {
    auto& panels = *group(tag);
    if (i + 2 < panels.size()) panels[i + 2]->view()->setHidden(false);
    auto dragged = panels[i];
    auto q = panels[i + 1];
    if (auto s = scrollViewOf(dragged)) s->layer().setShadowOffset({0, 0});
    setX(*dragged->view(), kLeftLimit + kStackStep * static_cast<double>(i + 1));
    if (auto s = scrollViewOf(q)) s->setUserInteractionEnabled(true);
    setX(*q->view(), kRightEdge - q->view()->frame().width());
    currentIndexes_[tag] = static_cast<int>(i) + 1;
    addDimOverlay(*dragged->view());
    removeDimOverlay(*q->view());
}

// Fails for groups of fewer than two panels, and when the dragged view is the first panel or not
// found.
bool SlideViewController::prevViewController(int tag, const ui::View* dragging) {
    auto* panels = group(tag);
    if (!panels || panels->size() < 2) return false;
    int i = viewControllerIndex(tag, dragging);
    if (i <= 0) return false;
    auto keep = shared_from_this();
    beginAnimation();
    backStep(tag, static_cast<size_t>(i));
    ui::ViewAnimation::commit();
    return true;
}

// Returns true for any group of two or more panels, even when nothing moved because the dragged
// panel is last or not found.
bool SlideViewController::nextViewController(int tag, const ui::View* dragging) {
    auto* panels = group(tag);
    if (!panels || panels->size() < 2) return false;
    int i = viewControllerIndex(tag, dragging);
    if (i >= 0 && static_cast<size_t>(i) + 1 < panels->size()) {
        auto keep = shared_from_this();
        beginAnimation();
        forwardStep(tag, static_cast<size_t>(i));
        ui::ViewAnimation::commit();
    }
    return true;
}

// Walks one step at a time inside a single animation block. Example: active 3 and target 1 runs
// backStep(3), then backStep(2), leaving index 1. A target that is out of range or already active
// is ignored.
void SlideViewController::moveSlideViewController(int tag, int t) {
    auto* panels = group(tag);
    if (!panels) return;
    int count = static_cast<int>(panels->size());
    int a = currentIndex(tag);
    if (t < 0 || t >= count || t == a) return;
    if (t > a && count < 2) return;
    auto keep = shared_from_this();
    beginAnimation();
    if (t > a)
        for (int k = a; k < t; ++k) forwardStep(tag, static_cast<size_t>(k));
    else
        for (int k = a; k > t; --k) backStep(tag, static_cast<size_t>(k));
    ui::ViewAnimation::commit();
}

void SlideViewController::activeFirstSlideViewController(int tag) {
    // Only acts when the group has panels and a later panel is active.
    if (countSlideViewController(tag) > 0 && currentIndex(tag) > 0) moveSlideViewController(tag, 0);
}

// Showing another group first hides the current one; that recursive call passes the current tag,
// so it recurses no further. A current tag of 0 means no group yet. Only showing changes the
// current tag.
void SlideViewController::toggleSlideViewControllers(int tag, bool show) {
    if (tag != currentGroupTag_ && currentGroupTag_ != 0) toggleSlideViewControllers(currentGroupTag_, !show);
    if (auto* panels = group(tag))
        for (auto& p : *panels)
            if (auto s = scrollViewOf(p)) s->setHidden(!show);
    if (show) currentGroupTag_ = tag;
}

// Titles come from each panel's navigation item, in panel order. A missing or empty group gives
// nullopt.
std::optional<std::vector<std::string>> SlideViewController::viewTitles(int tag) const {
    auto* panels = group(tag);
    if (!panels || panels->empty()) return std::nullopt;
    std::vector<std::string> titles;
    for (auto& p : *panels) titles.push_back(p->navigationItem().title());
    return titles;
}

SlideViewController::Panel SlideViewController::hitTestViewController(graphics::Point point) const {
    return hitTestViewController(currentGroupTag_, point, false);
}

// Searches from the last panel down, with inclusive edges, against panel view frames, so the point
// must be in the scroll views' coordinates. With prevView set it returns the second hit, the panel
// beneath the topmost one at that point.
SlideViewController::Panel SlideViewController::hitTestViewController(int tag, graphics::Point point,
                                                                     bool prevView) const {
    auto* panels = group(tag);
    if (!panels) return nullptr;
    bool seenFirst = false;
    for (auto it = panels->rbegin(); it != panels->rend(); ++it) {
        if (!(*it)->isViewLoaded() || !(*it)->view()->frame().containsInclusive(point)) continue;
        if (!prevView || seenFirst) return *it;
        seenFirst = true;
    }
    return nullptr;
}

// Null before the view loads; otherwise the first direct subview carrying the right-pane tag.
std::shared_ptr<ui::View> SlideViewController::rightContainer() {
    if (!isViewLoaded()) return nullptr;
    for (auto& s : view()->subviews())
        if (s->tag() == VIEW_TAG_RIGHT_CONTENT) return s;
    return nullptr;
}

// Acts as a toggle: show = true while the pane exists still tears it down. Otherwise it builds a
// kRightPaneWidth box pinned to the right edge and attaches any stored right controller.
void SlideViewController::toggleRightContentView(bool show) {
    auto existing = rightContainer();
    if (!show || existing) {
        if (currentRightViewController_ && currentRightViewController_->isViewLoaded())
            currentRightViewController_->view()->removeFromSuperview();
        currentRightViewController_.reset();
        if (existing) existing->removeFromSuperview();
        return;
    }
    auto v = view();
    Rect b = v->bounds();
    auto box = ui::View::make(Rect(b.width() - kRightPaneWidth, 0, kRightPaneWidth, b.height()));
    box->setTag(VIEW_TAG_RIGHT_CONTENT);
    box->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin | ui::FlexibleHeight);
    box->setBackgroundColor(graphics::Color::viewFlipsideBackgroundColor());
    v->addSubview(box);
    if (currentRightViewController_) box->addSubview(currentRightViewController_->view());
}

// The pane is stored even when no box exists; toggleRightContentView attaches it once the box is
// created.
void SlideViewController::setRightContentView(const Panel& pane) {
    removeRightContentView();
    currentRightViewController_ = pane;
    if (!pane) return;
    if (auto box = rightContainer()) box->addSubview(pane->view());
}

// Empties the box but leaves the box itself in place.
void SlideViewController::removeRightContentView() {
    if (auto box = rightContainer(); box && !box->subviews().empty()) box->subviews().front()->removeFromSuperview();
    if (currentRightViewController_ && currentRightViewController_->isViewLoaded())
        currentRightViewController_->view()->removeFromSuperview();
    currentRightViewController_.reset();
}

void SlideViewController::toFrontRightContentView() {
    if (auto box = rightContainer()) view()->bringSubviewToFront(box.get());
}

// After rotation each scroll view's content size is reset to the new bounds so it keeps only
// bouncing. Each group's active panel gets its shadow redrawn unless it sits at kLeftLimit.
void SlideViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    if (!isViewLoaded()) return;
    graphics::Size size = view()->bounds().size;
    for (auto& [tag, panels] : slideViewControllers_) {
        for (auto& p : panels)
            if (auto s = scrollViewOf(p)) s->setContentSize(size);
        int a = currentIndex(tag);
        if (a < 0 || a >= static_cast<int>(panels.size())) continue;
        auto& active = panels[static_cast<size_t>(a)];
        Rect f = active->view()->frame();
        if (f.x() == kLeftLimit) continue;
        if (auto s = scrollViewOf(active)) {
            s->layer().setShadowOpacity(kShadowOpacity);
            s->layer().setShadowOffset({-8, 0});
            s->layer().setShadowPath(Rect(f.x(), 0, 10, f.height()));
        }
    }
    // The pane belongs to landscape: it is there exactly when the interface now is in a
    // landscape orientation, whatever it turned from.
    bool wanted = foundation::isLandscape(ui::Application::shared().statusBarOrientation());
    // Compared first because toggleRightContentView(true) would remove an existing pane.
    if (wanted != static_cast<bool>(rightContainer())) toggleRightContentView(wanted);
}

// Copies the dragged scroll view's offset onto the next panel's scroll view, so the panel to its
// right moves along with it.
void SlideViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (scrollView.subviews().empty()) return;
    int tag = scrollView.tag();
    int i = viewControllerIndex(tag, scrollView.subviews().front().get());
    auto* panels = group(tag);
    if (i < 0 || !panels || static_cast<size_t>(i) + 1 >= panels->size()) return;
    if (auto next = scrollViewOf((*panels)[static_cast<size_t>(i) + 1]))
        next->setContentOffset(scrollView.contentOffset());
}

// Pulling the panel rightwards gives a negative offset, which steps back. Pulling it leftwards
// past kDragDistance steps forward, and smaller drags just bounce back.
void SlideViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (scrollView.subviews().empty()) return;
    int tag = scrollView.tag();
    auto dragged = scrollView.subviews().front();
    double x = scrollView.contentOffset().x;
    if (x <= -kDragDistance) {
        // The flag is set only when a previous panel exists, so scrollViewWillBeginDecelerating
        // resets the offset only after a real back step.
        if (viewControllerIndex(tag, dragged.get()) > 0)
            if (auto* s = dynamic_cast<SlideScrollView*>(&scrollView)) s->setEndDragging(true);
        prevViewController(tag, dragged.get());
    } else if (x >= kDragDistance) {
        nextViewController(tag, dragged.get());
    }
}

// Clears the one-shot flag and animates the offset back to zero so the dragged panel settles.
void SlideViewController::scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) {
    auto* s = dynamic_cast<SlideScrollView*>(&scrollView);
    if (!s || !s->endDragging()) return;
    s->setEndDragging(false);
    s->setContentOffset({0, 0}, true);
}
