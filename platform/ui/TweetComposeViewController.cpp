/*
 * Builds and runs the tweet sheet. loadView makes a dimmed backdrop that holds a rounded sheet
 * with two buttons, a title, the text field and a label of links. presentFrom sizes the backdrop
 * to its host, places the sheet, and records the controller in a static list that keeps it alive;
 * dismiss undoes both. The buttons reach send and cancel through weak pointers, and both of them
 * end in finish, which only calls the completion handler.
 */
#include "platform/ui/TweetComposeViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Strong references to the presented composers; this entry is what keeps a sheet alive after its
// presenter lets go of it.
std::vector<std::shared_ptr<TweetComposeViewController>>& shown() {
    static std::vector<std::shared_ptr<TweetComposeViewController>> list;
    return list;
}

// Keeps ASCII letters, digits and - _ . ~ and writes any other byte as % followed by two uppercase
// hex digits, so each byte of a multibyte UTF-8 character gets its own escape; "a b" becomes
// "a%20b".
std::string percentEncoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::shared_ptr<Label> makeLabel(const graphics::Rect& frame, const std::string& text, const graphics::Font& font) {
    auto label = View::make<Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setBackgroundColor(graphics::Color::clearColor());
    label->setTextColor(graphics::Color::darkGrayColor());
    return label;
}

}  // namespace

bool TweetComposeViewController::canSendTweet() { return Application::shared().hasURLOpener(); }

// Before the view loads, only initialText_ changes, and loadView copies it into the field later.
bool TweetComposeViewController::setInitialText(const std::string& text) {
    if (shown_) return false;
    initialText_ = text;
    if (textField_) textField_->setText(text);
    return true;
}

bool TweetComposeViewController::addURL(const std::string& url) {
    if (shown_ || url.empty()) return false;
    urls_.push_back(url);
    return true;
}

// Until the view loads there is no field, so the initial text is the answer.
std::string TweetComposeViewController::text() const { return textField_ ? textField_->text() : initialText_; }

void TweetComposeViewController::loadView() {
    auto v = View::make(graphics::Rect(0, 0, 768, 1024));
    v->setBackgroundColor(graphics::Color::blackColor().withAlpha(0.4));
    v->setAutoresizingMask(FlexibleSize);
    // Taking touches on the backdrop stops them from reaching the views it covers; its 768 by 1024
    // size holds only until presentFrom resizes it to the host.
    v->setUserInteractionEnabled(true);

    sheet_ = View::make(graphics::Rect(0, 0, kSheetWidth, kSheetHeight));
    sheet_->setBackgroundColor(graphics::Color::whiteColor());
    sheet_->layer().setCornerRadius(8);
    sheet_->setClipsToBounds(true);
    sheet_->setAutoresizingMask(FlexibleMargins);
    v->addSubview(sheet_);

    // The actions hold the controller weakly, so the buttons inside its own view don't keep it
    // alive; shared_from_this needs the controller to be owned by a shared pointer when the view
    // loads.
    auto weak = std::weak_ptr<TweetComposeViewController>(std::static_pointer_cast<TweetComposeViewController>(shared_from_this()));
    cancelButton_ = Button::withType(Button::Type::RoundedRect);
    cancelButton_->setFrame({10, 8, 100, 32});
    cancelButton_->setTitle("キャンセル");
    cancelButton_->addTarget(TouchUpInside, [weak](Control&) { if (auto s = weak.lock()) s->cancel(); });
    sheet_->addSubview(cancelButton_);
    sheet_->addSubview(makeLabel({kSheetWidth / 2 - 60, 8, 120, 32}, "ツイート", graphics::Font::boldSystemFontOfSize(17)));
    sendButton_ = Button::withType(Button::Type::RoundedRect);
    sendButton_->setFrame({kSheetWidth - 110, 8, 100, 32});
    sendButton_->setTitle("送信");
    sendButton_->addTarget(TouchUpInside, [weak](Control&) { if (auto s = weak.lock()) s->send(); });
    sheet_->addSubview(sendButton_);

    textField_ = View::make<TextField>(graphics::Rect(10, 56, kSheetWidth - 20, 36));
    textField_->setBorderStyle(TextBorderStyle::RoundedRect);
    textField_->setFont(graphics::Font::systemFontOfSize(15));
    textField_->setText(initialText_);
    sheet_->addSubview(textField_);

    std::string links;
    for (const auto& url : urls_) links += (links.empty() ? "" : "\n") + url;
    urlsLabel_ = makeLabel({10, 104, kSheetWidth - 20, kSheetHeight - 114}, links, graphics::Font::systemFontOfSize(13));
    urlsLabel_->setNumberOfLines(0);
    urlsLabel_->setTextColor(graphics::Color(0.22, 0.33, 0.53, 1));
    sheet_->addSubview(urlsLabel_);
    setView(v);
}

