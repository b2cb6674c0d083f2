/*
 * Fixture and helpers for movie-page tests. SetUp points the app at the shared local service and
 * its CA file, clears the service's requests, faults and state along with the HTTP session and
 * cookies, launches with a memory keychain, installs the account and empties the store. Tests then
 * save movies with storeMovie and open pages with openPage, which record each page and each
 * scripted player the page creates. Helpers pump the main loop and read back the screen's labels,
 * the busy overlay, rows and task state. TearDown cancels queued tasks, waits for workers and lets
 * fading messages go before releasing pages and the keychain.
 */
#pragma once
// The movie page in a launched application against the local service over real sockets:
// the account in a memory keychain, an empty store and caches folder, pages made with the
// scripted platform player and added to the container as their openers add them, and
// helpers that read what the screen shows (fading messages, alerts, rows).

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/models/Comment.h"
#include "core/models/MovieDetail.h"
#include "core/models/MovieTag.h"
#include "core/models/TaskCache.h"
#include "engine/TaskManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/TestDriver.h"
#include "screens/movie/MovieDetailStatsCell.h"
#include "screens/movie/MovieDetailTextCell.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/movie/MoviePanes.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "screens/shell/ShellTags.h"
#include "tests/engine/support/MemoryKeychain.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/ServiceForTests.h"
#include "tests/fake_service/MoviePageRoutes.h"
#include "tests/screens/shell/ShellTestFixture.h"
#include "tests/support/ScriptedMoviePlayer.h"

// The single shared service instance, used both by the fixture and by the tests directly.
inline fakeservice::FakeService& moviePageService() {
    return fakeservice::serviceForTests();
}

// A browser panel that records the addresses its web view is asked to load.
class RecordingBrowser : public ui::ViewController, public BrowserPanel, public web::WebViewDelegate {
public:
    void loadView() override { setView(ui::View::make(graphics::Rect(0, 0, 711, 1004))); }
    // Creates the web view once, with this browser as its delegate through shared_from_this, so
    // the browser must already be owned by a shared_ptr when this is first called.
    std::shared_ptr<web::WebView> webView() override {
        if (!web_) {
            web_ = ui::View::make<web::WebView>(graphics::Rect(0, 0, 711, 900));
            web_->setDelegate(std::static_pointer_cast<RecordingBrowser>(shared_from_this()));
        }
        return web_;
    }
    // Records each address and returns false, so the web view never loads anything.
    bool shouldStartLoadWithRequest(web::WebView&, const web::URLRequest& request, web::NavigationType) override {
        requested.push_back(request.url.absoluteString());
        return false;
    }
    std::vector<std::string> requested;
    std::shared_ptr<web::WebView> web_;
};

class MoviePageTest : public LaunchFixture {
protected:
    void SetUp() override {
        auto& s = moviePageService();
        s.exportEnvironment();
        // The CA file is set for both the environment and the HTTP client before launch, so the
        // app can reach the local service over its sockets.
        setenv("ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile().c_str(), 1);
        net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
        s.clearRequests();
        s.clearFaults();
        s.resetState();
        // No movie is served until a test calls serveMovie.
        s.stopServingMovies();
        net::HttpClient::clearSession();
        net::CookieStore::shared().removeAll();
        LaunchFixture::SetUp();
        // The memory keychain is set before launch so the account written by installAccount stays
        // in memory.
        UserConfig::setKeychain(std::make_shared<enginetest::MemoryKeychain>());
        launch();
        installAccount();
        clearStore();
    }
    void TearDown() override {
        // Cancels queued tasks first, so no task is still running when workers are awaited.
        drainQueue();
        // A list the page opened may still fetch thumbnails; they hand back before the pages go.
        EXPECT_TRUE(foundation::waitForWorkers(60)) << "workers left running";
        // Fading messages hold themselves until they have faded.
        foundation::RunLoop::main().advance(3);
        // Pages are released only after workers and fading messages are done.
        pages_.clear();
        clearStore();
        UserConfig::setKeychain(nullptr);
        LaunchFixture::TearDown();
    }

    static void installAccount() {
        UserConfig::saveNicoAccount(
            foundation::Value::dict({{"USERNAME", fakeservice::kUser}, {"PASSWORD", fakeservice::kPassword}}));
    }
    // Only USERNAME is blanked; any stored password is left as it was.
    static void removeAccount() { UserConfig::saveConfig("USERNAME", foundation::Value("")); }

    // Runs the main loop until done returns true or the time runs out, and returns whether done
    // was reached.
    static bool pump(const std::function<bool()>& done, double seconds = 30) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }
    static void drainQueue() {
        auto& queue = TaskManager::sharedManager().taskOperationQueue();
        queue.cancelAllOperations();
        pump([&] { return queue.operationCount() == 0; });
    }
    // Deletes every object of four entities across the Task and MovieDetail contexts, saving each,
    // then removes the Movies folder under caches; a removal error is ignored through ec.
    static void clearStore() {
        auto& data = DataManager::sharedManager();
        for (auto [area, entity] : std::vector<std::pair<std::string, std::string>>{
                 {"Task", "TaskCache"}, {"MovieDetail", "MovieDetail"}, {"MovieDetail", "Comment"}, {"MovieDetail", "MovieTag"}}) {
            auto context = data.managedObjectContext(area);
            store::FetchRequest request;
            request.entityName = entity;
            for (auto& o : context->executeFetchRequest(request)) context->deleteObject(o);
            context->save();
        }
        std::error_code ec;
        std::filesystem::remove_all(UtilEx::cachesDirectory() + "/Movies", ec);
    }

