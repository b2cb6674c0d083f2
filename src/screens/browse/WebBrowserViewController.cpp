/*
 * Runs a browser panel on the video site: a toolbar with back, forward, reload, a movie-id field,
 * a keyword/tag switch with a search bar, a download menu and a shortcut menu, above a web view.
 * Each finished page is checked for a logged-in state. A logged-out page starts one login in a
 * worker with the stored account, followed by a reload; if the reloaded page is still logged out,
 * a login error is set and no further login is tried until the home page is loaded again. On a
 * logged-in page, injected script reads the movie id from the page address, and the id enables the
 * download menu. Its two choices either queue a download or fetch the stream and comments for a
 * full-screen player registered with the app delegate; each worker hands its result back on the
 * main thread.
 */
#include "screens/browse/WebBrowserViewController.h"

#include "core/ServiceRecords.h"
#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "core/extends/ImageShrinking.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Application.h"
#include "platform/web/URLCache.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/movie/MovieActions.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "screens/shell/LoadingViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ViewExtensions.h"

using foundation::Value;
using graphics::Rect;

namespace {

// The web view starts this far down and is this much shorter than the panel.
constexpr double kToolbarHeight = 44;
// Width given to each of the four glyph buttons so the whole bar fits the panel.
constexpr double kGlyphButtonWidth = 32;

// Each message gets a fresh LoadingViewController that shows it as a fading view.
void fadeOut(const std::string& text) { std::make_shared<LoadingViewController>()->showFadeOutView(text); }

// Inside a single-quoted script string holding a regular expression: every character the
// expression would read as an operator is matched literally ("\\." in the script is "\."
// in the string, a literal dot in the expression).
std::string literalPattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A slash of the site address, for instance, becomes \\/ in the script text.
        if (std::string_view(".^$*+?()[]{}|\\/").find(c) != std::string_view::npos) out += "\\\\";
        // A single quote gets one backslash so it does not end the script string.
        if (c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::shared_ptr<graphics::Image> segmentIcon(const char* name) {
    return imageByShrinkingWithSize(imageNamedWithColor(name, graphics::Color::whiteColor()), {20, 20});
}

// Only the first occurrence is replaced, and the text is left unchanged when it holds none; each
// script here holds a single %@.
void replaceFirst(std::string& text, const std::string& what, const std::string& with) {
    if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

// Players for direct play come from the platform's default factory; the other constructor takes
// any factory.
WebBrowserViewController::WebBrowserViewController() : makePlayer_(media::makeMoviePlayer) {}

WebBrowserViewController::WebBrowserViewController(PlayerFactory makePlayer) : makePlayer_(std::move(makePlayer)) {}

WebBrowserViewController::~WebBrowserViewController() {
    // The web view may outlive the browser for a moment (a hand-back in flight).
    if (webView_) webView_->setDelegate({});
    // Leave no registration of a player that goes with this browser.
    if (player_) {
        if (auto app = OrnivoAppDelegate::shared();
            app && app->playingNicoMoviePlayer() == std::static_pointer_cast<ActivePlayer>(player_))
            app->removeNicoMoviePlayer();
    }
}

// Needs the browser to be owned by a shared_ptr, since shared_from_this needs one.
std::shared_ptr<WebBrowserViewController> WebBrowserViewController::self() {
    return std::static_pointer_cast<WebBrowserViewController>(shared_from_this());
}

// The keys "download" and "play" are what menuChosen dispatches on.
std::vector<OptionListItem> WebBrowserViewController::downloadMenu() {
    return {{"ダウンロードする", "download"}, {"直接再生する", "play"}};
}

// The shortcut keys are full site addresses, loaded as they are, except "login", which loads the
// home page so that a login can be tried again.
std::vector<OptionListItem> WebBrowserViewController::shortcutMenu() {
    const std::string site = ServiceURLs::ServiceSiteURL();
    return {{"ランキング", site + "/ranking"},
            {"マイリスト", site + "/my/mylist"},
            {"マイページ", site + "/my/"},
            {"再ログイン(トップページ)", "login"}};
}

// The script returns the first path part after /watch/ when the page address starts with the site
// address, ignoring letter case; "?", "#" or "/" ends that part. A page at the site address plus
// /watch/12345?x=1 gives 12345, and any other page gives an empty string.
std::string WebBrowserViewController::movieIdScript() {
    std::string script =
        "(function(){var re = new RegExp('^%@/watch/([^?#/]+)', 'i');if (document.URL.match(re)) {return "
        "RegExp.$1;}else return '';})()";
    // The site address goes in escaped, so its dots and slashes match themselves.
    replaceFirst(script, "%@", literalPattern(ServiceURLs::ServiceSiteURL()));
    return script;
}

// When the page has an element with id flvplayer_container, its content becomes the notice in
// large bold type; otherwise nothing changes.
std::string WebBrowserViewController::noticeScript(const std::string& notice) {
    std::string script =
        "(function(){var swf = document.getElementById('flvplayer_container');if (swf != undefined) "
        "{swf.innerHTML = '<div style=\"margin-top:50px;font-size:36px;font-weight:bold;\">%@</div>';}})()";
    // The notice goes in unescaped, so it must not hold a single quote; none of the three from
    // noticeForMovieId does.
    replaceFirst(script, "%@", notice);
    return script;
}

// An empty id cannot be downloaded, an id starting with "nm" (such as "nm100") gets the movie
// maker notice, and any other id is reported as downloadable.
std::string WebBrowserViewController::noticeForMovieId(const std::string& movieId) {
    if (movieId.empty()) return "この動画はダウンロードできません";
    if (movieId.rfind("nm", 0) == 0) return "ニコニコムービーメーカーの動画は対応していません";
    return "ダウンロードできます<br />※一部の動画では直接再生できない場合があります";
}

// ---- set-up ----

void WebBrowserViewController::loadView() {
    // The panel's height follows the current orientation; its width is always kPanelWidth.
    const double height = UtilEx::sizeInOrientation().height;
    auto v = ui::View::make(Rect(0, 0, kPanelWidth, height));
    v->setBackgroundColor(graphics::Color::whiteColor());
    setView(v);

    // Held so the delegate pointers below can share ownership of the browser; the button actions
    // use only the weak pointer, so the toolbar does not keep the browser alive.
    auto keep = self();
    toolbar_ = ui::View::make<ui::Toolbar>(Rect(0, 0, kPanelWidth, kToolbarHeight));
    toolbar_->setBarStyle(ui::BarStyle::Black);
    std::weak_ptr<WebBrowserViewController> weak = keep;
    // Wraps a member function so that its button does nothing once the browser is gone.
    auto action = [weak](void (WebBrowserViewController::*fn)(ui::BarButtonItem&)) {
        return [weak, fn](ui::BarButtonItem& item) {
            if (auto s = weak.lock()) ((*s).*fn)(item);
        };
    };
    barButtonBack_ = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Rewind, [weak](ui::BarButtonItem&) {
        if (auto s = weak.lock()) s->webView_->goBack();
    });
    barButtonForward_ = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FastForward,
                                                          [weak](ui::BarButtonItem&) {
                                                              if (auto s = weak.lock()) s->webView_->goForward();
                                                          });
    // setReloadImage switches this item between reload and cancel images while a page loads,
    // matching what doReload then does.
    barButtonRelaod_ = ui::BarButtonItem::withImage("reload.png", ui::BarButtonItem::Style::Plain,
                                                    action(&WebBrowserViewController::doReload));
    // 30 high at y 7, which centres it in the 44-point bar; the switch below uses the same
    // placement.
    textFieldMovieId_ = ui::View::make<ui::TextField>(Rect(0, 7, 104, 30));
    textFieldMovieId_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    textFieldMovieId_->setPlaceholder("動画ID");
    textFieldMovieId_->setKeyboardType(ui::KeyboardType::URL);
    textFieldMovieId_->setReturnKeyType(ui::ReturnKeyType::Go);
    textFieldMovieId_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textFieldMovieId_->setDelegate(std::shared_ptr<ui::TextFieldDelegate>(keep, this));
    segmentedTarget_ = ui::View::make<ui::SegmentedControl>();
    segmentedTarget_->setFrame(Rect(0, 7, 76, 30));
    segmentedTarget_->setSegmentedControlStyle(ui::SegmentedControl::Style::Bar);
    searchBar_ = ui::View::make<ui::SearchBar>(Rect(0, 0, 150, kToolbarHeight));
    searchBar_->setPlaceholder("検索");
    // Its results-list button opens the sort order.
    searchBar_->setShowsSearchResultsButton(true);
    searchBar_->setDelegate(std::shared_ptr<ui::SearchBarDelegate>(keep, this));
    barButtonDownload_ = ui::BarButtonItem::withTitle("ダウンロード", ui::BarButtonItem::Style::Bordered,
                                                      action(&WebBrowserViewController::doDownload));
    barButtonShortcut_ = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Bookmarks,
                                                           action(&WebBrowserViewController::doShortcut));
    // Everything fits the panel's width: the glyph buttons narrow, the field and the bar short.
    for (auto* item : {&barButtonBack_, &barButtonForward_, &barButtonRelaod_, &barButtonShortcut_})
        (*item)->setWidth(kGlyphButtonWidth);
    // The flexible space pushes the switch, the search bar and the two menu buttons to the right
    // end.
    toolbar_->setItems({barButtonBack_, barButtonForward_, barButtonRelaod_,
                        ui::BarButtonItem::withCustomView(textFieldMovieId_),
                        ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FlexibleSpace),
                        ui::BarButtonItem::withCustomView(segmentedTarget_), ui::BarButtonItem::withCustomView(searchBar_),
                        barButtonDownload_, barButtonShortcut_});
    // The bar keeps to the top and the page fills the rest, whatever height the panel gets
    // when the device turns.
    toolbar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    v->addSubview(toolbar_);

    // Starts below the toolbar and takes the rest of the panel's height.
    webView_ = ui::View::make<web::WebView>(Rect(0, kToolbarHeight, kPanelWidth, height - kToolbarHeight));
    webView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    webView_->setScalesPageToFit(true);
    webView_->setDelegate(std::shared_ptr<web::WebViewDelegate>(keep, this));
    v->addSubview(webView_);
}

