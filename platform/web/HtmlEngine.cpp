#include "platform/web/HtmlEngine.h"

#include <litehtml/litehtml.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/web/HtmlDocumentContainer.h"
#include "platform/web/HtmlStyleSheet.h"

namespace web {
namespace {

constexpr std::size_t kMaxPageBytes = 8 * 1024 * 1024;

bool readPage(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in.good() && !in.eof()) return false;
    if (ss.str().size() > kMaxPageBytes) return false;
    out = ss.str();
    return true;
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

}  // namespace

HtmlEngine::HtmlEngine()
    : context_(std::make_unique<litehtml::context>()), container_(std::make_unique<HtmlDocumentContainer>()) {
    context_->load_master_stylesheet(kHtmlDefaultStyleSheet);
}

HtmlEngine::~HtmlEngine() {
    // The document's fonts go back to the container, so the document goes first.
    document_.reset();
}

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
    navigate(Entry{url, true, html}, NavigationType::Other, true);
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
    std::string html;
    bool readable = true;
    if (entry.fromString) {
        html = entry.html;
    } else if (entry.url.isFileURL()) {
        readable = readPage(entry.url.path(), html);
    }  // about: pages are blank
    unsigned load = ++loads_;
    pending_ = load;
    if (client_) client_->engineDidStartLoad();
    if (pending_ != load) return;  // the client started another load meanwhile

    WebError failure;
    if (readable) {
        document_.reset();
        container_->setDocumentURL(entry.url.withoutFragment());
        html = keepEmptyLines(html);
        document_ = litehtml::document::createFromUTF8(html.c_str(), container_.get(), context_.get());
        laidOutWidth_ = -1;
        layout();
        if (client_) client_->engineContentChanged();
    } else {
        failure = WebError{WebError::kFileDoesNotExist, "NSURLErrorDomain", "ファイルが見つかりません。", entry.url};
    }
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

void HtmlEngine::layout() {
    if (!document_) return;
    int width = std::max(1, static_cast<int>(viewport_.width));
    container_->setViewport(width, static_cast<int>(viewport_.height));
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    document_->render(width);
}

void HtmlEngine::setViewportSize(graphics::Size size) {
    bool widthChanged = size.width != viewport_.width;
    viewport_ = size;
    if (!widthChanged) {
        container_->setViewport(static_cast<int>(size.width), static_cast<int>(size.height));
        return;
    }
    layout();
}

graphics::Size HtmlEngine::contentSize() const {
    if (!document_) return {viewport_.width, 0};
    return {std::max<double>(viewport_.width, document_->width()), static_cast<double>(document_->height())};
}

void HtmlEngine::paint(cairo_t* cr, const graphics::Rect& visible) {
    if (!document_) return;
    layout();
    litehtml::position clip(static_cast<int>(std::floor(visible.x())), static_cast<int>(std::floor(visible.y())),
                            static_cast<int>(std::ceil(visible.width())) + 1,
                            static_cast<int>(std::ceil(visible.height())) + 1);
    document_->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
}

void HtmlEngine::pointerDown(graphics::Point p) {
    if (!document_) return;
    litehtml::position::vector redraw;
    int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    document_->on_mouse_over(x, y, x, y, redraw);
    document_->on_lbutton_down(x, y, x, y, redraw);
    if (!redraw.empty() && client_) client_->engineContentChanged();
}

void HtmlEngine::pointerUp(graphics::Point p) {
    if (!document_) return;
    litehtml::position::vector redraw;
    int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    container_->takeClickedLink();
    document_->on_lbutton_up(x, y, x, y, redraw);
    document_->on_mouse_leave(redraw);
    std::string href = container_->takeClickedLink();
    if (!redraw.empty() && client_) client_->engineContentChanged();
    if (!href.empty()) followLink(href);
}

void HtmlEngine::pointerCancelled() {
    if (!document_) return;
    litehtml::position::vector redraw;
    document_->on_mouse_leave(redraw);
    if (!redraw.empty() && client_) client_->engineContentChanged();
}

void HtmlEngine::followLink(const std::string& href) {
    URL url = URL::withString(href, container_->baseURL());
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
    if (!document_ || name.empty()) return -1;
    for (const char* attr : {"id", "name"}) {
        std::string selector = std::string("[") + attr + "=\"" + name + "\"]";
        if (name.find_first_of("\"\\") != std::string::npos) return -1;
        if (auto el = document_->root()->select_one(selector)) return el->get_placement().y;
    }
    return -1;
}

std::string HtmlEngine::title() const { return container_->caption(); }

}  // namespace web
