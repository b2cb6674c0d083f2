/*
 * Drives the movie page: a grouped table under a header with the thumbnail, the title, and either
 * the player or a message. The page is filled either from the service (useWebRequest) or from the
 * stored movie (useLocalData); each runs on a worker and returns to the main thread to set
 * movieDetail_, set the completed flags, build the header and reload. The same flags decide the
 * sections, the action rows and their text, and what a tap does. The description's web view is
 * built with the header, placed into row 5 of section 1, and sends its links to the page's own
 * screens.
 */
#include "screens/movie/MovieDetailViewController.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/ServiceText.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "core/extends/PerformBlocks.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieTag.h"
#include "engine/DataWrapper.h"
#include "engine/TaskRecord.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextServices.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/NamedImages.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Pasteboard.h"
#include "screens/browse/ListScreenViewController.h"
#include "screens/browse/MyListViewController.h"
#include "screens/browse/SearchMovieListViewController.h"
#include "screens/browse/WebBrowserViewController.h"
#include "screens/movie/MovieDetailStatsCell.h"
#include "screens/movie/MovieActions.h"
#include "screens/movie/MovieDetailTextCell.h"
#include "screens/movie/MoviePanes.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "screens/shell/BackgroundWork.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/LoadingViewController.h"
#include "screens/shell/OptionListViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/ViewExtensions.h"

using foundation::Value;
using graphics::Color;
using graphics::Rect;

