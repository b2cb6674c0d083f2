// The HTML engine behind the web view: the about: load of a text, its height at once,
// links routed through should-start by tapping their place, local files and history.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "WebTestSupport.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TestDriver.h"
#include "platform/web/HtmlEngine.h"

using graphics::Rect;
using web::NavigationType;
using webtest::RecordingDelegate;

namespace {

// The description frame the movie page puts around a movie's text.
std::string description(const std::string& body) {
    // Wraps the body in the 13-point Helvetica block, so the content height cases below can bound
    // a page's height by counts of 13-point lines.
    return "<div style='font-family:Helvetica;font-size:13px'>" + body + "</div>";
}

// Links as blocks 40 points high, so that their places do not hang on the fonts: the
// first spans y 8-48 inside the body's 8-point margin, the next 48-88, and so on.
std::string blockLinks(const std::vector<std::string>& hrefs) {
    std::string html = "<body style='margin:8px'>";
    // Each link is a 40-point block, so the n-th link (counting from 0) covers y 8+40n to 48+40n.
    // A tap at page y 68 therefore lands in the middle of the second link.
    for (const auto& h : hrefs) html += "<a style='display:block;height:40px' href='" + h + "'>link</a>";
    return html + "</body>";
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream writes the bytes as given, replacing any earlier file, and closes at
    // the end of this statement, so the file is complete before the next line reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// The fixture's base supplies settle(), inWindow() and window_, which the tests use to run the
// loop and to place views where taps can reach them.
class HtmlWebViewTest : public webtest::WebTest {};

TEST_F(HtmlWebViewTest, AnHtmlTextIsAskedForAsAboutBlankStartsAtOnceAndFinishesOnTheRunLoop) {
    auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString(description("text"));

    // should-start and start are both recorded synchronously inside loadHTMLString, before any
    // run-loop turn; only finish has to wait for settle().
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].url, "about:blank");
    EXPECT_EQ(delegate->asked[0].type, NavigationType::Other);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start about:blank", "start"}));
    EXPECT_TRUE(view->isLoading());
    // One 13-point line plus 16 points of body margin is about 30, so anything over 20 shows the
    // layout already ran during the load call.
    EXPECT_GT(view->sizeThatFits({0, 0}).height, 20) << "the height is there before the finish";

    settle();
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->request().url.absoluteString(), "about:blank");

    // With a base, the base is what should-start hears.
    view->loadHTMLString("<p>x</p>", web::URL("http://example.test/page"));
    // should-start is asked synchronously again, so asked.back() holds the base without a
    // settle().
    EXPECT_EQ(delegate->asked.back().url, "http://example.test/page");
}

// When the delegate refuses the about:blank load, no start, finish or fail follows, and the view
// lays nothing out, so its height is 0.
TEST_F(HtmlWebViewTest, ARefusedAboutLoadShowsNothingAndReportsNothing) {
    auto view = ui::View::make<web::WebView>(Rect(0, 0, 190, 44));
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->allow = [](const web::URL&) { return false; };
    view->setDelegate(delegate);
    view->loadHTMLString(description("text"));
    settle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start about:blank"}));
    EXPECT_EQ(view->sizeThatFits({0, 0}).height, 0);
    EXPECT_FALSE(view->isLoading());
}

