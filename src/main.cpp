// The program's entry: binds the main run loop, starts the application with its delegate
// (the window and the root controller are made headless), then shows the interface in its
// window until the window closes or SIGINT/SIGTERM arrives. With --snapshot FILE.png it
// draws the interface after start-up into FILE.png instead, with no display needed.
// Addresses on the command line (ornivo://play/<id>) are opened after start-up; when the
// program runs already, they go to that process and this one ends.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Allocator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/DesktopOpener.h"
#include "platform/host/HostWindow.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "screens/shell/OrnivoAppDelegate.h"

namespace {

// Signals are taken by one thread with sigwait, so the handler needs no async-signal care.
// The window closes as if the user had closed it; without a window the loop stops.
void stopOnTerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        host::quit();
        foundation::RunLoop::main().stop();
    }).detach();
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
            auto* w = ui::Application::shared().keyWindow();
            return w && !host::treeIsAnimating(*w);
        },
        3.0);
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
    foundation::tuneAllocatorForLargeAnswers();
    stopOnTerminationSignals();
    foundation::RunLoop::main().bindToCurrentThread();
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
    // The interface goes before the program's static objects, which it still uses.
    app.setDelegate(nullptr);
    foundation::logLine("stopped");
    return code;
}
