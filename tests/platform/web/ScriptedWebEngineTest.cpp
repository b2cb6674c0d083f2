// The scripted engine that screens' tests put behind a web view in place of the browser
// engine: a remote load reaches it through the view, with the defaults' user agent, and it
// answers as an engine does.
#include <gtest/gtest.h>

#include "WebTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/web/ScriptedWebEngine.h"

using web::NavigationType;
using webtest::RecordingDelegate;

namespace {

class ScriptedWebEngineTest : public webtest::WebTest {};

TEST_F(ScriptedWebEngineTest, ARemoteLoadGoesToTheScriptedEngineWhichAnswersAsAnEngineDoes) {
    foundation::UserDefaults::standard()->setObject("UserAgent", foundation::Value("Agent/1"));
    auto world = testsupport::ScriptedWeb::install();
    world->setPage("http://site.test/watch/sm9", {"<div id='flvplayer_container'></div>"});
    world->setPage("http://site.test/broken", {"", -1004, "接続できません", 0.1});

    auto view = ui::View::make<web::WebView>(graphics::Rect(0, 0, 711, 600));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadRequest(web::URLRequest{web::URL("http://site.test/watch/sm9")});
    ASSERT_NE(world->engine(), nullptr);
    EXPECT_EQ(world->log, (std::vector<std::string>{"agent Agent/1", "load http://site.test/watch/sm9"}));
    EXPECT_EQ(delegate->asked.size(), 1u) << "asked once";
    EXPECT_TRUE(view->isLoading());
    foundation::RunLoop::main().advance(0.2);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start http://site.test/watch/sm9", "start", "finish"}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML;"),
              "<div id='flvplayer_container'></div>");

    // A link refused by the delegate loads nothing; an allowed one loads and can go back.
    delegate->allow = [](const web::URL& u) { return u.absoluteString() != "http://site.test/no"; };
    world->engine()->tapLink("http://site.test/no");
    EXPECT_EQ(delegate->asked.back().type, NavigationType::LinkClicked);
    EXPECT_FALSE(view->isLoading());
    world->engine()->tapLink("http://site.test/broken");
    foundation::RunLoop::main().advance(0.2);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, -1004);
    EXPECT_EQ(delegate->errors[0].localizedDescription, "接続できません");
    EXPECT_TRUE(view->canGoBack());
    view->goBack();
    foundation::RunLoop::main().advance(0.2);
    EXPECT_EQ(view->request().url.absoluteString(), "http://site.test/watch/sm9");

    // Stopping, or a newer load, cancels with -999.
    view->reload();
    view->stopLoading();
    EXPECT_EQ(delegate->errors.back().code, web::WebError::kCancelled);
    view->loadRequest(web::URLRequest{web::URL("http://site.test/a")});
    view->loadRequest(web::URLRequest{web::URL("http://site.test/b")});
    foundation::RunLoop::main().advance(0.2);
    EXPECT_EQ(delegate->errors.back().code, web::WebError::kCancelled);
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_EQ(view->request().url.absoluteString(), "http://site.test/b");
}

}  // namespace
