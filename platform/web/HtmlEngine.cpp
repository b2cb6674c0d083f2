#include "platform/web/HtmlEngine.h"

#include <litehtml/litehtml.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/web/HtmlBounds.h"
#include "platform/web/HtmlDocumentContainer.h"
#include "platform/web/HtmlResources.h"
#include "platform/web/HtmlStyleSheet.h"
#include "platform/web/HtmlWorkQueue.h"

namespace web {

// One page with all that its layout and drawing use, so that it can go to a worker and
// back as a whole.
struct HtmlPage {
    explicit HtmlPage(bool ownFonts) : container(ownFonts) {}
    litehtml::context context;
    HtmlDocumentContainer container;
    std::shared_ptr<litehtml::document> document;
    int width = -1;
    // The longest layout it took, in seconds: a page that took long is laid out again on
    // a worker (and freed on one). Read while a worker may be laying it out.
    std::atomic<double> layoutSeconds{0};
    bool plainText = false;
    bool builtElsewhere = false;
    // Set once a worker has had the page (built it, or laid it out again): from then on
    // workers lay it out and draw it, one at a time under this lock, and the main thread
    // only tries it.
    std::atomic<bool> elsewhere{false};
    std::mutex use;
    // From when a layout at another width is asked for until it has run: drawing the page
    // then waits for nothing (the new layout brings its own drawing).
    std::atomic<bool> relayingOut{false};
    ~HtmlPage() { document.reset(); }  // the document's fonts go back to the container
};

// A worker's layout, raced by its deadline: whichever comes first decides.
struct HtmlLayoutJob {
    enum State { Queued, Running, Done, GivenUp, Dropped };
    std::atomic<int> state{Queued};
};

namespace {

constexpr std::size_t kMaxPageBytes = 8 * 1024 * 1024;
// What is laid out on the main thread: a page this small, bounded, with no style sheet and
// no table of its own and a few thousand boxes at most, costs the layout engine a few
// milliseconds whatever it holds (the engine's own style sheet is fixed); anything else
// goes to a worker, so that no frame is dropped.
constexpr std::size_t kInlineBytes = 6 * 1024;
constexpr std::size_t kInlineElements = 250;
constexpr std::size_t kInlineBoxes = 2500;
constexpr int kInlineDepth = 32;
constexpr double kInlineLayoutSeconds = 0.008;

std::atomic<int> g_givenUp{0};

// The one worker that lays out service pages (loads and later layouts alike): a layout that
// runs past its deadline holds it, so at most one given up runs at any time. Plain text
// (bounded by its size) and drawing go to a second one, which a layout that runs on does not
// hold up.
HtmlWorkQueue& layoutQueue() {
    static HtmlWorkQueue queue;
    return queue;
}
HtmlWorkQueue& sideQueue() {
    static HtmlWorkQueue queue;
    return queue;
}
std::mutex g_observerMutex;
std::function<void(const HtmlLayoutRecord&)> g_observer;

// Each word not seen before costs the text engine its shaping when the page is laid out and
// its glyphs when it is drawn (a Japanese letter is a word of its own, and its glyph is
// drawn once per font): some 75 µs each for kanji, so a page of 2,020 different ones took
// 38 ms to lay out and 114 ms to draw. A page of at most this many different words fits in
// a frame, whatever else it holds.
constexpr std::size_t kInlineDistinctWords = 128;

// The words of the text that differ (tags count as words too), up to the bound and one more.
std::size_t distinctWords(const std::string& html) {
    std::unordered_set<std::string_view> seen;
    std::string_view text(html);
    auto blank = [](unsigned char c) { return c <= ' ' || c == '<' || c == '>'; };
    for (std::size_t i = 0; i < text.size() && seen.size() <= kInlineDistinctWords;) {
        auto c = static_cast<unsigned char>(text[i]);
        if (blank(c)) {
            ++i;
            continue;
        }
        std::size_t n = 1;
        if (c >= 0xC0) {
            n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        } else {
            while (i + n < text.size() && !blank(static_cast<unsigned char>(text[i + n])) &&
                   static_cast<unsigned char>(text[i + n]) < 0x80)
                ++n;
        }
        seen.insert(text.substr(i, n));
        i += n;
    }
    return seen.size();
}

// The program's own pages (bundled files) may bring their style sheets and tables: they are
// ours, and small.
bool laysOutInline(const BoundedHtml& b, bool ownPage) {
    return (ownPage || (b.styleSheets == 0 && b.tables == 0)) && !b.plainText && b.elements <= kInlineElements &&
           b.boxes <= kInlineBoxes && b.textBytes <= kInlineBytes && b.depth <= kInlineDepth &&
           (ownPage || distinctWords(b.html) <= kInlineDistinctWords);
}

std::function<void(const HtmlLayoutRecord&)> layoutObserver() {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    return g_observer;
}

void observeAgain(const std::string& source) {
    auto observer = layoutObserver();
    if (!observer) return;
    HtmlLayoutRecord r;
    r.onMainThread = foundation::RunLoop::main().isMainThread();
    r.again = true;
    r.sourceBytes = source.size();
    r.html = source;
    observer(r);
}

void observe(const BoundedHtml& b, const std::string& html, std::size_t sourceBytes) {
    auto observer = layoutObserver();
    if (!observer) return;
    HtmlLayoutRecord r;
    r.onMainThread = foundation::RunLoop::main().isMainThread();
    r.plainText = b.plainText;
    r.bytes = html.size();
    r.sourceBytes = sourceBytes;
    r.elements = b.elements;
    r.styleSheets = b.styleSheets;
    r.tables = b.tables;
    r.boxes = b.boxes;
    r.html = html;
    observer(r);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void render(HtmlPage& page, int width) {
    auto start = std::chrono::steady_clock::now();
    page.container.setViewport(width, page.container.viewportHeight());
    page.document->render(width);
    page.width = width;
    page.layoutSeconds = std::max(page.layoutSeconds.load(), secondsSince(start));
}

// The length of a <br> tag at i ("<br>", "<BR/>", "<br class=x>"), or 0.
std::size_t breakTagAt(const std::string& html, std::size_t i) {
    if (i + 3 > html.size() || html[i] != '<' || (html[i + 1] | 0x20) != 'b' || (html[i + 2] | 0x20) != 'r') return 0;
    std::size_t j = i + 3;
    if (j < html.size() && html[j] != '>' && html[j] != '/' && !std::isspace(static_cast<unsigned char>(html[j])))
        return 0;
    std::size_t end = html.find('>', j);
    return end == std::string::npos ? 0 : end + 1 - i;
}

// A line break right after another one makes an empty line of the text's height in a
// browser; the layout engine collapses it. A zero-width space between the two gives that
// line something to stand on.
std::string keepEmptyLines(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    bool afterBreak = false;
    for (std::size_t i = 0; i < html.size();) {
        if (std::size_t n = breakTagAt(html, i)) {
            if (afterBreak) out += "&#8203;";
            out.append(html, i, n);
            i += n;
            afterBreak = true;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(html[i]))) afterBreak = false;
        out += html[i++];
    }
    return out;
}

// A page of the bounded text, laid out at the width (on whichever thread calls it).
std::shared_ptr<HtmlPage> buildPage(const BoundedHtml& bounded, std::size_t sourceBytes, const URL& url, int width,
                                    int height) {
    bool elsewhere = !foundation::RunLoop::main().isMainThread();
    auto page = std::make_shared<HtmlPage>(elsewhere);
    page->elsewhere = elsewhere;
    page->context.load_master_stylesheet(kHtmlDefaultStyleSheet);
    page->container.setDocumentURL(url.withoutFragment());
    page->container.setViewport(width, height);
    page->plainText = bounded.plainText;
    std::string html = keepEmptyLines(bounded.html);
    observe(bounded, html, sourceBytes);
    // A page too large for the main thread to build is too large for it to take apart.
    page->builtElsewhere = elsewhere;
    page->document = litehtml::document::createFromUTF8(html.c_str(), &page->container, &page->context);
    render(*page, width);
    return page;
}

// A large page is freed on a worker: taking its tree apart takes a while too.
void release(std::shared_ptr<HtmlPage>& page) {
    if (!page) return;
    if (page->layoutSeconds <= kInlineLayoutSeconds && !page->builtElsewhere) {
        page.reset();
        return;
    }
    foundation::startWorker([p = std::move(page)]() mutable { p.reset(); });
}

}  // namespace

HtmlEngine::HtmlEngine() = default;

HtmlEngine::~HtmlEngine() { release(page_); }

URLRequest HtmlEngine::request() const {
    if (history_.empty()) return {};
    return URLRequest{history_[index_].url};
}

void HtmlEngine::loadRequest(const URLRequest& request) {
    navigate(Entry{request.url, false, {}}, NavigationType::Other, true);
}

void HtmlEngine::loadHTMLString(const std::string& html, const URL& baseURL) {
    // Without a base the text is shown as the blank page, which is what should-start hears.
    URL url = baseURL.isEmpty() ? URL("about:blank") : baseURL;
    navigate(Entry{url, true, std::make_shared<const std::string>(html)}, NavigationType::Other, true);
}

void HtmlEngine::reload() {
    if (history_.empty()) return;
    navigate(history_[index_], NavigationType::Reload, false);
}

void HtmlEngine::goBack() {
    if (!canGoBack()) return;
    Entry e = history_[index_ - 1];
    if (client_ && !client_->engineShouldStartLoad(URLRequest{e.url}, NavigationType::BackForward)) return;
    --index_;
    show(e);
}

void HtmlEngine::goForward() {
    if (!canGoForward()) return;
    Entry e = history_[index_ + 1];
    if (client_ && !client_->engineShouldStartLoad(URLRequest{e.url}, NavigationType::BackForward)) return;
    ++index_;
    show(e);
}

void HtmlEngine::navigate(const Entry& entry, NavigationType type, bool push) {
    if (client_ && !client_->engineShouldStartLoad(URLRequest{entry.url}, type)) return;
    std::string scheme = entry.url.scheme();
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // No scripts run here, nor are they handed to another engine.
    if (scheme == "javascript") return;
    if (!entry.fromString && scheme != "about" && scheme != "file") {
        cancelPending();
        if (client_ && client_->engineHandOff(URLRequest{entry.url})) return;
        if (client_) {
            client_->engineDidStartLoad();
            WebError e{WebError::kUnsupportedURL, "NSURLErrorDomain", "サポートされていないURLです。", entry.url};
            client_->engineDidFailLoad(e);
        }
        return;
    }
    if (push) {
        if (!history_.empty()) history_.resize(index_ + 1);
        history_.push_back(entry);
        index_ = history_.size() - 1;
    }
    show(entry);
}

void HtmlEngine::cancelPending() {
    if (!pending_) return;
    pending_ = 0;
    if (client_) {
        WebError e{WebError::kCancelled, "NSURLErrorDomain", "キャンセルしました", request().url};
        client_->engineDidFailLoad(e);
    }
}

void HtmlEngine::stopLoading() { cancelPending(); }

void HtmlEngine::show(const Entry& entry) {
    cancelPending();
    auto html = entry.html;
    bool readable = true;
    if (!entry.fromString) {
        // A page from the disk must be one of the program's own; about: pages are blank.
        std::string text;
        if (entry.url.isFileURL()) readable = readBundledResource(entry.url, kMaxPageBytes, text);
        html = std::make_shared<const std::string>(std::move(text));
    }
    if (!html) html = std::make_shared<const std::string>();
    pressedLink_.clear();
    unsigned load = ++loads_;
    pending_ = load;
    if (client_) client_->engineDidStartLoad();
    if (pending_ != load) return;  // the client started another load meanwhile

    if (!readable) {
        finishLoad(load, false,
                   WebError{WebError::kFileDoesNotExist, "NSURLErrorDomain", "ファイルが見つかりません。", entry.url});
        return;
    }
    source_ = html;
    sourceURL_ = entry.url;
    int width = std::max(1, static_cast<int>(viewport_.width)), height = static_cast<int>(viewport_.height);
    if (html->size() <= kInlineBytes) {
        BoundedHtml bounded = boundHtml(*html);
        if (laysOutInline(bounded, !entry.fromString && entry.url.isFileURL())) {
            install(buildPage(bounded, html->size(), entry.url, width, height));
            if (client_) client_->engineContentChanged();
            finishLoad(load, true, {});
            return;
        }
    }
    // More than a frame's work: laid out on a worker, the view blank meanwhile; while a
    // layout given up still runs, the plain text is all that is laid out.
    install(nullptr);
    startJob(givenUpLayouts() > 0 ? Job::PlainText : Job::Build, load, width);
}

void HtmlEngine::startJob(Job kind, unsigned load, int width) {
    unsigned job = ++jobs_;
    job_ = job;
    busy_ = true;
    auto state = std::make_shared<HtmlLayoutJob>();
    // The newest job is the one wanted: an older one that still waits is dropped.
    auto ticket = std::make_shared<int>(0);
    jobTicket_ = ticket;
    std::weak_ptr<int> alive = alive_;
    auto html = source_ ? source_ : std::make_shared<const std::string>();
    URL url = sourceURL_;
    int height = static_cast<int>(viewport_.height);
    std::shared_ptr<HtmlPage> again = kind == Job::LayOutAgain ? page_ : nullptr;
    if (again) {
        again->elsewhere = true;
        again->relayingOut = true;
    }
    auto work = [this, alive, job, load, kind, html, url, width, height, state, again]() mutable {
        int queued = HtmlLayoutJob::Queued;
        if (!state->state.compare_exchange_strong(queued, HtmlLayoutJob::Running)) return;  // given up waiting
        std::shared_ptr<HtmlPage> page;
        if (kind == Job::LayOutAgain) {
            page = std::move(again);
            observeAgain(*html);
            std::lock_guard<std::mutex> lock(page->use);
            render(*page, width);
            page->relayingOut = false;
        } else {
            page = buildPage(kind == Job::PlainText ? plainTextOf(*html) : boundHtml(*html), html->size(), url, width,
                             height);
        }
        int running = HtmlLayoutJob::Running;
        if (!state->state.compare_exchange_strong(running, HtmlLayoutJob::Done)) {
            page.reset();  // given up: nobody waits for it, and it is freed here
            g_givenUp.fetch_sub(1);
            return;
        }
        foundation::RunLoop::main().post([this, alive, job, load, kind, page]() mutable {
            if (alive.expired() || job != job_) {
                release(page);
                return;
            }
            if (kind == Job::LayOutAgain) {
                job_ = 0;
                busy_ = false;
                laidOutSize_ = graphics::Size(page->document->width(), page->document->height());
                page.reset();
            } else {
                install(std::move(page));
            }
            layout();  // the view may have changed its width meanwhile
            if (client_) client_->engineContentChanged();
            if (kind != Job::LayOutAgain && pending_ == load) finishLoad(load, true, {});
        });
    };
    // The plain text's layout is bounded by its size: no deadline, and not behind a layout
    // that runs on.
    if (kind == Job::PlainText) {
        sideQueue().add(std::move(work), ticket, this);
        return;
    }
    layoutQueue().add(std::move(work), ticket, this);
    // The deadline runs even for a layout whose result is no longer awaited, so that one
    // that runs on counts as given up. One that has not begun by then never will.
    foundation::RunLoop::main().addTimer(kLayoutDeadlineSeconds, false, [this, alive, job, load, state,
                                                                         width](foundation::Timer&) {
        int queued = HtmlLayoutJob::Queued;
        if (!state->state.compare_exchange_strong(queued, HtmlLayoutJob::Dropped)) {
            g_givenUp.fetch_add(1);
            int running = HtmlLayoutJob::Running;
            if (!state->state.compare_exchange_strong(running, HtmlLayoutJob::GivenUp)) {
                g_givenUp.fetch_sub(1);  // done in time (or dropped): its result is on its way
                return;
            }
        }
        if (alive.expired() || job != job_) return;
        install(nullptr);
        startJob(Job::PlainText, load, width);
    });
}

void HtmlEngine::finishLoad(unsigned load, bool readable, const WebError& failure) {
    std::weak_ptr<int> alive = alive_;
    foundation::RunLoop::main().post([this, alive, load, readable, failure] {
        if (alive.expired() || pending_ != load) return;
        pending_ = 0;
        if (!client_) return;
        if (readable)
            client_->engineDidFinishLoad();
        else
            client_->engineDidFailLoad(failure);
    });
}

void HtmlEngine::install(std::shared_ptr<HtmlPage> page) {
    auto old = std::move(page_);
    page_ = std::move(page);
    job_ = 0;
    busy_ = false;
    release(old);
    title_ = page_ ? page_->container.caption() : std::string();
    laidOutSize_ = page_ ? graphics::Size(page_->document->width(), page_->document->height()) : graphics::Size();
}

void HtmlEngine::layout() {
    if (!page_ || busy_) return;
    int width = std::max(1, static_cast<int>(viewport_.width));
    if (page_->elsewhere) {
        // The workers' page: laid out again there, its viewport set there.
        if (width != page_->width) startJob(Job::LayOutAgain, pending_, width);
        return;
    }
    page_->container.setViewport(width, static_cast<int>(viewport_.height));
    if (width == page_->width) return;
    if (page_->layoutSeconds > kInlineLayoutSeconds) {
        // The page is the worker's until it comes back; the view draws nothing meanwhile.
        startJob(Job::LayOutAgain, pending_, width);
        return;
    }
    observeAgain(source_ ? *source_ : std::string());
    render(*page_, width);
    laidOutSize_ = graphics::Size(page_->document->width(), page_->document->height());
}

void HtmlEngine::setViewportSize(graphics::Size size) {
    bool widthChanged = size.width != viewport_.width;
    viewport_ = size;
    if (!widthChanged) {
        if (page_ && !busy_ && !page_->elsewhere)
            page_->container.setViewport(static_cast<int>(size.width), static_cast<int>(size.height));
        return;
    }
    layout();
}

graphics::Size HtmlEngine::contentSize() const {
    if (!page_) return {viewport_.width, 0};
    return {std::max<double>(viewport_.width, laidOutSize_.width), laidOutSize_.height};
}

bool HtmlEngine::showsPlainText() const { return page_ && page_->plainText; }

int HtmlEngine::givenUpLayouts() { return g_givenUp.load(); }

void HtmlEngine::setLayoutObserver(std::function<void(const HtmlLayoutRecord&)> observer) {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
}

namespace {

void drawPage(HtmlPage& page, cairo_t* cr, const graphics::Rect& visible) {
    litehtml::position clip(static_cast<int>(std::floor(visible.x())), static_cast<int>(std::floor(visible.y())),
                            static_cast<int>(std::ceil(visible.width())) + 1,
                            static_cast<int>(std::ceil(visible.height())) + 1);
    page.document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
}

}  // namespace

void HtmlEngine::paint(cairo_t* cr, const graphics::Rect& visible) {
    layout();
    if (!page_ || busy_) return;
    // A workers' page is drawn here only when none has it (the view asks them instead).
    std::unique_lock<std::mutex> lock(page_->use, std::defer_lock);
    if (page_->elsewhere && !lock.try_lock()) return;
    drawPage(*page_, cr, visible);
}

bool HtmlEngine::paintsElsewhere() const { return page_ && !busy_ && page_->elsewhere; }

void HtmlEngine::paintElsewhere(const PaintRequest& request, std::weak_ptr<const void> ticket,
                                std::function<void(cairo_surface_t*)> done) {
    layout();
    if (!page_ || busy_ || request.pixelWidth <= 0 || request.pixelHeight <= 0) {
        done(nullptr);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    auto work = [page = page_, request, ticket, alive, done = std::move(done)]() mutable {
        cairo_surface_t* image = nullptr;
        {
            // A page being laid out again is not waited for: its change brings a new request.
            // Anyone else has it for a moment only (a tap looking for its link).
            std::unique_lock<std::mutex> lock(page->use, std::defer_lock);
            while (!page->relayingOut && !lock.try_lock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (lock) {
                image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, request.pixelWidth, request.pixelHeight);
                if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
                    cairo_surface_destroy(image);
                    image = nullptr;
                }
            }
            if (image) {
                cairo_t* cr = cairo_create(image);
                cairo_scale(cr, request.scaleX, request.scaleY);
                cairo_translate(cr, -request.content.x(), -request.content.y());
                drawPage(*page, cr, request.content);
                cairo_destroy(cr);
                cairo_surface_flush(image);
            }
        }
        page.reset();  // the last holder frees it here, not on the main thread
        foundation::RunLoop::main().post([image, ticket, alive, done = std::move(done)]() mutable {
            if (alive.expired() || ticket.expired()) {
                if (image) cairo_surface_destroy(image);
                return;
            }
            done(image);
        });
    };
    sideQueue().add(std::move(work), ticket);
}

// The link under the point, found by walking up from the element there. The layout
// engine's own mouse handling would set hover and active states, and a page whose style
// sheet names them is laid out again on every tap.
std::string HtmlEngine::linkAt(graphics::Point p) const {
    if (!page_ || busy_ || !page_->document || !page_->document->root()) return {};
    std::unique_lock<std::mutex> lock(page_->use, std::defer_lock);
    if (page_->elsewhere && !lock.try_lock()) return {};  // being drawn: a tap now finds nothing
    int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    for (auto el = page_->document->root()->get_element_by_point(x, y, x, y); el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && std::strcmp(tag, "a") == 0) {
            const char* href = el->get_attr("href");
            if (href) return href;
        }
    }
    return {};
}

