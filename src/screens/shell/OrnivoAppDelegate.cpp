/*
 * Runs the application's life cycle. At start-up it seeds the folder store, registers the
 * defaults, resumes tasks and shows the root controller. When the app goes to the background it
 * starts a badge countdown, which a background task keeps alive. The URL scheme opens a movie page
 * in the search section. The countdown state lives in backgroundTask_ and backgroundTimer_, which
 * didEnterBackground, endCountdown, onBackgroundCheck and backgroundTaskExpired share. At most one
 * player is tracked as active, through a weak pointer.
 */
#include "screens/shell/OrnivoAppDelegate.h"

#include <filesystem>

#include "core/DataManager.h"
#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/models/MovieFolder.h"
#include "engine/DataWrapper.h"
#include "engine/TaskManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/shell/ShellTags.h"


namespace fs = std::filesystem;
using foundation::Value;

namespace {

// Saves the context. A failure is only logged, and the caller goes on as if the insert had been
// stored.
void saveFolder(store::ManagedObjectContext& context) {
    store::Error error;
    if (!context.save(&error)) foundation::logLine("moMovieFolder db error. - " + error.description());
}

// Inserts one folder row and saves it at once, so each folder is committed on its own. If the
// store cannot make the object, nothing is saved.
void insertFolder(store::ManagedObjectContext& context, const std::string& path, int sortIndex, bool isSystem) {
    auto folder = context.insert<MovieFolder>("MovieFolder");
    if (!folder) return;
    folder->setSortIndex(sortIndex);
    folder->setIsSystem(isSystem);
    folder->setCreatedAt(foundation::Date::now());
    folder->setPath(path);
    saveFolder(context);
}

// Returns the value of one hex digit in either case, or -1 for any other character. percentDecoded
// reads -1 as "not an escape".
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns each %XY that has two hex digits into the byte XY. A '%' without two hex digits after it
// is kept as it is. For example, "a%2Fb" becomes "a/b" and "100%" stays "100%".
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The test i + 2 < size ensures both digits exist. A '%' in either of the last two places
        // is copied literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits just consumed; the loop's ++i then steps past the whole
                // escape.
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Holds the pieces of a URL. path stays empty when no '/' follows the host.
struct ParsedURL {
    std::string scheme, host, path;
};

// scheme://host/path?query#fragment; the path keeps its leading "/" and is decoded.
std::optional<ParsedURL> parseURL(const std::string& url) {
    // A string without "://" is not taken as a URL at all.
    auto sep = url.find("://");
    if (sep == std::string::npos) return std::nullopt;
    ParsedURL u;
    u.scheme = url.substr(0, sep);
    std::string rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto slash = rest.find('/');
    u.host = rest.substr(0, slash);
    // Decoding happens only after the host and path are split, so an encoded %2F stays inside the
    // path instead of ending the host.
    if (slash != std::string::npos) u.path = percentDecoded(rest.substr(slash));
    return u;
}

}  // namespace

// Null when the application's delegate is of some other type.
std::shared_ptr<OrnivoAppDelegate> OrnivoAppDelegate::shared() {
    return std::dynamic_pointer_cast<OrnivoAppDelegate>(ui::Application::shared().delegatePointer());
}

// Null when there is no shared delegate of this type, no window, or no root controller yet.
std::shared_ptr<ui::View> OrnivoAppDelegate::rootView() {
    auto d = shared();
    if (!d || !d->window_) return nullptr;
    auto root = d->window_->rootViewController();
    return root ? root->view() : nullptr;
}

OrnivoAppDelegate::OrnivoAppDelegate()
    : window_(ui::View::make<EventInterceptWindow>()), viewController_(std::make_shared<OrnivoViewController>()) {}

// Both accessors go through the root controller's accessors, which load its view first. The side
// bar and the container therefore exist once these return.
std::shared_ptr<SlideViewController> OrnivoAppDelegate::slideViewController() const {
    return viewController_->slideViewController();
}

std::shared_ptr<SideBarTableViewController> OrnivoAppDelegate::sideBarTableViewController() const {
    return viewController_->sideBarTableViewController();
}

