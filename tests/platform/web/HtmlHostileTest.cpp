// Hostile HTML text in the HTML view: nesting that overflowed the layout engine's stack,
// pages and style sheets whose layout held the main thread for seconds, pages that named
// local files (devices, pipes, the user's files, sheets that import themselves), and the
// service text that froze or ended the program: small pages of costly selectors, spans of
// a million columns, raw-text elements, letters with thousands of marks, restyling taps,
// layouts that never end. What reaches the layout engine from a description is the
// allowlist's markup; the main thread lays out only pages bounded by their form; a
// worker's layout past its deadline gives way to the plain text.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>

#include "WebTestSupport.h"
#include "platform/foundation/Workers.h"
#include "platform/web/HtmlAllowlist.h"
#include "platform/web/HtmlBounds.h"
#include "platform/web/HtmlDocumentContainer.h"
#include "platform/web/HtmlEngine.h"

using graphics::Rect;
using webtest::RecordingDelegate;

// The files this process opens while a test watches: the test binary's own open() and
// its kin come first in symbol lookup, so every library's call is seen here and passed
// on. A refused file must never be opened at all, whatever reading it would change.
namespace openwatch {
// Set only around the load under watch, so opens made during setup and by other cases are not
// recorded.
std::atomic<bool> watching{false};
// Guards opened, since layout workers may open files on other threads.
std::mutex mutex;
std::vector<std::string> opened;
void note(const char* path) {
    // Paths seen while not watching, and null paths, are ignored before the lock is taken.
    if (!watching.load() || !path) return;
    std::lock_guard<std::mutex> lock(mutex);
    opened.emplace_back(path);
}
// Looks up the next definition of the symbol after this binary, so each wrapper can call through
// to the one the libraries would have reached.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// A mode argument is passed only when the flags create a file, so it is read only then; otherwise
// 0 is passed on.
mode_t modeOf(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; }
}  // namespace openwatch

extern "C" {
// Records the path, then calls the real open with the same flags and the mode.
int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = openwatch::modeOf(flags, ap);
    va_end(ap);
    openwatch::note(path);
    // The real function is found once per wrapper, on its first call, through a function-local
    // static.
    static auto real = openwatch::next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = openwatch::modeOf(flags, ap);
    va_end(ap);
    openwatch::note(path);
    static auto real = openwatch::next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}
// Only the path string is recorded, so for a relative path the directory it resolves against is
// not seen.
int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = openwatch::modeOf(flags, ap);
    va_end(ap);
    openwatch::note(path);
    static auto real = openwatch::next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = openwatch::modeOf(flags, ap);
    va_end(ap);
    openwatch::note(path);
    static auto real = openwatch::next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}
// fopen takes no mode argument; the path is recorded and passed on with the mode string.
FILE* fopen(const char* path, const char* how) {
    openwatch::note(path);
    static auto real = openwatch::next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, how);
}
FILE* fopen64(const char* path, const char* how) {
    openwatch::note(path);
    static auto real = openwatch::next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, how);
}
}

