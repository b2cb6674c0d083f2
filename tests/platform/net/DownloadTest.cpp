// Downloads into a file: progress, resuming after a stall, failures that leave no file.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/HttpClient.h"
#include "tests/fake_service/HostileFaults.h"
#include "tests/platform/net/LocalServer.h"
#include "tests/support/TestSupport.h"

using net::HttpClient;
using net::HttpRequest;
using net::TransportError;

namespace {

// Tests HttpClient::download against a loopback LocalServer. Each test registers routes on the
// fixture's server, starts it, downloads into dest inside a fresh temporary directory, and
// compares the file with the bytes served. Routes and test threads coordinate through the server's
// waitForRelease/release pair and the fixture's atomic hits and reachedPause, so a test can hold
// the server at a chosen offset while another thread swaps the progress receiver or cancels.
// Fractions collects progress under a mutex because a second thread may read it while the download
// still reports. TearDown stops the server before deleting the directory.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Records the fractions a receiver was given.
struct Fractions {
    // Guards values. The receiver appends on the download's side while another thread may be
    // polling get() at the same moment.
    std::mutex mutex;
    std::vector<double> values;
    // The callable captures this, so the Fractions object must outlive every report. Each test
    // keeps it on the stack across the whole download.
    net::ProgressReceiver receiver() {
        return [this](double f) {
            std::lock_guard lock(mutex);
            values.push_back(f);
        };
    }
    // Returns a copy, so the caller can inspect the values without holding the lock while more
    // arrive.
    std::vector<double> get() {
        std::lock_guard lock(mutex);
        return values;
    }
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 3 MiB plus 17 bytes is 3145745 bytes. With 256 KiB pieces that is 12 full pieces and a
        // 17-byte tail, 13 in all, so the last piece is always short.
        body = nettest::patternBody(3 * 1024 * 1024 + 17);
        dest = dir + "/movie";
    }
    void TearDown() override {
        // Stops the server first, so no handler is still writing or waiting when the directory is
        // removed.
        server.stop();
        std::filesystem::remove_all(dir);
    }

    // Serves body in pieces; before piece `pauseAt` it waits for the test to release it.
    void serveInPieces(const std::string& path, size_t pieceSize, size_t pauseAt = SIZE_MAX) {
        // The handler copies path, pieceSize and pauseAt, and reaches body, hits and the server
        // through this.
        server.routes().Get(path, [=, this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // Announcing body.size() up front gives the answer a length, which the client needs to
            // turn bytes received into a fraction.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [=, this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Every call writes a whole piece, so offsets land on
                                         // multiples of pieceSize and the pause fires once, at the
                                         // start of piece pauseAt. For example, 256 KiB pieces
                                         // with pauseAt 6 pause at offset 1572864. The default
                                         // SIZE_MAX never matches.
                                         if (offset / pieceSize == pauseAt && offset % pieceSize == 0) {
                                             // Set before waiting, so a thread polling
                                             // reachedPause knows the server is now holding the
                                             // body back.
                                             reachedPause = true;
                                             // Holds for up to 20 seconds or until the test calls
                                             // server.release().
                                             server.waitForRelease(20);
                                         }
                                         // Only the tail is shorter than a piece: 3145745 - 12 ×
                                         // 262144 = 17.
                                         size_t n = std::min(pieceSize, body.size() - offset);
                                         return sink.write(body.data() + offset, n);
                                     });
        });
    }

    // After a failure neither the finished name nor its ".part" staging name may exist.
    void expectNoFiles() {
        EXPECT_FALSE(std::filesystem::exists(dest));
        EXPECT_FALSE(std::filesystem::exists(dest + ".part"));
    }

    // Each fixture gets its own directory, which TearDown deletes.
    std::string dir = testsupport::makeTempDir("ornivo-download");
    std::string dest;
    std::string body;
    nettest::LocalServer server;
    // Counts requests the routes received, so tests can prove whether the client asked again.
    std::atomic<int> hits{0};
    std::atomic<bool> reachedPause{false};
};

