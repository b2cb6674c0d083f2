// Service text as the window paints it: the movie page's description, at its real width in
// its panel, sized to its whole text as the page's row is, drawn through the renderer (and
// so WebView::paint) into a window of the tablet's size at the window's scale, frame after
// frame until what shows is drawn; then dragged down the page a frame at a time. The longest
// frame is the hold; the tiles kept count in the peak memory.
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/hostile/HostileHarness.h"
#include "core/ServiceText.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"

namespace {

const char* const kFrame = "<div style='font-family:Helvetica;font-size:13px'>%@</div>";

// The tablet's window, its panel right of the side bar, the description's row in the panel's
// table below the movie's header.
constexpr double kWindowWidth = 768, kWindowHeight = 1024;
constexpr double kPanelX = 268, kPanelWidth = 500;
constexpr double kDescriptionX = 15, kDescriptionY = 420, kDescriptionWidth = 470;
// A drag moves the page this far each frame, for this many frames at most.
constexpr double kDragStep = 45;
constexpr int kDragFrames = 90;

struct Finished : web::WebViewDelegate {
    bool done = false;
    void webViewDidFinishLoad(web::WebView&) override { done = true; }
};

// Kanji that all differ, from U+4E00 on.
std::string distinctKanji(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        unsigned c = 0x4E00 + unsigned(i % 20000);
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Words that all differ, up to the size.
std::string distinctWords(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) {
        out += 'w';
        out += std::to_string(i);
        out += ' ';
    }
    return out;
}

// What the service text's cut keeps.
constexpr std::size_t kCut = std::size_t(64) << 10;
std::string tallLines() { return hostile::grow("", "説明の行です<br>", kCut); }

struct Panel {
    std::shared_ptr<ui::ScrollView> table;
    std::shared_ptr<web::WebView> description;
    std::shared_ptr<Finished> delegate = std::make_shared<Finished>();
    bool sized = false;
};

class Window {
public:
    explicit Window(double scale) : scale_(scale) {
        root_ = ui::View::make(graphics::Rect(0, 0, kWindowWidth, kWindowHeight));
        root_->setBackgroundColor(graphics::Color::gray(0.2));
        // The window's own text (its bars' titles), drawn in its first frame.
        auto title = ui::View::make<ui::Label>(graphics::Rect(0, 0, kWindowWidth, 44));
        title->setText("ランキング Ornivo");
        root_->addSubview(title);
        surface_ =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kWindowWidth * scale), int(kWindowHeight * scale));
    }
    ~Window() { cairo_surface_destroy(surface_); }

    // A panel of the movie page (stacked `step` points right of the one before) holding a
    // description of the text.
    Panel& addPanel(const std::string& text, double step = 0) {
        Panel p;
        p.table = ui::View::make<ui::ScrollView>(graphics::Rect(kPanelX + step, 0, kPanelWidth, kWindowHeight));
        p.table->setBackgroundColor(graphics::Color::gray(0.88));
        p.table->setClipsToBounds(true);
        root_->addSubview(p.table);
        p.description =
            ui::View::make<web::WebView>(graphics::Rect(kDescriptionX, kDescriptionY, kDescriptionWidth, 44));
        p.description->setBackgroundColor(graphics::Color::clearColor());
        p.description->setOpaque(false);
        p.description->setDelegate(p.delegate);
        p.description->loadHTMLString(ServiceText::framedHtml(kFrame, text));
        p.table->addSubview(p.description);
        panels_.push_back(std::move(p));
        return panels_.back();
    }
    // The row sized to the page, as the movie page does at its load's finish.
    void sizeRows() {
        for (auto& p : panels_) {
            if (!p.delegate->done || p.sized) continue;
            p.sized = true;
            p.description->sizeToFit();
            graphics::Rect f = p.description->frame();
            p.description->setFrame({f.x(), f.y(), kDescriptionWidth, f.height()});
            p.table->setContentSize({kPanelWidth, kDescriptionY + f.height() + 20});
        }
    }
    static bool drawn(const Panel& p) { return p.sized && p.description->pendingTiles() == 0; }
    // The panel on top, the last opened: what the user looks at.
    bool frontDrawn() const { return drawn(panels_.back()); }
    bool allDrawn() const {
        for (const auto& p : panels_)
            if (!drawn(p)) return false;
        return true;
    }
    void frame() {
        cairo_t* cr = cairo_create(surface_);
        cairo_scale(cr, scale_, scale_);
        host::renderTree(cr, *root_);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    std::vector<Panel>& panels() { return panels_; }

private:
    double scale_;
    std::shared_ptr<ui::View> root_;
    cairo_surface_t* surface_;
    std::vector<Panel> panels_;
};

