#pragma once
// An alert: a title, a message and buttons. The cancel button, when there is one, has
// index 0 and the other buttons follow in order. A shown alert keeps itself alive until a
// button dismisses it; its delegate (not owned) hears which button it was. Shown while there
// is a key window, it is drawn there: a box centred over a dimmed cover that takes every
// touch, whose buttons answer it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class AlertView;
class View;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& /*alert*/, int /*buttonIndex*/) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView& /*alert*/, int /*buttonIndex*/) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    static std::shared_ptr<AlertView> make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           const std::string& cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int addButtonWithTitle(const std::string& title);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // A closure told of the clicked button, beside the delegate.
    void setOnClick(std::function<void(int)> f) { onClick_ = std::move(f); }

    void show();
    bool isVisible() const { return visible_; }
    // The delegate hears clickedButtonAtIndex, then didDismissWithButtonIndex.
    void dismissWithClickedButtonIndex(int index);

    // The cover drawn over the key window while shown (null when there was no window), and
    // the button views, by index.
    const std::shared_ptr<View>& overlayView() const { return overlay_; }
    const std::vector<std::shared_ptr<View>>& buttonViews() const { return buttonViews_; }

    // The alerts on screen, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static void dismissAllWithoutTelling();  // test isolation

private:
    std::string title_, message_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    bool visible_ = false;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::function<void(int)> onClick_;
    std::shared_ptr<View> overlay_;
    std::vector<std::shared_ptr<View>> buttonViews_;
    void buildOverlay();
    void removeOverlay();
};

}  // namespace ui