void TweetComposeViewController::presentFrom(ViewController& presenter, bool) {
    if (shown_) return;
    // Over the window's root view, where the program's own modal views go.
    std::shared_ptr<View> host;
    if (Window* w = presenter.view()->window(); w && w->rootViewController()) host = w->rootViewController()->view();
    if (!host) {
        host = presenter.view();
        while (host && host->superview()) host = host->superview();
    }
    // Without a host nothing is shown and shown_ stays false, so a later call can try again.
    if (!host) return;
    auto v = view();
    // URLs added after the view loaded reach the label here.
    if (urlsLabel_) {
        std::string links;
        for (const auto& url : urls_) links += (links.empty() ? "" : "\n") + url;
        urlsLabel_->setText(links);
    }
    graphics::Rect b = host->bounds();
    v->setFrame({0, 0, b.width(), b.height()});
    // The sheet is centred across, with its centre at a third of the height, and clamped at the
    // top-left: a 768 by 1024 host puts it at x 114 and y about 211.
    sheet_->setFrame({std::max(0.0, (b.width() - kSheetWidth) / 2), std::max(0.0, b.height() / 3 - kSheetHeight / 2),
                      kSheetWidth, kSheetHeight});
    host->addSubview(v);
    shown_ = true;
    shown().push_back(std::static_pointer_cast<TweetComposeViewController>(shared_from_this()));
}

void TweetComposeViewController::dismiss(bool) {
    if (!shown_) return;
    shown_ = false;
    if (isViewLoaded()) view()->removeFromSuperview();
    auto& list = shown();
    auto self = shared_from_this();  // the list may hold the last reference
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }), list.end());
}

std::vector<std::shared_ptr<TweetComposeViewController>> TweetComposeViewController::shownComposers() { return shown(); }

std::string TweetComposeViewController::tweetPageURL() const {
    std::string all = text();
    // The links follow the text, each after one space, and the whole string becomes the single
    // text parameter: the text "hi" with the link "u" gives ?text=hi%20u.
    for (const auto& url : urls_) all += " " + url;
    // Appended in place: GCC 12 takes the temporaries of a chain of + for out-of-bounds copies.
    std::string url = kTweetPageURL;
    url += "?text=";
    url += percentEncoded(all);
    return url;
}

void TweetComposeViewController::send() {
    // Neither send nor finish removes the sheet; the handler decides whether to dismiss it.
    Application::shared().openURL(tweetPageURL());
    finish(Result::Done);
}

void TweetComposeViewController::cancel() { finish(Result::Cancelled); }

void TweetComposeViewController::finish(Result result) {
    // self keeps the controller alive while the handler runs, because a handler that dismisses
    // drops the list's reference; the handler is copied so that replacing it from inside the call
    // does not destroy the running function.
    auto self = shared_from_this();
    if (completion_) {
        auto handler = completion_;
        handler(result);
    }
}

}  // namespace ui
