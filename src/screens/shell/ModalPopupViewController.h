#pragma once
// The shared modal dialog: a 600 x 600 box with a navigation bar over a darkened backdrop
// that takes every touch. The box rises from below on opening and falls on closing; then
// the delegate hears of it.

#include <memory>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/ViewController.h"

class ModalPopupViewController;

class ModalPopupViewControllerDelegate {
public:
    virtual ~ModalPopupViewControllerDelegate() = default;
    virtual void didCloseDialogView(ModalPopupViewController& /*dialog*/) {}
};

// The base of a dialog's table content: the back reference to its dialog and a Done
// button. The reference owns the dialog while it is open, so that a caller may let go of it.
class ModalContentTableViewController : public ui::TableViewController {
public:
    explicit ModalContentTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain)
        : TableViewController(style) {}
    const std::shared_ptr<ModalPopupViewController>& modalPopupViewController() const { return dialog_; }
    void setModalPopupViewController(std::shared_ptr<ModalPopupViewController> d) { dialog_ = std::move(d); }
    virtual void doClose();
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    std::shared_ptr<ModalPopupViewController> dialog_;
};

class ModalPopupViewController : public ui::ViewController {
public:
    static constexpr double kBoxSize = 600;
    static constexpr double kBackdropAlpha = 0.48;

    const std::shared_ptr<ModalContentTableViewController>& modalContentViewController() const { return content_; }
    void setModalContentViewController(std::shared_ptr<ModalContentTableViewController> c) { content_ = std::move(c); }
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

    std::shared_ptr<ModalContentTableViewController> content_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::weak_ptr<ModalPopupViewControllerDelegate> delegate_;
};