TEST_F(DownloadTest, WritesTheWholeFileAndReportsRisingProgressToOne) {
    serveInPieces("/movie", 64 * 1024);
    server.start();
    Fractions progress;
    HttpClient client;
    auto response = client.download(HttpRequest::get(server.url("/movie")), dest, progress.receiver());
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    // The download goes to the file, so the response carries no body.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(readFile(dest), body);
    // A finished download leaves no staging file behind.
    EXPECT_FALSE(std::filesystem::exists(dest + ".part"));
    auto values = progress.get();
    // At least a first report, one in between and the last. 64 KiB pieces give 49 writes, so there
    // is plenty of room.
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST_F(DownloadTest, AReceiverReplacedMidwayGetsTheRest) {
    const size_t piece = 256 * 1024;
    // 3145745 bytes in 256 KiB pieces are 12 full pieces and a 17-byte tail.
    const size_t pauseAt = 6;  // of 13 pieces
    serveInPieces("/movie", piece, pauseAt);
    server.start();
    // 1572864 / 3145745, just under 0.5: the fraction the client holds when the server stops.
    const double atPause = static_cast<double>(piece * pauseAt) / static_cast<double>(body.size());
    const double slack = 0.002;  // reports are spaced by at least a thousandth
    Fractions first, second;
    HttpClient client;
    std::thread swapper([&] {
        // Swap once the client holds everything sent before the pause.
        for (;;) {
            auto seen = first.get();
            // The server is blocked at the pause, so reports stall near atPause and this loop
            // ends. Looking only at the last value works because the values rise.
            if (!seen.empty() && seen.back() >= atPause - slack) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The swap must come before release. Otherwise fractions sent after the pause could still
        // reach the first receiver.
        client.setProgressReceiver(second.receiver());
        server.release();
    });
    auto response = client.download(HttpRequest::get(server.url("/movie")), dest, first.receiver());
    swapper.join();
    ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
    EXPECT_EQ(readFile(dest), body);
    auto a = first.get(), b = second.get();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The first receiver never saw past the pause. The 1e-9 absorbs floating-point rounding in the
    // fraction.
    EXPECT_LE(a.back(), atPause + 1e-9) << "first receiver got " << a.size() << " values";
    EXPECT_GE(b.front(), atPause - slack);
    EXPECT_EQ(b.back(), 1.0);
}

// What the server does with the request that follows the stall.
enum class Retry {
    Continue,           // 206 of the same version, from where asked
    WholeAgain,         // ignores Range: 200 with the whole file
    ChangedWhole,       // the file changed and If-Range holds: 200 with the new file
    ChangedContinue,    // the file changed but the server ignores If-Range: 206 of the new file
};

// One case per server behaviour. expectedRanges has one entry per request, so its size is also the
// expected attempt count.
struct ResumeCase {
    const char* name;
    Retry retry;
    bool validated;     // the first answer names its version (ETag) and its length
    bool expectNewFile;
    std::vector<std::string> expectedRanges;   // of each request, "" for none
    std::vector<std::string> expectedIfRange;  // likewise
};

TEST_F(DownloadTest, ResumesOnlyTheSameVersionAfterAStall) {
    // 3145745 / 2 rounds down to 1572872, so rangeFromHalf is "bytes=1572872-".
    const size_t half = body.size() / 2;
    const std::string rangeFromHalf = "bytes=" + std::to_string(half) + "-";
    // patternBody of 3149844 bytes with the first 3 dropped gives 3149841 bytes. That is a
    // different length, and the pattern is shifted, so no byte range of it lines up with body.
    const std::string changed = nettest::patternBody(body.size() + 4099).substr(3);  // another length, other bytes
    const ResumeCase cases[] = {
        {"server honours Range", Retry::Continue, true, false, {"", rangeFromHalf}, {"", "\"v1\""}},
        {"server sends it all again", Retry::WholeAgain, true, false, {"", rangeFromHalf}, {"", "\"v1\""}},
        {"file changed, If-Range honoured", Retry::ChangedWhole, true, true, {"", rangeFromHalf}, {"", "\"v1\""}},
        // The continuation of the other file is dropped unwritten and the whole new file asked for.
        {"file changed, If-Range ignored", Retry::ChangedContinue, true, true, {"", rangeFromHalf, ""}, {"", "\"v1\"", ""}},
        // Nothing to recognise the first answer's file by: no Range is asked, the file starts over.
        {"first answer without validator or length", Retry::ChangedContinue, false, true, {"", ""}, {"", ""}},
    };
    std::mutex mutex;
    std::vector<std::string> ranges, ifRanges;
    // The handler reads the running case through this pointer, so it is set before each download.
    const ResumeCase* current = nullptr;
    server.routes().Get("/flaky", [&](const httplib::Request& req, httplib::Response& res) {
        // hits is reset per case, so hit 1 is each case's first request.
        int hit = ++hits;
        {
            std::lock_guard lock(mutex);
            ranges.push_back(req.get_header_value("Range"));
            ifRanges.push_back(req.get_header_value("If-Range"));
        }
        // The answers are made here, not by the test server's own range handling.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (hit == 1) {
            // Half the body, then silence well past the client's time-out.
            auto provider = [&, half](size_t offset, httplib::DataSink& sink) {
                // Past half the body the provider waits up to 20 seconds, then returns false to
                // end the answer. The client's 1-second time-out fires first, so it sees a stall
                // after exactly half.
                if (offset >= half) {
                    server.waitForRelease(20);
                    return false;
                }
                // Writes 64 KiB at a time, with the last write cut so it stops at half.
                return sink.write(body.data() + offset, std::min<size_t>(65536, half - offset));
            };
            // A validated answer carries an ETag and a fixed length. The other is chunked, with
            // neither, so the client has nothing to resume against.
            if (current->validated) {
                res.set_header("ETag", "\"v1\"");
                res.set_content_provider(body.size(), "application/octet-stream",
                                         [provider](size_t offset, size_t, httplib::DataSink& sink) { return provider(offset, sink); });
            } else {
                res.set_chunked_content_provider("application/octet-stream",
                                                 [provider](size_t offset, httplib::DataSink& sink) { return provider(offset, sink); });
            }
            return;
        }
        const std::string asked = req.get_header_value("Range");
        // substr(6) skips "bytes=", and stoul stops at the '-'. For example, "bytes=1572872-"
        // gives 1572872, and no Range gives 0.
        const size_t from = asked.empty() ? 0 : std::stoul(asked.substr(6));
        // Builds a 206 from `from` to the end of the given file. The Content-Range end is size -
        // 1, followed by the total size.
        auto answerPart = [&](const std::string& file, const char* etag) {
            res.status = 206;
            res.set_header("ETag", etag);
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(file.size() - 1) + "/" +
                                                std::to_string(file.size()));
            res.set_content(file.substr(from), "application/octet-stream");
        };
        // A request without Range is a fresh start, so it gets the new file whole unless the case
        // is Continue. That covers the third request of the "If-Range ignored" case and the second
        // of the unvalidated case.
        Retry retry = asked.empty() && current->retry != Retry::Continue ? Retry::ChangedWhole : current->retry;
        switch (retry) {
            case Retry::Continue: answerPart(body, "\"v1\""); break;
            // The comma operator keeps both calls in one statement before the break.
            case Retry::WholeAgain: res.set_header("ETag", "\"v1\""), res.set_content(body, "application/octet-stream"); break;
            case Retry::ChangedWhole: res.set_header("ETag", "\"v2\""), res.set_content(changed, "application/octet-stream"); break;
            case Retry::ChangedContinue: answerPart(changed, "\"v2\""); break;
        }
    });
    server.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hits = 0;
        current = &c;
        ranges.clear();
        ifRanges.clear();
        auto request = HttpRequest::get(server.url("/flaky"));
        // With a 1-second time-out the stall is noticed long before the handler's 20-second wait
        // ends.
        request.timeoutSeconds = 1.0;  // loose enough for a loaded machine running sanitised builds
        Fractions progress;
        HttpClient client;
        auto response = client.download(request, dest, progress.receiver());
        ASSERT_TRUE(response.isSuccess()) << response.errorMessage;
        EXPECT_EQ(response.attempts, static_cast<int>(c.expectedRanges.size()));
        const std::string& expected = c.expectNewFile ? changed : body;
        const std::string got = readFile(dest);
        EXPECT_EQ(got.size(), expected.size());
        // Compared with == rather than EXPECT_EQ, so a failure does not print two multi-megabyte
        // strings.
        EXPECT_TRUE(got == expected) << "the file is not the whole of one version";
        // Handler threads append to ranges under the same mutex, so the lock is held while
        // comparing them.
        std::lock_guard lock(mutex);
        EXPECT_EQ(ranges, c.expectedRanges);
        EXPECT_EQ(ifRanges, c.expectedIfRange);
        EXPECT_EQ(progress.get().back(), 1.0);
        // Removing the file means the next case starts with none on disk.
        std::filesystem::remove(dest);
    }
}