namespace {

// Messages shown in the fade-out box by showMessage; the queue messages follow the task manager's
// answer.
const char* const kFailed = "取得失敗";
const char* const kQueued = "タスクに登録しました";
const char* const kAlreadyQueued = "すでに登録されています";
// The "%@" marks where the description goes.
const char* const kDescriptionFrame = "<div style='font-family:Helvetica;font-size:13px'>%@</div>";
const char* const kDateShown = "YYYY/MM/dd HH:mm";

// The page grey used by the table background and by every header label, so the labels blend into
// the page.
const Color kPageGrey(0.88, 0.88, 0.88, 1);

// Replaces only the first "%@". Example: the pattern "a%@b%@" with "1" gives "a1b%@".
std::string format1(const std::string& pattern, const std::string& value) {
    std::string out = pattern;
    auto at = out.find("%@");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// The part of the address after its scheme, so that "https" links read as "http" ones.
std::string withoutScheme(const std::string& url) {
    auto sep = url.find("://");
    return sep == std::string::npos ? url : url.substr(sep + 3);
}

// The text after "<site><prefix>", cut at "?", "#" or "/"; none when the link is elsewhere.
std::optional<std::string> linkedName(const std::string& url, const std::string& prefix) {
    const std::string head = withoutScheme(ServiceURLs::ServiceSiteURL()) + prefix;
    const std::string rest = withoutScheme(url);
    if (rest.rfind(head, 0) != 0) return std::nullopt;
    std::string name = rest.substr(head.size());
    return name.substr(0, name.find_first_of("?#/"));
}

bool allDigits(const std::string& s) {
    // The empty string is refused, and the cast to unsigned char keeps isdigit defined for bytes
    // above 127.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

Value account() { return UserConfig::getNicoAccount(); }

void sortByVpos(CommentSet& comments) {
    // The sort is stable, so comments that compare equal keep their stored order.
    std::stable_sort(comments.begin(), comments.end(),
                     [](const auto& a, const auto& b) { return a->sortComments(*b) < 0; });
}

// Example: a numeric 1234 is first turned into the string "1234" and then formatted. Any other
// kind formats the empty string.
std::string countText(const Value& v) {
    if (v.isString()) return UtilEx::numberFormatFromString(v.str());
    if (v.isNumber()) return UtilEx::numberFormatFromString(std::to_string(v.intValue()));
    return UtilEx::numberFormatFromString("");
}

// The stored record as the page reads it (counts as text, the length as hh:mm:ss); the
// thumbnail and the cache state are added by the loader.
Value storedThumbInfo(const MovieDetail& movie) {
    Value record = Value::dict();
    record.set(ThumbInfo::view_counter, std::to_string(movie.viewCounter()));
    record.set(ThumbInfo::mylist_counter, std::to_string(movie.mylistCounter()));
    record.set(ThumbInfo::comment_num, std::to_string(movie.commentNum()));
    record.set(ThumbInfo::title, movie.title());
    record.set(ThumbInfo::description, movie.movieDescription());
    const long long s = movie.length();
    char length[32];
    // Example: 3725 seconds gives "01:02:05". The hours are not wrapped, so 100 hours shows as
    // "100:00:00".
    std::snprintf(length, sizeof length, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    record.set(ThumbInfo::length, std::string(length));
    if (auto first = movie.firstRetrieve()) record.set(ThumbInfo::first_retrieve, *first);
    Value tags = Value::array();
    for (const auto& tag : movie.tags()) tags.append(Value(tag));
    record.set(ThumbInfo::tags, tags);
    if (!movie.moviePath().empty()) record.set(ThumbInfo::moviePath, movie.moviePath());
    if (auto date = movie.commentDate()) record.set(ThumbInfo::commentDate, *date);
    return record;
}

std::shared_ptr<ui::Label> headerLabel(const Rect& frame, const std::string& text, int lines) {
    auto label = ui::View::make<ui::Label>(frame);
    label->setFont(graphics::Font::boldSystemFontOfSize(14));
    label->setTextColor(Color::darkGrayColor());
    label->setBackgroundColor(kPageGrey);
    label->setNumberOfLines(lines);
    label->setText(text);
    return label;
}

std::shared_ptr<ui::ViewController> makeTagSearchScreen(const std::string& tag) {
    auto search = std::make_shared<SearchMovieListViewController>();
    search->setTitle(format1("%@タグ", tag));
    search->setSearchText(tag);
    // Segment 1 is assumed to be the search screen's tag search.
    search->setSelectedSegmentIndex(1);
    return search;
}

std::shared_ptr<ui::ViewController> makeUserMyListScreen(const std::string& groupId) {
    auto mylist = std::make_shared<MyListViewController>();
    mylist->setUserMylist(true);
    mylist->setGroupId(groupId);
    // The title shows the group id.
    mylist->setTitle(format1("マイリスト(%@)", groupId));
    return mylist;
}

}  // namespace

// ---- creation ----

MovieDetailViewController::MovieDetailViewController(ui::TableViewStyle style, media::MoviePlayerFactory makePlayer)
    : TableViewController(style), makePlayer_(std::move(makePlayer)) {}

MovieDetailViewController::~MovieDetailViewController() {
    // The web view's delegate is cleared so that the view cannot call back into a page being
    // destroyed.
    if (webViewDescription_) webViewDescription_->setDelegate({});
    if (auto delegate = OrnivoAppDelegate::shared()) {
        auto playing = delegate->playingNicoMoviePlayer();
        // The app-wide player is removed only when it is this page's own player.
        if (player_ && playing.get() == static_cast<ActivePlayer*>(player_.get())) delegate->removeNicoMoviePlayer();
    }
}

std::shared_ptr<MovieDetailViewController> MovieDetailViewController::self() {
    // Valid only when the page is owned by a shared_ptr; every background action and delegate call
    // goes through it.
    return std::static_pointer_cast<MovieDetailViewController>(shared_from_this());
}

void MovieDetailViewController::loadView() { TableViewController::loadView(); }

void MovieDetailViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto v = view();
    // The page keeps its fixed width kWidth whatever frame it was given, and only the height is
    // taken from that frame.
    v->setFrame({0, 0, kWidth, v->frame().height()});
    auto table = tableView();
    table->setBackgroundView(nullptr);
    table->setBackgroundColor(kPageGrey);

    player_ = std::make_shared<NicoMoviePlayerController>(makePlayer_);
    // The tap handler holds the page weakly so that the player does not keep its page alive.
    std::weak_ptr<MovieDetailViewController> weak = self();
    player_->onTapMoviePlayer(
        [weak] {
            if (auto page = weak.lock()) page->onTapMoviePlayer();
        },
        weak);
    // A new view starts with nothing loaded; the loaders set these flags again once their data is
    // in.
    completedWebRequest_ = enableDirectPlay_ = completedLocalData_ = false;
    movieComments_.clear();
    webViewDescription_.reset();
    primeRightPane();
}

void MovieDetailViewController::primeRightPane() {
    auto delegate = OrnivoAppDelegate::shared();
    auto slide = delegate ? delegate->slideViewController() : nullptr;
    auto pane = slide ? slide->currentRightViewController() : nullptr;
    const std::string kind = UserConfig::getConfig("SLIDE_RIGHT_VIEW").str();
    if (kind == "twitter" && UserConfig::getConfig("MOVIE_RELATED_TWEET").boolValue()) {
        if (auto tweets = std::dynamic_pointer_cast<TweetSearchPane>(pane)) {
            // The tweet pane searches for the movie id as a hash tag, for example "#" followed by
            // the id.
            tweets->setKeyword("#" + movieId_);
            tweets->callWebRequest();
        }
    } else if (kind == "relation") {
        if (auto related = std::dynamic_pointer_cast<RelatedMoviesPane>(pane)) {
            related->setMovieId(movieId_);
            related->callWebRequest();
        }
    }
}

// ---- loading ----

void MovieDetailViewController::useWebRequest() {
    // Loading the view first runs viewDidLoad, which resets the flags, before the worker starts;
    // otherwise a late load could clear the flags the worker has just set.
    view();
    runInBackground<MovieDetailViewController>(self(), [](MovieDetailViewController& page) { page.doWebRequest(); });
}

void MovieDetailViewController::useLocalData() {
    view();
    runInBackground<MovieDetailViewController>(self(), [](MovieDetailViewController& page) { page.doLocalData(); });
}

bool MovieDetailViewController::canDirectPlay(const Value& thumbInfo) {
    const Value& sizeLow = thumbInfo[ThumbInfo::size_low];
    // Here a size_low that is missing or not a string counts as a low file, so such a movie can be
    // streamed whatever its type.
    return thumbInfo[ThumbInfo::movie_type].str() == "mp4" || !(sizeLow.isString() && sizeLow.str() == "0");
}

std::string MovieDetailViewController::economyOption(const Value& thumbInfo, bool economySetting) {
    const Value& sizeLow = thumbInfo[ThumbInfo::size_low];
    const bool isLowMovie = !(sizeLow.isString() && sizeLow.str() == "0");
    const bool notMp4 = thumbInfo[ThumbInfo::movie_type].str() != "mp4";
    // Example: an "flv" movie with size_low "50" gives "eco=1" whatever the setting; an "mp4"
    // movie gets it only when the setting is on.
    return isLowMovie && (notMp4 || economySetting) ? "eco=1" : "";
}

std::shared_ptr<graphics::Image> MovieDetailViewController::fetchThumbnail(const std::string& url) {
    return ListScreenViewController::fetchPictureOnWorkers(
        url, {ListScreenViewController::kThumbnailWidth, ListScreenViewController::kThumbnailHeight});
}

bool MovieDetailViewController::isCachedMovie(const std::shared_ptr<MovieDetail>& movie) {
    return movie && isCachedMoviePath(movie->moviePath());
}

bool MovieDetailViewController::isCachedMoviePath(const std::string& path) {
    // An empty path, or a file that still needs converting, is not a playable cache.
    if (path.empty() || UtilEx::isDownloadedMovie(path)) return false;
    // The stored path is resolved only below the caches directory; a path that resolves elsewhere
    // counts as not cached.
    auto full = foundation::paths::resolveBelow(UtilEx::cachesDirectory(), path);
    std::error_code ec;
    // The error_code form makes a failed file check count as not cached instead of throwing.
    return full && std::filesystem::is_regular_file(*full, ec);
}

void MovieDetailViewController::doWebRequest() {
    // The separators are hidden while the loading view covers the page.
    performSelectorOnMainThreadWithBlocks([this](const Value&) {
        tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        auto b = view()->bounds();
        view()->addSubview(ui::View::make<LoadingView>(Rect(0, 0, b.width(), b.height())));
    }, true);

    Value record = WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, movieId_}}));
    const bool ok = WebRequest::isMovieDetail(record);
    bool directPlay = false;
    std::string description;
    if (ok) {
        directPlay = canDirectPlay(record);
        description = descriptionHtml(record[ThumbInfo::description].str());
        if (auto image = fetchThumbnail(record[ThumbInfo::thumbnail_url].str())) record.set(ThumbInfo::thumbnail, Value(image));
        // The cache check reads the store, so it runs on the main thread.
        performSelectorOnMainThreadWithBlocks([&](const Value&) {
            record.set(ThumbInfo::isCached, isCachedMovie(DataWrapper::movieDetailByMovieId(movieId_)));
        }, true);
    }
    // The header will show the player, as for a saved movie.
    if (directPlay) preparePlayer(nullptr);

    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        // On failure the flags stay false: the table keeps zero sections and only the failure
        // message shows.
        if (ok) {
            movieDetail_ = record;
            enableDirectPlay_ = directPlay;
            completedWebRequest_ = true;
        }
        LoadingView::removeFrom(*view());
        if (!ok) {
            loadFinished_ = true;
            showMessage(kFailed);
            return;
        }
        tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
        buildHeader();
    }, true);
    // Reached only on success; the table reload and the description load go together.
    if (ok) showTableAndDescription(nullptr, description);
}