namespace {

// n copies of s joined together; the reserve avoids repeated growth for the large counts used
// below.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Replaces the file's content; the temporary stream is closed at the end of the statement.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// %@ marks where a description's text goes inside the frame.
const char* const kFrame = "<div style='font-family:Helvetica;font-size:13px'>%@</div>";

// The text as a description reaches its view: cut, reduced, framed.
std::string asDescription(const std::string& text) {
    std::string html = kFrame;
    // The text is first cut to the service-text cap, then reduced to the allowlist, and only then
    // put in place of the marker.
    html.replace(html.find("%@"), 2, web::allowlistedHtml(web::cutServiceText(text)));
    return html;
}

// The measured inputs. Each held the main thread for seconds or more, or ended the program.
struct Fixture {
    const char* name;
    // The raw input, given unchanged to the view or turned into a description first.
    std::string text;
    const char* shown;  // text that the view still shows
};
std::vector<Fixture> fixtures() {
    // Each div of the 32-div selector can match any of the 31 nested divs before the match fails
    // on x, so a matcher that tries every choice of ancestors tries a great many.
    std::string descendant = "<style>" + repeat("div ", 32) + "x{color:red}</style>" + repeat("<div>", 31) + "deep" +
                             repeat("</div>", 31);  // 314 bytes
    // Each i of the selector may pair with any earlier sibling among 240.
    std::string siblings = "<style>b~i~i~i~i{color:red}</style><b>b</b>" + repeat("<i>i</i>", 240);
    // 100 rows, each claiming a million columns.
    std::string spans = "<table>" + repeat("<tr><td colspan=1000000>cell</td></tr>", 100) + "</table>";
    // One letter followed by 20,000 copies of a two-byte mark.
    std::string marks = "a";
    for (int i = 0; i < 20000; ++i) marks += "\xCC\x81";  // U+0301
    // The shown text must survive in the layout; for the title case it is the text after </title>,
    // since a title's own text is not shown.
    return {
        {"a 33-compound descendant selector over 31 nested divs", descendant, "deep"},
        {"b~i~i~i~i over 240 siblings", siblings, "iii"},
        {"colspan=1000000", spans, "cell"},
        {"xmp", "<xmp>" + repeat("word <b>", 20000) + "</xmp>", "word"},
        {"textarea", "<textarea>" + repeat("word ", 20000), "word"},
        {"title", "<title>" + repeat("word ", 2000) + "</title>shown", "shown"},
        {"runs of <", repeat("<", 300000) + "lt", "lt"},
        {"a long attribute", "<b title='" + std::string(60000, 'x') + "'>bold</b>", "bold"},
        {"combining marks on one letter", marks, "a"},
        {"floats", repeat("<div style='float:left'>l</div><div style='float:right'>r</div>", 9500), "l"},
        {"5 KB of one-letter words", repeat("i ", 2500), "i i i"},
    };
}

// The tags and attributes of a page, as "tag" and "tag@attribute".
std::set<std::string> markupOf(const std::string& html) {
    std::set<std::string> out;
    // Start tags only: a name beginning with a letter, then everything up to the next >; end tags
    // are not matched.
    static const std::regex tag("<([a-zA-Z][a-zA-Z0-9]*)([^>]*)>");
    // An attribute counts only when its name is followed by =.
    static const std::regex attribute("([a-zA-Z-]+)\\s*=");
    for (auto t = std::sregex_iterator(html.begin(), html.end(), tag); t != std::sregex_iterator(); ++t) {
        std::string name = (*t)[1], attrs = (*t)[2];
        out.insert(name);
        // For <a href=…> this yields "a" and "a@href"; names keep their case as written.
        for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); a != std::sregex_iterator(); ++a)
            out.insert(name + "@" + std::string((*a)[1]));
    }
    return out;
}

class HtmlHostileTest : public webtest::WebTest {
protected:
    void TearDown() override {
        // Waits up to 120 seconds for the layout workers to end before the base teardown runs.
        EXPECT_TRUE(foundation::waitForWorkers(120)) << "the layout workers end";
        webtest::WebTest::TearDown();
    }
    // dynamic_cast to a reference throws if the view's engine is of any other kind.
    static web::HtmlEngine& engineOf(web::WebView& view) { return dynamic_cast<web::HtmlEngine&>(view.engine()); }
    // A load is finished when the delegate's last event is finish.
    static bool finished(const RecordingDelegate& d) { return !d.events.empty() && d.events.back() == "finish"; }
    // Loads the text and waits (for a worker's layout too) until the load has finished.
    static double heightOf(web::WebView& view, RecordingDelegate& delegate, const std::string& html,
                           const web::URL& base = {}) {
        // Clears the events first, so a finish from an earlier load cannot end the wait.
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
        // boundHtml must bring every case to a depth of 256 or less while keeping its text.
        web::BoundedHtml bounded = web::boundHtml(c.html);
        EXPECT_LE(bounded.depth, 256);
        EXPECT_NE(bounded.html.find("deep text"), std::string::npos) << "the text stays";

        // Each case has its own view and delegate, so events from one case cannot end the wait of
        // another.
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        // A height over 10 means the text was laid out and shown.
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
    // None of these pages passes the element budget, so each keeps its markup in the bounded form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::BoundedHtml b = web::boundHtml(c.in);
        EXPECT_FALSE(b.plainText);
        // For example, "1 < 2 <3" becomes "1 &lt; 2 &lt;3": a < not followed by a letter starts no
        // tag and is escaped as text.
        EXPECT_EQ(b.html, c.out);
    }

