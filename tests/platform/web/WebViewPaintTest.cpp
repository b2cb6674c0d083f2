// What a web view of service text draws and keeps: a description as tall as its text, in a
// cell that shows a window's worth of it, drawn through the real renderer. Only the part
// that shows is drawn, a page laid out on a worker is drawn on one, nothing keeps a picture
// of the whole page, and the layouts of service pages take one worker in turn.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "WebTestSupport.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Renderer.h"
#include "platform/web/HtmlAllowlist.h"
#include "platform/web/HtmlEngine.h"

using graphics::Rect;
using webtest::RecordingDelegate;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The text as a description reaches its view: cut, reduced, framed.
std::string asDescription(const std::string& text) {
    return "<div style='font-family:Helvetica;font-size:13px'>" + web::allowlistedHtml(web::cutServiceText(text)) +
           "</div>";
}

// Kanji that all differ, from U+4E00 on.
std::string distinctKanji(int count, int from = 0) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        unsigned c = 0x4E00 + unsigned(from + i);
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// The HTML engine, noting every part of the page it is asked to draw and where.
struct PaintLog {
    std::vector<Rect> here;       // drawn on the main thread, in page points
    std::vector<Rect> elsewhere;  // asked of a worker
    double scale = 1;             // pixels per page point of the requests
    int answered = 0;
    double pixels() const {
        double n = 0;
        for (const auto* list : {&here, &elsewhere})
            for (const Rect& r : *list) n += r.width() * r.height() * scale * scale;
        return n;
    }
    void clear() {
        here.clear();
        elsewhere.clear();
        answered = 0;
    }
};

class RecordingEngine : public web::HtmlEngine {
public:
    explicit RecordingEngine(std::shared_ptr<PaintLog> log) : log_(std::move(log)) {}
    void paint(cairo_t* cr, const Rect& visible) override {
        log_->here.push_back(visible);
        HtmlEngine::paint(cr, visible);
    }
    void paintElsewhere(const PaintRequest& request, std::weak_ptr<const void> ticket,
                        std::function<void(cairo_surface_t*)> done) override {
        log_->elsewhere.push_back(request.content);
        log_->scale = request.scaleX;
        HtmlEngine::paintElsewhere(request, std::move(ticket), [log = log_, done](cairo_surface_t* image) {
            ++log->answered;
            done(image);
        });
    }

private:
    std::shared_ptr<PaintLog> log_;
};

struct Surface {
    cairo_surface_t* s;
    ~Surface() { cairo_surface_destroy(s); }
    // Pixels darker than mid grey in the rectangle (device pixels): drawn text.
    int dark(int x0, int y0, int x1, int y1) const {
        cairo_surface_flush(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = d + y * cairo_image_surface_get_stride(s) + x * 4;
                if (p[0] + p[1] + p[2] < 3 * 128) ++n;
            }
        return n;
    }
};

class WebViewPaintTest : public webtest::WebTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(foundation::waitForWorkers(120)) << "the layout and drawing workers end";
        webtest::WebTest::TearDown();
    }
    static web::HtmlEngine& engineOf(web::WebView& view) { return dynamic_cast<web::HtmlEngine&>(view.engine()); }
    static bool finished(const RecordingDelegate& d) { return !d.events.empty() && d.events.back() == "finish"; }
};