// User defaults are created before any config value is read. The folder store is seeded before the
// root controller is shown, and the window is given its root controller before it is made the
// touch-intercept target.
bool OrnivoAppDelegate::didFinishLaunching(ui::Application&, const Value&) {
    UserConfig::createUserDefaults();
    UserConfig::updateIdleTimerDisabled();
    // Seeding is skipped when the store gives no "Folder" context.
    if (auto context = DataManager::sharedManager().managedObjectContext(std::string("Folder")))
        createDefaultDatas(*context, UtilEx::cachesDirectory());
    // This flag is reset at every launch, so the side-bar menu hint in didAddSlideViewController
    // can appear once per launch.
    UserConfig::saveConfig("ALERT_SIDEBAR_POPUP", Value(false));
    // No HTTP answer is cached: the HTTP client keeps no cache of its own, so nothing is
    // installed here.
    foundation::UserDefaults::standard()->registerDefaults(foundation::Dictionary{{"UserAgent", Value(std::string(ServiceURLs::DesktopUserAgent))}});
    // Resumes the task manager's tasks before any screen is shown.
    TaskManager::sharedManager().resumeTask();
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();
    // This aliasing pointer shares ownership with viewController_ but points at its
    // EventInterceptWindowDelegate base, so the window keeps the controller alive.
    window_->setEventInterceptDelegate(std::shared_ptr<EventInterceptWindowDelegate>(viewController_, viewController_.get()));
    return true;
}

// Does its work only when the system-folder lookup succeeds and finds nothing. It then creates the
// three system folders with sort indexes 0, 1 and 2, and adopts each subdirectory of caches/Movies
// as a user folder.
void OrnivoAppDelegate::createDefaultDatas(store::ManagedObjectContext& context, const std::string& caches) {
    store::Error error;
    auto existing = context.fetchTemplate("findSystemFolder", Value(), &error);
    if (error) {
        foundation::logLine("moMovieFolder db error. - " + error.description());
        return;
    }
    if (!existing.empty()) return;
    // Index 0 is ".all", which has no directory. Indexes 1 and 2 become "Movies/Downloaded" and
    // "Movies/Encoded" under caches and are created if missing. A directory error is swallowed by
    // the error_code, and the row is inserted anyway.
    const char* names[] = {".all", "Downloaded", "Encoded"};
    for (int i = 0; i < 3; ++i) {
        std::string path = i == 0 ? std::string(names[0]) : std::string("Movies/") + names[i];
        if (i > 0) {
            std::error_code ec;
            fs::path dir = fs::path(caches) / path;
            if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
        }
        insertFolder(context, path, i, true);
    }
    // Directories already under Movies become user folders (files do not).
    std::error_code ec;
    // An error opening or advancing the iterator ends the walk quietly. All names are collected
    // before any insert runs.
    fs::directory_iterator it(fs::path(caches) / "Movies", ec), end;
    std::vector<std::string> names2;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Symlinks are skipped even when they point at a directory. A type-check error counts as
        // "not a directory".
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) names2.push_back(it->path().filename().string());
    }
    // Downloaded and Encoded, just inserted, are found by the path lookup and skipped, so they are
    // not added twice. A lookup error also skips the name. Every user folder gets sort index 0.
    for (const auto& name : names2) {
        std::string path = "Movies/" + name;
        store::Error lookupError;
        auto found = context.fetchTemplate("findByFolderPath", Value(foundation::Dictionary{{"folderPath", Value(path)}}),
                                           &lookupError);
        if (lookupError || !found.empty()) continue;
        insertFolder(context, path, 0, false);
    }
}

// Does nothing without multitasking. With the badge setting off, any countdown timer is stopped
// and the badge is cleared, and no background task is begun.
void OrnivoAppDelegate::didEnterBackground(ui::Application& app) {
    if (!app.isMultitaskingSupported()) return;
    if (!UserConfig::getConfig("SHOW_ICON_BADGE").boolValue()) {
        if (backgroundTimer_) backgroundTimer_->invalidate();
        backgroundTimer_.reset();
        app.setApplicationIconBadgeNumber(0);
        return;
    }
    // Ends any earlier countdown, along with its background task, before starting a new one, so
    // only one timer and one task are held.
    endCountdown();
    // The badge starts at kBadgeStart, and onBackgroundCheck takes one off every kBadgeTick
    // seconds: 10, 9, and so on down to 0 after ten ticks.
    app.setApplicationIconBadgeNumber(kBadgeStart);
    // Weak captures let the timer and the expiry handler fire after the delegate is gone without
    // keeping it alive.
    std::weak_ptr<OrnivoAppDelegate> weak = shared_from_this();
    // The handler learns its own task's identifier, so that it ends only that task.
    auto id = std::make_shared<ui::Application::BackgroundTaskIdentifier>(ui::Application::kInvalidBackgroundTask);
    backgroundTask_ = app.beginBackgroundTask([weak, id] {
        // The expiry is handled on the main run loop rather than inside the system's handler.
        foundation::RunLoop::main().post([weak, id] {
            if (auto self = weak.lock()) self->backgroundTaskExpired(*id);
        });
    });
    *id = backgroundTask_;
    // A repeating timer, which onBackgroundCheck stops once the badge reaches zero.
    backgroundTimer_ = foundation::Timer::scheduled(kBadgeTick, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->onBackgroundCheck();
    });
}