void HtmlEngine::pointerDown(graphics::Point p) { pressedLink_ = linkAt(p); }

void HtmlEngine::pointerUp(graphics::Point p) {
    std::string pressed = std::exchange(pressedLink_, {});
    if (pressed.empty() || linkAt(p) != pressed) return;
    followLink(pressed);
}

void HtmlEngine::pointerCancelled() { pressedLink_.clear(); }

void HtmlEngine::followLink(const std::string& href) {
    URL url = URL::withString(href, page_->container.baseURL());
    if (url.isEmpty()) return;  // a relative link on a page without a base leads nowhere
    URL here = request().url;
    if (!url.fragment().empty() && url.withoutFragment() == here.withoutFragment()) {
        // A place on this page: asked like every navigation, then nothing to load.
        if (client_) client_->engineShouldStartLoad(URLRequest{url}, NavigationType::LinkClicked);
        return;
    }
    navigate(Entry{url, false, {}}, NavigationType::LinkClicked, true);
}

double HtmlEngine::anchorOffset(const std::string& name) {
    if (!page_ || busy_ || name.empty()) return -1;
    std::unique_lock<std::mutex> lock(page_->use, std::defer_lock);
    if (page_->elsewhere && !lock.try_lock()) return -1;
    for (const char* attr : {"id", "name"}) {
        std::string selector = std::string("[") + attr + "=\"" + name + "\"]";
        if (name.find_first_of("\"\\") != std::string::npos) return -1;
        if (auto el = page_->document->root()->select_one(selector)) return el->get_placement().y;
    }
    return -1;
}

std::string HtmlEngine::title() const { return title_; }

}  // namespace web