void WebBrowserViewController::viewDidLoad() {
    setTitle("ブラウザ");
    auto v = view();
    // The width is reset to kPanelWidth while the loaded height is kept.
    v->setFrame(Rect(0, 0, kPanelWidth, v->frame().size.height));
    isLoggedError_ = false;
    // Navigation and download stay disabled until a page finishes and, for download, until a
    // logged-in page shows a movie id.
    barButtonForward_->setEnabled(false);
    barButtonBack_->setEnabled(false);
    barButtonDownload_->setEnabled(false);
    // Rebuilds the toolbar so the disabled states show.
    showToolbarItems();
    // White icons of 20 × 20 at most, on segments of the dark bar's tint.
    segmentedTarget_->setTintColor(graphics::Color::darkGrayColor());
    segmentedTarget_->insertSegmentWithImage(segmentIcon("237-key.png"), 0);
    segmentedTarget_->insertSegmentWithImage(segmentIcon("14-tag.png"), 1);
    segmentedTarget_->setSelectedSegmentIndex(0);
    // The browser keeps its own sort key, apart from the "SORT_SEARCH" key of the results screen.
    conditionSort_ = UserConfig::getConfig("SORT_SEARCH_BROWSER").str();
    sortCategory_ = SearchMovieListViewController::sortCategory();
    // No player or comments from earlier are kept.
    player_.reset();
    movieComments_.clear();
    webView_->setDataDetectorTypes(web::DataDetectorNone);
    // Without a browser engine (a program without a window) no page can be shown: the home
    // page would only fail with a message over every screen.
    if (web::WebView::hasRemoteEngineFactory()) goHomePage();
}

void WebBrowserViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Leaving the panel closes the keyboard of both text inputs.
    searchBar_->resignFirstResponder();
    textFieldMovieId_->resignFirstResponder();
}

void WebBrowserViewController::goHomePage() {
    // Clearing the error lets the home page be checked again and a login be tried, which the
    // shortcut menu's "login" entry relies on.
    isLoggedError_ = false;
    loadURL(ServiceURLs::ServiceSiteURL() + "/video_top/");
}

void WebBrowserViewController::loadURL(const std::string& url) {
    webView()->loadRequest(web::URLRequest{web::URL(url)});
}

void WebBrowserViewController::setReloadImage(bool loading) {
    // The image changes first; the toolbar is then rebuilt so the change shows.
    barButtonRelaod_->setImageName(loading ? "cancel.png" : "reload.png");
    showToolbarItems();
}

void WebBrowserViewController::showToolbarItems() {
    // The toolbar's buttons are made from their items' state when the items are set.
    if (toolbar_) toolbar_->setItems(toolbar_->items());
}

// ---- loading ----

void WebBrowserViewController::webViewDidStartLoad(web::WebView&) {
    // A navigation of its own (not the reload after a login) may log in once again.
    if (reloadingAfterLogin_) reloadingAfterLogin_ = false;
    else loginTried_ = false;
    // Shows the network activity indicator; the finish and failure handlers hide it.
    ui::Application::shared().setNetworkActivityIndicatorVisible(true);
    setReloadImage(true);
}