    // Past the element budget, the page's text inside its frame, with its breaks.
    std::string big = "<div style='font-size:13px'>first line<br>" + repeat("<b>w</b> ", 30000) + "</div>";
    // 30,000 bold tags pass the element budget, so the page becomes plain text: the outer div
    // keeps its style and the rest becomes text with its breaks.
    web::BoundedHtml plain = web::boundHtml(big);
    EXPECT_TRUE(plain.plainText);
    // rfind from position 0 tests that the html starts with this prefix.
    EXPECT_EQ(plain.html.rfind("<div style=\"font-size:13px\">first line<br>w w w", 0), 0u) << plain.html.substr(0, 80);
    // The plain version counts only one element.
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
    // Grows the sheet one selector at a time until it reaches 25 KB; each selector needs four div
    // ancestors above a span and is tried against the 200 nested divs.
    for (int i = 0; selectors.size() < 25 * 1024; ++i)
        selectors += "x" + std::to_string(i) + " div div div div span, ";
    struct Case {
        const char* name;
        std::string html;
    };
    std::vector<Case> cases = {
        {"15 KB of nested bold tags", repeat("<b>", 5000) + "text"},
        {"25 KB of selectors", "<style>" + selectors + "p { color: red }</style>" + repeat("<div>", 200) +
                                   repeat("<span>text</span>", 50)},
        {"100 KB of blocks", repeat("<div>", 20000) + "text"},
        {"100,000 elements", repeat("<b>a</b>", 100000)},
        {"1 MB of text", repeat("動画の説明 ", 70000)},
    };
    // And small pages that cost as much, as they are (without the allowlist of descriptions):
    // what the main thread lays out is bounded by its form, not by its size alone.
    for (const auto& f : fixtures()) cases.push_back({f.name, f.text});
    // Its records tell, for each layout, whether it ran on the main thread and what the page held.
    webtest::LayoutLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        view->loadHTMLString(c.html);
        // loadHTMLString returns before the finish: only the should-start for about:blank and the
        // start have been told.
        EXPECT_EQ(delegate->events, (std::vector<std::string>{"should-start about:blank", "start"}));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 120));
        // heightAtFinish is the height the delegate saw when it was told finish.
        EXPECT_GT(delegate->heightAtFinish, 10) << "the height is there at the finish";

        // Another width: laid out again where it took long, then drawn.
        view->setFrame(Rect(5, 5, 400, 44));
        double narrow = delegate->heightAtFinish;
        // Waits until no layout runs elsewhere before the new height is read.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !engineOf(*view).isLayingOutElsewhere(); }, 120));
        EXPECT_GT(view->sizeThatFits({0, 0}).height, 10);
        EXPECT_LE(view->sizeThatFits({0, 0}).height, narrow);

        auto records = log.records();
        EXPECT_GE(records.size(), 1u);
        // Every layout done on the main thread must be small by its form: none of the page's own
        // style sheets, no tables, at most 250 elements, 2,500 boxes and 8 KB. Anything past these
        // limits is laid out off the main thread.
        for (const auto& r : records) {
            if (!r.onMainThread) continue;
            EXPECT_EQ(r.styleSheets, 0u) << "a style sheet of the page's own, laid out on the main thread";
            EXPECT_EQ(r.tables, 0u) << "a table laid out on the main thread";
            EXPECT_LE(r.elements, 250u);
            EXPECT_LE(r.boxes, 2500u) << "words, blanks and elements";
            EXPECT_LE(r.bytes, 8u * 1024);
        }
    }

    // An ordinary description is laid out at once, its height known before the finish.
    auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    // 40 lines of text with a link each are laid out during loadHTMLString: nothing runs elsewhere
    // and a height over 200 is known at once.
    view->loadHTMLString("<div style='font-size:13px'>" + repeat("今回の動画は<a href='http://x.test/'>sm9</a>です。<br>", 40) +
                         "</div>");
    EXPECT_FALSE(engineOf(*view).isLayingOutElsewhere());
    EXPECT_GT(view->sizeThatFits({0, 0}).height, 200);

    // A newer load drops the worker's page; only the newer is shown.
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    // 20,000 nested divs go to a worker, and the next load starts before that layout ends.
    view->loadHTMLString(repeat("<div>", 20000) + "old");
    EXPECT_EQ(heightOf(*view, *delegate, "<div style='height:123px'></div>"), 123 + 16);
    foundation::waitForWorkers(60);
    settle();
    // After the workers end and the loop settles, the height is still the newer page's, so the
    // older layout's result was dropped.
    EXPECT_EQ(view->sizeThatFits({0, 0}).height, 123 + 16);
}

