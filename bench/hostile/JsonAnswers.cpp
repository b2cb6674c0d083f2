// JSON answers through the program's own path: the tweet search as the service client asks
// for it and reads the answer on a worker, served by the local service (which makes the
// answer while it sends it), the records handed to the main thread as the tweet pane takes
// them.
#include <charconv>
#include <memory>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "core/ServiceRecords.h"
#include "core/WebRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/net/HttpClient.h"
#include "tests/fake_service/FakeService.h"

namespace {

constexpr std::size_t kAnswerCap = std::size_t(32) << 20;  // the client's cap on an answer

void tweets(hostile::Run& run, fakeservice::MadeAnswer answer) {
    fakeservice::FakeService service;
    service.exportEnvironment();
    net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
    service.injectFault("/twitter/search.json", fakeservice::Fault::answerMadeOf(std::move(answer)));

    bool done = false, failed = false;
    std::size_t count = 0;
    foundation::startWorker([&] {
        foundation::Value list = WebRequest::getTweetList(
            foundation::Value::dict({{RequestParams::keyword, "sm9"}, {RequestParams::rpp, "100"}}));
        foundation::RunLoop::main().post([&, n = list.size(), null = list.isNull()] {
            count = n;
            failed = null;
            done = true;
        });
    });
    if (run.runUntil([&] { return done; }, 170)) {
        if (!failed) run.shown("shown: " + std::to_string(count) + " tweets");
        else run.refused("no tweets");
    }
    foundation::waitForWorkers(170);
}

// A tweet search answer of `size` bytes at most whose results hold the units.
fakeservice::MadeAnswer results(std::string head, std::function<std::string(std::size_t)> unit, std::string tail,
                                std::size_t size = kAnswerCap - 4096) {
    fakeservice::MadeAnswer a;
    a.head = "{\"results\":[" + head;
    a.unit = std::move(unit);
    a.tail = tail + "]}";
    a.size = size;
    return a;
}

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

HOSTILE_CASE("JSON answers", "32 MB of nested arrays", [](hostile::Run& run) {
    const std::size_t units = (kAnswerCap - 4096) / (2 * 64);
    const std::string open(64, '['), close(64, ']');
    tweets(run, results("", [=](std::size_t i) { return i < units ? open : i < 2 * units ? close : std::string(); }, ""));
});

HOSTILE_CASE("JSON answers", "32 MB of nested objects", [](hostile::Run& run) {
    // 6 bytes a level: "{"a":" and "}", 64 levels a unit.
    const std::size_t units = (kAnswerCap - 4096) / (6 * 64);
    const std::string open = repeated("{\"a\":", 64), close(64, '}');
    tweets(run, results("", [=](std::size_t i) { return i < units ? open : i == units ? "0" + close : i <= 2 * units ? close : std::string(); },
                        ""));
});

HOSTILE_CASE("JSON answers", "one object of 32 MB of keys", [](hostile::Run& run) {
    // Keys 64 × i + 1 to 64 × i + 64 a unit, made quickly: the service makes them while the
    // client waits, in the same process.
    tweets(run, results("{\"k0\":0",
                        [](std::size_t i) {
                            std::string out;
                            char digits[24];
                            for (std::size_t k = 64 * i + 1; k <= 64 * i + 64; ++k) {
                                out += ",\"k";
                                out.append(digits, std::to_chars(digits, digits + sizeof digits, k).ptr);
                                out += "\":0";
                            }
                            return out;
                        },
                        "}"));
});

HOSTILE_CASE("JSON answers", "32 MB of objects of 1,000 keys", [](hostile::Run& run) {
    std::string object = "{\"k0\":0";
    for (int i = 1; i < 1000; ++i) object += ",\"k" + std::to_string(i) + "\":0";
    object += "}";
    tweets(run, results(object, [object](std::size_t) { return "," + object; }, ""));
});

HOSTILE_CASE("JSON answers", "32 MB of tweets", [](hostile::Run& run) {
    const std::string tweet = R"({"from_user":"u","text":"watching sm9","created_at":"Thu, 01 Jan 2015 00:00:00 +0000"})";
    tweets(run, results(tweet, [tweet](std::size_t) { return "," + tweet; }, ""));
});

HOSTILE_CASE("ordinary JSON", "an ordinary tweet search", [](hostile::Run& run) {
    tweets(run, results(R"({"from_user":"u","text":"watching sm9"},{"from_user":"v","text":"sm9!"})", nullptr, ""));
});

}  // namespace
