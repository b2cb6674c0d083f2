// Hostile HTML text in the HTML view: nesting that overflowed the layout engine's stack,
// pages and style sheets whose layout held the main thread for seconds, and pages that
// named local files (devices, pipes, the user's files, sheets that import themselves).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "WebTestSupport.h"
#include "platform/foundation/Workers.h"
#include "platform/web/HtmlBounds.h"
#include "platform/web/HtmlEngine.h"

using graphics::Rect;
using webtest::RecordingDelegate;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class HtmlHostileTest : public webtest::WebTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(foundation::waitForWorkers(60)) << "the layout workers end";
        webtest::WebTest::TearDown();
    }
    static web::HtmlEngine& engineOf(web::WebView& view) { return dynamic_cast<web::HtmlEngine&>(view.engine()); }
    // Loads the text and waits (for a worker's layout too) until the load has finished.
    static double heightOf(web::WebView& view, RecordingDelegate& delegate, const std::string& html,
                           const web::URL& base = {}) {
        delegate.events.clear();
        view.loadHTMLString(html, base);
        bool finished = foundation::RunLoop::main().runUntil(
            [&] { return !delegate.events.empty() && delegate.events.back() == "finish"; }, 120);
        EXPECT_TRUE(finished) << "the load finishes";
        return view.sizeThatFits({0, 0}).height;
    }
};

TEST_F(HtmlHostileTest, NestingPastTheLimitIsFlattenedKeepingItsText) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"30,000 bold tags", repeat("<b>", 30000) + "deep text" + repeat("</b>", 30000)},
        {"30,000 unclosed bold tags", repeat("<b>", 30000) + "deep text"},
        {"50,000 nested blocks", repeat("<div>", 50000) + "deep text"},
        {"bold tags that differ, reopened in each paragraph", repeat("<b id=x1>", 3000) + repeat("<p>deep text", 50)},
        {"nested tables", repeat("<table><tr><td>", 10000) + "deep text"},
        {"nested lists", repeat("<ul><li>", 20000) + "deep text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::BoundedHtml bounded = web::boundHtml(c.html);
        EXPECT_LE(bounded.depth, 256);
        EXPECT_NE(bounded.html.find("deep text"), std::string::npos) << "the text stays";

        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        EXPECT_GT(heightOf(*view, *delegate, c.html), 10) << "shown, not crashed";
    }
}

TEST_F(HtmlHostileTest, BoundingKeepsWhatAPageMeans) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"well-formed text as it was", "<div style='font-size:13px'>a<b>b</b><br />c</div>",
         "<div style=\"font-size:13px\">a<b>b</b><br>c</div>"},
        {"paragraphs and items close themselves", "<p>a<p>b<ul><li>c<li>d</ul>", "<p>a</p><p>b</p><ul><li>c</li><li>d</li></ul>"},
        {"elements left open are closed", "<div><b>a", "<div><b>a</b></div>"},
        {"a stray end tag goes", "a</b></div>b", "ab"},
        {"scripts, handlers and comments go", "<a href=x onclick='f()'>a</a><script>x<y</script><!-- c -->b",
         "<a href=\"x\">a</a>b"},
        {"a quoted > stays in its attribute", "<a title='1>2' href=\"q\">a</a>", "<a title=\"1>2\" href=\"q\">a</a>"},
        {"a tag cut off at the end is no tag", "a<b class='x", "a"},
        {"a lone < is text", "1 < 2 <3", "1 &lt; 2 &lt;3"},
        {"a stray </br> is a break", "a</br>b", "a<br>b"},
        {"style text keeps its rules and imports", "<style>@import 'a.css';\n/* x */b { color: red }</style>",
         "<style>@import 'a.css';\nb { color: red }\n</style>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::BoundedHtml b = web::boundHtml(c.in);
        EXPECT_FALSE(b.plainText);
        EXPECT_EQ(b.html, c.out);
    }

    // Past the element budget, the page's text inside its frame, with its breaks.
    std::string big = "<div style='font-size:13px'>first line<br>" + repeat("<b>w</b> ", 30000) + "</div>";
    web::BoundedHtml plain = web::boundHtml(big);
    EXPECT_TRUE(plain.plainText);
    EXPECT_EQ(plain.html.rfind("<div style=\"font-size:13px\">first line<br>w w w", 0), 0u) << plain.html.substr(0, 80);
    EXPECT_EQ(plain.elements, 1u);
    // And cut to its size.
    web::BoundedHtml cut = web::plainTextOf(repeat("動画 ", 100000));
    EXPECT_LE(cut.html.size(), web::HtmlBudget{}.maxPlainTextBytes + 8);
    EXPECT_EQ(cut.html.substr(cut.html.size() - 3), "…");
}