TEST_F(HtmlHostileTest, OnlyBundledRegularFilesAreRead) {
    std::string dir = testsupport::makeTempDir("ornivo-html-files");
    std::string res = dir + "/resources";
    std::filesystem::create_directories(res);
    // Names res as the folder of bundled resources while bundled lives.
    webtest::BundledResources bundled(res);
    // What a sheet does when it is read: the block grows to its height.
    writeFile(res + "/tall.css", "div.t { height: 300px }");
    writeFile(dir + "/outside.css", "div.t { height: 500px }");
    // self.css imports itself and one.css and two.css import each other; these loads must still
    // finish with the 300 height.
    writeFile(res + "/self.css", "@import url(self.css); div.t { height: 300px }");
    writeFile(res + "/one.css", "@import url(two.css); div.t { height: 300px }");
    writeFile(res + "/two.css", "@import url(one.css);");
    // link.css points outside res, where reading through it would give the 500 height.
    std::filesystem::create_symlink(dir + "/outside.css", res + "/link.css");
    // Named pipes outside and inside res; opening one for reading blocks until a writer comes.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((res + "/fifo.css").c_str(), 0600), 0);

    // Relative names resolve against a page inside res.
    const std::string base = web::URL::fileURLWithPath(res + "/page.html").absoluteString();
    struct Case {
        const char* name;
        std::string head;
        bool read;  // the bundled sheet applies (the block is 300 high); otherwise nothing is read
        std::string neverOpened = {};  // a file outside that the page names
    };
    const Case cases[] = {
        {"a bundled sheet", "<link rel=stylesheet href='tall.css'>", true},
        {"a bundled import", "<style>@import url(tall.css);</style>", true},
        {"a sheet that imports itself", "<link rel=stylesheet href='self.css'>", true},
        {"sheets that import each other", "<style>@import url(one.css);</style>", true},
        {"a sheet outside the folder", "<link rel=stylesheet href='" + web::URL::fileURLWithPath(dir).absoluteString() +
                                           "/outside.css'>", false, dir + "/outside.css"},
        {"out of the folder by ..", "<style>@import url(../outside.css);</style>", false, dir + "/outside.css"},
        {"out of the folder by a link", "<link rel=stylesheet href='link.css'>", false, dir + "/outside.css"},
        {"the user's files", "<link rel=stylesheet href='file:///etc/passwd'>", false, "/etc/passwd"},
        {"a device", "<link rel=stylesheet href='file:///dev/zero'><style>@import url(file:///dev/zero);</style>", false,
         "/dev/zero"},
        {"a pipe", "<link rel=stylesheet href='fifo.css'><style>@import url(../fifo);</style>", false, dir + "/fifo"},
        {"a base outside", "<base href='file:///dev/'><link rel=stylesheet href='zero'><img src='zero'>", false,
         "/dev/zero"},
        {"images and backgrounds", "<img src='file:///dev/zero'><img src='fifo.css'>"
                                   "<div style='background-image:url(file:///dev/zero)'></div>", false, "/dev/zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ui::View::make<web::WebView>(Rect(0, 0, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        {
            std::lock_guard<std::mutex> lock(openwatch::mutex);
            openwatch::opened.clear();
        }
        openwatch::watching = true;
        double h = heightOf(*view, *delegate,
                            "<html><head>" + c.head + "</head><body style='margin:0'><div class=t></div></body></html>",
                            web::URL(base));
        openwatch::watching = false;
        // 300 is tall.css's height; under 100 means no sheet applied, including outside.css with
        // its 500.
        if (c.read)
            EXPECT_EQ(h, 300);
        else
            EXPECT_LT(h, 100);
        std::lock_guard<std::mutex> lock(openwatch::mutex);
        if (c.read) {
            // A case that reads must show some open, which shows the watch sees the engine's file
            // access at all.
            EXPECT_FALSE(openwatch::opened.empty()) << "the watch sees the bundled sheet opened";
        }
        for (const auto& path : openwatch::opened) EXPECT_NE(path, c.neverOpened) << "opened";
    }

    // Pages themselves: a bundled one loads, any other file fails as missing.
    writeFile(res + "/page.html", "<body style='margin:0'><div style='height:77px'></div></body>");
    writeFile(dir + "/page.html", "<body style='margin:0'><div style='height:77px'></div></body>");
    // The bundled page finishes at 77 high; a page outside res, a pipe and a device all fail with
    // the file-does-not-exist code.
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
    // Removes the temporary folder with its files, pipes and link.
    std::filesystem::remove_all(dir);
}

