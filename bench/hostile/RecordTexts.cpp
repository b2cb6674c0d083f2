// Long texts inside records, through the parsers into the lists that show them: the tweets
// pane (its thread asks the local service, the rows are laid out on the main loop), the
// notice list (read, stored and shown as the side bar opens it), and a ranking feed and a
// comment packet read on a worker as the service client reads them, their records handed to
// the main thread. Each text is 100 bytes (the control), 1 KB, 8 KB, 64 KB or 1 MB of mixed
// script, in as many records as a list takes (15 tweets, 100 notices, 100 ranking items, 2,000
// comments) or as fit in an answer below the client's cap.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "bench/hostile/NoticeList.h"
#include "bench/hostile/WorkerRead.h"
#include "core/ServiceParsers.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/TableView.h"
#include "screens/library/InformationTableViewController.h"
#include "screens/movie/TwitterTableViewController.h"
#include "screens/shell/ShellTags.h"
#include "tests/fake_service/FakeService.h"

namespace {

// A text of about `size` bytes: words of Latin and Japanese, as a crafted record would carry.
std::string longText(std::size_t size) { return hostile::grow("", "long text 長い本文 ", size); }

struct Size {
    const char* name;
    std::size_t bytes;
};
// 100 bytes is the control: what real records carry.
constexpr Size kSizes[] = {{"100 B", 100}, {"1 KB", 1024}, {"8 KB", 8 * 1024}, {"64 KB", 64 * 1024}, {"1 MB", 1024 * 1024}};

// How many records of `bytes` fit, with `per` texts each, in an answer below the client's
// 32 MB cap, and no more than `most`.
int recordsOf(std::size_t bytes, int per, int most) {
    return static_cast<int>(std::min<std::size_t>(std::size_t(most), (std::size_t(30) << 20) / (bytes * std::size_t(per) + 200)));
}

std::string tweetsAnswer(std::size_t bytes) {
    std::string results;
    const std::string text = longText(bytes);
    for (int i = 0, n = recordsOf(bytes, 1, 15); i < n; ++i) {
        results += std::string(i ? "," : "") + R"({"from_user":"u)" + std::to_string(i) +
                   R"(","created_at":"Mon, 05 Dec 2011 10:00:00 +0000","text":")" + text + R"(","id":)" + std::to_string(i) + "}";
    }
    return R"({"results":[)" + results + "]}";
}

void openTweetsPane(hostile::Run& run, fakeservice::FakeService& service, const std::string& answer) {
    service.clearFaults();
    service.injectFault("/twitter/search.json", fakeservice::Fault::answerWith(answer));
    std::shared_ptr<TwitterTableViewController> pane;
    run.hold("tweets pane opens", [&] {
        pane = std::make_shared<TwitterTableViewController>();
        pane->view()->setFrame({0, 0, TwitterTableViewController::kPaneWidth, 704});
        pane->view()->layoutIfNeeded();
        pane->setKeyword("#sm9");
        pane->callWebRequest();
    });
    const bool done = run.runUntil([&] { return !pane->isLoading(); }, 120);
    run.hold("tweet rows laid out", [&] { pane->view()->layoutIfNeeded(); });
    const int rows = pane->tableView()->numberOfRowsInSection(0);
    if (done && rows > 0) run.shown(std::to_string(rows) + " tweets shown");
    if (done && rows == 0) run.refused("no tweet shown");
    foundation::waitForWorkers(60);
    run.hold("letting go", [&] { pane.reset(); });
}

// The program has shown an ordinary pane before, untimed: what its first pane makes once (the
// fonts, the first cells) is no part of a text's cost.
void tweetsPane(hostile::Run& run, std::size_t bytes) {
    fakeservice::FakeService service;
    if (!service.running()) return;
    service.exportEnvironment();
    net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
    openTweetsPane(run, service, tweetsAnswer(100));
    const std::string answer = tweetsAnswer(bytes);
    run.startsNow();  // the answer was made before: its reading counts from here
    openTweetsPane(run, service, answer);
}

void noticeList(hostile::Run& run, std::size_t bytes) {
    std::string items;
    const std::string title = longText(bytes);
    for (int i = 0, n = recordsOf(bytes, 1, 100); i < n; ++i)
        items += "<item createdAt=\"2012/01/01 09:30:00\" title=\"" + std::to_string(i) + " " + title + "\">b</item>";
    hostile::noticeList(run, hostile::noticeFeedOf(items));
}

void ranking(hostile::Run& run, std::size_t bytes) {
    const std::string title = longText(bytes);
    std::string items;
    for (int i = 0, n = recordsOf(bytes, 2, 100); i < n; ++i)
        items += "<item><title>第" + std::to_string(i + 1) + "位：" + title + "</title><link>http://x/watch/sm" +
                 std::to_string(i + 1) + "</link><description><![CDATA[<strong class=\"nico-info-length\">1:00</strong>" +
                 title + "]]></description></item>";
    const std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>" + items + "</channel></rss>";
    hostile::readOnWorker(run, "ranking items", [&] { return ServiceParsers::parseRanking(feed); });
}

void comments(hostile::Run& run, std::size_t bytes) {
    const std::string body = longText(bytes);
    std::string packet = "<packet><thread thread=\"1\"/>";
    // As many as a 32 MB answer holds, and no more than a packet asks for.
    const int count = recordsOf(bytes, 1, 2000);
    for (int i = 0; i < count; ++i)
        packet += "<chat thread=\"1\" no=\"" + std::to_string(i + 1) + "\" vpos=\"100\" date=\"1\" mail=\"184\">" + body + "</chat>";
    packet += "</packet>";
    hostile::readOnWorker(run, "comments", [&] { return ServiceParsers::parseComments(packet); });
}

struct Registrations {
    Registrations() {
        for (const Size& s : kSizes) {
            const std::size_t bytes = s.bytes;
            hostile::cases().push_back({"record texts", std::string("tweets of ") + s.name + " (tweets pane)",
                                        [bytes](hostile::Run& run) { tweetsPane(run, bytes); }});
            hostile::cases().push_back({"record texts", std::string("notice titles of ") + s.name + " (notice list)",
                                        [bytes](hostile::Run& run) { noticeList(run, bytes); }});
            hostile::cases().push_back({"record texts", std::string("ranking titles of ") + s.name + " (client)",
                                        [bytes](hostile::Run& run) { ranking(run, bytes); }});
            hostile::cases().push_back({"record texts", std::string("comment bodies of ") + s.name + " (client)",
                                        [bytes](hostile::Run& run) { comments(run, bytes); }});
        }
    }
};
const Registrations registrations;

}  // namespace