    // A saved movie; with a file at moviePath when fileBytes is given.
    std::shared_ptr<MovieDetail> storeMovie(const std::string& id, const std::string& moviePath, const std::string* fileBytes,
                                            std::int64_t length = 3725) {
        auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
        auto movie = context->insert<MovieDetail>("MovieDetail");
        movie->setMovieId(id);
        movie->setTitle("保存した動画 " + id);
        movie->setMovieDescription("説明 <b>" + id + "</b>");
        movie->setMoviePath(moviePath);
        // The saved movie's message server is the local service, so its address leads to the fake
        // routes.
        movie->setMs(moviePageService().httpBase() + "/api/");
        movie->setLength(length);
        movie->setViewCounter(1234567);
        movie->setCommentNum(89);
        movie->setMylistCounter(1000);
        movie->setFirstRetrieve(foundation::Date{1330000000});
        movie->setCommentDate(foundation::Date{1330003600});
        for (const char* text : {"タグA", "タグB"}) {
            auto tag = context->insert<MovieTag>("MovieTag");
            tag->setText(text);
            tag->setDomain("jp");
            movie->addTag(tag);
        }
        // Comments are inserted out of vpos order on purpose, so that any sorting by the reader
        // can be seen.
        for (int vpos : {300, 100, 200}) {
            auto c = context->insert<Comment>("Comment");
            c->setVpos(vpos);
            c->setBody("stored " + std::to_string(vpos));
            c->setDetail(movie);
        }
        EXPECT_TRUE(context->save());
        // A file is written only when bytes are given and the path is non-empty; it goes under the
        // caches folder at the path stored in the record.
        if (fileBytes && !moviePath.empty()) {
            std::filesystem::path full = std::filesystem::path(UtilEx::cachesDirectory()) / moviePath;
            std::filesystem::create_directories(full.parent_path());
            std::ofstream(full, std::ios::binary) << *fileBytes;
        }
        return movie;
    }

    // A page as its openers make it, added to the current group; waits for its load.
    std::shared_ptr<MovieDetailViewController> openPage(const std::string& id, bool local = false, bool wait = true,
                                                        bool realPlayer = false) {
        // Each scripted player the page creates is kept in players_, so lastPlayer returns the
        // newest one; a page built on the real player adds nothing there.
        media::MoviePlayerFactory scripted = [this] {
            auto p = std::make_shared<testsupport::ScriptedMoviePlayer>();
            players_.push_back(p);
            return p;
        };
        auto page = std::make_shared<MovieDetailViewController>(ui::TableViewStyle::Grouped,
                                                                realPlayer ? media::makeMoviePlayer : scripted);
        page->setMovieId(id);
        page->setTitle(id);
        // local selects the page's stored-data source, and otherwise its web-request source.
        if (local) page->useLocalData();
        else page->useWebRequest();
        slide().addSlideViewController(page, slide().currentGroupTag(), false);
        pages_.push_back(page);
        if (wait) waitForLoad(*page);
        return page;
    }
    static void waitForLoad(MovieDetailViewController& page) {
        // After loadFinished, the loop runs another 0.3 s before the caller reads the page.
        EXPECT_TRUE(pump([&] { return page.loadFinished(); }));
        foundation::RunLoop::main().advance(0.3);
    }