void MovieDetailViewController::preparePlayer(const char* step) {
    std::shared_ptr<media::MoviePlayer> engine = makePlayer_ ? makePlayer_() : nullptr;
    // An engine not taken goes with the hand-off, on the main thread.
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        // The engine is moved into the block so that it is released on the main thread when the
        // player has already loaded a view and does not take it.
        auto unused = std::move(engine);
        if (unused && !player_->isViewLoaded()) player_->usePreparedMoviePlayer(std::move(unused));
        player_->view();
        // localDataStep_ records how far the local load got; it is written only on the main
        // thread.
        if (step) localDataStep_ = step;
    }, true);
}

void MovieDetailViewController::showTableAndDescription(const char* step, const std::string& description) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        // loadFinished_ is set before the reload so that the reloaded table sees the page as
        // finished.
        loadFinished_ = true;
        tableView()->reloadData();
        loadDescriptionHtml(description);
        if (step) localDataStep_ = step;
    }, true);
}

void MovieDetailViewController::doLocalData() {
    // Plain values are copied out on the main thread; the file test, the thumbnail and the
    // comments (read and sorted through a connection of this thread's own) are done here.
    // The comments become store objects on the main thread a piece at a time, so that no
    // hand-off holds the window for long.
    bool found = false;
    Value record;
    foundation::Bytes png;
    // 0 stands for no stored object; the worker reads rows only for a positive id.
    std::int64_t objectID = 0;
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        auto movie = DataWrapper::movieDetailByMovieId(movieId_);
        if (!movie) {
            loadFinished_ = true;
            showMessage(kFailed);
            return;
        }
        found = true;
        record = storedThumbInfo(*movie);
        png = movie->thumbImage();
        objectID = movie->objectID();
        coordinator = DataManager::sharedManager().getPersistentStoreCoordinator();
        localDataStep_ = "the movie's values read";
    }, true);
    // A movie that was not found was already reported inside the block.
    if (!found) return;

    const bool cached = isCachedMoviePath(record[ThumbInfo::moviePath].str());
    record.set(ThumbInfo::isCached, cached);
    if (!png.empty()) {
        if (auto image = graphics::Image::imageWithData(png)) record.set(ThumbInfo::thumbnail, Value(image));
    }
    // The HTML is built on the worker; it is loaded only once the table exists.
    const std::string description = descriptionHtml(record[ThumbInfo::description].str());
    // The player that the header will show.
    if (cached) preparePlayer("the player's view made");
    std::optional<store::ManagedObjectContext::StoredRows> rows;
    // The comment rows are read through the coordinator on this thread, sorted by vpos.
    if (coordinator && objectID > 0)
        rows = store::ManagedObjectContext::readMemberRows(*coordinator, "MovieDetail", objectID, "comments", "vpos");
    CommentSet comments;
    if (rows) {
        // The objects are made on the main thread a piece at a time, so that no hand-off
        // holds the window for long.
        constexpr std::size_t kRowsBetweenLooks = 16;
        performInMainThreadPieces(rows->rows.size(), kRowsBetweenLooks, [&](std::size_t from, std::size_t to) {
            // The context is fetched anew in each piece, and a piece with no context reports
            // false.
            auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
            if (!context) return false;
            for (auto& o : context->objectsForRows(*rows, from, to))
                if (auto c = std::dynamic_pointer_cast<Comment>(o)) comments.push_back(std::move(c));
            // Example: after the piece that ends at 32, the step reads "comments up to 32 made
            // objects".
            localDataStep_ = "comments up to " + std::to_string(to) + " made objects";
            return true;
        });
    }

    // The fill in two hand-offs: the header with the description's web view, then the table
    // and the description's load (whose end resizes its row of the loaded table).
    bool filled = false;
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        // The movie is looked up again because it may have been deleted while the worker ran.
        auto movie = DataWrapper::movieDetailByMovieId(movieId_);
        if (!movie) {
            loadFinished_ = true;
            showMessage(kFailed);
            return;
        }
        if (!rows) {
            // The store could not be read from here: the comments as the main thread reads them.
            comments = movie->comments();
            sortByVpos(comments);
        }
        movieDetail_ = std::move(record);
        // Local playback needs only the ms value from the stored movie.
        movieInfo_ = Value::dict({{FlvInfo::ms, movie->ms()}});
        movieComments_ = std::move(comments);
        completedLocalData_ = true;
        tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
        buildHeader();
        filled = true;
        localDataStep_ = "the header built";
    }, true);
    // Only a filled header leads to the table reload; a vanished movie stops here.
    if (filled) showTableAndDescription("the table reloaded, the description's load started", description);
}