TEST_F(HtmlHostileTest, TheAllowlistKeepsWhatDescriptionsShowAndDropsTheRest) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"text, breaks and emphasis as they were", "a<br />b<b>B</b><strong>S</strong><i>I</i><em>E</em><u>U</u><s>S</s>"
                                                   "<strike>K</strike>",
         "a<br>b<b>B</b><strong>S</strong><i>I</i><em>E</em><u>U</u><s>S</s><strike>K</strike>"},
        {"font colour and size", "<font color=\"#ff0000\" size=\"+1\">red</font><font COLOR=blue size=5>b</font>",
         "<font color=\"#ff0000\" size=\"+1\">red</font><font color=\"blue\" size=\"5\">b</font>"},
        {"http and https links", "<a href=\"http://x.test/watch/sm9\">a</a><a href=' HTTPS://x.test/'>b</a>",
         "<a href=\"http://x.test/watch/sm9\">a</a><a href=\"HTTPS://x.test/\">b</a>"},
        {"paragraphs", "<p>one<p>two</p>", "<p>one</p><p>two</p>"},
        {"other links lose their address", "<a href='javascript:alert(1)'>j</a><a href='file:///etc/passwd'>f</a>",
         "<a>jf</a>"},
        {"an attribute given twice keeps its first value", "<a href='javascript:x' href='http://b/'>a</a>", "<a>a</a>"},
        {"values that are not a colour or a size go",
         "<font color='red;background:url(x)' size='100' face='x'>f</font>", "<font>f</font>"},
        {"style, class, id and handlers go", "<b style='float:left' class=c id=i onclick='f()'>b</b>", "<b>b</b>"},
        {"other elements go and keep their text, blocks their lines", "<span>s</span><div>d</div><li>l</li>x",
         "s<br>d<br>l<br>x"},
        {"tables keep their text", "<table><tr><td colspan=1000000>c</td></tr></table>", "c<br>"},
        {"style sheets, scripts and titles go whole", "<style>b{}</style><script>x<y</script><title>t</title>z", "z"},
        {"raw text shows as text", "<xmp><b>&</b>\nx</xmp>", "&lt;b&gt;&amp;&lt;/b&gt;<br>x<br>"},
        {"a lone < is text", "1 < 2 <<3", "1 &lt; 2 &lt;&lt;3"},
        {"images and forms go", "<img src=x onerror=f()><input value=v>i", "i"},
        {"what is left open is closed", "<b><i>x", "<b><i>x</i></b>"},
        {"a link in a link ends the first", "<a href='http://a/'>a<a href='http://b/'>b</a>",
         "<a href=\"http://a/\">a</a><a href=\"http://b/\">b</a>"},
        {"nesting past a few levels goes, its text stays", repeat("<b>", 40) + "x", repeat("<b>", 16) + "x" +
                                                                                        repeat("</b>", 16)},
        {"comments go", "a<!-- <b> -->b", "ab"},
        {"an element that starts again as it ends goes on", "<i>a</i><i>b</i> <i>c</i><b><i>d</i></b><i>e</i>",
         "<i>ab</i> <i>c</i><b><i>d</i></b><i>e</i>"},
    };
    // Attribute names such as COLOR are lowercased and values are quoted. An href is trimmed of
    // spaces and kept only for http and https in any case. A repeated attribute keeps its first
    // value, so the javascript href wins and is then dropped whole. Of 40 nested bold tags, 16 are
    // kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An <i> that is closed and at once reopened is joined: <i>a</i><i>b</i> gives <i>ab</i>,
        // while a space between two keeps them apart.
        EXPECT_EQ(web::allowlistedHtml(c.in), c.out);
    }

    // A text of more words than a description has is cut; a long Japanese one is not.
    std::string letters = web::allowlistedHtml(repeat("i ", 30000));
    EXPECT_LT(letters.size(), 40000u);
    EXPECT_EQ(letters.substr(letters.size() - 3), "…");
    EXPECT_TRUE(web::allowlistedHtml(repeat("動画", 5000)) == repeat("動画", 5000));

    // The cap: at a character boundary, ill-formed bytes made U+FFFD first.
    std::string japanese = repeat("動", 30000);
    // The cut stays at or under kMaxServiceTextBytes and never splits a character; each character
    // here takes three bytes, so the result is within three bytes of the cap and a multiple of
    // three.
    std::string cut = web::cutServiceText(japanese);
    EXPECT_LE(cut.size(), web::kMaxServiceTextBytes);
    EXPECT_GT(cut.size(), web::kMaxServiceTextBytes - 3);
    EXPECT_EQ(cut.size() % 3, 0u) << "whole characters";
    // \xff cannot be part of a well-formed character, so it is replaced and the a and b around it
    // stay.
    EXPECT_EQ(web::cutServiceText("a\xff" "b"), "a\xEF\xBF\xBD" "b");
}