TEST_F(HtmlHostileTest, PagesThatTookSecondsAreLaidOutOffTheMainThread) {
    // Style sheets of descendant selectors, each tried on every element of a deep page
    // (the matcher tries every choice of ancestors before it fails).
    std::string selectors;
    for (int i = 0; selectors.size() < 25 * 1024; ++i)
        selectors += "x" + std::to_string(i) + " div div div div span, ";
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"15 KB of nested bold tags", repeat("<b>", 5000) + "text"},
        {"25 KB of selectors", "<style>" + selectors + "p { color: red }</style>" + repeat("<div>", 200) +
                                   repeat("<span>text</span>", 50)},
        {"100 KB of blocks", repeat("<div>", 20000) + "text"},
        {"100,000 elements", repeat("<b>a</b>", 100000)},
        {"1 MB of text", repeat("動画の説明 ", 70000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        view->loadHTMLString(c.html);
        EXPECT_TRUE(engineOf(*view).isLayingOutElsewhere()) << "not on the main thread";
        EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start about:blank", "start"}));
        EXPECT_EQ(view->sizeThatFits({0, 0}).height, 0) << "blank until laid out";
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return delegate->events.back() == "finish"; }, 120));
        EXPECT_GT(delegate->heightAtFinish, 10) << "the height is there at the finish";

        // Another width: laid out again where it took long, then drawn.
        view->setFrame(Rect(5, 5, 400, 44));
        double narrow = delegate->heightAtFinish;
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !engineOf(*view).isLayingOutElsewhere(); }, 120));
        EXPECT_GT(view->sizeThatFits({0, 0}).height, 10);
        EXPECT_LE(view->sizeThatFits({0, 0}).height, narrow);
    }

    // An ordinary description is laid out at once, its height known before the finish.
    auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    view->loadHTMLString("<div style='font-size:13px'>" + repeat("今回の動画は<a href='http://x.test/'>sm9</a>です。<br>", 40) +
                         "</div>");
    EXPECT_FALSE(engineOf(*view).isLayingOutElsewhere());
    EXPECT_GT(view->sizeThatFits({0, 0}).height, 200);

    // A newer load drops the worker's page; only the newer is shown.
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString(repeat("<div>", 20000) + "old");
    EXPECT_EQ(heightOf(*view, *delegate, "<div style='height:123px'></div>"), 123 + 16);
    foundation::waitForWorkers(60);
    settle();
    EXPECT_EQ(view->sizeThatFits({0, 0}).height, 123 + 16);
}

TEST_F(HtmlHostileTest, OnlyBundledRegularFilesAreRead) {
    std::string dir = testsupport::makeTempDir("ornivo-html-files");
    std::string res = dir + "/resources";
    std::filesystem::create_directories(res);
    webtest::BundledResources bundled(res);
    // What a sheet does when it is read: the block grows to its height.
    writeFile(res + "/tall.css", "div.t { height: 300px }");
    writeFile(dir + "/outside.css", "div.t { height: 500px }");
    writeFile(res + "/self.css", "@import url(self.css); div.t { height: 300px }");
    writeFile(res + "/one.css", "@import url(two.css); div.t { height: 300px }");
    writeFile(res + "/two.css", "@import url(one.css);");
    std::filesystem::create_symlink(dir + "/outside.css", res + "/link.css");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((res + "/fifo.css").c_str(), 0600), 0);

    const std::string base = web::URL::fileURLWithPath(res + "/page.html").absoluteString();
    struct Case {
        const char* name;
        std::string head;
        bool read;  // the bundled sheet applies (the block is 300 high); otherwise nothing is read
    };
    const Case cases[] = {
        {"a bundled sheet", "<link rel=stylesheet href='tall.css'>", true},
        {"a bundled import", "<style>@import url(tall.css);</style>", true},
        {"a sheet that imports itself", "<link rel=stylesheet href='self.css'>", true},
        {"sheets that import each other", "<style>@import url(one.css);</style>", true},
        {"a sheet outside the folder", "<link rel=stylesheet href='" + web::URL::fileURLWithPath(dir).absoluteString() +
                                           "/outside.css'>", false},
        {"out of the folder by ..", "<style>@import url(../outside.css);</style>", false},
        {"out of the folder by a link", "<link rel=stylesheet href='link.css'>", false},
        {"the user's files", "<link rel=stylesheet href='file:///etc/passwd'>", false},
        {"a device", "<link rel=stylesheet href='file:///dev/zero'><style>@import url(file:///dev/zero);</style>", false},
        {"a pipe", "<link rel=stylesheet href='fifo.css'><style>@import url(../fifo);</style>", false},
        {"a base outside", "<base href='file:///dev/'><link rel=stylesheet href='zero'><img src='zero'>", false},
        {"images and backgrounds", "<img src='file:///dev/zero'><img src='fifo.css'>"
                                   "<div style='background-image:url(file:///dev/zero)'></div>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ui::View::make<web::WebView>(Rect(0, 0, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        double h = heightOf(*view, *delegate,
                            "<html><head>" + c.head + "</head><body style='margin:0'><div class=t></div></body></html>",
                            web::URL(base));
        if (c.read)
            EXPECT_EQ(h, 300);
        else
            EXPECT_LT(h, 100);
    }

    // Pages themselves: a bundled one loads, any other file fails as missing.
    writeFile(res + "/page.html", "<body style='margin:0'><div style='height:77px'></div></body>");
    writeFile(dir + "/page.html", "<body style='margin:0'><div style='height:77px'></div></body>");
    for (const auto& [path, code] : std::vector<std::pair<std::string, int>>{
             {res + "/page.html", 0}, {dir + "/page.html", web::WebError::kFileDoesNotExist},
             {dir + "/fifo", web::WebError::kFileDoesNotExist}, {"/dev/zero", web::WebError::kFileDoesNotExist}}) {
        SCOPED_TRACE(path);
        auto view = ui::View::make<web::WebView>(Rect(0, 0, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        view->loadRequest(web::URLRequest{web::URL::fileURLWithPath(path)});
        settle();
        if (code == 0) {
            EXPECT_EQ(delegate->events.back(), "finish");
            EXPECT_EQ(delegate->heightAtFinish, 77);
        } else {
            EXPECT_EQ(delegate->events.back(), "fail " + std::to_string(code));
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
