// XML answers through the program's own paths: a movie's thumb info as the movie page asks
// for it behind its loading view, served by the local service (which makes the answer while
// it sends it), and a comment packet as the service client reads the message server's
// answer.
#include <charconv>
#include <memory>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "core/ServiceParsers.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/net/HttpClient.h"
#include "screens/movie/MovieDetailViewController.h"
#include "tests/fake_service/FakeService.h"

namespace {

constexpr std::size_t kAnswerCap = std::size_t(32) << 20;  // the client's cap on an answer

const std::string kThumbHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nicovideo_thumb_response status=\"ok\"><thumb>"
                               "<video_id>sm9</video_id><title>t</title>";
const std::string kThumbTail = "</thumb></nicovideo_thumb_response>";

// The movie page of an id, behind its loading view until it fills or says the movie could
// not be read; true when it filled.
bool openMoviePage(hostile::Run& run, const std::string& id) {
    std::shared_ptr<MovieDetailViewController> page;
    run.hold("opening the page", [&] {
        page = std::make_shared<MovieDetailViewController>();
        page->setMovieId(id);
        page->useWebRequest();
    });
    bool filled = false;
    if (run.runUntil([&] { return page->loadFinished(); }, 170)) {
        filled = page->completedWebRequest();
        if (filled) run.shown();
        else run.refused("the page says the movie cannot be read");
    }
    foundation::waitForWorkers(60);
    run.hold("closing the page", [&] { page.reset(); });
    return filled;
}

fakeservice::MadeAnswer ordinaryThumbInfo(const std::string& id);

// The movie page of sm9 whose thumb info is the given answer: shown when the page fills,
// refused when it says the movie could not be read. The program has shown an ordinary movie
// page (sm8) before, untimed: what the first page of a run makes once (the fonts, the store,
// the player's controls) is no part of an answer's cost.
void moviePage(hostile::Run& run, fakeservice::MadeAnswer answer) {
    fakeservice::FakeService service;
    service.exportEnvironment();
    net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
    service.injectFault("/api/getthumbinfo/sm8", fakeservice::Fault::answerMadeOf(ordinaryThumbInfo("sm8")));
    openMoviePage(run, "sm8");
    service.injectFault("/api/getthumbinfo/sm9", fakeservice::Fault::answerMadeOf(std::move(answer)));
    run.startsNow();
    openMoviePage(run, "sm9");
}

// A thumb info of `size` bytes at most whose <thumb> holds the units.
fakeservice::MadeAnswer thumbInfo(std::string head, std::function<std::string(std::size_t)> unit, std::string tail,
                                  std::size_t size = kAnswerCap - 4096) {
    fakeservice::MadeAnswer a;
    a.head = kThumbHead + head;
    a.unit = std::move(unit);
    a.tail = tail + kThumbTail;
    a.size = size;
    return a;
}

std::string attribute(std::size_t i) { return " a" + std::to_string(i) + "=\"\""; }

// Attributes 64 × i to 64 × i + 63, made quickly: the service makes them while the client
// waits, in the same process.
std::string attributes64(std::size_t i) {
    std::string out;
    out.reserve(64 * 16);
    char digits[24];
    for (std::size_t k = 64 * i; k < 64 * i + 64; ++k) {
        out += " a";
        out.append(digits, std::to_chars(digits, digits + sizeof digits, k).ptr);
        out += "=\"\"";
    }
    return out;
}

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

HOSTILE_CASE("XML answers", "100,000 attributes on one element (movie page)", [](hostile::Run& run) {
    moviePage(run, thumbInfo("<length", [](std::size_t i) { return i < (100000 + 63) / 64 ? attributes64(i) : std::string(); },
                             ">1:00</length>"));
});

HOSTILE_CASE("XML answers", "one element's attributes to 32 MB (movie page)", [](hostile::Run& run) {
    moviePage(run, thumbInfo("<length", attributes64, ">1:00</length>"));
});

HOSTILE_CASE("XML answers", "32 MB of elements of 256 attributes (movie page)", [](hostile::Run& run) {
    std::string element = "<tag";
    for (int i = 0; i < 256; ++i) element += attribute(std::size_t(i));
    element += "/>";
    moviePage(run, thumbInfo("", [element](std::size_t) { return element; }, ""));
});

HOSTILE_CASE("XML answers", "32 MB of nesting (movie page)", [](hostile::Run& run) {
    // 7 bytes a level: "<d>" and "</d>", 64 levels a unit.
    const std::size_t units = (kAnswerCap - 4096) / (7 * 64);
    const std::string open = repeated("<d>", 64), close = repeated("</d>", 64);
    moviePage(run, thumbInfo("", [=](std::size_t i) { return i < units ? open : i < 2 * units ? close : std::string(); },
                             ""));
});

HOSTILE_CASE("XML answers", "32 MB of empty elements (movie page)", [](hostile::Run& run) {
    const std::string unit = repeated("<e/>", 64);
    moviePage(run, thumbInfo("", [unit](std::size_t) { return unit; }, ""));
});

// The same page with an answer of the usual form, for comparison: its hold is the page's own
// filling (header, tags, description), not the answer's reading.
fakeservice::MadeAnswer ordinaryThumbInfo(const std::string& id) {
    fakeservice::MadeAnswer a = thumbInfo("<length>5:19</length><tags domain=\"jp\"><tag>a</tag></tags>", nullptr, "");
    a.head.replace(a.head.find("<video_id>sm9<"), std::string("<video_id>sm9<").size(), "<video_id>" + id + "<");
    return a;
}

HOSTILE_CASE("ordinary XML", "an ordinary thumb info (movie page)", [](hostile::Run& run) {
    moviePage(run, ordinaryThumbInfo("sm9"));
});

// A comment packet read as the client reads the message server's answer: on a worker, the
// records handed to the main thread at the end.
void comments(hostile::Run& run, std::string answer) {
    std::size_t count = 0;
    bool done = false;
    foundation::startWorker([&] {
        foundation::Value list = ServiceParsers::parseComments(answer);
        foundation::RunLoop::main().post([&, n = list.size()] {
            count = n;
            done = true;
        });
    });
    if (run.runUntil([&] { return done; }, 170)) {
        if (count > 0) run.shown("shown: " + std::to_string(count) + " comments");
        else run.refused("no comments");
    }
    foundation::waitForWorkers(170);
}

HOSTILE_CASE("XML answers", "32 MB of comments (client)", [](hostile::Run& run) {
    std::string chat = "<chat thread=\"1\" no=\"1\" vpos=\"100\" date=\"1\" mail=\"184\" user_id=\"u\">comment</chat>";
    comments(run, hostile::grow("<packet><thread thread=\"1\"/>", chat, kAnswerCap - 64) + "</packet>");
});

}  // namespace
