// The general pasteboard (in the process, and handed to the desktop's clipboard when the
// host gives one) and the tweet sheet (its text and links, send through the URL opener).
#include <gtest/gtest.h>

#include "UiTestFixture.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TweetComposeViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// An empty fixture: it gives these tests only UiTest's setup and teardown.
class PasteboardAndTweetSheet : public UiTest {};

TEST_F(PasteboardAndTweetSheet, CopiedTextStaysInTheProcessAndReachesTheSystemClipboard) {
    auto& board = ui::Pasteboard::generalPasteboard();
    // Before a system clipboard is installed, the string stays in the process only.
    board.setString("sm9");
    EXPECT_EQ(board.string(), "sm9");
    std::vector<std::string> desktop;
    // The handler gets each string set after it is installed. The earlier string is not sent, so
    // desktop holds only the second one.
    board.setSystemClipboard([&](const std::string& t) { desktop.push_back(t); });
    board.setString("http://example.com/watch/sm9");
    EXPECT_EQ(board.string(), "http://example.com/watch/sm9");
    EXPECT_EQ(desktop, (std::vector<std::string>{"http://example.com/watch/sm9"}));
    // reset() clears the string and removes the handler on the shared pasteboard.
    board.reset();
    EXPECT_EQ(board.string(), "");
    EXPECT_FALSE(board.hasSystemClipboard());
}

class Presenter : public ui::ViewController {
public:
    // Gives the controller a plain 500 × 800 view.
    void loadView() override { setView(ui::View::make(graphics::Rect(0, 0, 500, 800))); }
};

TEST_F(PasteboardAndTweetSheet, TheSheetSendsItsEditedTextAndLinksToTheWebsTweetPage) {
    // Sending is reported as impossible until the application has a URL opener.
    EXPECT_FALSE(ui::TweetComposeViewController::canSendTweet());
    std::vector<std::string> opened;
    ui::Application::shared().setURLOpener([&](const std::string& u) { opened.push_back(u); return true; });
    EXPECT_TRUE(ui::TweetComposeViewController::canSendTweet());

    auto window = ui::View::make<ui::Window>(graphics::Rect(0, 0, 768, 1024));
    auto root = std::make_shared<Presenter>();
    window->setRootViewController(root);
    auto presenter = std::make_shared<Presenter>();
    // The presenter's view sits inside the root's view. The sheet ends up attached to the root's
    // view, not to the presenter's.
    root->view()->addSubview(presenter->view());

    auto sheet = std::make_shared<ui::TweetComposeViewController>();
    EXPECT_TRUE(sheet->addURL("http://example.com/watch/sm9"));
    // An empty URL is refused.
    EXPECT_FALSE(sheet->addURL(""));
    EXPECT_TRUE(sheet->setInitialText("T #sm9"));
    std::vector<ui::TweetComposeViewController::Result> results;
    sheet->setCompletionHandler([&](ui::TweetComposeViewController::Result r) {
        results.push_back(r);
        // The handler dismisses the sheet itself. After the send, the sheet is no longer shown and
        // has no superview.
        sheet->dismiss(true);
    });
    sheet->presentFrom(*presenter, true);
    EXPECT_TRUE(sheet->isShown());
    EXPECT_EQ(sheet->view()->superview(), root->view());
    // Once shown, what the tweet carries is the user's to change.
    EXPECT_FALSE(sheet->setInitialText("other"));
    EXPECT_FALSE(sheet->addURL("http://example.com/x"));
    EXPECT_EQ(sheet->textField()->text(), "T #sm9");
    sheet->textField()->setText("T & more");
    sheet->sendButton()->sendActionsForControlEvents(ui::TouchUpInside);
    ASSERT_EQ(opened.size(), 1u);
    // The edited text is followed by a space and the added URL, all percent-encoded: a space
    // becomes %20, & becomes %26, : becomes %3A and / becomes %2F.
    EXPECT_EQ(opened[0], "https://twitter.com/intent/tweet?text=T%20%26%20more%20http%3A%2F%2Fexample.com%2Fwatch%2Fsm9");
    EXPECT_EQ(results, (std::vector<ui::TweetComposeViewController::Result>{ui::TweetComposeViewController::Result::Done}));
    EXPECT_FALSE(sheet->isShown());
    EXPECT_FALSE(sheet->view()->superview());
    EXPECT_TRUE(ui::TweetComposeViewController::shownComposers().empty());

    auto second = std::make_shared<ui::TweetComposeViewController>();
    second->setCompletionHandler([&](ui::TweetComposeViewController::Result r) {
        results.push_back(r);
        second->dismiss(false);
    });
    second->presentFrom(*presenter, false);
    // Cancel reports Cancelled and opens no URL, so opened still has one entry.
    second->cancelButton()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(results.back(), ui::TweetComposeViewController::Result::Cancelled);
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