void WebBrowserViewController::webViewDidFinishLoad(web::WebView& webView) {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    barButtonForward_->setEnabled(webView.canGoForward());
    barButtonBack_->setEnabled(webView.canGoBack());
    setReloadImage(false);
    web::URLCache::sharedURLCache().removeAllCachedResponses();

    const std::string page = webView.stringByEvaluatingJavaScriptFromString("document.body.innerHTML;");
    // Once a login error is set, every page is handled as logged in, so no further login is
    // started for it.
    if (WebRequest::isLoggedIn(Value(page)) || isLoggedError_) return handleLoggedInPage();
    // A page still logged out after this navigation's login: the login did not take.
    if (loginTried_) {
        isLoggedError_ = true;
        fadeOut("ログインエラー");
        return handleLoggedInPage();
    }
    // Trace of a logged-out page: loginTried_ false and no login running start a login; loggingIn_
    // keeps a second page from starting another one while the worker is still out.
    if (!loggingIn_) startAutomaticLogin();
}

void WebBrowserViewController::didFailLoadWithError(web::WebView&, const web::WebError& error) {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    setReloadImage(false);
    // A cancelled load, such as doReload stopping a page, shows no message.
    if (error.code == web::WebError::kCancelled) return;
    fadeOut(error.localizedDescription);
}

void WebBrowserViewController::doReload(ui::BarButtonItem&) {
    // The same button stops a page that is loading and reloads one that is not.
    if (webView()->isLoading()) webView_->stopLoading();
    else webView_->reload();
}

void WebBrowserViewController::handleLoggedInPage() {
    // The id goes into the field, and download is enabled only when there is one; the notice then
    // reports what can be done with this page.
    movieId_ = getMovieId();
    textFieldMovieId_->setText(movieId_);
    barButtonDownload_->setEnabled(!movieId_.empty());
    showToolbarItems();
    webView_->stringByEvaluatingJavaScriptFromString(noticeScript(noticeForMovieId(movieId_)));
}

std::string WebBrowserViewController::getMovieId() {
    std::string id = webView()->stringByEvaluatingJavaScriptFromString(movieIdScript());
    // Only a movie id (or a number) names a movie; anything else is no watch page of one.
    return UtilEx::isAcceptedMovieId(id) ? id : std::string();
}

// ---- automatic login ----

void WebBrowserViewController::startAutomaticLogin() {
    // loginTried_ is set first, so the page seen after the login's reload counts as this
    // navigation's second look; loggingIn_ blocks new attempts until finishAutomaticLogin.
    loginTried_ = true;
    loggingIn_ = true;
    auto box = std::make_shared<LoadingViewController>();
    box->showDialogView();
    Value account = UserConfig::getNicoAccount();
    // The request takes the stored account's USERNAME and PASSWORD entries.
    Value params = Value::dict({{RequestParams::username, account["USERNAME"]}, {RequestParams::password, account["PASSWORD"]}});
    // The login request runs off the main thread; the captures keep the browser and the dialog
    // alive until the result is handled.
    foundation::startWorker([screen = self(), box, params]() mutable {
        int answer = WebRequest::login(params);
        foundation::performOnMainThread(
            [&] {
                box->removeView();
                screen->finishAutomaticLogin(answer);
                // Resetting the captured pointers here lets the worker's references go on the main
                // thread.
                screen.reset();
                box.reset();
            },
            true);
    });
}