TEST_F(DownloadTest, FailuresLeaveNoFinishedFile) {
    // Answers with whatever status the path names, plus a small HTML body that must not end up in
    // the file.
    server.routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("<html>not here</html>", "text/html");
    });
    server.routes().Get("/drop", [&](const httplib::Request&, httplib::Response& res) {
        // Announces the full length but sends only the first 100000 bytes, then returns false. The
        // connection ends short of its length, and the client reports a connection error while
        // status stays 200.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     return sink.write(body.data(), 100000);
                                 });
    });
    server.start();
    struct Case {
        std::string path;
        int status;
        TransportError error;
    };
    const Case cases[] = {
        {"/status/404", 404, TransportError::None},
        {"/status/500", 500, TransportError::None},
        {"/status/403", 403, TransportError::None},
        {"/drop", 200, TransportError::Connection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpClient client;
        // No progress receiver is passed for these downloads.
        auto response = client.download(HttpRequest::get(server.url(c.path)), dest);
        EXPECT_FALSE(response.isSuccess());
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.error, c.error) << response.errorMessage;
        expectNoFiles();
    }

    HttpClient client;
    // The parent folder does not exist, so the file cannot be created even though the server
    // answers 200.
    auto unwritable = client.download(HttpRequest::get(server.url("/status/200")), dir + "/no-such-folder/movie");
    EXPECT_EQ(unwritable.error, TransportError::WriteFailed);
}