void MovieDetailViewController::buildHeader() {
    auto table = tableView();
    const double width = table->bounds().width();
    // The player shows for a stream that can be played directly, or for a stored movie whose file
    // is cached.
    const bool showPlayer = enableDirectPlay_ || (completedLocalData_ && isCached());
    // Example: with the player the header is 400 high (the player at y 75 plus 320 high); with the
    // message label it is 130.
    auto header = ui::View::make(Rect(0, 0, width, showPlayer ? 400 : 130));
    header->setBackgroundColor(Color::clearColor());
    playerMessageLabel_.reset();
    if (showPlayer) {
        auto pv = player_->view();
        pv->setFrame({30, 75, 440, 320});
        player_->layoutSubviews();
        header->addSubview(pv);
    } else {
        playerMessageLabel_ = headerLabel({30, 75, width - 115, 60},
                                          completedLocalData_ ? "未キャッシュのため再生できません。" : "直接再生に対応していません。", 1);
        header->addSubview(playerMessageLabel_);
    }
    // 70 by 53 matches the thumbnail size fetched for list rows.
    thumbImageView_ = ui::View::make<ui::ImageView>(Rect(10, 10, 70, 53));
    thumbImageView_->setImage(movieDetail_[ThumbInfo::thumbnail].objectAs<graphics::Image>());
    header->addSubview(thumbImageView_);
    movieTitleLabel_ = headerLabel({95, 0, width - 115, 60}, movieDetail_[ThumbInfo::title].str(), 3);
    header->addSubview(movieTitleLabel_);
    table->setTableHeaderView(header);

    // The description view is made here but shown only when row 5 of section 1 is laid out.
    webViewDescription_ = ui::View::make<web::WebView>(Rect(5, 5, 190, 44));
    webViewDescription_->setAutoresizingMask(ui::FlexibleWidth);
    // The page becomes the delegate, so that link taps and the end of a load come back to it.
    webViewDescription_->setDelegate(self());
    webViewDescription_->setDataDetectorTypes(web::DataDetectorNone);
    webViewDescription_->setBackgroundColor(Color::clearColor());
    webViewDescription_->setOpaque(false);
}

std::string MovieDetailViewController::descriptionHtml(const std::string& description) {
    return ServiceText::framedHtml(kDescriptionFrame, description);
}

void MovieDetailViewController::loadDescriptionHtml(const std::string& html) {
    if (webViewDescription_) webViewDescription_->loadHTMLString(html);
}

// ---- the table ----

std::vector<MovieDetailViewController::ActionRow> MovieDetailViewController::actionRows() const {
    // Example: a cached stored movie on iOS 5 gets Download, DefList, Tweet, UpdateInfo and
    // Reencode; a web movie gets Download and DefList, plus Tweet on iOS 5.
    const bool L = completedLocalData_, C = isCached();
    std::vector<ActionRow> rows{ActionRow::Download, ActionRow::DefList};
    if (UtilEx::isIOS5()) rows.push_back(ActionRow::Tweet);
    if (L) rows.push_back(ActionRow::UpdateInfo);
    if (L && C) rows.push_back(ActionRow::Reencode);
    return rows;
}

std::string MovieDetailViewController::actionRowText(ActionRow row) const {
    const bool L = completedLocalData_, C = isCached();
    switch (row) {
        case ActionRow::Download: {
            if (L && C) {
                const Value& date = movieDetail_[ThumbInfo::commentDate];
                // Without a comment date the row shows only the request text.
                if (!date.isDate()) return "最新のコメントを取得";
                foundation::DateFormatter f(kDateShown);
                return format1("最新のコメントを取得 - 最終取得日(%@)", f.stringFromDate(date.date()));
            }
            if (C) return "ダウンロード済み";
            // A stored movie whose file still needs converting offers the conversion in place of a
            // download.
            if (L && UtilEx::isDownloadedMovie(movieDetail_[ThumbInfo::moviePath].str())) return "再生するために動画を変換する";
            return "この動画をダウンロード";
        }
        case ActionRow::DefList: return "とりあえずマイリストに登録";
        case ActionRow::Tweet: return "この動画についてツイートする";
        case ActionRow::UpdateInfo: return "動画情報の更新";
        case ActionRow::Reencode: return "再エンコード(途中で止まる場合に使用)";
    }
    return {};
}

int MovieDetailViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Zero sections until a load completes, so an empty or failed page shows no rows.
    return completedWebRequest_ || completedLocalData_ ? 3 : 0;
}

int MovieDetailViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return static_cast<int>(actionRows().size());
        // Section 1 has six rows: the statistics, length, posting date, cache state or format, id,
        // and description.
        case 1: return 6;
        case 2: return movieDetail_[ThumbInfo::tags].isArray() ? static_cast<int>(movieDetail_[ThumbInfo::tags].size()) : 0;
    }
    return 0;
}