TEST_F(HtmlHostileTest, HostileDescriptionsReachTheLayoutEngineAsTheAllowlistAndShow) {
    // Every tag and tag@attribute that may reach the engine: the frame's div with its style, and
    // the allowlist's elements.
    const std::set<std::string> allowed = {"div", "div@style", "br", "b", "strong", "i", "em", "u", "s", "strike",
                                           "font", "font@color", "font@size", "a", "a@href", "p"};
    webtest::LayoutLog log;
    for (const auto& f : fixtures()) {
        SCOPED_TRACE(f.name);
        log.clear();
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        // Each fixture goes through the cut, the allowlist and the frame, as a description does.
        view->loadHTMLString(asDescription(f.text));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 120));
        EXPECT_GT(delegate->heightAtFinish, 10) << "shown";
        auto records = log.records();
        ASSERT_FALSE(records.empty());
        for (const auto& r : records) {
            // Every layout's page is checked, not only the first.
            for (const auto& m : markupOf(r.html)) EXPECT_TRUE(allowed.count(m)) << m << " reached the layout engine";
            // A cut text of < signs grows fourfold as &lt;, which still stays under five times the
            // cap.
            EXPECT_LE(r.bytes, 5 * web::kMaxServiceTextBytes);
            EXPECT_NE(r.html.find(f.shown), std::string::npos);
        }
    }
}

TEST_F(HtmlHostileTest, ALetterKeepsAtMostThirtyMarks) {
    web::HtmlDocumentContainer container;
    std::string text = "a";
    for (int i = 0; i < 5000; ++i) text += "\xCC\x81";
    text += " e\xCC\x81\xCC\x82 ";
    std::vector<std::string> words;
    // Each word goes to the first callback; the second callback's calls are ignored.
    container.split_text(text.c_str(), [&](const char* w) { words.push_back(w); }, [](const char*) {});
    ASSERT_EQ(words.size(), 2u);
    // Of 5,000 two-byte marks, 30 stay: 1 + 60 bytes.
    EXPECT_EQ(words[0].size(), 1 + 30 * 2u) << "the letter and its first thirty marks";
    EXPECT_EQ(words[0].substr(0, 3), "a\xCC\x81");
    // Two marks are within the limit and stay.
    EXPECT_EQ(words[1], "e\xCC\x81\xCC\x82") << "a few marks stay as they are";
}

