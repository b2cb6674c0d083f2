// The program's entry: binds the main run loop, starts the application with its delegate
// (the window and the root controller are made headless), then shows the interface in its
// window until the window closes or SIGINT/SIGTERM arrives. With --snapshot FILE.png it
// draws the interface after start-up into FILE.png instead, with no display needed.
// Addresses on the command line (ornivo://play/<id>) are opened after start-up; when the
// program runs already, they go to that process and this one ends.
// SIGINT or SIGTERM ends it through the application's termination steps (exit code 0, or 1
// when a snapshot was not drawn); a second signal, or a main thread that has not ended
// within kEndingSeconds, ends it at once with 128 + the signal's number.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/DataManager.h"
#include "core/ServiceURLs.h"
#include "engine/TaskManager.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"
#include "platform/host/DesktopOpener.h"
#include "platform/host/HostWindow.h"
#include "platform/host/Renderer.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "screens/shell/OrnivoAppDelegate.h"

namespace {

constexpr int kEndingSeconds = 8;
// How long the end waits for requests and tasks that are still running.
constexpr double kWorkDrainSeconds = 2.0;

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signalsTaken{0};
std::atomic<bool> g_ending{false};

// Runs on whichever thread the kernel picked (threads that libraries started before main
// included), so it only counts and writes to the pipe.
void onTerminationSignal(int sig) {
    if (g_signalsTaken.fetch_add(1) > 0) _exit(128 + sig);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    if (write(g_signalPipe[1], &number, 1) < 0) _exit(128 + sig);
    errno = saved;
}

void writeStderr(const char* text) {
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

// The pipe's reader asks the window to close as the user would (the termination steps run
// there); without a window the loop stops. No signal is blocked, so the processes that the
// program starts (the desktop's helper daemons) get the default dispositions and masks.
void stopOnTerminationSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        unsigned char sig = 0;
        while (read(g_signalPipe[0], &sig, 1) < 0 && errno == EINTR) {
        }
        g_ending.store(true);
        host::quit();
        foundation::RunLoop::main().stop();
        // A main thread that is stuck must not keep the process: the log may be held by it.
        std::this_thread::sleep_for(std::chrono::seconds(kEndingSeconds));
        writeStderr("ornivo: not ended in time after a signal; ending now\n");
        _exit(128 + sig);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Nothing new starts once the program ends, and a running task stops at its next cancellation
// point (a download's transfer at once, a conversion at its next progress call), writing no
// state, so that its next start resumes it. Requests get a moment to finish; what still runs
// then is cut off as by a kill, with no exit handler tearing a library down under its thread.
void endWork(int code) {
    foundation::stopStartingWork();
    TaskManager::sharedManager().taskOperationQueue().cancelAllOperations();
    if (foundation::waitUntilNoWorkRuns(kWorkDrainSeconds)) return;
    foundation::logLine("work still running at the end; leaving it");
    std::fflush(nullptr);
    _exit(code);
}

int usage(const char* program, int code) {
    std::fprintf(code ? stderr : stdout, "usage: %s [--snapshot FILE.png] [ornivo://play/<movie id>]\n", program);
    return code;
}

// Lets start-up's posted work and animations finish, then draws the key window.
int snapshot(const std::string& path) {
    auto& loop = foundation::RunLoop::main();
    loop.runUntil(
        [] {
            if (g_ending.load()) return true;
            auto* w = ui::Application::shared().keyWindow();
            return w && !host::treeIsAnimating(*w);
        },
        3.0);
    if (g_ending.load()) {
        std::fprintf(stderr, "snapshot: stopped by a signal before it was drawn\n");
        return 1;
    }
    loop.processDue();
    auto* w = ui::Application::shared().keyWindow();
    if (!w) {
        std::fprintf(stderr, "snapshot: no window after start-up\n");
        return 1;
    }
    std::string error;
    if (!host::renderToPng(*w, path, 1.0, {}, &error)) {
        std::fprintf(stderr, "snapshot: %s\n", error.c_str());
        return 1;
    }
    foundation::logLine("snapshot written to " + path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string snapshotPath;
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc)
            snapshotPath = argv[++i];
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return usage(argv[0], 0);
        else if (argv[i][0] != '-' && std::strstr(argv[i], "://"))
            urls.emplace_back(argv[i]);
        else
            return usage(argv[0], 2);
    }
    stopOnTerminationSignals();
    net::initialize();
    // No flood of another site's cookies, nor of the service's other hosts, logs the user out.
    net::CookieStore::shared().setServiceSite(ServiceURLs::ServiceCookieDomain(), "user_session");
    foundation::tuneAllocatorForLargeAnswers();
    foundation::RunLoop::main().bindToCurrentThread();
    // An installation without its store model cannot keep anything: it ends here, saying so.
    DataManager::sharedManager().requireManagedObjectModel("ornivo");
    if (snapshotPath.empty()) {
        // Before start-up: a second start must not resume the tasks of the first.
        switch (host::claimInstance(urls)) {
            case host::InstanceRole::HandedOver: return 0;
            case host::InstanceRole::NoDisplay:
                std::fprintf(stderr,
                             "ornivo: no display. Run it under Xvfb:\n"
                             "  xvfb-run -s \"-screen 0 1280x1024x24\" scripts/run\n"
                             "or draw the start screen without one: ornivo --snapshot FILE.png\n");
                return 1;
            case host::InstanceRole::Primary: break;
        }
    }
    auto& app = ui::Application::shared();
    app.setDelegate(std::make_shared<OrnivoAppDelegate>());
    app.setURLOpener([](const std::string& url) { return host::openWithDesktop(url); });
    app.setURLChecker([](const std::string& url) { return host::canOpenWithDesktop(url); });
    app.launch();
    foundation::logLine("started");
    for (const auto& url : urls)
        foundation::logLine(std::string(app.handleOpenURL(url) ? "opened " : "refused the address ") + url);
    int code = 0;
    if (!snapshotPath.empty()) {
        code = snapshot(snapshotPath);
        app.terminate();
    } else {
        // The window tells the application it terminates when it closes.
        code = host::runWindow();
        if (code != 0) app.terminate();
    }
    endWork(code);
    // The interface goes before the program's static objects, which it still uses.
    app.setDelegate(nullptr);
    foundation::logLine("stopped");
    return code;
}