TEST_F(HtmlWebViewTest, ContentHeightFollowsTheTextAndTheWidthAndSizeToFitTakesIt) {
    // 14.3 points. The upper bounds use 1.7 times 13, which is 22.1 points a line; one line must
    // then lie between 16+14.3 = 30.3 and 16+22.1 = 38.1.
    const double line13 = 13 * 1.1;  // a 13-point line is at least this high
    struct Case {
        const char* name;
        std::string html;
        double width;
        double minHeight, maxHeight;  // the page's height, the body's 16 points of margin included
    };
    std::string japanese;
    // With no spaces to break at, the line count depends on wrapping between characters. A
    // 190-point view allows 6 to 9 lines, and a 1200-point view fits them all on one.
    for (int i = 0; i < 40; ++i) japanese += "動画";  // 80 characters, no spaces
    const Case cases[] = {
        {"one line", description("sm9"), 190, 16 + line13, 16 + 13 * 1.7},
        {"three lines", description("a<br>b<br />c"), 190, 16 + 3 * line13, 16 + 3 * 13 * 1.7},
        {"an empty line between two breaks", description("a<br><BR/>\n<br>b"), 190, 16 + 4 * line13,
         16 + 4 * 13 * 1.7},
        {"Japanese wraps between characters", description(japanese), 190, 16 + 6 * line13, 16 + 9 * 13 * 1.7},
        {"the same on a wide view", description(japanese), 1200, 16 + line13, 16 + 13 * 1.7},
        {"an empty description", description(""), 190, 16, 16},
        {"a block of fixed height", "<div style='height:100px'></div>", 190, 116, 116},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh view with its own width, so layout results do not carry over from
        // one case to the next.
        auto view = ui::View::make<web::WebView>(Rect(5, 5, c.width, 44));
        view->loadHTMLString(c.html);
        graphics::Size fits = view->sizeThatFits({0, 0});
        EXPECT_GE(fits.height, c.minHeight);
        EXPECT_LE(fits.height, c.maxHeight);
        // sizeThatFits reports the view's own width, not the text's width, even though the size
        // passed in is zero.
        EXPECT_EQ(fits.width, c.width);
        // sizeToFit keeps the origin and width and takes only the fitted height. For the fixed
        // block that is 100 plus the 16 margin points, 116 exactly.
        view->sizeToFit();
        EXPECT_EQ(view->frame(), Rect(5, 5, c.width, fits.height)) << "the origin stays, the height is the page's";
    }

    // A narrower view lays the page out again: the same text grows taller.
    auto view = ui::View::make<web::WebView>(Rect(5, 5, 600, 44));
    view->loadHTMLString(description(japanese));
    // This is the height at 600 points wide. Narrowing to 190 must more than double it, because
    // the same 80 characters then need several times as many lines.
    double wide = view->sizeThatFits({0, 0}).height;
    // Changing the frame starts a new layout for the new width; reading the height before that
    // layout is done could still return the wide height.
    view->setFrame(Rect(5, 5, 190, 44));
    // (On a worker when the first layout took long, as on a loaded machine.)
    auto& engine = dynamic_cast<web::HtmlEngine&>(view->engine());
    // Runs the main loop, with a limit of 60, until the engine no longer reports a layout in
    // progress elsewhere; only then does sizeThatFits return the narrow height.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !engine.isLayingOutElsewhere(); }, 60));
    EXPECT_GT(view->sizeThatFits({0, 0}).height, wide * 2);
}

