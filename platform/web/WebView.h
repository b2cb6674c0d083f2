#pragma once
// The web view: a page in the view tree. HTML text and local files are laid out and drawn
// here (the HTML engine), so the page clips, slides and snapshots with its panel, and its
// content height is known as soon as it is loaded (sizeToFit). Remote pages go to the
// remote engine when the program has one (the window's browser engine); the view then
// hands its place to that engine's widget.
//
// The view scrolls its page (it is a scroll view whose content is the page). Every
// navigation asks the delegate's shouldStartLoadWithRequest first, the initial "about:"
// load of an HTML text included; starts, finishes and failures of the page's own loads
// reach the delegate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebViewDelegate.h"

namespace web {

// What the platform would turn into links by itself; our engines detect nothing.
enum DataDetectorTypes : unsigned { DataDetectorNone = 0, DataDetectorPhoneNumber = 1, DataDetectorLink = 2,
                                    DataDetectorAddress = 4, DataDetectorCalendarEvent = 8,
                                    DataDetectorAll = 0xffffffffu };

class WebView : public ui::ScrollView, private WebEngineClient {
public:
    // With the HTML engine.
    explicit WebView(const graphics::Rect& frame = {});
    // With a given engine (tests' scripted engines; the remote engine).
    WebView(const graphics::Rect& frame, std::unique_ptr<WebEngine> engine);
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    void loadRequest(const URLRequest& request);
    // The text shown as a page; links resolve against the base (none: "about:blank").
    void loadHTMLString(const std::string& html, const URL& baseURL = {});
    void reload();
    void stopLoading();
    bool isLoading() const;
    URLRequest request() const;
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    // The script's result as text; "" when there is none (the HTML engine runs no scripts).
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s);
    unsigned dataDetectorTypes() const { return dataDetectors_; }
    void setDataDetectorTypes(unsigned types) { dataDetectors_ = types; }

    // The page's size (at least the view's width), laid out at the view's width.
    graphics::Size sizeThatFits(graphics::Size size) const override;
    void layoutSubviews() override;

    // Draws the visible part of the page in the view's own coordinates (the renderer).
    void paint(cairo_t* cr);
    // Tiles are this many device pixels square.
    static constexpr int kTilePixels = 256;
    // What all web views keep of drawn pages: a screen of 2048 × 2048 pixels.
    static constexpr std::size_t kMaxTilePixels = std::size_t(2048) * 2048;
    // The pixels of the drawn tiles this view keeps, and all views together.
    std::size_t keptPixels() const;
    // Tiles asked of a worker and not yet come.
    std::size_t pendingTiles() const;
    static std::size_t allKeptPixels();
    // After each drawing of a tree: views it did not draw and that the window cannot show
    // let their tiles go.
    static void treeDrawn();
    WebEngine& engine() const { return *engine_; }
    // The zoom of a page scaled to fit (1 otherwise).
    double pageScale() const;

    // Where remote pages go: the program installs its browser engine; none (the default)
    // makes remote loads fail with WebError::kUnsupportedURL. The user agent of a new
    // remote engine is the user defaults' "UserAgent".
    using EngineFactory = std::function<std::unique_ptr<WebEngine>()>;
    static void setRemoteEngineFactory(EngineFactory factory);
    static bool hasRemoteEngineFactory();

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    void adopt(std::unique_ptr<WebEngine> engine);
    void syncViewport() const;
    graphics::Point contentPoint(const ui::TouchSet& touches) const;

    // WebEngineClient
    bool engineShouldStartLoad(const URLRequest& request, NavigationType type) override;
    void engineDidStartLoad() override;
    void engineDidFinishLoad() override;
    void engineDidFailLoad(const WebError& error) override;
    void engineContentChanged() override;
    bool engineHandOff(const URLRequest& request) override;

    // The page is drawn in tiles of the content at the device's scale, only those that lie
    // in the visible part of the window, and kept while nothing changed: a table that scrolls
    // past a description draws only the strip that comes in. Tiles off screen are let go, and
    // all web views together keep at most kMaxTilePixels.
    struct Tile;
    std::vector<Tile> tiles_;
    unsigned contentGeneration_ = 0;
    std::uint64_t lastPaint_ = 0;
    unsigned tileGeneration_ = 0;
    double tileScaleX_ = 0, tileScaleY_ = 0, tilePageScale_ = 0;
    void dropTiles();
    static std::size_t committedPixels();
    static bool roomForTile(std::uint64_t paint);
    void tileDrawn(int col, int row, unsigned generation, cairo_surface_t* image);
    graphics::Rect visibleInWindow() const;
    std::unique_ptr<WebEngine> engine_;
    std::weak_ptr<WebViewDelegate> delegate_;
    bool scalesPageToFit_ = false;
    unsigned dataDetectors_ = DataDetectorAll;
    bool pressed_ = false;
    graphics::Point pressPoint_;
    // A remote load already allowed by the delegate before the hand-off, not asked twice.
    std::string handedOff_;
};

}  // namespace web