// On success, reloadingAfterLogin_ makes the reload's start keep loginTried_ set, so a reloaded
// page that is still logged out sets the error in webViewDidFinishLoad. Any other answer sets the
// error at once, with its own message for a locked account.
void WebBrowserViewController::finishAutomaticLogin(int answer) {
    loggingIn_ = false;
    if (answer == WEBREQUEST_LOGIN_OK) {
        reloadingAfterLogin_ = true;
        webView_->reload();
        fadeOut("ログイン成功");
    } else {
        isLoggedError_ = true;
        fadeOut(answer == WEBREQUEST_LOGIN_LOCK ? "ロックエラー" : "ログインエラー");
    }
}

// ---- search and movie-id field ----

void WebBrowserViewController::searchBarSearchButtonClicked(ui::SearchBar& searchBar) {
    const std::string base =
        ServiceURLs::ServiceSiteURL() + (segmentedTarget_->selectedSegmentIndex() == 1 ? "/tag/" : "/search/");
    // The encoded text follows the base address, and the stored sort key goes in as the query
    // ahead of page=1, so results always start at the first page.
    loadURL(base + UtilEx::stringByURLEncoding(searchBar.text()) + "?" + conditionSort_ + "&page=1");
    searchBar.resignFirstResponder();
}

bool WebBrowserViewController::textFieldShouldReturn(ui::TextField& textField) {
    const std::string& text = textField.text();
    loadURL(text.rfind("http://", 0) == 0 ? text : ServiceURLs::ServiceSiteURL() + "/watch/" + text);
    textField.resignFirstResponder();
    return true;
}

// ---- menus ----

std::shared_ptr<ui::PopoverController> WebBrowserViewController::presentMenu(int tag, std::vector<OptionListItem> rows,
                                                                             graphics::Size size,
                                                                             const ui::BarButtonItem& item) {
    // The list view's tag tells popoverControllerDidDismissPopover which menu was closed.
    auto list = std::make_shared<OptionListViewController>();
    list->setDataSource(std::move(rows));
    list->view()->setTag(tag);
    auto popover = ui::PopoverController::make(list);
    popover->setPopoverContentSize(size);
    popover->setDelegate(std::shared_ptr<ui::PopoverControllerDelegate>(self(), this));
    list->setPopoverController(popover);
    popover->presentFromBarButtonItem(item, ui::PopoverArrowAny, true);
    return popover;
}

void WebBrowserViewController::doDownload(ui::BarButtonItem& item) {
    // A second tap while the menu is showing is ignored.
    if (downloadPopover_ && downloadPopover_->isPopoverVisible()) return;
    // Sized for the two download choices.
    downloadPopover_ = presentMenu(kDownloadListTag, downloadMenu(), {170, 73}, item);
}

void WebBrowserViewController::doShortcut(ui::BarButtonItem& item) {
    if (shortcutPopover_ && shortcutPopover_->isPopoverVisible()) return;
    // Sized for the four shortcuts.
    shortcutPopover_ = presentMenu(kShortcutListTag, shortcutMenu(), {220, 143}, item);
}

void WebBrowserViewController::searchBarResultsListButtonClicked(ui::SearchBar& searchBar) {
    auto list = std::make_shared<OptionListViewController>();
    list->view()->setTag(kSortListTag);
    // The current sort key is shown as selected; a different choice is saved when the list closes.
    list->setSelectedKey(conditionSort_);
    list->setDataSource(sortCategory_);
    auto popover = ui::PopoverController::make(list);
    popover->setPopoverContentSize({260, 430});
    popover->setDelegate(std::shared_ptr<ui::PopoverControllerDelegate>(self(), this));
    list->setPopoverController(popover);
    // Points at the search bar itself, not at a toolbar item; this popover is not stored in a
    // member.
    popover->presentFromRect(searchBar.bounds(), &searchBar, ui::PopoverArrowAny, true);
}

void WebBrowserViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    auto keep = self();
    auto list = std::dynamic_pointer_cast<OptionListViewController>(popover.contentViewController());
    std::string chosen;
    int tag = 0;
    if (list) {
        tag = list->view()->tag();
        auto row = list->tableView()->indexPathForSelectedRow();
        const auto& rows = list->dataSource();
        // Closing a menu with no valid row selected sets the tag to 0, so nothing is done.
        if (row && row->row >= 0 && static_cast<size_t>(row->row) < rows.size()) chosen = rows[size_t(row->row)].key;
        else tag = 0;
    }
    // The menus are forgotten first: an action may open another one.
    downloadPopover_.reset();
    shortcutPopover_.reset();
    if (list) list->setPopoverController(nullptr);

    if (tag == kSortListTag) {
        // The key is saved only when the order actually changed.
        if (chosen != conditionSort_) {
            conditionSort_ = chosen;
            UserConfig::saveConfig("SORT_SEARCH_BROWSER", Value(chosen));
        }
    } else if (tag == kDownloadListTag || tag == kShortcutListTag) {
        // Both the download and the shortcut menus go through menuChosen.
        menuChosen(chosen);
    }
}

void WebBrowserViewController::menuChosen(const std::string& key) {
    // Every choice, shortcuts included, needs a stored account.
    if (!UserConfig::existsNicoAccount()) return fadeOut("アカウントが未設定です");
    if (key == "download") return doWebRequest();
    if (key == "play") return doDirectPlay();
    if (key == "login") return goHomePage();
    // The key must be one of the shortcut addresses; an unknown key does nothing.
    for (const OptionListItem& row : shortcutMenu())
        if (row.key == key && key != "login") return loadURL(key);
}

// ---- download and direct play ----

void WebBrowserViewController::doWebRequest() {
    auto box = std::make_shared<LoadingViewController>();
    box->showDialogView();
    // The id is copied when the worker starts, so the queued movie stays the same even if the page
    // changes during the fetch.
    foundation::startWorker([screen = self(), box, movieId = movieId_]() mutable {
        Value detail = MovieActions::fetchDownloadDetail(movieId);
        foundation::performOnMainThread(
            [&] {
                box->removeView();
                screen->movieDetail_ = detail;
                // The message shown is the one addDownloadTask returns for this movie.
                fadeOut(MovieActions::addDownloadTask(movieId, detail));
                screen.reset();
                box.reset();
            },
            true);
    });
}

void WebBrowserViewController::doDirectPlay() {
    auto box = std::make_shared<LoadingViewController>();
    box->showDialogView();
    // Nothing of an earlier direct play is used for this one.
    movieInfo_ = Value();
    movieComments_.clear();
    foundation::startWorker([screen = self(), box, movieId = movieId_]() mutable {
        // Both the fetch and the building of the comment set run in the worker.
        MovieActions::DirectPlay play = MovieActions::fetchDirectPlay(movieId);
        CommentSet comments = MovieActions::directPlayComments(play.comments);
        foundation::performOnMainThread(
            [&] {
                box->removeView();
                screen->movieDetail_ = play.movieDetail;
                screen->movieInfo_ = play.movieInfo;
                screen->movieComments_ = std::move(comments);
                std::string url;
                // An empty refusal means url was filled in and playback starts; otherwise the
                // refusal is shown and nothing plays.
                std::string refusal = MovieActions::directPlayRefusal(play, &url);
                if (!refusal.empty()) fadeOut(refusal);
                else screen->startDirectPlay(url);
                screen.reset();
                box.reset();
            },
            true);
    });
}

void WebBrowserViewController::dropPlayer() {
    if (!player_) return;
    // The app's registration is removed only when its playing player is this one.
    if (auto app = OrnivoAppDelegate::shared();
        app && app->playingNicoMoviePlayer() == std::static_pointer_cast<ActivePlayer>(player_))
        app->removeNicoMoviePlayer();
    player_->inactiveMovie();
    // Only a loaded player view is removed from its superview.
    if (player_->isViewLoaded()) player_->view()->removeFromSuperview();
    player_.reset();
}

void WebBrowserViewController::startDirectPlay(const std::string& url) {
    // Any earlier player is dropped first, so the browser has at most one.
    dropPlayer();
    player_ = std::make_shared<NicoMoviePlayerController>(makePlayer_);
    if (auto app = OrnivoAppDelegate::shared()) app->checkNicoMoviePlayer(player_);
    // Comments are set before full-screen mode and playback start.
    player_->setMovieComments(movieComments_);
    player_->fullScreenMode();
    player_->playMovieFromUrl(url);
}