TEST_F(WebViewPaintTest, ATallDescriptionIsDrawnOnlyWhereTheWindowShowsIt) {
    struct Case {
        const char* name;
        std::string text;
        double scale;
        bool onAWorker;  // laid out, and so drawn, on a worker
    };
    const Case cases[] = {
        {"240 short lines, laid out here", repeat("説明の行<br>", 240), 1, false},
        {"240 short lines at twice the scale", repeat("説明の行<br>", 240), 2, false},
        {"20,000 different kanji", distinctKanji(20000), 1, true},
        {"20,000 different kanji at twice the scale", distinctKanji(20000), 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of 320 × 480 points; the page's cell shows 300 × 400 of it and scrolls.
        auto root = ui::View::make(Rect(0, 0, 320, 480));
        root->setBackgroundColor(graphics::Color::whiteColor());
        auto cell = ui::View::make<ui::ScrollView>(Rect(10, 10, 300, 400));
        cell->setBackgroundColor(graphics::Color::whiteColor());
        cell->setClipsToBounds(true);
        root->addSubview(cell);
        auto log = std::make_shared<PaintLog>();
        auto web = ui::View::make<web::WebView>(Rect(0, 0, 300, 44), std::make_unique<RecordingEngine>(log));
        auto delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        web->loadHTMLString(asDescription(c.text));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 120));
        EXPECT_EQ(engineOf(*web).isLayingOutElsewhere() || engineOf(*web).paintsElsewhere(), c.onAWorker);
        web->sizeToFit();
        cell->addSubview(web);
        cell->setContentSize(web->frame().size);
        double pageHeight = web->frame().height();
        ASSERT_GT(pageHeight, 3000) << "a description as tall as its text";

        const double T = web::WebView::kTilePixels;
        // What a window's worth of tiles can hold: the shown part and the tiles it cuts.
        const double shownPixels = (std::ceil(300 * c.scale / T) + 1) * (std::ceil(400 * c.scale / T) + 1) * T * T;
        const double pagePixels = 300 * c.scale * pageHeight * c.scale;
        // Draws the window (again once the workers' tiles are in) and checks what was drawn.
        auto drawAt = [&](double offset) {
            SCOPED_TRACE("scrolled to " + std::to_string(int(offset)));
            cell->setContentOffset({0, offset});
            log->clear();
            Surface first{host::renderToSurface(*root, c.scale)};
            if (c.onAWorker) {
                EXPECT_TRUE(log->here.empty()) << "nothing of a worker's page is drawn on the main thread";
                ASSERT_TRUE(foundation::RunLoop::main().runUntil(
                    [&] { return log->answered == int(log->elsewhere.size()); }, 120));
            }
            EXPECT_LE(log->pixels(), shownPixels) << "of a page of " << pagePixels << " pixels";
            Rect shown(0, offset, 300, 400);
            for (const auto* list : {&log->here, &log->elsewhere})
                for (const Rect& r : *list) EXPECT_TRUE(r.intersects(shown)) << "a part out of sight is drawn";
            EXPECT_LE(double(web->keptPixels()), shownPixels) << "kept of a page of " << pagePixels << " pixels";
            Surface shownNow{host::renderToSurface(*root, c.scale)};
            int s = int(c.scale);
            EXPECT_GT(shownNow.dark(10 * s, 10 * s, 310 * s, 410 * s), 200) << "the text shows in the cell";
            EXPECT_EQ(shownNow.dark(0, 420 * s, 320 * s, 480 * s), 0) << "nothing shows below the cell";
        };
        drawAt(0);
        // Dragged down the page: what comes in is drawn, what went out is let go.
        for (double offset = 150; offset < pageHeight - 400; offset += pageHeight / 5) drawAt(offset);
        drawAt(pageHeight - 400);
        EXPECT_LE(double(web::WebView::allKeptPixels()), double(web::WebView::kMaxTilePixels));
        // Out of the window, it keeps nothing.
        cell->setFrame(Rect(10, 600, 300, 400));
        Surface gone{host::renderToSurface(*root, c.scale)};
        EXPECT_EQ(web->keptPixels(), 0u);
    }
}

TEST_F(WebViewPaintTest, APaintThatNeedsMoreThanTheTileBudgetKeepsAtMostTheBudgetAndStillShowsThePage) {
    struct Case {
        const char* name;
        std::string text;
        bool onAWorker;
    };
    const Case cases[] = {
        {"laid out here", repeat("説明の行<br>", 240), false},
        {"laid out on a worker", distinctKanji(20000), true},
    };
    // A view of 1,200 points square at twice the scale: its shown tiles alone are 6.5 M pixels.
    const double scale = 2, side = 1200;
    const double T = web::WebView::kTilePixels;
    ASSERT_GT(std::ceil(side * scale / T) * std::ceil(side * scale / T) * T * T, double(web::WebView::kMaxTilePixels));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = ui::View::make(Rect(0, 0, side, side));
        root->setBackgroundColor(graphics::Color::whiteColor());
        auto log = std::make_shared<PaintLog>();
        auto web = ui::View::make<web::WebView>(Rect(0, 0, side, side), std::make_unique<RecordingEngine>(log));
        auto delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        web->loadHTMLString(asDescription(c.text));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 120));
        root->addSubview(web);
        Surface first{host::renderToSurface(*root, scale)};
        EXPECT_LE(double(web::WebView::allKeptPixels() + web->pendingTiles() * T * T),
                  double(web::WebView::kMaxTilePixels))
            << "kept and asked for in the paint";
        if (c.onAWorker) {
            ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return web->pendingTiles() == 0; }, 120));
        }
        Surface shown{host::renderToSurface(*root, scale)};
        EXPECT_LE(double(web::WebView::allKeptPixels()), double(web::WebView::kMaxTilePixels));
        // The text runs down the left of the page: its top lines and those in the last band
        // of tiles, which the budget could not keep, both show.
        EXPECT_GT(shown.dark(0, 0, 400, 200), 200) << "the page's top";
        EXPECT_GT(shown.dark(0, int(side * scale) - 200, 400, int(side * scale)), 200) << "the page's last band";
        root.reset();
        web.reset();
    }
}