std::shared_ptr<ui::TableViewCell> MovieDetailViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& p) {
    auto plainCell = [&](const char* identifier) {
        auto cell = table.dequeueReusableCellWithIdentifier(identifier);
        if (!cell) {
            cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
            cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
            cell->textLabel()->setTextColor(Color::darkGrayColor());
        }
        return cell;
    };
    if (p.section == 0) {
        auto cell = plainCell("MovieDownloadCell");
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        auto rows = actionRows();
        // A row beyond the current action list gets empty text rather than an index past the end.
        cell->textLabel()->setText(p.row < static_cast<int>(rows.size()) ? actionRowText(rows[p.row]) : "");
        return cell;
    }
    if (p.section == 2) {
        auto cell = plainCell("Cell");
        // The tag icon is set once per cell; a reused cell already has it.
        if (!cell->imageView()->image()) cell->imageView()->setImage(imageNamedWithColor("14-tag.png", Color::darkGrayColor()));
        const Value& tag = movieDetail_[ThumbInfo::tags][p.row];
        // A tag may be a stored object (local data) or a plain string (web data).
        if (auto stored = tag.objectAs<MovieTag>()) cell->textLabel()->setText(stored->text());
        else cell->textLabel()->setText(tag.str());
        return cell;
    }
    // Section 1.
    if (p.row == 0) {
        auto cell = std::dynamic_pointer_cast<MovieDetailStatsCell>(table.dequeueReusableCellWithIdentifier(MovieDetailStatsCell::kReuseIdentifier));
        if (!cell) {
            cell = ui::View::make<MovieDetailStatsCell>();
            // The counts are set only when a new cell is made; a reused cell keeps the values it
            // was built with.
            cell->addSegmentedLabels("再生数", countText(movieDetail_[ThumbInfo::view_counter]), graphics::imageNamed("35-screen.png"));
            cell->addSegmentedLabels("コメント数", countText(movieDetail_[ThumbInfo::comment_num]), graphics::imageNamed("20-chat.png"));
            cell->addSegmentedLabels("マイリスト", countText(movieDetail_[ThumbInfo::mylist_counter]), graphics::imageNamed("24-person.png"));
            cell->drawSegmentedLabels();
        }
        return cell;
    }
    if (p.row == 5) {
        auto cell = table.dequeueReusableCellWithIdentifier("MovieDetailDescriptionCell");
        if (!cell) {
            cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "MovieDetailDescriptionCell");
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            cell->setClipsToBounds(true);
        }
        // One description view: it goes to whichever cell shows the row now (a reload may
        // make a new cell while the old one is still on screen).
        auto content = cell->contentView();
        // The single web view is moved only when the cell shown for the row is a different one;
        // addSubview takes it from its old parent.
        if (webViewDescription_ && webViewDescription_->superview() != content) {
            Rect f = webViewDescription_->frame();
            const double width = content->bounds().width() - 10;
            // A cell not yet laid out has a width of zero or less, so the old width is kept until
            // willDisplayCell fixes it.
            webViewDescription_->setFrame({f.x(), f.y(), width > 0 ? width : f.width(), f.height()});
            content->addSubview(webViewDescription_);
        }
        return cell;
    }
    std::shared_ptr<ui::TableViewCell> reused = table.dequeueReusableCellWithIdentifier(MovieDetailTextCell::kReuseIdentifier);
    auto cell = std::dynamic_pointer_cast<MovieDetailTextCell>(reused);
    if (!cell) cell = MovieDetailTextCell::loadFromInterfaceFile();
    // A plain cell, with no title or value, is returned when the interface file cannot be loaded.
    if (!cell) return ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    const bool L = completedLocalData_;
    std::string title, text;
    switch (p.row) {
        case 1:
            title = "再生時間";
            text = movieDetail_[ThumbInfo::length].str();
            break;
        case 2: {
            title = "投稿日";
            const Value& first = movieDetail_[ThumbInfo::first_retrieve];
            std::optional<foundation::Date> date;
            if (first.isDate()) {
                date = first.date();
            } else if (first.isString()) {
                // The service writes Japanese time; read as GMT, the time shown is the one written.
                foundation::DateFormatter in("yyyy-MM-dd'T'HH:mm:ss+09:00", "en_US_POSIX", "GMT");
                date = in.dateFromString(first.str());
            }
            if (date) {
                foundation::DateFormatter out(kDateShown, "", "GMT");
                text = out.stringFromDate(*date);
            }
            break;
        }
        case 3:
            // Row 3 shows the cache state for a stored movie and the file format for a web movie.
            if (L) {
                title = "キャッシュ状態";
                text = isCached() ? "キャッシュ済み" : "未キャッシュ";
            } else {
                title = "動画フォーマット";
                text = movieDetail_[ThumbInfo::movie_type].str();
                // Example: "flv" is shown as "FLV".
                for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            break;
        case 4:
            title = "動画ID";
            text = movieId_;
            break;
    }
    cell->titleLabel()->setText(title);
    cell->textLabel()->setText(text);
    return cell;
}

double MovieDetailViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    if (p.section == 1 && p.row == 0) return MovieDetailStatsCell::kHeight;
    if (p.section == 1 && p.row == 5) {
        if (!webViewDescription_) return 70;
        // The view is sized to its content first, so sizeThatFits reports the loaded description's
        // height.
        webViewDescription_->sizeToFit();
        return descriptionRowHeight(webViewDescription_->sizeThatFits({0, 0}).height);
    }
    return 44;
}

void MovieDetailViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& p) {
    // A new cell has no width yet when it is made; the description takes its row's once it has one.
    if (p.section != 1 || p.row != 5 || !webViewDescription_) return;
    const double width = cell.contentView()->bounds().width() - 10;
    Rect f = webViewDescription_->frame();
    // The frame is set only when the width really changes, so repeated displays do not resize the
    // view.
    if (width > 0 && f.width() != width) webViewDescription_->setFrame({f.x(), f.y(), width, f.height()});
}

// ---- taps ----

void MovieDetailViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    if (p.section == 0) {
        auto rows = actionRows();
        if (p.row < static_cast<int>(rows.size())) {
            switch (rows[p.row]) {
                case ActionRow::Download:
                    // Every download path needs an account; a cached stored movie fetches fresh
                    // comments instead of the movie.
                    if (!UserConfig::existsNicoAccount()) {
                        showMessage("アカウントが未設定です");
                    } else if (completedLocalData_ && isCached()) {
                        runInBackground<MovieDetailViewController>(self(), [](MovieDetailViewController& page) { page.doCommentRequest(); });
                    } else if (isCached()) {
                        showMessage("ダウンロード済みです");
                    } else {
                        queueTask();
                    }
                    break;
                case ActionRow::DefList:
                    runInBackground<MovieDetailViewController>(self(), [](MovieDetailViewController& page) { page.doAddDefList(); });
                    break;
                case ActionRow::Tweet: composeTweet(); break;
                case ActionRow::UpdateInfo:
                    runInBackground<MovieDetailViewController>(self(), [](MovieDetailViewController& page) { page.doUpdateMovieInfo(); });
                    break;
                case ActionRow::Reencode:
                    showMessage(TaskManager::sharedManager().addEncodeTask(TaskRecord::make(movieId_), movieDetail_) ? kQueued : kAlreadyQueued);
                    break;
            }
        }
        // Every action row is deselected at once; the other sections keep their selection until
        // the screen they open takes over.
        table.deselectRowAtIndexPath(p, true);
        return;
    }
    if (p.section == 1 && p.row == 4) {
        openMovieIdMenu(table, p);
        return;
    }
    if (p.section == 2) {
        const Value& tag = movieDetail_[ThumbInfo::tags][p.row];
        auto stored = tag.objectAs<MovieTag>();
        // The search uses the tag's text, from either a stored tag or a plain string.
        openTagSearch(stored ? stored->text() : tag.str());
    }
}

void MovieDetailViewController::queueTask() {
    int kind = TASK_TYPE_NEW;
    // Example: a stored movie whose file still needs converting is queued as DOWNLOAD_FINISHED,
    // other stored movies as DOWNLOAD, and a web movie as NEW.
    if (completedLocalData_)
        kind = UtilEx::isDownloadedMovie(movieDetail_[ThumbInfo::moviePath].str()) ? TASK_TYPE_DOWNLOAD_FINISHED : TASK_TYPE_DOWNLOAD;
    const bool added = TaskManager::sharedManager().addTask(TaskRecord::make(movieId_, kind), movieDetail_, movieInfo_);
    showMessage(added ? kQueued : kAlreadyQueued);
}

std::string MovieDetailViewController::tweetText(const std::string& title, const std::string& movieId) {
    std::string shown = title;
    // The length is measured in UTF-16 units, but the cut falls on a grapheme boundary, so no
    // character is split before the "...".
    if (foundation::text::utf16Length(title) > kTweetTitleLimit)
        shown = foundation::text::graphemePrefix(title, kTweetTitleLimit) + "...";
    return shown + " #" + movieId + " #nicovideo #ornivo";
}

std::string MovieDetailViewController::watchURL(const std::string& movieId) {
    return ServiceURLs::ServiceSiteURL() + "/watch/" + movieId;
}

void MovieDetailViewController::composeTweet() {
    if (!ui::TweetComposeViewController::canSendTweet()) {
        showMessage("ツイッターアカウントが未設定です");
        return;
    }
    auto composer = std::make_shared<ui::TweetComposeViewController>();
    composer->addURL(watchURL(movieId_));
    composer->addURL(ServiceURLs::TweetFixedLinkURL());
    composer->setInitialText(tweetText(movieDetail_[ThumbInfo::title].str(), movieId_));
    // The handler holds both the composer and the page weakly, so none of them keeps another
    // alive.
    std::weak_ptr<ui::TweetComposeViewController> weakComposer = composer;
    std::weak_ptr<MovieDetailViewController> weak = self();
    composer->setCompletionHandler([weakComposer, weak](ui::TweetComposeViewController::Result) {
        if (auto c = weakComposer.lock()) c->dismiss(true);
        if (auto page = weak.lock()) page->tweetComposer_.reset();
    });
    // The composer is kept until its handler runs.
    tweetComposer_ = composer;
    composer->presentFrom(*this, true);
}

void MovieDetailViewController::openMovieIdMenu(ui::TableView& table, const ui::IndexPath& p) {
    auto cell = table.cellForRowAtIndexPath(p);
    // With no visible cell there is nothing to point the popover at, so the tap does nothing.
    if (!cell) return;
    auto list = std::make_shared<OptionListViewController>();
    list->setDataSource({{"動画IDのコピー", "copyMovieId"}, {"動画URLのコピー", "copyUrl"}, {"ブラウザで開く", "openBrowser"}});
    auto popover = ui::PopoverController::make(list);
    popover->setDelegate(self());
    popover->setPopoverContentSize({170, 108});
    list->setPopoverController(popover);
    movieIdPopover_ = popover;
    auto content = cell->contentView();
    popover->presentFromRect(content->bounds(), content.get(), ui::PopoverArrowAny, true);
}

void MovieDetailViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    // Keeps the page alive while the handler runs, even if dismissing lets go of the last other
    // owner.
    auto keep = shared_from_this();
    auto list = std::dynamic_pointer_cast<OptionListViewController>(popover.contentViewController());
    if (!list) return;
    if (auto selected = list->tableView()->indexPathForSelectedRow();
        selected && selected->row >= 0 && selected->row < static_cast<int>(list->dataSource().size())) {
        const std::string key = list->dataSource()[selected->row].key;
        if (key == "copyMovieId") ui::Pasteboard::generalPasteboard().setString(movieId_);
        else if (key == "copyUrl") ui::Pasteboard::generalPasteboard().setString(watchURL(movieId_));
        else if (key == "openBrowser") openInBrowser(watchURL(movieId_));
    }
    list->setPopoverController(nullptr);
    // Only the popover this page shows is let go; a different one is left alone.
    if (movieIdPopover_.get() == &popover) movieIdPopover_.reset();
}

void MovieDetailViewController::openTagSearch(const std::string& tag) {
    auto delegate = OrnivoAppDelegate::shared();
    auto slide = delegate ? delegate->slideViewController() : nullptr;
    if (!slide) return;
    // The search screen joins the current group's slide stack.
    slide->addSlideViewController(makeTagSearchScreen(tag), slide->currentGroupTag(), true);
}

