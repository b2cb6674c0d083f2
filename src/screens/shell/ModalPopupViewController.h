#pragma once
// The shared modal dialog: a 600 x 600 box with a navigation bar over a darkened backdrop
// that takes every touch. The box rises from below on opening and falls on closing; then
// the delegate hears of it.

#include <memory>
#include <type_traits>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/ModalContent.h"
#include "screens/shell/ModalContentTableViewController.h"
#include "screens/shell/ModalContentViewController.h"

class ModalPopupViewController;

class ModalPopupViewControllerDelegate {
public:
    virtual ~ModalPopupViewControllerDelegate() = default;
    virtual void didCloseDialogView(ModalPopupViewController& /*dialog*/) {}
};

class ModalPopupViewController : public ui::ViewController {
public:
    static constexpr double kBoxSize = 600;
    static constexpr double kBackdropAlpha = 0.48;

    // The content: a ModalContentTableViewController or a ModalContentViewController.
    const std::shared_ptr<ModalContent>& modalContentViewController() const { return content_; }
    template <class Content>
    void setModalContentViewController(std::shared_ptr<Content> c) {
        static_assert(std::is_base_of_v<ui::ViewController, Content> && std::is_base_of_v<ModalContent, Content>,
                      "a dialog's content is a controller with the dialog's back reference");
        contentController_ = c;
        content_ = std::move(c);
    }
    void setDelegate(std::weak_ptr<ModalPopupViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ui::NavigationController>& modalNavigationController() const { return navigation_; }

    void showDialogView();
    void hideDialogView();

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    void pushDiaglogView();
    void fadeOutDiaglogView();
    void removeView();

    std::shared_ptr<ModalContent> content_;
    std::shared_ptr<ui::ViewController> contentController_;  // the same object, as a controller
    std::shared_ptr<ui::NavigationController> navigation_;
    std::weak_ptr<ModalPopupViewControllerDelegate> delegate_;
};