TEST_F(HtmlHostileTest, ATapFollowsItsLinkWithoutRestylingThePage) {
    // A page whose style sheet names :hover and :active: the layout engine's own handling
    // restyles every element on every tap, on the main thread.
    auto view = ui::View::make<web::WebView>(Rect(0, 0, 190, 100));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString(
        "<style>a:hover, a:active { color: #ff0000 } a { color: #0000ff }</style>"
        "<body style='margin:0'><a href='http://x.test/' style='font-size:40px'>link</a></body>");
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 120));
    auto& engine = engineOf(*view);
    // Paints the page into a 190 × 100 ARGB surface and counts the pixels that are strong in red
    // and weak in blue.
    auto reds = [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 190, 100);
        cairo_t* cr = cairo_create(s);
        engine.paint(cr, Rect(0, 0, 190, 100));
        cairo_destroy(cr);
        cairo_surface_flush(s);
        int red = 0;
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 190; ++x) {
                const unsigned char* px = data + y * cairo_image_surface_get_stride(s) + x * 4;  // B G R A
                // Red above 200 and blue below 60: the hover colour #ff0000 counts, while the
                // link's blue #0000ff does not.
                if (px[2] > 200 && px[0] < 60) ++red;
            }
        cairo_surface_destroy(s);
        return red;
    };
    // Before any press no red shows, since the link is drawn blue.
    EXPECT_EQ(reds(), 0);
    delegate->asked.clear();
    // (20, 20) lies on the 40 px link text at the page's top left.
    engine.pointerDown({20, 20});
    EXPECT_EQ(reds(), 0) << "no hover or active style applied";
    engine.pointerUp({20, 20});
    // The press and release on the link ask the delegate once, for the link's own address.
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].url, "http://x.test/");
    // A press that ends off the link follows nothing.
    delegate->asked.clear();
    engine.pointerDown({20, 20});
    // Released at (180, 95), away from the link text.
    engine.pointerUp({180, 95});
    EXPECT_TRUE(delegate->asked.empty());
}

TEST_F(HtmlHostileTest, ALayoutPastItsDeadlineGivesWayToThePlainTextAndOnlyOneRunsOn) {
    webtest::LayoutLog log;
    // Layouts of pages holding "endless" are held back until release, so this layout does not
    // return.
    log.holdPagesWith("endless");
    // A page that needs a worker (it has a table), whose layout does not come back.
    auto page = [](const std::string& word) {
        // The table makes the page need a worker; the paragraph repeats the word so that the plain
        // text shows it.
        return "<table><tr><td>" + word + "</td></tr></table><p>" + word + " text</p>";
    };
    auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString(page("endless"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return log.held() == 1; }, 60));
    EXPECT_TRUE(engineOf(*view).isLayingOutElsewhere());
    // Half the deadline passes with no finish.
    foundation::RunLoop::main().advance(web::HtmlEngine::kLayoutDeadlineSeconds / 2);
    EXPECT_FALSE(finished(*delegate)) << "still within its deadline";

    // The rest of the deadline plus 0.01 passes it, and the engine gives up and shows the plain
    // text.
    foundation::RunLoop::main().advance(web::HtmlEngine::kLayoutDeadlineSeconds / 2 + 0.01);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 60));
    EXPECT_TRUE(engineOf(*view).showsPlainText());
    EXPECT_GT(delegate->heightAtFinish, 10) << "the plain text shows";
    // One layout has been given up and is still running.
    EXPECT_EQ(web::HtmlEngine::givenUpLayouts(), 1);

    // While it runs on, another page that needs a worker shows its plain text at once.
    log.clear();
    auto other = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    other->setDelegate(otherDelegate);
    other->loadHTMLString(page("second"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*otherDelegate); }, 60));
    EXPECT_TRUE(engineOf(*other).showsPlainText());
    for (const auto& r : log.records()) EXPECT_TRUE(r.plainText) << "only plain text is laid out";
    // A small page is laid out as ever.
    other->loadHTMLString("<b>small</b>");
    EXPECT_FALSE(engineOf(*other).showsPlainText());

    // Once the given-up layout has ended, pages are laid out whole again.
    log.release();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return web::HtmlEngine::givenUpLayouts() == 0; }, 60));
    otherDelegate->events.clear();
    other->loadHTMLString(page("third"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*otherDelegate); }, 60));
    EXPECT_FALSE(engineOf(*other).showsPlainText());
    // The first view keeps its plain text after the count drops.
    EXPECT_TRUE(engineOf(*view).showsPlainText()) << "the page given up stays plain";
}

}  // namespace
