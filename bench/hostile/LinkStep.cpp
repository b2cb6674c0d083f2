// The link step through the pages that run it: a notice's body as the notice page prepares
// it (cut, reduced, framed, its ids made links) when it loads, and a movie's description as
// the movie page prepares it from its thumb info. Each is shown when its web view's load
// finishes. Last, the earlier hostile service HTML (runs of "<", a long attribute) at the
// answer cap, handed to a web view as a description.
#include <memory>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "core/DataManager.h"
#include "core/ServiceText.h"
#include "core/models/Information.h"
#include "platform/foundation/Workers.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"
#include "screens/library/InformationViewController.h"
#include "screens/movie/MovieDetailViewController.h"
#include "tests/fake_service/FakeService.h"

namespace {

// 64 KB of ids, the size the service text is cut to.
constexpr std::size_t kIdBytes = 64 * 1024;

std::string ids(const std::string& unit) { return hostile::grow("", unit, kIdBytes); }
std::string numbered(const std::string& prefix, const std::string& separator) {
    std::string text;
    for (int i = 0; text.size() < kIdBytes; ++i) text += prefix + std::to_string(i) + separator;
    return text;
}

void openNoticePage(hostile::Run& run, const std::string& body) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("Information"));
    auto info = context->insert<Information>("Information");
    info->setTitle("お知らせ");
    info->setBody(body);
    std::shared_ptr<InformationViewController> page;
    run.hold("notice page load", [&] {
        page = std::make_shared<InformationViewController>(ui::TableViewStyle::Grouped);
        page->setInformationDetail(info);
        page->view();
    });
    if (run.runUntil([&] { return !page->isLoadingBody(); }, 60)) run.shown();
    run.hold("letting go", [&] { page.reset(); });
}

// The program has shown an ordinary notice before, untimed: what its first page makes once
// (the fonts, the store) is no part of a text's cost.
void noticePage(hostile::Run& run, const std::string& body) {
    openNoticePage(run, "メンテナンスのお知らせです。");
    foundation::waitForWorkers(60);
    run.startsNow();
    openNoticePage(run, body);
}

struct Finished : web::WebViewDelegate {
    bool done = false;
    void webViewDidFinishLoad(web::WebView&) override { done = true; }
};

void showDescription(hostile::Run& run, const std::string& text) {
    std::shared_ptr<web::WebView> view;
    auto delegate = std::make_shared<Finished>();
    // The page frames its text on its worker and hands the main thread the framed page.
    const std::string html = ServiceText::framedHtml("<div style='font-family:Helvetica;font-size:13px'>%@</div>", text);
    run.hold("description load", [&] {
        view = ui::View::make<web::WebView>(graphics::Rect(5, 5, 190, 44));
        view->setDelegate(delegate);
        view->loadHTMLString(html);
    });
    if (run.runUntil([&] { return delegate->done; }, 60)) run.shown();
    run.hold("letting go", [&] { view.reset(); });
}

// After an ordinary description, untimed, as for the notice page.
void description(hostile::Run& run, const std::string& text) {
    showDescription(run, "説明の一行です。");
    foundation::waitForWorkers(60);
    run.startsNow();
    showDescription(run, text);
}

// A movie's page from the service whose thumb info carries the description: every pass of
// the main loop from the page's opening until its description's web view has finished its
// load counts, so that the description's preparation is measured wherever the page runs it.
void openDescribedPage(hostile::Run& run, const std::string& id) {
    std::shared_ptr<MovieDetailViewController> page;
    run.hold("opening the page", [&] {
        page = std::make_shared<MovieDetailViewController>();
        page->setMovieId(id);
        page->useWebRequest();
    });
    auto described = [&] {
        if (!page->loadFinished()) return false;
        return !page->completedWebRequest() || (page->webViewDescription() && !page->webViewDescription()->isLoading());
    };
    if (run.runUntil(described, 60)) {
        if (page->completedWebRequest()) run.shown();
        else run.refused("the page says the movie cannot be read");
    }
    foundation::waitForWorkers(60);
    run.hold("closing the page", [&] { page.reset(); });
}

std::string thumbInfoDescribing(const std::string& id, const std::string& escapedDescription) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nicovideo_thumb_response status=\"ok\"><thumb><video_id>" + id +
           "</video_id><title>t</title><description>" + escapedDescription +
           "</description><length>5:19</length><tags domain=\"jp\"><tag>a</tag></tags></thumb></nicovideo_thumb_response>";
}

// After an ordinary page (sm8), untimed, as for the notice page.
void describedMoviePage(hostile::Run& run, const std::string& escapedDescription) {
    fakeservice::FakeService service;
    service.exportEnvironment();
    net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
    service.injectFault("/api/getthumbinfo/sm8", fakeservice::Fault::answerWith(thumbInfoDescribing("sm8", "説明の一行です。")));
    openDescribedPage(run, "sm8");
    service.injectFault("/api/getthumbinfo/sm9", fakeservice::Fault::answerWith(thumbInfoDescribing("sm9", escapedDescription)));
    run.startsNow();
    openDescribedPage(run, "sm9");
}

HOSTILE_CASE("link step", "notice: 64 KB of co1co1co1...", [](hostile::Run& run) { noticePage(run, ids("co1")); });
HOSTILE_CASE("link step", "notice: 64 KB of community ids, one a line",
             [](hostile::Run& run) { noticePage(run, numbered("co", "<br>")); });
HOSTILE_CASE("link step", "notice: 64 KB of links with ids in them", [](hostile::Run& run) {
    noticePage(run, ids("<a href=\"http://x.test/watch/sm1?co2\">sm3 co4</a>"));
});


// The descriptions as the movie page prepares them (the texts need no escaping in XML).
HOSTILE_CASE("link step", "description: 64 KB of movie ids", [](hostile::Run& run) {
    describedMoviePage(run, numbered("sm", " "));
});
HOSTILE_CASE("link step", "description: 64 KB of every kind of id", [](hostile::Run& run) {
    describedMoviePage(run, ids("mylist/1 user/2 co3 watch/4 sm5 nm6 so7 "));
});
// The reduction makes four times as much of it (&lt;), which the link step then walks.
HOSTILE_CASE("link step", "description: 64 KB of <", [](hostile::Run& run) {
    describedMoviePage(run, ids("&lt;"));
});

HOSTILE_CASE("service HTML", "32 MB of runs of <", [](hostile::Run& run) {
    description(run, hostile::grow("", "<", std::size_t(32) << 20));
});
HOSTILE_CASE("service HTML", "32 MB attribute value", [](hostile::Run& run) {
    description(run, hostile::grow("<b title='", "x", std::size_t(32) << 20) + "'>bold</b>");
});

}  // namespace