TEST_F(HtmlWebViewTest, TappingALinkAsksShouldStartWithTheResolvedAddressAndARefusalLoadsNothing) {
    struct Case {
        const char* name;
        std::string href;
        std::string base;
        std::string asked;  // "" when the link leads nowhere and nothing is asked
    };
    const Case cases[] = {
        {"an absolute watch link", "http://www.example.test/watch/sm9?ref=x", "", "http://www.example.test/watch/sm9?ref=x"},
        {"https", "https://www.example.test/mylist/12", "", "https://www.example.test/mylist/12"},
        {"relative to a base", "../watch/sm9", "http://www.example.test/a/b", "http://www.example.test/watch/sm9"},
        {"rooted, relative to a base", "/mylist/3", "http://www.example.test/a/b", "http://www.example.test/mylist/3"},
        {"relative without a base", "watch/sm9", "", ""},
        {"another scheme", "mailto:someone@example.test", "", "mailto:someone@example.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = inWindow(Rect(100, 200, 190, 200));
        auto delegate = std::make_shared<RecordingDelegate>();
        // As the movie page does: only the page's own load.
        delegate->allow = [&c](const web::URL& u) { return u.scheme() == "about" || u.absoluteString() == c.base; };
        view->setDelegate(delegate);
        // The first link is a decoy that fills page y 8 to 48, so the tap below must hit the link
        // under test, not the first one.
        view->loadHTMLString(blockLinks({"http://www.example.test/other", c.href}),
                             c.base.empty() ? web::URL() : web::URL(c.base));
        settle();
        // Clearing after settle() leaves only what the tap produces in the records.
        delegate->asked.clear();
        delegate->events.clear();

        ui::TestDriver driver(window_);
        // The view sits at x 100, y 200, so this is page point (50, 68), which lies inside the
        // second link's span of 48 to 88.
        driver.tap({100 + 50, 200 + 8 + 40 + 20});  // the middle of the second link
        settle();
        if (c.asked.empty()) {
            EXPECT_TRUE(delegate->asked.empty());
        } else {
            ASSERT_EQ(delegate->asked.size(), 1u);
            EXPECT_EQ(delegate->asked[0].url, c.asked);
            EXPECT_EQ(delegate->asked[0].type, NavigationType::LinkClicked);
        }
        // Each ask records one should-start event; since every tapped link is refused, no start
        // follows, and the two counts match, including zero for the unresolvable link.
        EXPECT_EQ(delegate->events.size(), delegate->asked.size()) << "a refused link starts no load";
        // The shown request is still the page's own load.
        EXPECT_EQ(view->request().url.absoluteString(), c.base.empty() ? "about:blank" : c.base);

        // Below the links, and a drag across a link, follow nothing.
        delegate->asked.clear();
        // Page y 118 is past the last link, which ends at 88.
        driver.tap({100 + 50, 200 + 8 + 80 + 30});
        // The drag begins on the first link at page y 20 and ends below both links; as a drag and
        // not a tap, it must not follow the link.
        driver.drag({100 + 50, 200 + 20}, {100 + 50, 200 + 120});
        EXPECT_TRUE(delegate->asked.empty());
        // Resets the UI layer so the next case builds its window view from a fresh start.
        testsupport::resetUiLayer();
    }
}

TEST_F(HtmlWebViewTest, AllowedLinksLoadLocalPagesAndHistoryGoesBackAndForth) {
    std::string dir = testsupport::makeTempDir("ornivo-web");
    webtest::BundledResources bundled(dir);  // only bundled pages are read
    // The file name has a space in it, while first.html links to it percent-encoded; resolving
    // that link must decode it back to this file.
    writeFile(dir + "/second page.html", blockLinks({"first.html"}) + "<div style='height:300px'></div>");
    writeFile(dir + "/first.html", blockLinks({"second%20page.html", "missing.html"}));
    web::URL first = web::URL::fileURLWithPath(dir + "/first.html");

    auto view = inWindow(Rect(0, 100, 300, 200));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadRequest(web::URLRequest{first});
    settle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start " + first.absoluteString(), "start", "finish"}));
    EXPECT_FALSE(view->canGoBack());

    ui::TestDriver driver(window_);
    // The view's origin is at y 100, so this is page y 28, inside first.html's first link (8 to
    // 48).
    driver.tap({50, 100 + 28});
    settle();
    web::URL second = web::URL::fileURLWithPath(dir + "/second page.html");
    EXPECT_EQ(view->request().url, second);
    // 8 points of margin, one 40-point link, the 300-point block and 8 more points of margin make
    // 356.
    EXPECT_EQ(delegate->heightAtFinish, 8 + 40 + 300 + 8);
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());

    view->goBack();
    // goBack asks should-start synchronously, typed BackForward, before the run loop has turned.
    EXPECT_EQ(delegate->asked.back().type, NavigationType::BackForward);
    settle();
    EXPECT_EQ(view->request().url, first);
    EXPECT_TRUE(view->canGoForward());

    // A link to a missing file fails with the file error; the page shown stays.
    delegate->events.clear();
    // Page y 68 is first.html's second link, the one to missing.html.
    driver.tap({50, 100 + 68});
    settle();
    ASSERT_FALSE(delegate->errors.empty());
    EXPECT_EQ(delegate->errors.back().code, web::WebError::kFileDoesNotExist);
    // The fail event carries the same numeric code as the error passed to the delegate.
    EXPECT_EQ(delegate->events.back(), "fail -1100");
    std::filesystem::remove_all(dir);
}