    // Every text of a label on screen (fading messages, the busy box, rows), recursively.
    static void collectTexts(const ui::View& v, std::vector<std::string>& out) {
        // A fading message has its final alpha at once (the animation runs on); hidden views do not show.
        if (v.isHidden()) return;
        // Hidden views are skipped together with their whole subtree; visible labels are collected
        // in tree order.
        if (auto label = dynamic_cast<const ui::Label*>(&v)) out.push_back(label->text());
        for (const auto& child : v.subviews()) collectTexts(*child, out);
    }
    static std::vector<std::string> screenTexts() {
        std::vector<std::string> out;
        // With no root view the result is empty.
        if (auto root = OrnivoAppDelegate::rootView()) collectTexts(*root, out);
        return out;
    }
    static bool shows(const std::string& text) {
        auto texts = screenTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Waits until the fading message shows (it shows for 2.5 s; then lets it go).
    static bool showsMessage(const std::string& text) {
        // Returns whether the text was seen and always advances 3 s afterwards, longer than the
        // 2.5 s display, so the message is gone before the next check.
        bool seen = pump([&] { return shows(text); }, 30);
        foundation::RunLoop::main().advance(3);
        return seen;
    }
    static bool busyBoxUp() {
        auto root = OrnivoAppDelegate::rootView();
        // The busy box counts as up while a view with the full-screen overlay tag sits anywhere
        // under the root.
        return root && root->viewWithTag(VIEW_TAG_FULLSCREEN_OVERLAY) != nullptr;
    }

    static std::vector<std::string> actionTexts(MovieDetailViewController& page) {
        std::vector<std::string> out;
        for (auto row : page.actionRows()) out.push_back(page.actionRowText(row));
        return out;
    }
    static std::shared_ptr<ui::TableViewCell> cell(MovieDetailViewController& page, int section, int row) {
        // Asks the page's data source for a fresh cell instead of reading a cell already on
        // screen.
        return page.cellForRowAtIndexPath(*page.tableView(), ui::IndexPath::forRow(row, section));
    }
    // Section 1's caption and value of a text row.
    static std::pair<std::string, std::string> detail(MovieDetailViewController& page, int row) {
        auto c = std::dynamic_pointer_cast<MovieDetailTextCell>(cell(page, 1, row));
        // Returns an empty pair when the row is not a text cell.
        if (!c) return {};
        return {c->titleLabel()->text(), c->textLabel()->text()};
    }
    static std::vector<std::string> tagTexts(MovieDetailViewController& page) {
        std::vector<std::string> out;
        // One text per row of section 2, in row order.
        for (int r = 0; r < page.numberOfRowsInSection(*page.tableView(), 2); ++r) out.push_back(cell(page, 2, r)->textLabel()->text());
        return out;
    }
    static void tapAction(MovieDetailViewController& page, MovieDetailViewController::ActionRow which) {
        auto rows = page.actionRows();
        auto it = std::find(rows.begin(), rows.end(), which);
        // Fails the test when the page does not offer that action; otherwise its position in
        // actionRows is its row in section 0.
        ASSERT_NE(it, rows.end());
        page.tableView()->tapRowAtIndexPath(ui::IndexPath::forRow(static_cast<int>(it - rows.begin()), 0));
    }
    static std::int64_t taskState(const std::string& id) {
        auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
        for (auto& o : context->fetchTemplate("findTaskCacheByMovieId", foundation::Value::dict({{"movieId", id}})))
            if (auto t = std::dynamic_pointer_cast<TaskCache>(o)) return t->hasTaskStatus() ? t->taskStatus() : -1;
        return -1;
    }
    // Makes the panel the browser section's first screen, then shows the section `back`.
    void installBrowser(const std::shared_ptr<ui::ViewController>& browser, int back) {
        auto sideBar = delegate_->sideBarTableViewController();
        // The browser group is made active before its screens are replaced, and the section back
        // is shown half a second before the check.
        sideBar->activeSlideViewWithGroupTag(GROUP_TAG_BROWSER);
        slide().removeAllSlideViewController(GROUP_TAG_BROWSER);
        slide().addSlideViewController(browser, GROUP_TAG_BROWSER, false);
        sideBar->activeSlideViewWithGroupTag(back);
        foundation::RunLoop::main().advance(0.5);
        EXPECT_EQ(slide().currentGroupTag(), back);
    }
    // Null until a scripted player has been created.
    std::shared_ptr<testsupport::ScriptedMoviePlayer> lastPlayer() const { return players_.empty() ? nullptr : players_.back(); }

    std::vector<std::shared_ptr<MovieDetailViewController>> pages_;
    std::vector<std::shared_ptr<testsupport::ScriptedMoviePlayer>> players_;
};
