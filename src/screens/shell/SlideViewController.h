#pragma once
// The container in which every screen lives as a panel. Each side-bar section owns one
// group of panels (oldest first, one active); only the current group is visible. Opening a
// screen stacks the active panel at the left, dimmed, and slides the new one in against
// x 768; dragging a panel right goes back, left goes forward again. In landscape a
// 256-wide pane at the right edge holds the info pane.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/SlideScrollView.h"

class SlideViewController;

class SlideViewControllerDelegate {
public:
    virtual ~SlideViewControllerDelegate() = default;
    virtual void didAddSlideViewController(SlideViewController& /*container*/) {}
};

// A panel that offers this is never dropped by the group-size limit (its answer is not
// consulted).
class SlideViewLockable {
public:
    virtual ~SlideViewLockable() = default;
    virtual bool isViewLocked() = 0;
};

class SlideViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    using Panel = std::shared_ptr<ui::ViewController>;

    static constexpr double kRightEdge = 768;
    static constexpr double kSideBarWidth = 268;
    static constexpr double kLeftLimit = 57;
    static constexpr double kFirstAfterBack = 60;
    static constexpr double kStackStep = 3;
    static constexpr double kDragDistance = 125;
    static constexpr double kDuration = 0.2;
    static constexpr double kRightPaneWidth = 256;
    static constexpr size_t kMaxPanelsBeforeAdd = 5;

    SlideViewController() = default;

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    void setDelegate(std::weak_ptr<SlideViewControllerDelegate> d) { delegate_ = std::move(d); }

    void addSlideViewController(const Panel& panel, int groupTag, bool animated);
    int currentGroupTag() const { return currentGroupTag_; }
    unsigned countSlideViewController(int groupTag) const;
    std::optional<std::vector<Panel>> listSlideViewController(int groupTag) const;
    Panel getFirstViewController() const;
    Panel getViewController(int n) const;
    unsigned removeRightSlideViewController(int groupTag);
    unsigned removeInactiveSlideViewController(const std::vector<int>& keepTags);
    bool removeLeftSlideViewController(int groupTag);
    unsigned removeAllSlideViewController(int groupTag);
    void moveSlideViewController(int groupTag, int toIndex);
    void activeFirstSlideViewController(int groupTag);
    void toggleSlideViewControllers(int groupTag, bool showSlide);
    std::optional<std::vector<std::string>> viewTitles(int groupTag) const;
    Panel hitTestViewController(graphics::Point point) const;
    void setRightContentView(const Panel& pane);
    void removeRightContentView();
    const Panel& currentRightViewController() const { return currentRightViewController_; }

    // The active index of a group (0 for one that never had panels).
    int currentIndex(int groupTag) const;
    // The scroll view that carries a panel, or null.
    static std::shared_ptr<SlideScrollView> scrollViewOf(const Panel& panel);

    // The drag steps (also run by the scroll views' delegate calls).
    bool prevViewController(int groupTag, const ui::View* draggingView);
    bool nextViewController(int groupTag, const ui::View* draggingView);
    void toggleRightContentView(bool show);
    void toFrontRightContentView();
    Panel hitTestViewController(int groupTag, graphics::Point point, bool prevView) const;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) override;

private:
    void fixViewController(int groupTag);
    double marginLeft(const Panel& panel, int groupTag) const;
    void drawSlideViewShadow();
    void removeSlideViewController(size_t index, int groupTag);
    unsigned removeFirstSlideViewController(int groupTag);
    void backStep(int groupTag, size_t i);
    void forwardStep(int groupTag, size_t i);
    int viewControllerIndex(int groupTag, const ui::View* draggingView) const;
    std::vector<Panel>* group(int groupTag);
    const std::vector<Panel>* group(int groupTag) const;
    std::shared_ptr<ui::View> rightContainer();
    void beginAnimation();

    std::map<int, std::vector<Panel>> slideViewControllers_;
    std::map<int, int> currentIndexes_;
    int currentGroupTag_ = 0;
    Panel currentRightViewController_;
    std::weak_ptr<SlideViewControllerDelegate> delegate_;
};