void MovieDetailViewController::openInBrowser(const std::string& url) {
    auto delegate = OrnivoAppDelegate::shared();
    if (!delegate) return;
    delegate->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_BROWSER);
    auto first = delegate->slideViewController()->getFirstViewController();
    std::shared_ptr<web::WebView> web;
    // The browser group's first screen may be either browser class; any other screen gets no load.
    if (auto browser = std::dynamic_pointer_cast<WebBrowserViewController>(first)) web = browser->webView();
    else if (auto panel = std::dynamic_pointer_cast<BrowserPanel>(first)) web = panel->webView();
    if (web) web->loadRequest(web::URLRequest{web::URL(url)});
}

void MovieDetailViewController::openMoviePage(const std::string& movieId) {
    auto delegate = OrnivoAppDelegate::shared();
    auto slide = delegate ? delegate->slideViewController() : nullptr;
    if (!slide) return;
    auto page = std::make_shared<MovieDetailViewController>(ui::TableViewStyle::Grouped, makePlayer_);
    page->setMovieId(movieId);
    page->setTitle(format1("動画情報(%@)", movieId));
    // The new page fetches its data from the service, since the linked movie may not be stored.
    page->useWebRequest();
    slide->addSlideViewController(page, slide->currentGroupTag(), true);
}

void MovieDetailViewController::openUserMyList(const std::string& groupId) {
    auto delegate = OrnivoAppDelegate::shared();
    auto slide = delegate ? delegate->slideViewController() : nullptr;
    if (!slide) return;
    slide->addSlideViewController(makeUserMyListScreen(groupId), slide->currentGroupTag(), true);
}

// ---- the description's links ----

std::optional<std::string> MovieDetailViewController::linkedMovieId(const std::string& url) {
    auto id = linkedName(url, "/watch/");
    // A watch link whose id is refused gives none, and the tap then does nothing.
    if (!id || !UtilEx::isAcceptedMovieId(*id)) return std::nullopt;
    return id;
}

std::optional<std::string> MovieDetailViewController::linkedGroupId(const std::string& url) {
    auto id = linkedName(url, "/mylist/");
    // Group ids must be all digits; for example "123" passes and "abc" gives none.
    if (!id || !allDigits(*id)) return std::nullopt;
    return id;
}

bool MovieDetailViewController::shouldStartLoadWithRequest(web::WebView&, const web::URLRequest& request,
                                                           web::NavigationType) {
    const std::string scheme = request.url.scheme();
    // about: addresses are allowed so that the locally loaded HTML can display.
    if (scheme == "about") return true;
    if (scheme != "http" && scheme != "https") return false;
    const std::string u = request.url.absoluteString();
    // Every http(s) link is handled by the page and the web view never follows it: movie links
    // open a movie page, mylist links a mylist screen, and anything else the browser.
    if (linkedName(u, "/watch/")) {
        if (auto id = linkedMovieId(u)) openMoviePage(*id);
    } else if (linkedName(u, "/mylist/")) {
        if (auto id = linkedGroupId(u)) openUserMyList(*id);
    } else {
        openInBrowser(u);
    }
    return false;
}

void MovieDetailViewController::webViewDidFinishLoad(web::WebView&) {
    // Fewer than two sections means the page is not loaded, so there is no row 5 to reload.
    if (!isViewLoaded() || numberOfSectionsInTableView(*tableView()) < 2) return;
    // Reloading the row asks for its height again, now that the description has been measured.
    tableView()->reloadRowsAtIndexPaths({ui::IndexPath::forRow(5, 1)}, ui::TableViewRowAnimation::None);
}

// ---- background actions ----

void MovieDetailViewController::showMessage(const std::string& text) {
    std::make_shared<LoadingViewController>()->showFadeOutView(text);
}

void MovieDetailViewController::doCommentRequest() {
    // The busy box is a view controller: made and let go on the main thread only.
    std::shared_ptr<LoadingViewController> busy;
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy = std::make_shared<LoadingViewController>();
        busy->showDialogView();
    }, true);
    const Value who = account();
    // The request runs on the worker with the stored account and the comment setting.
    Value answer = WebRequest::getMovieComment(Value::dict({{RequestParams::movieId, movieId_},
                                                            {RequestParams::username, who["USERNAME"]},
                                                            {RequestParams::password, who["PASSWORD"]},
                                                            {RequestParams::movieComment, UserConfig::getConfig("MOVIE_COMMENT")}}));
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy->removeView();
        busy.reset();
        if (answer.isNull()) {
            showMessage(kFailed);
            return;
        }
        // The comments are stored with the task manager; no answer means the movie was no longer
        // stored.
        auto stored = TaskManager::sharedManager().addMovieComment(TaskRecord::make(movieId_), answer);
        if (!stored) {
            // The movie went meanwhile: nothing was stored; the player keeps what it has.
            movieComments_.clear();
            return;
        }
        movieComments_ = *stored;
        // The stored comments are sorted by vpos before the player receives them.
        sortByVpos(movieComments_);
        if (auto movie = DataWrapper::movieDetailByMovieId(movieId_)) {
            player_->setMovieComments(movieComments_);
            if (auto date = movie->commentDate()) movieDetail_.set(ThumbInfo::commentDate, *date);
            // Section 0 is reloaded so the download row shows the new comment date.
            tableView()->reloadSections({0}, ui::TableViewRowAnimation::Fade);
        }
    }, true);
}