// Loads, sizes and draws until what shows is drawn; then, when asked, drags down the page.
void paintCase(hostile::Run& run, const std::vector<std::string>& texts, double scale, bool drag) {
    // The window is up before the page comes, and has shown an ordinary description before,
    // untimed: its first frame and the web engine's first fonts are no part of a text's cost.
    {
        Window first(scale);
        first.frame();
        first.addPanel("説明の一行です。A line of the description.");
        for (int frame = 0; frame < 2000 && !first.allDrawn(); ++frame) {
            first.sizeRows();
            first.frame();
            run.runUntil([&] { return first.allDrawn(); }, 0.016);
        }
    }
    foundation::waitForWorkers(60);
    auto window = std::make_unique<Window>(scale);
    window->frame();
    run.startsNow();
    // Each panel is opened in a pass of its own, as the user opens them.
    for (std::size_t i = 0; i < texts.size(); ++i)
        run.hold("load", [&] { window->addPanel(texts[i], 3.0 * double(i)); });
    // Frames until what shows is drawn: each row sized as its load finishes, the tiles drawn
    // on workers shown as they come. Shown: the panel on top, drawn.
    bool shown = false;
    for (int frame = 0; frame < 2000; ++frame) {
        run.hold("paint", [&] {
            window->sizeRows();
            window->frame();
        });
        if (!shown && window->frontDrawn()) {
            run.hold("paint", [&] { window->frame(); });
            run.shown();
            shown = true;
        }
        if (shown && window->allDrawn()) break;
        run.runUntil([&] { return window->allDrawn(); }, 0.016, "paint: tiles coming in");
    }
    if (!shown) {
        run.shown("not drawn in 2,000 frames");
        return;
    }
    if (drag) {
        auto& table = window->panels().back().table;
        double end = std::max(0.0, table->contentSize().height - kWindowHeight);
        for (int frame = 0; frame < kDragFrames; ++frame) {
            double y = std::min(end, kDragStep * (frame + 1));
            run.hold("paint while dragging", [&] {
                table->setContentOffset({0, y});
                window->frame();
            });
            run.pass("paint while dragging: tiles coming in");
        }
    }
    run.hold("letting go", [&] { window.reset(); });
}

// The window's own cost: a description of one line.
HOSTILE_CASE("paint", "a line (the window alone), scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {"説明です"}, 2, true); });
HOSTILE_CASE("paint", "48 KB of distinct kanji, scale 1",
             [](hostile::Run& run) { paintCase(run, {distinctKanji(16384)}, 1, false); });
HOSTILE_CASE("paint", "48 KB of distinct kanji, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {distinctKanji(16384)}, 2, true); });
HOSTILE_CASE("paint", "12 KB of 4,096 distinct kanji, scale 1",
             [](hostile::Run& run) { paintCase(run, {distinctKanji(4096)}, 1, false); });
HOSTILE_CASE("paint", "12 KB of 4,096 distinct kanji, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {distinctKanji(4096)}, 2, true); });
HOSTILE_CASE("paint", "6 KB of 2,020 distinct kanji, scale 1",
             [](hostile::Run& run) { paintCase(run, {distinctKanji(2020)}, 1, false); });
HOSTILE_CASE("paint", "6 KB of 2,020 distinct kanji, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {distinctKanji(2020)}, 2, true); });
HOSTILE_CASE("paint", "the most laid out here: 128 distinct kanji in 6 KB, scale 1",
             [](hostile::Run& run) { paintCase(run, {hostile::grow("", distinctKanji(128), 6000)}, 1, false); });
HOSTILE_CASE("paint", "the most laid out here: 128 distinct kanji in 6 KB, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {hostile::grow("", distinctKanji(128), 6000)}, 2, true); });
HOSTILE_CASE("paint", "5 KB of distinct words, scale 1",
             [](hostile::Run& run) { paintCase(run, {distinctWords(5000)}, 1, false); });
HOSTILE_CASE("paint", "5 KB of distinct words, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {distinctWords(5000)}, 2, true); });
HOSTILE_CASE("paint", "a tall page: 64 KB of short lines, scale 1",
             [](hostile::Run& run) { paintCase(run, {tallLines()}, 1, false); });
HOSTILE_CASE("paint", "a tall page: 64 KB of short lines, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {tallLines()}, 2, true); });
HOSTILE_CASE("paint", "the widest line: 64 KB of one word, scale 1",
             [](hostile::Run& run) { paintCase(run, {hostile::grow("", "w", kCut)}, 1, false); });
HOSTILE_CASE("paint", "the widest line: 64 KB of one word, scale 2, dragged",
             [](hostile::Run& run) { paintCase(run, {hostile::grow("", "w", kCut)}, 2, true); });
// A panel group of six movie pages, each with a tall description, stacked as the slide
// view stacks them: what all of them keep.
HOSTILE_CASE("paint", "six tall descriptions in one panel group, scale 2, dragged", [](hostile::Run& run) {
    paintCase(run, std::vector<std::string>(6, tallLines()), 2, true);
});
// The same group with a line each: what the six panels cost the window themselves.
HOSTILE_CASE("paint", "six lines in one panel group (the window alone), scale 2, dragged", [](hostile::Run& run) {
    paintCase(run, std::vector<std::string>(6, "説明です"), 2, true);
});

}  // namespace