TEST_F(DownloadTest, CancelFromAnotherThreadStopsTheDownloadAndRemovesThePartialFile) {
    // 64 KiB pieces with a pause at piece 8, that is at offset 524288.
    serveInPieces("/movie", 64 * 1024, 8);
    server.start();
    HttpClient client;
    std::thread canceller([&] {
        while (!reachedPause) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client.cancel();
    });
    auto request = HttpRequest::get(server.url("/movie"));
    // A 60-second time-out longer than the server's 20-second hold, so only the cancel can end
    // this download.
    request.timeoutSeconds = 60;
    auto response = client.download(request, dest);
    canceller.join();
    EXPECT_EQ(response.error, TransportError::Cancelled);
    expectNoFiles();

    // The cancel stays on the client: a second download reports Cancelled without reaching the
    // server, so hits stays at 1.
    auto again = client.download(request, dest);
    EXPECT_EQ(again.error, TransportError::Cancelled);
    EXPECT_EQ(hits.load(), 1);
    expectNoFiles();
}

TEST_F(DownloadTest, ATrickleFailsBelowTheLeastSpeedAndAnEndlessBodyAtTheSizeLimit) {
    using fakeservice::Fault;
    // Registers a route that answers body with the given status, reshaped by the fault. The wait
    // callback handed to apply waits on the server's release for s seconds and negates the result.
    auto hostile = [this](const std::string& path, Fault fault, int status = 200) {
        server.routes().Get(path, [this, fault, status](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = status;
            res.set_content(body, "application/octet-stream");
            fakeservice::hostile::apply(fault, res, [this](double s) { return !server.waitForRelease(s); });
        });
    };
    hostile("/trickle", Fault::trickle(0.05));  // 20 bytes/s, with progress all the time
    hostile("/endless", Fault::endless());      // no length, no end
    hostile("/endless-error", Fault::endless(), 500);
    server.routes().Get("/announced", [this](const httplib::Request&, httplib::Response& res) {
        ++hits;
        // Announces 64 MiB, eight times the 8 MiB limit, and fills it with 64 KiB pieces of 'a'.
        res.set_content_provider(std::size_t{64} << 20, "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     // Static, so it is built once and shared by every call and
                                     // thread.
                                     static const std::string piece(1 << 16, 'a');
                                     return sink.write(piece.data(), std::min(length, piece.size()));
                                 });
    });
    server.start();
    struct Case {
        const char* path;
        TransportError error;
        int status;
    };
    const Case cases[] = {
        {"/trickle", TransportError::TooSlow, 200},
        {"/endless", TransportError::TooLarge, 200},
        {"/announced", TransportError::TooLarge, 200},
        // An error's body is kept in part and not read to its end; the answer stands.
        {"/endless-error", TransportError::None, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        hits = 0;
        auto request = HttpRequest::get(server.url(c.path));
        request.timeoutSeconds = 1.0;  // also the speed window
        // 8 << 20 is 8388608 bytes, below the 64 MiB announced and below anything the endless
        // routes would send.
        request.maxDownloadBytes = 8 << 20;
        HttpClient client;
        auto response = client.download(request, dest);
        EXPECT_EQ(response.error, c.error) << response.errorMessage;
        EXPECT_EQ(response.status, c.status);
        EXPECT_FALSE(response.isSuccess());
        // Even the error answer's body is kept to at most 1 MiB.
        EXPECT_LE(response.body.size(), std::size_t{1} << 20);
        EXPECT_EQ(hits.load(), 1) << "neither is asked again";
        expectNoFiles();
    }
}

}  // namespace