TEST_F(WebViewPaintTest, ServiceLayoutsTakeOneWorkerInTurnAndWorkNoLongerWantedIsDropped) {
    // Pages that need a worker (a table of their own).
    auto page = [](const std::string& word) {
        return "<table><tr><td>" + word + "</td></tr></table><p>" + word + " text</p>";
    };
    struct Shown {
        std::shared_ptr<web::WebView> view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
        Shown() { view->setDelegate(delegate); }
    };
    webtest::LayoutLog layouts;
    layouts.holdPagesWith("endless");
    Shown first, second, third;
    first.view->loadHTMLString(page("endless"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return layouts.held() == 1; }, 60));

    // Loads 0.1 s apart while it runs: they wait; the newer load of one view drops its older.
    foundation::RunLoop::main().advance(0.1);
    second.view->loadHTMLString(page("superseded"));
    foundation::RunLoop::main().advance(0.1);
    second.view->loadHTMLString(page("wanted"));
    foundation::RunLoop::main().advance(0.1);
    third.view->loadHTMLString(page("waiting"));
    EXPECT_EQ(layouts.begun("superseded") + layouts.begun("wanted") + layouts.begun("waiting"), 0)
        << "a second layout ran beside the first";

    // The first ends in time: the others are laid out in turn, the dropped one never.
    layouts.release();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*first.delegate); }, 60));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return finished(*second.delegate) && finished(*third.delegate); }, 60));
    EXPECT_EQ(layouts.begun("superseded"), 0) << "a load no longer wanted was laid out";
    EXPECT_EQ(layouts.begun("wanted"), 1);
    EXPECT_EQ(layouts.begun("waiting"), 1);
    for (auto* shown : {&first, &second, &third}) EXPECT_FALSE(engineOf(*shown->view).showsPlainText());

    // A layout at another width waits like a load. One that runs past its deadline holds the
    // worker; what waits behind it past its own deadline shows its plain text, and never
    // runs beside it.
    layouts.holdPagesWith("wanted");
    second.view->setFrame(Rect(5, 5, 400, 44));
    second.view->layoutIfNeeded();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return layouts.held() == 2; }, 60))
        << "laid out again on the worker";
    Shown fourth;
    fourth.view->loadHTMLString(page("wanted too"));
    third.view->setFrame(Rect(5, 5, 400, 44));
    third.view->layoutIfNeeded();
    foundation::RunLoop::main().advance(web::HtmlEngine::kLayoutDeadlineSeconds + 0.01);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*fourth.delegate); }, 60));
    EXPECT_TRUE(engineOf(*fourth.view).showsPlainText());
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return engineOf(*third.view).showsPlainText(); }, 60));
    EXPECT_EQ(layouts.held(), 2) << "only the first hold and the layout given up ran";
    EXPECT_EQ(web::HtmlEngine::givenUpLayouts(), 1);
    layouts.release();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return web::HtmlEngine::givenUpLayouts() == 0; }, 60));
}

TEST_F(WebViewPaintTest, OnlyPagesOfAFewDifferentLettersAreLaidOutOnTheMainThread) {
    struct Case {
        const char* name;
        std::string text;
        bool onMainThread;
    };
    const Case cases[] = {
        {"6 KB of 2,000 different kanji", distinctKanji(2000), false},
        {"200 different kanji", distinctKanji(200), false},
        {"5 KB of different words", [] {
             std::string words;
             for (int i = 0; words.size() < 5000; ++i) {
                 words += 'w';
                 words += std::to_string(i);
                 words += ' ';
             }
             return words;
         }(), false},
        {"6 KB of a few kanji", repeat("動画説明", 500), true},
        {"100 different kanji", distinctKanji(100), true},
        {"ASCII text of a few words", repeat("words of a line ", 120), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<bool> threads;
        web::HtmlEngine::setLayoutObserver([&](const web::HtmlLayoutRecord& r) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!r.again) threads.push_back(r.onMainThread);
        });
        auto view = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
        auto delegate = std::make_shared<RecordingDelegate>();
        view->setDelegate(delegate);
        std::string html = asDescription(c.text);
        ASSERT_LE(html.size(), 6u * 1024) << "within the bytes laid out here";
        view->loadHTMLString(html);
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished(*delegate); }, 120));
        web::HtmlEngine::setLayoutObserver(nullptr);
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads[0], c.onMainThread);
        EXPECT_GT(view->sizeThatFits({0, 0}).height, 10);
    }
}

}  // namespace
