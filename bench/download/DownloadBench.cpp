// Downloads a 200 MB body from a server on 127.0.0.1 into a file with net::HttpClient and
// with the curl program (`curl -s -o`), alternately, and prints the ratio of the best wall
// times (ours / curl's). Usage: bench_download [megabytes] [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/net/HttpClient.h"

// The process environment, passed to curl by posix_spawnp.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs curl with an argv (no shell); answers whether it exited 0.
bool runCurl(const std::string& url, const std::string& out) {
    // -s keeps curl quiet and -f makes an HTTP error give a nonzero exit.
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", out, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Size in bytes: the default of 200 gives 209,715,200.
    const size_t size = megabytes * 1024 * 1024;

    // One mebibyte of a repeating byte pattern, so the body is not all zeros.
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131) & 0xff);

    httplib::Server server;
    server.Get("/movie", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            // Each call writes at most one chunk, the last a shorter one: with 2.5 MiB in all,
            // offset 2 MiB writes 0.5 MiB. chunk and size are captured by reference and outlive
            // the server.
            size_t n = std::min(chunk.size(), size - offset);
            return sink.write(chunk.data(), n);
        });
    });
    // Port chosen on the loopback address; the loop below waits until listening has begun, so the
    // first request cannot arrive before it.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/movie";

    char folderTemplate[] = "/tmp/ornivo-bench-download-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    const std::string ours = folder + "/ours", theirs = folder + "/curl";

    std::vector<double> oursTimes, curlTimes;
    bool ok = true;
    // Round 0 warms up and is not recorded, so rounds + 1 downloads are made of each kind.
    for (int round = 0; round <= rounds && ok; ++round) {  // round 0 warms the page cache and the server
        auto start = Clock::now();
        // A new client each round, so that connection setup is timed as it is for curl's new
        // process.
        net::HttpClient client;
        auto response = client.download(net::HttpRequest::get(url), ours);
        double t = seconds(start);
        // The file size is checked too, so a short body counts as a failure.
        if (!response.isSuccess() || std::filesystem::file_size(ours) != size) {
            std::fprintf(stderr, "our download failed: %s (status %d)\n", response.errorMessage.c_str(), response.status);
            ok = false;
            break;
        }
        // Each file is removed so that the next download writes a new one.
        std::filesystem::remove(ours);

        start = Clock::now();
        bool curlOk = runCurl(url, theirs);
        double c = seconds(start);
        std::error_code ec;
        // The error_code overload gives an error instead of throwing when curl left no file.
        if (!curlOk || std::filesystem::file_size(theirs, ec) != size) {
            std::fprintf(stderr, "curl -o failed\n");
            ok = false;
            break;
        }
        std::filesystem::remove(theirs);
        if (round > 0) {
            oursTimes.push_back(t);
            curlTimes.push_back(c);
            std::printf("round %d: ornivo %.3f s, curl -o %.3f s\n", round, t, c);
        }
    }
    // The server stops and its thread is joined before the folder goes.
    server.stop();
    serving.join();
    std::filesystem::remove_all(folder);
    if (!ok || oursTimes.empty()) return 1;

    double bestOurs = *std::min_element(oursTimes.begin(), oursTimes.end());
    double bestCurl = *std::min_element(curlTimes.begin(), curlTimes.end());
    std::sort(oursTimes.begin(), oursTimes.end());
    std::sort(curlTimes.begin(), curlTimes.end());
    // Upper median of the sorted times.
    double medOurs = oursTimes[oursTimes.size() / 2], medCurl = curlTimes[curlTimes.size() / 2];
    std::printf("download of %zu MB: best ornivo %.3f s (%.0f MB/s), best curl -o %.3f s (%.0f MB/s)\n", megabytes,
                bestOurs, megabytes / bestOurs, bestCurl, megabytes / bestCurl);
    std::printf("ratio ornivo / curl -o: best %.3f, median %.3f (goal 1.1 or less)\n", bestOurs / bestCurl,
                medOurs / medCurl);
    return 0;
}