void MovieDetailViewController::doUpdateMovieInfo() {
    // The busy box is a view controller: made and let go on the main thread only.
    std::shared_ptr<LoadingViewController> busy;
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy = std::make_shared<LoadingViewController>();
        busy->showDialogView();
    }, true);
    Value fresh = WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, movieId_}}));
    const bool ok = WebRequest::isMovieDetail(fresh);
    std::string description;
    if (ok) {
        // The new thumbnail is fetched on the worker and is shown only once the block below
        // accepts the answer.
        if (auto image = fetchThumbnail(fresh[ThumbInfo::thumbnail_url].str())) fresh.set(ThumbInfo::thumbnail, Value(image));
        description = descriptionHtml(fresh[ThumbInfo::description].str());
    }
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy->removeView();
        busy.reset();
        // An empty answer (a deleted movie) must not blank the saved one.
        if (!ok || !DataWrapper::movieDetailByMovieId(movieId_)) {
            showMessage(kFailed);
            return;
        }
        // The fresh detail is saved through the task manager; the header labels are then updated
        // by hand, since the header is not rebuilt.
        TaskManager::sharedManager().addMovieDetail(TaskRecord::make(movieId_), fresh, Value(), true);
        if (movieTitleLabel_) movieTitleLabel_->setText(fresh[ThumbInfo::title].str());
        if (thumbImageView_) thumbImageView_->setImage(fresh[ThumbInfo::thumbnail].objectAs<graphics::Image>());
        loadDescriptionHtml(description);
        // Sections 1 and 2 show the new counts and tags; section 0 is left as it is.
        tableView()->reloadSections({1, 2}, ui::TableViewRowAnimation::None);
        showMessage("更新しました");
    }, true);
}

void MovieDetailViewController::doAddDefList() {
    // The busy box is a view controller: made and let go on the main thread only.
    std::shared_ptr<LoadingViewController> busy;
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy = std::make_shared<LoadingViewController>();
        busy->showDialogView();
    }, true);
    const Value who = account();
    const WebRequest::DefListResult result = WebRequest::addDefList(Value::dict(
        {{RequestParams::movieId, movieId_}, {RequestParams::username, who["USERNAME"]}, {RequestParams::password, who["PASSWORD"]}}));
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy->removeView();
        busy.reset();
        using S = WebRequest::DefListStatus;
        std::string message;
        switch (result.status) {
            // Success shows only the fade-out box; every other status opens an alert with its own
            // message.
            case S::Added: showMessage("登録しました"); return;
            // The server's own error text is used when it gave one.
            case S::Failed: message = result.errorDescription.empty() ? "登録できませんでした。" : result.errorDescription; break;
            case S::NotLoggedIn: message = "ログインできませんでした。アカウントを確認してください。"; break;
            case S::InvalidMovieId: message = "この動画は登録できません。"; break;
            case S::PageUnavailable:
            case S::NetworkError: message = "サーバーに接続できませんでした。"; break;
            case S::HttpError: message = "サーバーがエラーを返しました。"; break;
            case S::NoToken:
            case S::BadAnswer: message = "サーバーの応答を読み取れませんでした。"; break;
        }
        ui::AlertView::make("マイリスト登録エラー", message, {}, "OK")->show();
    }, true);
}

// ---- playback ----

void MovieDetailViewController::onTapMoviePlayer() {
    // A tap on a player that is already active does nothing.
    if (!player_ || player_->isActive()) return;
    auto delegate = OrnivoAppDelegate::shared();
    if (completedLocalData_) {
        auto path = foundation::paths::resolveBelow(UtilEx::cachesDirectory(), movieDetail_[ThumbInfo::moviePath].str());
        // A stored path that does not resolve below the caches directory plays nothing.
        if (!path) return;
        // The app delegate is told which player is now playing before playback starts.
        if (delegate) delegate->checkNicoMoviePlayer(player_);
        player_->setMovieComments(movieComments_);
        player_->activeMovie();
        player_->playMovieFromFile(*path);
        return;
    }
    if (UserConfig::existsNicoAccount()) {
        runInBackground<MovieDetailViewController>(self(), [](MovieDetailViewController& page) { page.doFlvInfoRequest(); });
        return;
    }
    ui::AlertView::make("アカウントの確認", "アカウントが設定されていません。", {}, "OK")->show();
}

void MovieDetailViewController::doFlvInfoRequest() {
    // The busy box is a view controller: made and let go on the main thread only.
    std::shared_ptr<LoadingViewController> busy;
    Value params;
    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        busy = std::make_shared<LoadingViewController>();
        busy->showDialogView();
        const Value who = account();
        params = Value::dict({{RequestParams::movieId, movieId_},
                              {RequestParams::username, who["USERNAME"]},
                              {RequestParams::password, who["PASSWORD"]},
                              {RequestParams::movieComment, UserConfig::getConfig("MOVIE_COMMENT")}});
        // The economy option is chosen from the page's current detail and the economy setting.
        const std::string option = economyOption(movieDetail_, UserConfig::getConfig("DIRECT_PLAY_ECONOMY").boolValue());
        if (!option.empty()) params.set(RequestParams::option, option);
    }, true);

    // Only this attempt's answer may be played: an earlier one's address may have expired.
    Value info = WebRequest::getMovieInfo(params);
    Value comments;
    // The comments are requested only after playback information arrives.
    if (!info.isNull()) comments = WebRequest::getMovieComment(params);
    // The answer's comments become objects in pieces, as a saved movie's do.
    std::optional<CommentSet> made;
    if (!comments.isNull()) made = MovieActions::directPlayComments(comments);

    performSelectorOnMainThreadWithBlocks([&](const Value&) {
        // A failed attempt leaves the previous playback information and comments in place.
        if (!info.isNull()) movieInfo_ = info;
        if (made) movieComments_ = std::move(*made);
        busy->removeView();
        busy.reset();
        const std::string url = info[FlvInfo::url].str();
        // An empty address, including one missing from a null answer, ends with the failure
        // message.
        if (url.empty()) {
            showMessage(kFailed);
            return;
        }
        if (auto delegate = OrnivoAppDelegate::shared()) delegate->checkNicoMoviePlayer(player_);
        player_->setMovieComments(movieComments_);
        player_->activeMovie();
        player_->playMovieFromUrl(url);
    }, true);
}
