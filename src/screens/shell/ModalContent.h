#pragma once

#include <memory>

class ModalPopupViewController;

// What the dialog asks of its content, whether a table or a plain view: the back reference
// that the dialog sets while it is open and clears when it goes, and the closing.
class ModalContent {
public:
    virtual ~ModalContent() = default;
    virtual const std::shared_ptr<ModalPopupViewController>& modalPopupViewController() const = 0;
    virtual void setModalPopupViewController(std::shared_ptr<ModalPopupViewController> dialog) = 0;
    virtual void doClose() = 0;
};