// Stops the timer and ends the current background task, then marks the task invalid so it is never
// ended twice. The badge number is left unchanged.
void OrnivoAppDelegate::endCountdown() {
    if (backgroundTimer_) backgroundTimer_->invalidate();
    backgroundTimer_.reset();
    if (backgroundTask_ != ui::Application::kInvalidBackgroundTask) {
        ui::Application::shared().endBackgroundTask(backgroundTask_);
        backgroundTask_ = ui::Application::kInvalidBackgroundTask;
    }
}

// Takes one off the badge and stops the timer at zero. The background task stays open until it
// expires or a new countdown replaces it.
void OrnivoAppDelegate::onBackgroundCheck() {
    auto& app = ui::Application::shared();
    int badge = app.applicationIconBadgeNumber() - 1;
    app.setApplicationIconBadgeNumber(badge);
    if (badge == 0) {
        if (backgroundTimer_) backgroundTimer_->invalidate();
        backgroundTimer_.reset();
    }
}

void OrnivoAppDelegate::backgroundTaskExpired(ui::Application::BackgroundTaskIdentifier expired) {
    auto& app = ui::Application::shared();
    // An invalid id means the handler's id was never stored, so there is nothing to end.
    if (expired == ui::Application::kInvalidBackgroundTask) return;
    if (expired != backgroundTask_) {
        // A task of an earlier countdown, already replaced: end just that one.
        app.endBackgroundTask(expired);
        return;
    }
    // For the current task: clears the badge, stops the timer, ends the task and marks it invalid.
    app.setApplicationIconBadgeNumber(0);
    if (backgroundTimer_) backgroundTimer_->invalidate();
    backgroundTimer_.reset();
    app.endBackgroundTask(backgroundTask_);
    backgroundTask_ = ui::Application::kInvalidBackgroundTask;
}

// Clears the badge. Finished tasks are deleted only when the AUTOREMOVE_TASK setting is on.
void OrnivoAppDelegate::willTerminate(ui::Application& app) {
    app.setApplicationIconBadgeNumber(0);
    if (UserConfig::getConfig("AUTOREMOVE_TASK").boolValue()) DataWrapper::deleteFinishedTask();
}

// useWebRequest is called before the page is returned, so the page is set to load from the service
// before it is shown.
std::shared_ptr<ui::ViewController> OrnivoAppDelegate::makeMoviePage(const std::string& movieId, const std::string& title) {
    auto page = std::make_shared<MovieDetailViewController>(ui::TableViewStyle::Grouped);
    page->setMovieId(movieId);
    page->setTitle(title);
    page->useWebRequest();
    return page;
}

bool OrnivoAppDelegate::openURL(ui::Application&, const std::string& url, const std::string&, const Value&) {
    auto u = parseURL(url);
    if (!u || u->scheme != "ornivo" || u->host != "play") return false;
    // A size under 2 means there is no character after the leading '/'.
    if (u->path.size() < 2) return false;
    std::string movieId = u->path.substr(1);
    // The scheme opens only sm/nm/so ids, held to the length that every other gate allows.
    if (movieId.size() > UtilEx::kMaxMovieIdLength || !UtilEx::isMovieId(std::string_view(movieId))) return false;
    auto slide = slideViewController();
    // The switch is a tap on the search row; while search is the section shown, such a tap
    // would open its panel menu over the page being handed over, so there is nothing to switch.
    if (slide->currentGroupTag() != GROUP_TAG_SEARCH)
        sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_SEARCH);
    // Pushes the page onto the search group, passing true, with a title built from the id.
    slide->addSlideViewController(makeMoviePage(movieId, "URLスキーム(" + movieId + ")"), GROUP_TAG_SEARCH, true);
    return true;
}

// Makes the previously active player, if still alive, inactive before the new one is recorded, so
// only one is active. Passing the same player again makes it inactive and then records it again.
void OrnivoAppDelegate::checkNicoMoviePlayer(const std::shared_ptr<ActivePlayer>& player) {
    if (auto previous = playingNicoMoviePlayer_.lock()) previous->inactiveMovie();
    playingNicoMoviePlayer_ = player;
}
