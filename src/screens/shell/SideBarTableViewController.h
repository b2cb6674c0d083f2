#pragma once
// The section list at the left: nine fixed rows, each section owning a panel group of the
// container. A tap trims the group being left and shows the tapped section (making its
// first screen when the group is empty); a second tap opens the panel menu.

#include <memory>
#include <string>

#include "platform/ui/TableViewController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/ModalPopupViewController.h"
#include "screens/shell/SideBarItemCell.h"
#include "screens/shell/SlideViewController.h"

class SideBarTableViewController : public ui::TableViewController,
                                   public ui::TableViewRowHeightDelegate,
                                   public ui::PopoverControllerDelegate,
                                   public SlideViewControllerDelegate,
                                   public ModalPopupViewControllerDelegate {
public:
    static constexpr double kWidth = 268;
    static constexpr double kRowHeight = 50;
    static constexpr int kRows = 9;

    SideBarTableViewController();

    const std::shared_ptr<SlideViewController>& slideViewController() const { return slideViewController_; }
    void setSlideViewController(std::shared_ptr<SlideViewController> c) { slideViewController_ = std::move(c); }
    const std::shared_ptr<ModalPopupViewController>& modalViewController() const { return modalViewController_; }
    const std::shared_ptr<ui::PopoverController>& menuPopoverController() const { return menuPopoverController_; }
    bool launched() const { return launched_; }
    std::shared_ptr<SideBarItemCell> cellForTag(int tag);

    void activeSlideViewWithGroupTag(int tag);
    bool hitTestPoint(graphics::Point p);
    void checkSlideViewController(int tag);
    void createInitSlideViewController();
    void removeInactiveSlideViewController(int tag);

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    int numberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    std::optional<ui::IndexPath> willDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;
    void didAddSlideViewController(SlideViewController& container) override;
    void didCloseDialogView(ModalPopupViewController& dialog) override;

    // The first screen of a section (a placeholder until that screen exists), or null; the
    // screens that open panels of their own are given the container.
    static std::shared_ptr<ui::ViewController> makeFirstScreen(int tag,
                                                               const std::shared_ptr<SlideViewController>& container = nullptr);

private:
    std::shared_ptr<SideBarItemCell> sectionRowForMenu();

    std::shared_ptr<SlideViewController> slideViewController_;
    std::shared_ptr<ModalPopupViewController> modalViewController_;
    std::shared_ptr<ui::PopoverController> menuPopoverController_;
    std::shared_ptr<SideBarItemCell> deselectedCell_;
    bool launched_ = false;
};
