#pragma once

#include <memory>

namespace ui {
class ViewController;
}
class ModalPopupViewController;

// What the dialog asks of its content, whether a table or a plain view: the back reference
// that the dialog sets while it is open and clears when it goes, and the closing. The
// reference owns the dialog while it is open, so that a caller may let go of it.
class ModalContent {
public:
    virtual ~ModalContent() = default;
    const std::shared_ptr<ModalPopupViewController>& modalPopupViewController() const { return dialog_; }
    void setModalPopupViewController(std::shared_ptr<ModalPopupViewController> dialog) { dialog_ = std::move(dialog); }
    // Closes the dialog; without one (never shown) nothing.
    virtual void doClose();

protected:
    // Puts the Done button, which closes the dialog, on the content's navigation bar.
    static void addDoneButton(ui::ViewController& content);

private:
    std::shared_ptr<ModalPopupViewController> dialog_;
};
