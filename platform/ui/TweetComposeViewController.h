#pragma once
// A tweet composer sheet: an editable text and the links the tweet carries, over a dimmed
// backdrop. There is no tweet account in the program; sending opens the web's tweet page
// with the text and the links through the application's URL opener (the desktop's browser),
// which is why a tweet can be sent only when an opener exists. A shown sheet keeps itself
// alive until it is dismissed. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TweetComposeViewController : public ViewController {
public:
    enum class Result { Cancelled = 0, Done = 1 };
    static constexpr const char* kTweetPageURL = "https://twitter.com/intent/tweet";
    static constexpr double kSheetWidth = 540;
    static constexpr double kSheetHeight = 260;

    static bool canSendTweet();

    // Before the sheet is shown; answer false once it is.
    bool setInitialText(const std::string& text);
    bool addURL(const std::string& url);
    const std::vector<std::string>& urls() const { return urls_; }
    // The text as the user has it now.
    std::string text() const;

    using CompletionHandler = std::function<void(Result)>;
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

    // Covers the root view of the presenter's window (or its topmost view) with the sheet.
    void presentFrom(ViewController& presenter, bool animated);
    void dismiss(bool animated);
    bool isShown() const { return shown_; }
    static std::vector<std::shared_ptr<TweetComposeViewController>> shownComposers();

    // The buttons' actions: send opens the tweet page, both then tell the handler.
    void send();
    void cancel();
    // The web's tweet page for the text and the links.
    std::string tweetPageURL() const;

    const std::shared_ptr<TextField>& textField() { view(); return textField_; }
    const std::shared_ptr<Button>& sendButton() { view(); return sendButton_; }
    const std::shared_ptr<Button>& cancelButton() { view(); return cancelButton_; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }

private:
    void finish(Result result);

    std::string initialText_;
    std::vector<std::string> urls_;
    CompletionHandler completion_;
    bool shown_ = false;
    std::shared_ptr<View> sheet_;
    std::shared_ptr<TextField> textField_;
    std::shared_ptr<Label> urlsLabel_;
    std::shared_ptr<Button> sendButton_, cancelButton_;
};

}  // namespace ui