TEST_F(HtmlWebViewTest, ANewerLoadOrStopCancelsAnUnfinishedOneWithMinus999) {
    auto view = ui::View::make<web::WebView>(Rect(0, 0, 190, 44));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString("<p>one</p>");
    view->loadHTMLString("<p>two</p>");
    settle();
    // The second load's should-start comes first, and only then is the first load reported failed
    // with -999, before the second load starts.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start about:blank", "start",
                                                          "should-start about:blank", "fail -999", "start",
                                                          "finish"}));
    delegate->events.clear();
    view->loadHTMLString("<p>three</p>");
    // Stopping right after the call cancels a load that has started but not yet finished.
    view->stopLoading();
    settle();
    EXPECT_EQ(delegate->events.back(), "fail -999");
    EXPECT_FALSE(view->isLoading());
    // The HTML engine runs no scripts and answers every script with an empty string.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "") << "no scripts run here";
}

// A remote engine that only records, in place of the browser engine.
class RecordingEngine : public web::WebEngine {
public:
    // The log is not owned; the vector it points to must outlive every engine the factory makes,
    // as the tests' local vectors do.
    explicit RecordingEngine(std::vector<std::string>* log) : log_(log) {}
    void loadRequest(const web::URLRequest& r) override {
        // Asks the view's client as for a tapped link and logs the address only when the answer is
        // yes, so the log shows each load the remote engine actually took.
        if (client_ && client_->engineShouldStartLoad(r, web::NavigationType::LinkClicked))
            log_->push_back("remote load " + r.url.absoluteString());
    }
    void loadHTMLString(const std::string&, const web::URL&) override {}
    void reload() override {}
    void stopLoading() override {}
    bool isLoading() const override { return false; }
    web::URLRequest request() const override { return {}; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void goBack() override {}
    void goForward() override {}
    // Answers every script with a fixed word, so a test can tell which engine replied.
    std::string evaluateScript(const std::string&) override { return "remote"; }
    void setUserAgent(const std::string& ua) override { log_->push_back("agent " + ua); }
    void setViewportSize(graphics::Size) override {}
    graphics::Size contentSize() const override { return {}; }
    // Reporting that it scrolls itself is what makes the web view turn off its own scrolling, as
    // checked at the end of the remote-link test.
    bool scrollsItself() const override { return true; }
    void paint(cairo_t*, const graphics::Rect&) override {}

private:
    std::vector<std::string>* log_;
};

TEST_F(HtmlWebViewTest, AnAllowedRemoteLinkGoesToTheRemoteEngineOrFailsWithoutOne) {
    auto view = inWindow(Rect(0, 100, 300, 200));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString(blockLinks({"http://www.example.test/watch/sm9"}));
    settle();
    ui::TestDriver driver(window_);
    driver.tap({50, 100 + 28});
    settle();
    ASSERT_FALSE(delegate->errors.empty());
    // With no remote engine factory set, an allowed http link cannot be loaded and fails as
    // unsupported.
    EXPECT_EQ(delegate->errors.back().code, web::WebError::kUnsupportedURL);

    std::vector<std::string> log;
    // The factory is a static setting; the lambda captures the local log by reference.
    web::WebView::setRemoteEngineFactory([&log] { return std::make_unique<RecordingEngine>(&log); });
    delegate->asked.clear();
    driver.tap({50, 100 + 28});
    settle();
    EXPECT_EQ(delegate->asked.size(), 1u) << "asked once, before the hand-off";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"remote load http://www.example.test/watch/sm9"}));
    // Once the hand-off has happened, scripts go to the remote engine.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("1"), "remote");
    EXPECT_FALSE(view->isScrollEnabled()) << "the remote engine scrolls its page itself";
}

