// The local service on its own, so that Ornivo can be tried without an account:
//   ornivo-sample-service [port]      (HTTP on port, HTTPS on port + 1; default 8080)
//   ornivo-sample-service --prepare   (makes the sample movies, then ends)
// It prints the settings that point Ornivo at it, then serves until interrupted. With
// ORNIVO_SAMPLE_REQUEST_LOG=FILE it appends each request it gets to FILE ("METHOD target"
// lines), so that a test of the whole program can see what the program asked. With
// ORNIVO_SAMPLE_PACE_KBPS=N movie bodies go out at about N kilobytes a second, so that a
// download can be followed (or interrupted) on the screen.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/MediaRoutes.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }

// Each movie body spread over the time its size takes at the pace. Longer ids first, since a
// fault's path is a prefix ("/smile/sm10" would also catch sm101).
void paceMovies(fakeservice::FakeService& service, double kilobytesPerSecond) {
    std::vector<std::pair<std::string, double>> movies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ORNIVO_SAMPLE_MEDIA, error)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".flv" || ext == ".mp4"))
            movies.emplace_back(entry.path().stem().string(), double(entry.file_size()) / (kilobytesPerSecond * 1000));
    }
    std::sort(movies.begin(), movies.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [id, seconds] : movies) service.injectFault("/smile/" + id, fakeservice::Fault::slow(seconds));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--prepare") {
        fakeservice::FakeService idle(0, 0);
        return fakeservice::installSampleMovies(idle, ORNIVO_SAMPLE_MEDIA) ? 0 : 1;
    }
    int port = argc > 1 ? std::atoi(argv[1]) : 8080;
    if (port <= 0 || port > 65534) {
        std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
        return 2;
    }
    fakeservice::FakeService service(port, port + 1);
    if (!service.running()) {
        std::fprintf(stderr, "could not listen on 127.0.0.1:%d and :%d\n", port, port + 1);
        return 1;
    }
    service.useSampleCatalog(true);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    for (const auto& [name, value] : service.environment()) std::printf("%s=%s\n", name.c_str(), value.c_str());
    std::printf("ORNIVO_EXTRA_CA_FILE=%s\n", fakeservice::FakeService::caFile().c_str());
    std::printf("# account: %s / %s\n", fakeservice::kUser, fakeservice::kPassword);
    std::fflush(stdout);
    // Movies are made on the first start (that takes a while) and served as they are ready.
    const char* pace = std::getenv("ORNIVO_SAMPLE_PACE_KBPS");
    std::thread maker([&service, pace] {
        fakeservice::installSampleMovies(service, ORNIVO_SAMPLE_MEDIA);
        if (pace && std::atof(pace) > 0) paceMovies(service, std::atof(pace));
    });
    std::thread logger;
    if (const char* path = std::getenv("ORNIVO_SAMPLE_REQUEST_LOG"); path && *path) {
        logger = std::thread([&service, file = std::string(path)] {
            std::ofstream out(file, std::ios::app);
            for (size_t written = 0; !stop; usleep(50 * 1000)) {
                const auto all = service.requests();
                for (; written < all.size(); ++written) out << all[written].method << " " << all[written].target << "\n";
                out.flush();
            }
        });
    }
    while (!stop) pause();
    maker.join();
    if (logger.joinable()) logger.join();
    return 0;
}