TEST_F(HtmlWebViewTest, AScriptLinkIsAskedAboutAndRunsNowhere) {
    std::vector<std::string> log;
    // The factory is set first, so an empty log below shows the script link was kept from the
    // remote engine, not just left without one.
    web::WebView::setRemoteEngineFactory([&log] { return std::make_unique<RecordingEngine>(&log); });
    auto view = inWindow(Rect(0, 100, 300, 200));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString(blockLinks({"javascript:alert(1)"}));
    settle();
    delegate->events.clear();
    ui::TestDriver(window_).tap({50, 100 + 28});
    settle();
    // The script link is asked about but neither started nor failed, and it does not change the
    // shown request.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start javascript:alert(1)"}));
    EXPECT_TRUE(log.empty()) << "not handed to the browser engine";
    EXPECT_EQ(view->request().url.absoluteString(), "about:blank");
}

TEST_F(HtmlWebViewTest, InterfaceFilesBuildAWebView) {
    std::string dir = testsupport::makeTempDir("ornivo-web-ui");
    writeFile(dir + "/Browser.json",
              R"({"type": "View", "frame": [0, 0, 711, 700], "subviews": [
                   {"type": "WebView", "frame": [0, 44, 711, 656], "autoresizingMask": ["flexibleWidth", "flexibleHeight"],
                    "outlet": "webView"}]})");
    ui::setInterfaceFileSearchFolder(dir);
    std::shared_ptr<web::WebView> webView;
    ui::OutletTable outlets;
    // The outlet is bound by name, so loading the interface file fills webView with the view whose
    // "outlet" field is "webView".
    outlets.outlet("webView", webView);
    auto root = ui::loadInterfaceFile("Browser", &outlets);
    // Clearing the folder right after the load keeps later interface loads from looking in the
    // temporary directory.
    ui::setInterfaceFileSearchFolder("");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(webView, nullptr);
    EXPECT_EQ(webView->frame(), Rect(0, 44, 711, 656));
    EXPECT_EQ(webView->superview(), root);
    std::filesystem::remove_all(dir);
}

TEST_F(HtmlWebViewTest, AddressesResolveAsPagesExpect) {
    struct Case {
        const char* reference;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"http://a.test/x", "about:blank", "http://a.test/x"},
        {"x", "about:blank", ""},
        {"c/d?q#f", "http://a.test/a/b", "http://a.test/a/c/d?q#f"},
        {"../../../x", "http://a.test/a/b", "http://a.test/x"},
        {"./", "http://a.test/a/b", "http://a.test/a/"},
        {"//b.test/y", "https://a.test/a", "https://b.test/y"},
        {"#top", "http://a.test/a?q=1", "http://a.test/a?q=1#top"},
        {"?p=2", "http://a.test/a?q=1", "http://a.test/a?p=2"},
        {"img.png", "file:///usr/share/x%20y/page.html", "file:///usr/share/x%20y/img.png"},
    };
    // The cases check that a relative reference against about:blank resolves to an empty string,
    // that ".." steps stop at the root, that "//" keeps the base's scheme, that a fragment keeps
    // the query, that a new query replaces it, and that a file base keeps its percent-encoding.
    for (const auto& c : cases)
        EXPECT_EQ(web::URL::withString(c.reference, web::URL(c.base)).absoluteString(), c.expected) << c.reference;
    web::URL file = web::URL::fileURLWithPath("/tmp/a b#c.html");
    // Space and "#" are percent-encoded in the absolute string, while path() returns the decoded
    // path as given.
    EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b%23c.html");
    EXPECT_EQ(file.path(), "/tmp/a b#c.html");
    // The scheme keeps its case, which is why the link-test delegate compares against lowercase
    // "about".
    EXPECT_EQ(web::URL("About:blank").scheme(), "About") << "the scheme as written; callers compare exactly";
}

}  // namespace
